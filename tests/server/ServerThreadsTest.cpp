// The server's threads meeting: connection threads playing, pausing, refreshing and resetting
// while the render thread renders and captures, then the program closing under them.
#include "LoopbackExchange.h"
#include "ServerTestSupport.h"

#include "server/http/CListenerThread.h"

#include <atomic>
#include <random>

using namespace servertest;

namespace {

TEST(ServerThreads, PlayPauseRefreshAndResetWhileRenderingThenClose)
{
    ServerOptions options;
    options.endpointWorks = true;
    options.wallMicrosPerPeriod = 2000;
    auto server = std::make_unique<ServerFixture>(options);
    CorvantaserverDoc* doc = server->Doc();
    for (int slot : {0, 3, 5, 9})
        server->AddSource(slot, Tone(20000, 40.0 + slot))->loop = 1;
    doc->capture = true;
    const HWND frame = server->app->GetMainWndHandle();
    const int port = doc->listenerThread.Port();
    ASSERT_GT(port, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    // Window messages as the commands send and post them.
    for (int c = 0; c < 2; ++c)
        clients.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c));
            while (!stop) {
                const auto mask = static_cast<WPARAM>(random() & 0x22F);
                switch (random() % 4) {
                case 0: ::SendMessage(frame, WM_PLAY_SOURCES, mask); break;
                case 1: ::SendMessage(frame, WM_PAUSE_SOURCES, mask); break;
                case 2: ::PostMessage(frame, WM_REFRESH_ENGINE); break;
                default: ::SendMessage(frame, WM_PLAY_SOURCES, static_cast<WPARAM>(-1)); break;
                }
            }
        });
    // Requests over HTTP, a reset among them.
    clients.emplace_back([&] {
        const char* targets[] = {"/play", "/status", "/pause?select=8", "/play?select=33", "/", "/reset", "/play"};
        for (int i = 0; !stop; ++i)
            if (!HttpGet(port, targets[i % 7]).empty())
                ++answered;
    });
    // Sources made again after the resets, and the captured blocks read, as "/source" and
    // "/download" do on connection threads (these two end before the program closes, as the
    // listener waits for its requests).
    std::atomic<bool> stopDirect{false};
    std::thread uploader([&] {
        while (!stopDirect) {
            {
                std::lock_guard<std::mutex> hold(doc->sourceLock);
                for (int slot : {0, 3, 5, 9})
                    if (doc->sources[slot] == nullptr) {
                        auto* source = new CAudioSource;
                        const std::vector<float> tone = Tone(5000, 30.0);
                        source->SetSamples(5000, tone.data(), nullptr, 44100, 44100);
                        source->loop = 1;
                        source->SetPosition(CPosition(1.0f, 1.0f, 1.0f));
                        doc->sources[slot] = source;
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread downloader([&] {
        while (!stopDirect) {
            unsigned char* image = nullptr;
            int size = 0;
            doc->GetCapturedAudioWav(&image, &size);
            std::free(image);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // A while of all of it at once, and on a loaded machine as long as it takes for a request
    // to be answered and a block captured.
    const auto captured = [&] {
        std::lock_guard<std::mutex> hold(doc->captureList.lock);
        return doc->captureList.Frames() > 0;
    };
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(1500) ||
           ((answered == 0 || !captured()) && std::chrono::steady_clock::now() < start + std::chrono::seconds(120))) {
        server->loop->PumpWaiting();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stopDirect = true;
    uploader.join();
    downloader.join();
    EXPECT_GT(answered.load(), 0);
    {
        std::lock_guard<std::mutex> hold(doc->captureList.lock);
        EXPECT_GT(doc->captureList.Frames(), 0);
    }

    // Close while the clients still send: their waits are released and the listener stops.
    server->app->GetDocTemplate()->CloseDocument();
    stop = true;
    for (std::thread& t : clients)
        t.join();
    server.reset();
}

TEST(ServerThreads, APlayDuringTheEndOfAStreamStartsANewOne)
{
    ServerOptions options;
    options.endpointWorks = true;
    options.wallMicrosPerPeriod = 200;
    ServerFixture server(options);
    CorvantaserverView* view = server.View();
    // A short source: each stream ends 200 blocks after it falls silent.
    for (int round = 0; round < 2; ++round) {
        CAudioSource* source = server.AddSource(round, Tone(441, 20.0));
        view->PlaySources(1u << round);
        ASSERT_TRUE(view->renderThread);
        EXPECT_EQ(server.Doc()->render_status, 1);
        // Wait for the idle end, but let the GUI thread see it only at the next play.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!view->streamEnded && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(view->streamEnded);
        EXPECT_EQ(source->playIndex, 441);
    }
    // The posted notices join what is left.
    ASSERT_TRUE(server.PumpUntil([view] { return !view->renderThread; }));
    EXPECT_EQ(server.Doc()->render_status, 0);
}

// "/status" reads whether a tracker was found while the GUI thread tries to open one (none is
// plugged in, so each try clears the flag).
TEST(ServerThreads, StatusReadsTheTrackerFlagWhileTheGuiThreadWritesIt)
{
    ServerFixture server;
    const int port = server.Doc()->listenerThread.Port();
    ASSERT_GT(port, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    std::thread client([&] {
        while (!stop)
            if (HttpGet(port, "/status").find("head_tracker 0\n") != std::string::npos)
                ++reports;
    });
    CHeadTracker& tracker = server.View()->tracker;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reports < 20 && std::chrono::steady_clock::now() < end) {
        EXPECT_FALSE(tracker.Start(nullptr));
        server.loop->PumpWaiting();
    }
    stop = true;
    client.join();
    EXPECT_GE(reports.load(), 20);
}

} // namespace
