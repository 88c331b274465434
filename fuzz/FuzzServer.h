#pragma once
// The render server as the scene and command targets drive it: its application, document, frame
// and view on a headless loop that the fuzzing thread runs, message boxes recorded, a render
// endpoint that fails to start (a play's render thread ends at once, and the target pulls the
// blocks itself), the HTTP listener on the loopback address only.
#include "FuzzSupport.h"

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
#include "server/http/HttpEngine.h"

#include <netinet/in.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace fuzzsupport {

class CFuzzServer
{
public:
    CStartFolder start;
    std::string folder;
    std::unique_ptr<CHeadlessLoop> loop;
    CRecordingMessageSink messages;
    std::unique_ptr<CorvantaserverApp> app;
    CWorkBudget budget{10.0};

    explicit CFuzzServer(const char* name) : folder(MakeDataFolder(name))
    {
        const std::string home = folder + "/home";
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        CMemoryAudioEndpoint::Settings render;
        render.name = L"Memory endpoint";
        render.activateResult = E_FAIL;
        auto endpoints = std::make_shared<CMemoryEndpointEnumerator>();
        endpoints->render = {std::make_shared<CMemoryAudioEndpoint>(render)};
        endpoints->defaultRender = endpoints->render.front();
        CMemoryAudioEndpoint::Settings capture;
        capture.flow = eCapture;
        endpoints->defaultCapture = std::make_shared<CMemoryAudioEndpoint>(capture);
        SetAudioEndpointEnumerator(endpoints);
        RegisterHttpAddress(INADDR_LOOPBACK);

        loop = std::make_unique<CHeadlessLoop>();
        app = std::make_unique<CorvantaserverApp>();
        app->SetRegistryKey("Orvanta");
        app->portno = 0;
        app->nullhead = 1;
        app->devices.Initialize();
        app->AddDocTemplate(CSingleDocTemplate::Create<CorvantaserverDoc, CMainFrame, CorvantaserverView>(IDR_MAINFRAME));
        if (app->OpenDocumentFile(nullptr) == nullptr)
            std::abort();
    }

    CorvantaserverDoc* Doc() const { return static_cast<CorvantaserverDoc*>(app->GetDocTemplate()->GetDocument()); }
    CorvantaserverView* View() const
    {
        CFrameWnd* frame = app->GetDocTemplate()->GetFrame();
        return frame != nullptr ? static_cast<CorvantaserverView*>(frame->GetActiveView()) : nullptr;
    }

    // File > New, as every input starts.
    void New()
    {
        if (app->GetDocTemplate()->OpenDocumentFile(nullptr) == nullptr)
            std::abort();
    }

    // Runs the GUI thread's posted work, and waits for a play's render thread to end and be
    // joined; then the target may call the render callback as a fresh stream would.
    void Settle()
    {
        CorvantaserverView* view = View();
        do {
            loop->PumpWaiting();
            if (view->renderThread)
                std::this_thread::yield();
        } while (view->renderThread);
        view->streamEnded = 0;
        view->stopRequested = 0;
        view->blockCount = 0;
        view->lastActiveBlock = 0;
    }
};

} // namespace fuzzsupport
