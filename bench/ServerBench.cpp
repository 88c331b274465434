// The render server's core: the render callback beside the per-frame loop it replaces, the
// "/play" round trip, the longest wait of the render thread while sources are added or the
// engine refreshed, and the head-tracker update of every filter.
#include "bench/BenchServerCore.h"
#include "tests/server/LoopbackExchange.h"
#include "tests/server/ServerRenderReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kBlock = 441; // 10 ms at 44100 Hz

enum Head { kKemar, kSphere, kPca };

std::string DataFile(const char* name)
{
    return std::string(ORVANTA_DATA_DIR) + "/hrir/" + name;
}

CMemoryAudioEndpoint::Settings EndpointSettings(bool stream)
{
    CMemoryAudioEndpoint::Settings settings;
    settings.periodFrames = kBlock;
    if (stream)
        settings.wallMicrosPerPeriod = 10000; // a device consuming in real time
    else
        settings.activateResult = E_FAIL; // no render thread: the benchmark calls back
    return settings;
}

// The application, document, frame and view, built on the calling thread (the GUI thread).
class BenchServer : public BenchServerCore
{
public:
    explicit BenchServer(Head head, bool stream = false)
        : BenchServerCore("orvbench", EndpointSettings(stream), [head](CorvantaserverApp& app) {
              app.spherical = head == kSphere ? 1 : 0;
              app.hrirname = head == kPca ? DataFile("kemar.hrpca") : DataFile("kemar.hrir");
              app.npca = head == kPca ? 16 : 0;
              app.reverb = 1.0f;
          })
    {
        // A 5 x 4 x 3 m room with a seven-band table on its walls.
        doc->room_width = 5.0f;
        doc->room_depth = 4.0f;
        doc->room_height = 3.0f;
        const float gains[7] = {0.9f, 0.85f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
        std::copy(gains, gains + 7, doc->bandGain);
        doc->bandCount = 7;
        doc->listener = CPosition(2.5f, 2.0f, 1.5f);
        doc->RefreshEngine();
        AwaitLateResponse();
    }

    // n looping sources spread over the room.
    void AddSources(int n) { AddToneSources(n, CVector3(0.3f, 0.5f, 0.4f), CVector3(0.14f, 0.09f, 0.06f)); }
};

void RealTimeFactor(benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 44100.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The render callback per block of 441 frames, render mode 15.
void BM_RenderCallback(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    server.AddSources(static_cast<int>(state.range(1)));
    server.view->PlaySources(0xFFFFFFFFu);
    server.Detach();
    std::vector<float> buffer(2 * kBlock);
    for (auto _ : state)
        benchmark::DoNotOptimize(CorvantaserverView::RenderCallback(server.view, buffer.data(), kBlock, 2));
    RealTimeFactor(state);
    state.counters["threads"] = server.view->renderer.Threads();
}

// The same blocks by the per-frame loop.
void BM_RenderPerFrameLoop(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    server.AddSources(static_cast<int>(state.range(1)));
    server.view->PlaySources(0xFFFFFFFFu);
    server.Detach();
    std::vector<float> buffer(2 * kBlock);
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> viewHeld(server.view->viewLock);
        std::lock_guard<std::mutex> sourcesHeld(server.doc->sourceLock);
        servertest::ReferenceBlock(*server.view, *server.doc, buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    RealTimeFactor(state);
}

void RenderArguments(benchmark::internal::Benchmark* b)
{
    for (int head : {kKemar, kSphere, kPca})
        for (int sources : {1, 8, 32})
            b->Args({head, sources});
    b->ArgNames({"head(0kemar,1sphere,2pca16)", "sources"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RenderCallback)->Apply(RenderArguments)->UseRealTime();
BENCHMARK(BM_RenderPerFrameLoop)->Apply(RenderArguments)->Iterations(20)->UseRealTime();

// Calls the render callback once per block period on its own thread, as the render thread does,
// and keeps the longest call.
class RenderThreadStand
{
public:
    explicit RenderThreadStand(CorvantaserverView* view)
        : thread([this, view] {
              std::vector<float> buffer(2 * kBlock);
              auto next = Clock::now();
              while (!done) {
                  const auto start = Clock::now();
                  CorvantaserverView::RenderCallback(view, buffer.data(), kBlock, 2);
                  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                  longest = std::max(longest.load(), ms);
                  ++blocks;
                  next += std::chrono::microseconds(1000000 * kBlock / 44100);
                  std::this_thread::sleep_until(next);
              }
          })
    {
        while (blocks < 3)
            std::this_thread::yield();
        longest = 0.0;
    }
    double Stop()
    {
        done = true;
        thread.join();
        return longest;
    }

private:
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<double> longest{0.0};
    std::thread thread;
};

// The longest render call over the same time with nothing else going on: the machine's own
// noise, beside the figures above.
double QuietLongest(CorvantaserverView* view, Clock::duration length)
{
    RenderThreadStand render(view);
    std::this_thread::sleep_for(length);
    return render.Stop();
}

// PlaySources(-1) with 32 sources: how long it takes, and the longest render call meanwhile.
void BM_PlaySourcesStall(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    server.AddSources(32);
    server.view->PlaySources(0);
    server.Detach();
    double longest = 0.0;
    double quiet = 0.0;
    for (auto _ : state) {
        server.view->PauseSources(0xFFFFFFFFu);
        RenderThreadStand render(server.view);
        const auto start = Clock::now();
        server.view->PlaySources(0xFFFFFFFFu);
        const auto length = Clock::now() - start;
        longest = std::max(longest, render.Stop());
        state.PauseTiming();
        server.Detach();
        quiet = std::max(quiet, QuietLongest(server.view, length));
        state.ResumeTiming();
    }
    state.counters["longest_render_call_ms"] = longest;
    state.counters["quiet_longest_call_ms"] = quiet;
}
BENCHMARK(BM_PlaySourcesStall)->Arg(kKemar)->Arg(kSphere)->ArgName("head(0kemar,1sphere)")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// RefreshEngine after a change of room (the late response recomputed): its length, and the
// longest render call meanwhile.
void BM_RefreshEngineStall(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    server.AddSources(32);
    server.view->PlaySources(0xFFFFFFFFu);
    server.Detach();
    double longest = 0.0;
    double quiet = 0.0;
    float width = 5.0f;
    for (auto _ : state) {
        width = width == 5.0f ? 5.5f : 5.0f;
        server.doc->room_width = width;
        RenderThreadStand render(server.view);
        const auto start = Clock::now();
        server.doc->RefreshEngine();
        server.AwaitLateResponse();
        const auto length = Clock::now() - start;
        longest = std::max(longest, render.Stop());
        state.PauseTiming();
        quiet = std::max(quiet, QuietLongest(server.view, length));
        state.ResumeTiming();
    }
    state.counters["longest_render_call_ms"] = longest;
    state.counters["quiet_longest_call_ms"] = quiet;
}
BENCHMARK(BM_RefreshEngineStall)->Arg(kKemar)->Arg(kSphere)->ArgName("head(0kemar,1sphere)")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The head tracker's update: every playing filter's paths, without the late response.
void BM_UpdateFiltersWithoutRebuild(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    server.AddSources(32);
    server.view->PlaySources(0xFFFFFFFFu);
    server.Detach();
    float azimuth = 0.0f;
    for (auto _ : state) {
        azimuth += 0.1f;
        server.doc->listener.direction.Set(azimuth, 0.0f);
        server.view->UpdateFilters(false);
    }
}
// The update that PlaySources and PauseSources run under viewLock: every filter's paths and the
// late response; its length bounds the render thread's wait there.
void BM_UpdateFiltersWithRebuild(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    server.AddSources(32);
    server.view->PlaySources(0xFFFFFFFFu);
    server.Detach();
    for (auto _ : state)
        server.view->UpdateFilters(true);
}
BENCHMARK(BM_UpdateFiltersWithRebuild)->Arg(kKemar)->Arg(kSphere)->ArgName("head(0kemar,1sphere)")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_UpdateFiltersWithoutRebuild)->Arg(kKemar)->Arg(kSphere)->ArgName("head(0kemar,1sphere)")
    ->Unit(benchmark::kMillisecond);

// "/play" over loopback while a stream plays: connection thread, the GUI thread's play, reply.
void BM_PlayRoundTrip(benchmark::State& state)
{
    std::atomic<int> port{0};
    std::atomic<CHeadlessLoop*> guiLoop{nullptr};
    std::thread gui([&] {
        BenchServer server(kKemar, true);
        server.AddSources(8);
        server.view->PlaySources(0xFFu);
        port = server.doc->listenerThread.Port();
        guiLoop = server.loop.get();
        server.loop->Run();
    });
    while (port == 0)
        std::this_thread::yield();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(servertest::HttpGet(port, "/play?select=0"));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    guiLoop.load()->Quit(0);
    gui.join();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_PlayRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
