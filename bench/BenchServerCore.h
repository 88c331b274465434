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

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // n looping tones of 1 s in slots 0 .. n - 1, source k at first + k step.
    void AddToneSources(int n, CVector3 first, CVector3 step)
    {
        std::vector<float> tone(44100);
        for (int s = 0; s < n; ++s) {
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = static_cast<float>(0.3 * std::sin(0.01 * (s + 1) * static_cast<double>(i)));
            auto* source = new CAudioSource;
            source->SetSamples(static_cast<int>(tone.size()), tone.data(), nullptr, 44100, 44100);
            source->loop = 1;
            source->SetPosition(CPosition(first.x + step.x * s, first.y + step.y * s, first.z + step.z * s));
            std::lock_guard<std::mutex> hold(doc->sourceLock);
            doc->sources[s] = source;
        }
    }

    // Until a late response that the view computes off this thread has been swapped in.
    void AwaitLateResponse()
    {
        while (view->LateResponsePending()) {
            loop->PumpWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // After a play on the failing endpoint: its render thread has gone, the late response is in,
    // and the benchmark renders as a fresh stream would.
    void Detach()
    {
        AwaitLateResponse();
        while (view->renderThread) {
            loop->PumpWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        view->streamEnded = 0;
        view->blockCount = 0;
        view->lastActiveBlock = 0;
    }

    std::string home;
    std::unique_ptr<CHeadlessLoop> loop;
    std::unique_ptr<CRecordingMessageSink> messages;
    std::unique_ptr<CorvantaserverApp> app;
    CorvantaserverDoc* doc = nullptr;
    CorvantaserverView* view = nullptr;
};

// A stereo 16-bit WAV image of frames frames at rate: a sine per channel.
inline std::string Wav16(int rate, int frames)
{
    std::string image(44 + 4 * static_cast<std::size_t>(frames), '\0');
    const auto put = [&image](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            image[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    std::memcpy(image.data(), "RIFF", 4);
    put(4, static_cast<std::uint32_t>(image.size() - 8), 4);
    std::memcpy(image.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, static_cast<std::uint32_t>(rate), 4);
    put(28, static_cast<std::uint32_t>(rate) * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    std::memcpy(image.data() + 36, "data", 4);
    put(40, static_cast<std::uint32_t>(4 * frames), 4);
    for (int i = 0; i < frames; ++i) {
        put(44 + 4 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(static_cast<std::int16_t>(9000 * std::sin(0.06 * i))), 2);
        put(46 + 4 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(static_cast<std::int16_t>(7000 * std::sin(0.02 * i))), 2);
    }
    return image;
}
