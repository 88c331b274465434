// The render server streaming in real time on the machine's own render endpoint (the clocked null
// endpoint where there is no sound card): eight looping sources with the measured head and late
// reverberation played for a few seconds. Shows how close to real time the stream keeps (frames
// rendered per frame of wall time), the late blocks the server counts ("render_errors"),
// and, beside them, how late a sleeping thread of this process woke at worst: on a loaded
// machine the last one grows and the other two follow it.
#include "bench/BenchServerCore.h"
#include "bench/StallProbe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::size_t CapturedFrames(CorvantaserverDoc& doc)
{
    std::lock_guard<std::mutex> hold(doc.captureList.lock);
    return static_cast<std::size_t>(doc.captureList.Frames());
}

void Pump(BenchServerCore& server, Clock::duration length)
{
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
        server.loop->PumpWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_EightSourcesOnTheMachineEndpoint(benchmark::State& state)
{
    BenchServerCore server("orvstream", FailingEndpoint(), [](CorvantaserverApp& app) {
        SetAudioEndpointEnumerator(nullptr); // the machine's endpoints in place of the memory one
        app.hrirname = std::string(ORVANTA_DATA_DIR) + "/hrir/kemar.hrir";
        app.reverb = 0.5f;
    });
    CorvantaserverDoc& doc = *server.doc;
    for (int slot = 0; slot < 8; ++slot) {
        std::vector<float> tone(44100);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.2 * std::sin(2.0 * 3.141592653589793 * static_cast<double>(i) / (30.0 + 7 * slot)));
        auto* source = new CAudioSource;
        source->SetSamples(static_cast<int>(tone.size()), tone.data(), nullptr, 44100, 44100);
        source->loop = 1;
        source->SetPosition(CPosition(0.4f + 0.4f * slot, 0.3f + 0.3f * slot, 1.0f));
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        doc.sources[slot] = source;
    }
    doc.RefreshEngine();
    doc.capture = true;
    const double seconds = 3.0;
    double ratio = 0.0;
    double errors = 0.0;
    double stall = 0.0;
    for (auto _ : state) {
        const std::size_t before = CapturedFrames(doc);
        doc.render_errors = 0;
        StallProbe probe;
        const auto start = Clock::now();
        server.view->PlaySources(0xFFFFFFFFu);
        Pump(server, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        const std::size_t frames = CapturedFrames(doc) - before;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        ratio = static_cast<double>(frames) / (wall * 44100.0);
        errors = doc.render_errors.load();
        stall = std::max(stall, probe.Stop());
        state.PauseTiming();
        server.view->PauseSources(0xFFFFFFFFu);
        while (server.view->renderThread) {
            server.loop->PumpWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
    }
    state.counters["frames_per_wall_frame"] = ratio;
    state.counters["render_errors"] = errors;
    state.counters["longest_stall_ms"] = stall;
}
BENCHMARK(BM_EightSourcesOnTheMachineEndpoint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
