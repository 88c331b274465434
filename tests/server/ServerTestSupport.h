#pragma once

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

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace servertest {

inline std::string DataFile(const char* name)
{
    return std::string(ORVANTA_DATA_DIR) + "/hrir/" + name;
}

// A folder of its own under the temporary folder, removed with its contents.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvserverXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
};

// What a server test chooses before the document is made.
struct ServerOptions {
    int srate = 44100;
    std::string hrirname;
    int spherical = 0;
    int nullhead = 1; // the quickest head model
    int npca = 0;
    float reverb = 0.05f;
    float level = 80.0f;
    int portno = 0; // any free port
    // The render endpoint: a failing one keeps the render thread from calling back, so tests
    // can call the render callback themselves.
    bool endpointWorks = false;
    int wallMicrosPerPeriod = 0;
    // The machine's own endpoints (ALSA, or the clocked null endpoint) instead of memory ones.
    bool machineEndpoints = false;
};

// The server's application, document, frame and view on a headless loop run by the test thread,
// with profile settings in a temporary folder and memory audio endpoints.
class ServerFixture
{
public:
    TempDir home;
    std::unique_ptr<CHeadlessLoop> loop;
    std::unique_ptr<CRecordingMessageSink> messages;
    std::shared_ptr<CMemoryEndpointEnumerator> endpoints;
    std::shared_ptr<CMemoryAudioEndpoint> renderEndpoint;
    std::unique_ptr<CorvantaserverApp> app;

    explicit ServerFixture(const ServerOptions& options = ServerOptions())
    {
        setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
        setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
        CMemoryAudioEndpoint::Settings settings;
        settings.name = L"Memory endpoint";
        settings.rate = 44100;
        settings.periodFrames = 441;
        settings.wallMicrosPerPeriod = options.wallMicrosPerPeriod;
        if (!options.endpointWorks)
            settings.activateResult = E_FAIL;
        renderEndpoint = std::make_shared<CMemoryAudioEndpoint>(settings);
        endpoints = std::make_shared<CMemoryEndpointEnumerator>();
        endpoints->render = {renderEndpoint};
        endpoints->defaultRender = renderEndpoint;
        CMemoryAudioEndpoint::Settings capture;
        capture.flow = eCapture;
        endpoints->defaultCapture = std::make_shared<CMemoryAudioEndpoint>(capture);
        SetAudioEndpointEnumerator(options.machineEndpoints ? nullptr : endpoints);

        loop = std::make_unique<CHeadlessLoop>();
        messages = std::make_unique<CRecordingMessageSink>();
        app = std::make_unique<CorvantaserverApp>();
        app->SetRegistryKey("Orvanta");
        app->srate = options.srate;
        app->portno = options.portno;
        app->hrirname = options.hrirname;
        app->spherical = options.spherical;
        app->nullhead = options.nullhead;
        app->npca = options.npca;
        app->reverb = options.reverb;
        app->level = options.level;
        app->devices.Initialize();
        app->AddDocTemplate(
            CSingleDocTemplate::Create<CorvantaserverDoc, CMainFrame, CorvantaserverView>(IDR_MAINFRAME));
        app->OpenDocumentFile(nullptr);
    }

    ~ServerFixture()
    {
        if (app->GetDocTemplate() != nullptr)
            app->GetDocTemplate()->CloseDocument();
        app.reset();
        messages.reset();
        loop.reset();
        SetAudioEndpointEnumerator(nullptr);
    }

    CorvantaserverDoc* Doc() const { return static_cast<CorvantaserverDoc*>(app->GetDocTemplate()->GetDocument()); }
    CMainFrame* Frame() const { return static_cast<CMainFrame*>(app->GetDocTemplate()->GetFrame()); }
    CorvantaserverView* View() const { return static_cast<CorvantaserverView*>(Frame()->GetActiveView()); }

    // Runs the GUI thread's waiting work until done() or the time-out.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            loop->PumpWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // After a play on the failing endpoint: waits until the render thread has gone, then lets
    // the test call the render callback as a fresh stream would.
    void DetachStream()
    {
        CorvantaserverView* view = View();
        ASSERT_TRUE(PumpUntil([view] { return !view->renderThread; }));
        view->streamEnded = 0;
        view->stopRequested = 0;
        view->blockCount = 0;
        view->lastActiveBlock = 0;
    }

    // A source in slot i with samples (one or two channels) at the mixer rate, or noise when
    // empty.
    CAudioSource* AddSource(int slot, const std::vector<float>& left, const std::vector<float>& right = {},
                            bool positioned = true, float x = 1.0f, float y = 2.0f, float z = 1.2f)
    {
        CorvantaserverDoc* doc = Doc();
        auto* source = new CAudioSource;
        if (!left.empty())
            source->SetSamples(static_cast<int>(left.size()), left.data(), right.empty() ? nullptr : right.data(),
                               doc->mixer_rate, doc->mixer_rate);
        if (positioned)
            source->SetPosition(CPosition(x, y, z));
        else
            source->noPosition = 1;
        std::lock_guard<std::mutex> hold(doc->sourceLock);
        doc->sources[slot] = source;
        return source;
    }
};

// A test tone: n samples of a sine of period samples.
inline std::vector<float> Tone(int n, double period, float amplitude = 0.5f)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * 3.141592653589793 * i / period));
    return v;
}

} // namespace servertest
