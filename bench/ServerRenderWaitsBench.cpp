// How long the render thread waits for its locks while the server carries out a command: a
// 100 MB "/source" upload, "/play" of 32 sources after "/reset" (KEMAR and the sphere head),
// "/pause" of half of them, and a change of room; how long "/status" takes during that change;
// "/downloadreverb" looped by 1 and 8 clients; and the late response of a 1 m room with 1.5 s
// of reverberation. Each command runs once as
// the program does it, and once in its literal form (the slow part under the lock, as the
// commands first did), side by side, with the machine's own noise (the same probe with nothing
// else going on) beside them.
#include "bench/BenchServerCore.h"
#include "engine/CRoomModel.h"
#include "platform/CRealtimePriority.h"
#include "server/HandleSource.h"
#include "server/StatusReport.h"
#include "server/WavImage.h"
#include "server/http/CMapStringToString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

enum Head { kKemar, kSphere };

// The application, document, frame and view on the calling thread (the GUI thread), with a
// failing endpoint: the probe below stands in for the render thread.
class WaitServer : public BenchServerCore
{
public:
    explicit WaitServer(Head head)
        : BenchServerCore("orvwaits", FailingEndpoint(), [head](CorvantaserverApp& app) {
              app.spherical = head == kSphere ? 1 : 0;
              app.nullhead = 0;
              app.hrirname = std::string(ORVANTA_DATA_DIR) + "/hrir/kemar.hrir";
              app.reverb = 1.47f; // 65000 samples at 44100 Hz
          })
    {
    }

    // n looping sources spread over the default room (4 x 3 x 2.5 m).
    void AddSources(int n) { AddToneSources(n, CVector3(0.3f, 0.3f, 0.4f), CVector3(0.1f, 0.075f, 0.05f)); }
};

// Takes the locks every millisecond as the render callback does (viewLock, then sourceLock) and
// keeps the longest wait for them; with a document, also asks for "/status" in between and keeps
// its longest time. At the render thread's real-time priority where the system allows it.
class RenderProbe
{
public:
    explicit RenderProbe(WaitServer& server, bool status = false)
        : thread([this, &server, status] {
              const CRealtimePriority priority("Playback");
              while (!done) {
                  const auto start = Clock::now();
                  {
                      std::lock_guard<std::recursive_mutex> viewHeld(server.view->viewLock);
                      std::lock_guard<std::mutex> sourcesHeld(server.doc->sourceLock);
                      longestLock = std::max(longestLock.load(), Ms(Clock::now() - start));
                  }
                  if (status) {
                      const auto asked = Clock::now();
                      benchmark::DoNotOptimize(StatusReport(*server.doc));
                      longestStatus = std::max(longestStatus.load(), Ms(Clock::now() - asked));
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~RenderProbe()
    {
        if (thread.joinable())
            Stop();
    }
    void Stop()
    {
        done = true;
        thread.join();
    }
    double LongestLock() const { return longestLock; }
    double LongestStatus() const { return longestStatus; }

private:
    std::atomic<bool> done{false};
    std::atomic<double> longestLock{0.0};
    std::atomic<double> longestStatus{0.0};
    std::thread thread;
};

// The probe over the same time with nothing else going on: the machine's own noise.
double Quiet(WaitServer& server, double ms)
{
    RenderProbe probe(server, true);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(ms, 50.0)));
    probe.Stop();
    return std::max(probe.LongestLock(), probe.LongestStatus());
}

void Report(benchmark::State& state, const char* form, double command, double lock, double quiet)
{
    state.counters[std::string(form) + "_command_ms"] = command;
    state.counters[std::string(form) + "_render_wait_ms"] = lock;
    state.counters["quiet_ms"] = std::max(state.counters["quiet_ms"].value, quiet);
}

// Runs command (given whether to run the literal form) with the probe on, as the program does it
// and then in its literal form, and reports both; prepare runs before each, unmeasured.
template <class Prepare, class Command>
void SideBySide(benchmark::State& state, WaitServer& server, bool status, Prepare prepare, Command command)
{
    for (bool literal : {false, true}) {
        prepare();
        RenderProbe probe(server, status);
        const auto start = Clock::now();
        command(literal);
        const double ms = Ms(Clock::now() - start);
        probe.Stop();
        server.Detach();
        Report(state, literal ? "literal" : "outside", ms, probe.LongestLock(), literal ? 0.0 : Quiet(server, ms));
        if (status)
            state.counters[literal ? "literal_status_ms" : "outside_status_ms"] = probe.LongestStatus();
    }
}

// "/source" with 100 MB; the literal form sets the converted samples under sourceLock (copy and
// two RMS passes), as the command first did.
void BM_Upload100MB(benchmark::State& state)
{
    WaitServer server(kKemar);
    server.AddSources(2);
    server.view->PlaySources(0x3u);
    server.Detach();
    const std::string image = Wav16(48000, 25000000); // 100 MB at 48 kHz, converted on upload
    const std::vector<unsigned char> wav(image.begin(), image.end());
    CMapStringToString parameters;
    parameters.SetAt("source_index", "1");
    parameters.SetAt("source_level", "60");
    parameters.SetAt("payload", std::to_string(wav.size()));
    for (auto _ : state) {
        RenderProbe probe(server);
        auto start = Clock::now();
        HandleSource(parameters, server.doc, wav.data(), static_cast<int>(wav.size()));
        const double command = Ms(Clock::now() - start);
        probe.Stop();
        Report(state, "swapped", command, probe.LongestLock(), Quiet(server, command));

        CAudioSource converted;
        converted.level = -100.0f;
        {
            std::lock_guard<std::mutex> hold(server.doc->sourceLock);
            converted.SwapSamples(*server.doc->sources[1]);
        }
        RenderProbe literal(server);
        start = Clock::now();
        {
            std::lock_guard<std::mutex> hold(server.doc->sourceLock);
            CAudioSource& source = *server.doc->sources[1];
            source.SetSamples(converted.frames, converted.left, converted.right, 44100, 44100);
            source.SetLevel(60.0f - server.doc->mixer_level);
        }
        const double literalCommand = Ms(Clock::now() - start);
        literal.Stop();
        Report(state, "literal", literalCommand, literal.LongestLock(), 0.0);
    }
}
BENCHMARK(BM_Upload100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "/reset", 32 sources, then "/play" of all: the late response of the reset room is computed in
// the play. The literal form holds viewLock across the whole play.
void BM_PlayAfterReset(benchmark::State& state)
{
    WaitServer server(static_cast<Head>(state.range(0)));
    const auto prepare = [&server] {
        server.doc->OnNewDocument();
        {
            // As at start-up: the room's late response is yet to be computed.
            std::lock_guard<std::mutex> hold(server.doc->roomLock);
            server.doc->roomModel.changed = 1;
        }
        server.AddSources(32);
    };
    for (auto _ : state)
        SideBySide(state, server, false, prepare, [&server](bool literal) {
            if (literal) {
                std::lock_guard<std::recursive_mutex> hold(server.view->viewLock);
                server.view->PlaySources(0xFFFFFFFFu);
            } else {
                server.view->PlaySources(0xFFFFFFFFu);
                server.AwaitLateResponse();
            }
        });
}
BENCHMARK(BM_PlayAfterReset)->Arg(kKemar)->Arg(kSphere)->ArgName("head(0kemar,1sphere)")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "/pause" of 16 of 32 playing sources: the others' paths and the late response are updated.
void BM_Pause(benchmark::State& state)
{
    WaitServer server(static_cast<Head>(state.range(0)));
    server.AddSources(32);
    const auto prepare = [&server] {
        server.view->PlaySources(0xFFFFFFFFu);
        server.Detach();
    };
    for (auto _ : state)
        SideBySide(state, server, false, prepare, [&server](bool literal) {
            if (literal) {
                std::lock_guard<std::recursive_mutex> hold(server.view->viewLock);
                server.view->PauseSources(0xFFFF0000u);
            } else {
                server.view->PauseSources(0xFFFF0000u);
            }
        });
}
BENCHMARK(BM_Pause)->Arg(kKemar)->Arg(kSphere)->ArgName("head(0kemar,1sphere)")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A new room width with 32 sources playing: the engine refresh recomputes the late response.
// The render thread's wait and "/status" meanwhile; the literal form holds roomLock across the
// room response, as RebuildLateResponse first did.
void BM_RoomChange(benchmark::State& state)
{
    WaitServer server(kKemar);
    server.AddSources(32);
    server.view->PlaySources(0xFFFFFFFFu);
    server.Detach();
    float width = 4.0f;
    const auto prepare = [&server, &width] {
        width = width == 4.0f ? 4.5f : 4.0f;
        std::lock_guard<std::mutex> hold(server.doc->parameterLock);
        server.doc->room_width = width;
    };
    for (auto _ : state)
        SideBySide(state, server, true, prepare, [&server](bool literal) {
            server.doc->RefreshEngine();
            server.AwaitLateResponse();
            if (literal) {
                // The model is current now: its response again, under the lock.
                std::vector<float> left(65000), right(65000);
                std::lock_guard<std::mutex> hold(server.doc->roomLock);
                server.doc->roomModel.changed = 1;
                server.doc->roomModel.GetRoomResponse(65000, left.data(), right.data());
            }
        });
}
BENCHMARK(BM_RoomChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "/downloadreverb" of a 65000-sample response by range(0) clients at once, 200 each, in process.
// The literal form allocates and fills each image under sourceLock, as the command first did.
void BM_DownloadReverbLoop(benchmark::State& state)
{
    constexpr int kFrames = 65000;
    WaitServer server(kSphere);
    {
        std::lock_guard<std::mutex> hold(server.doc->sourceLock);
        delete[] server.doc->reverbLeft;
        delete[] server.doc->reverbRight;
        server.doc->reverbLeft = new float[kFrames];
        server.doc->reverbRight = new float[kFrames];
        for (int i = 0; i < kFrames; ++i) {
            server.doc->reverbLeft[i] = static_cast<float>(std::exp(-i / 9000.0) * std::sin(0.3 * i));
            server.doc->reverbRight[i] = static_cast<float>(std::exp(-i / 9000.0) * std::cos(0.2 * i));
        }
        server.doc->reverberation_ir = kFrames;
    }
    const int clients = static_cast<int>(state.range(0));
    CorvantaserverDoc& doc = *server.doc;
    const auto literalImage = [&doc] {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        unsigned char* image = NewWavImage(44100, doc.reverberation_ir);
        unsigned char* out = image + kWavImageHeaderSize;
        for (int i = 0; i < doc.reverberation_ir; ++i, out += 8) {
            std::memcpy(out, doc.reverbLeft + i, 4);
            std::memcpy(out + 4, doc.reverbRight + i, 4);
        }
        return image;
    };
    for (auto _ : state)
        SideBySide(state, server, false, [] {}, [&](bool literal) {
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c)
                threads.emplace_back([&] {
                    for (int i = 0; i < 200; ++i) {
                        unsigned char* image = nullptr;
                        int size = 0;
                        if (literal)
                            image = literalImage();
                        else
                            doc.GetReverbWav(&image, &size);
                        benchmark::DoNotOptimize(image);
                        std::free(image);
                    }
                });
            for (std::thread& thread : threads)
                thread.join();
        });
}
BENCHMARK(BM_DownloadReverbLoop)->Arg(1)->Arg(8)->ArgName("clients")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Late responses of 65000 samples (1.47 s at 44100 Hz) in cubes of the given size in cm, server
// walls (0.7, 0.6, 0.5): the time, whether it was refused, and its work in lattice cells.
void BM_LateResponse(benchmark::State& state)
{
    const float size = static_cast<float>(state.range(0)) / 100.0f;
    CRoomModel room;
    room.random.Seed(5);
    room.SetRoomSize(size, size, size);
    room.SetListener(0.41f * size, 0.47f * size, 0.53f * size, 0.0f, 0.0f);
    room.SetSourcePosition(0.66f * size, 0.78f * size, 0.47f * size);
    room.SetReflection(0.7f, 0.6f, 0.5f);
    bool refused = false;
    for (auto _ : state) {
        CRoomModel::LateWork work;
        room.changed = 1;
        room.BeginRoomResponse(65000, work);
        work.Compute();
        refused = work.Refused();
        room.FinishRoomResponse(work);
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["accepted"] = room.LateResponseAccepted(65000) ? 1 : 0;
}
BENCHMARK(BM_LateResponse)->Arg(100)->Arg(200)->Arg(250)->Arg(300)->Arg(500)->ArgName("cube_cm")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace
