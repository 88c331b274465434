#pragma once

// The server's application, document, frame and view in this process on a headless loop, with
// a memory audio endpoint and a temporary home for its settings: what the server benchmarks
// build on before their own room, sources or scene.

#include "platform/CMemoryAudioEndpoint.h"
#include "platform/CMemoryEndpointEnumerator.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CRecordingMessageSink.h"
#include "platform/window/CSingleDocTemplate.h"
#include "server/CMainFrame.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/ServerIds.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// An endpoint that will not start: no render thread, the benchmark calls back itself.
inline CMemoryAudioEndpoint::Settings FailingEndpoint()
{
    CMemoryAudioEndpoint::Settings settings;
    settings.activateResult = E_FAIL;
    return settings;
}

class BenchServerCore
{
public:
    // configure sets the application's options before the document opens.
    template <class Configure>
    BenchServerCore(const char* homePrefix, const CMemoryAudioEndpoint::Settings& settings, Configure configure)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(homePrefix) + "XXXXXX")).string();
        home = mkdtemp(pattern.data());
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        auto endpoint = std::make_shared<CMemoryAudioEndpoint>(settings);
        auto endpoints = std::make_shared<CMemoryEndpointEnumerator>();
        endpoints->render = {endpoint};
        endpoints->defaultRender = endpoint;
        SetAudioEndpointEnumerator(endpoints);
        loop = std::make_unique<CHeadlessLoop>();
        messages = std::make_unique<CRecordingMessageSink>();
        app = std::make_unique<CorvantaserverApp>();
        app->SetRegistryKey("Orvanta");
        app->portno = 0;
        configure(*app);
        app->devices.Initialize();
        app->AddDocTemplate(
            CSingleDocTemplate::Create<CorvantaserverDoc, CMainFrame, CorvantaserverView>(IDR_MAINFRAME));
        app->OpenDocumentFile(nullptr);
        doc = static_cast<CorvantaserverDoc*>(app->GetDocTemplate()->GetDocument());
        view = static_cast<CorvantaserverView*>(app->GetDocTemplate()->GetFrame()->GetActiveView());
    }

    ~BenchServerCore()
    {
        app->GetDocTemplate()->CloseDocument();
        app.reset();
        messages.reset();
        loop.reset();
        SetAudioEndpointEnumerator(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    BenchServerCore(const BenchServerCore&) = delete;
    BenchServerCore& operator=(const BenchServerCore&) = delete;

    std::string home;
    std::unique_ptr<CHeadlessLoop> loop;
    std::unique_ptr<CRecordingMessageSink> messages;
    std::unique_ptr<CorvantaserverApp> app;
    CorvantaserverDoc* doc = nullptr;
    CorvantaserverView* view = nullptr;
};
