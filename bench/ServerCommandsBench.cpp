// The render server's HTTP commands: requests per second for "/status" and "/set" (beside "/",
// the engine's floor) against the headless program, a 10 MB upload at 48 kHz into a 44.1 kHz
// mixer end to end with the time the render thread may wait for sourceLock beside the upload
// converted under that lock, and a "/download" of 60 s and 600 s of capture with the longest
// wait for the capture lock, beside the former reader (a buffer's copy per hold of the lock, back
// to back) and an image made wholly under it.
#include "bench/BenchServerCore.h"
#include "platform/CRealtimePriority.h"
#include "server/WavImage.h"
#include "tests/server/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// The headless program on a loopback port for the whole run.
int ProgramPort()
{
    static std::unique_ptr<servertest::ServerProcess> server;
    if (!server) {
        server = std::make_unique<servertest::ServerProcess>(servertest::FreePort(),
                                                             std::vector<std::string>{"--headless"});
        for (int i = 0; i < 400 && !server->WaitUntilAnswering(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return server->port;
}

// One request on a connection of its own; the reply's size (0: none).
std::size_t Exchange(int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t size = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        static thread_local std::vector<char> chunk(1 << 20);
        for (ssize_t n; (n = recv(fd, chunk.data(), chunk.size(), 0)) > 0;)
            size += static_cast<std::size_t>(n);
    }
    close(fd);
    return size;
}

const char* const kTargets[] = {"/", "/status", "/set?listener_x=1.5&listener_y=2&room_width=4"};

// Requests per second with range(1) clients, each sending its requests one after the other.
void BM_Requests(benchmark::State& state)
{
    const int port = ProgramPort();
    const std::string request = std::string("GET ") + kTargets[state.range(0)] + " HTTP/1.1\r\n\r\n";
    const int clients = static_cast<int>(state.range(1));
    constexpr int kPerClient = 200;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                for (int i = 0; i < kPerClient; ++i)
                    if (Exchange(port, request) == 0)
                        ++failed;
            });
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * clients * kPerClient);
    state.counters["failed"] = failed.load();
}
BENCHMARK(BM_Requests)
    ->ArgsProduct({{0, 1, 2}, {1, 16}})
    ->ArgNames({"path(0root,1status,2set)", "clients"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

std::string Multipart(const std::string& target, const std::string& wav)
{
    const std::string body = "--bench0boundary\r\nContent-Disposition: form-data; name=\"payload\"\r\n"
                             "Content-Type: audio/wav\r\n\r\n" +
        wav + "\r\n--bench0boundary--\r\n";
    return "POST " + target + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=bench0boundary\r\n"
                              "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
}

constexpr int kUploadFrames = 2500000; // 10 MB of 16-bit stereo: 52 s at 48 kHz

// The application, document, frame and view in this process, for what needs their insides.
class BenchServer : public BenchServerCore
{
public:
    BenchServer() : BenchServerCore("orvbench", FailingEndpoint(), [](CorvantaserverApp& app) { app.nullhead = 1; }) {}

    int Port() const { return doc->listenerThread.Port(); }
};

// Takes a lock every 100 us, as the render thread takes sourceLock for every block, and keeps
// the longest wait; at the render thread's real-time priority where the system allows it.
class LockProbe
{
public:
    explicit LockProbe(std::mutex& lock)
        : thread([this, &lock] {
              const CRealtimePriority priority("Playback");
              while (!done) {
                  const auto start = Clock::now();
                  {
                      std::lock_guard<std::mutex> hold(lock);
                  }
                  longest = std::max(longest.load(), std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          })
    {
    }
    double Stop()
    {
        done = true;
        thread.join();
        return longest;
    }

private:
    std::atomic<bool> done{false};
    std::atomic<double> longest{0.0};
    std::thread thread;
};

// "/source" with 10 MB at 48 kHz into the 44.1 kHz mixer: request to reply.
void BM_SourceUpload10MB(benchmark::State& state)
{
    BenchServer server;
    const std::string request = Multipart("/source?source_index=0&source_level=70", Wav16(48000, kUploadFrames));
    double longestWait = 0.0;
    for (auto _ : state) {
        LockProbe probe(server.doc->sourceLock);
        benchmark::DoNotOptimize(Exchange(server.Port(), request));
        longestWait = std::max(longestWait, probe.Stop());
    }
    state.counters["MB"] = static_cast<double>(request.size()) / 1e6;
    state.counters["sourceLockWaitMs"] = longestWait;
    std::lock_guard<std::mutex> hold(server.doc->sourceLock);
    state.counters["frames"] = server.doc->sources[0]->frames;
}
BENCHMARK(BM_SourceUpload10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What sourceLock covers for such an upload: the copy of the converted samples and the level,
// beside the literal form that converts under the lock.
void BM_UploadUnderSourceLock(benchmark::State& state)
{
    const bool literal = state.range(0) != 0;
    std::vector<float> left(kUploadFrames);
    std::vector<float> right(kUploadFrames);
    for (int i = 0; i < kUploadFrames; ++i) {
        left[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(0.06 * i));
        right[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * std::sin(0.02 * i));
    }
    CAudioSource converted;
    converted.level = -100.0f;
    converted.SetSamples(kUploadFrames, left.data(), right.data(), 48000, 44100);
    for (auto _ : state) {
        CAudioSource source;
        source.level = -10.0f;
        if (literal)
            source.SetSamples(kUploadFrames, left.data(), right.data(), 48000, 44100);
        else
            source.SetSamples(converted.frames, converted.left, converted.right, 44100, 44100);
        benchmark::DoNotOptimize(source.gain);
    }
}
BENCHMARK(BM_UploadUnderSourceLock)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("converted_under_lock")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

constexpr int kBlockFrames = 896;

void FillCapture(CorvantaserverDoc& doc, int seconds)
{
    std::vector<float> block(2 * kBlockFrames);
    CCaptureList::Buffers retired;
    {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        doc.captureList.Clear(retired);
    }
    const int blocks = seconds * 44100 / kBlockFrames + 1;
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(b) * 1e-4f + static_cast<float>(i) * 1e-7f;
        // Faster than real time: each block waits for a buffer from the list's own thread.
        for (;;) {
            std::lock_guard<std::mutex> hold(doc.captureList.lock);
            if (doc.captureList.Pooled() > 0) {
                doc.captureList.Append(block.data(), kBlockFrames);
                break;
            }
        }
    }
}

// "/download" of range(0) s of capture: request to last byte, and the longest wait for the
// capture lock.
void BM_Download(benchmark::State& state)
{
    BenchServer server;
    FillCapture(*server.doc, static_cast<int>(state.range(0)));
    const std::string request = "GET /download HTTP/1.1\r\n\r\n";
    double longestWait = 0.0;
    std::size_t size = 0;
    for (auto _ : state) {
        LockProbe probe(server.doc->captureList.lock);
        size = Exchange(server.Port(), request);
        longestWait = std::max(longestWait, probe.Stop());
    }
    state.counters["MB"] = static_cast<double>(size) / 1e6;
    state.counters["captureLockWaitMs"] = longestWait;
}
BENCHMARK(BM_Download)->Arg(60)->Arg(600)->ArgName("seconds")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

enum ImageForm { kUnlocked, kBufferPerHold, kWholeUnderLock };

// The image of range(0) s of capture: GetCapturedAudioWav, which copies without the capture
// lock, beside the former reader, which copied a buffer per hold of the lock, back to back, and
// the literal form, which measures, allocates and copies under the lock; the longest wait for
// the lock with each, and with nothing going on (quiet).
void BM_CaptureImage(benchmark::State& state)
{
    const auto form = static_cast<ImageForm>(state.range(1));
    BenchServer server;
    CorvantaserverDoc& doc = *server.doc;
    CCaptureList& list = doc.captureList;
    FillCapture(doc, static_cast<int>(state.range(0)));
    double longestWait = 0.0;
    double quiet = 0.0;
    for (auto _ : state) {
        LockProbe probe(list.lock);
        const auto start = Clock::now();
        unsigned char* image = nullptr;
        int size = 0;
        if (form == kUnlocked) {
            doc.GetCapturedAudioWav(&image, &size);
        } else if (form == kBufferPerHold) {
            long long frames;
            CCaptureList::Buffers::const_iterator at;
            {
                std::lock_guard<std::mutex> hold(list.lock);
                frames = list.Frames();
                at = list.Held().cbegin();
            }
            image = NewWavImage(44100, static_cast<int>(frames));
            unsigned char* out = image + kWavImageHeaderSize;
            for (long long done = 0; done < frames; done += CCaptureList::kBufferFrames) {
                std::lock_guard<std::mutex> hold(list.lock);
                const std::size_t bytes = 8 * static_cast<std::size_t>(std::min<long long>(frames - done, CCaptureList::kBufferFrames));
                std::memcpy(out, (*at++)->data, bytes);
                out += bytes;
            }
        } else {
            std::lock_guard<std::mutex> hold(list.lock);
            image = NewWavImage(44100, static_cast<int>(list.Frames()));
            unsigned char* out = image + kWavImageHeaderSize;
            for (const auto& block : list.Held()) {
                std::memcpy(out, block->data, sizeof(float) * static_cast<std::size_t>(block->count));
                out += sizeof(float) * static_cast<std::size_t>(block->count);
            }
        }
        benchmark::DoNotOptimize(image);
        std::free(image);
        const auto took = Clock::now() - start;
        longestWait = std::max(longestWait, probe.Stop());
        state.PauseTiming();
        LockProbe alone(list.lock);
        std::this_thread::sleep_for(took);
        quiet = std::max(quiet, alone.Stop());
        state.ResumeTiming();
    }
    state.counters["captureLockWaitMs"] = longestWait;
    state.counters["quietMs"] = quiet;
}
BENCHMARK(BM_CaptureImage)
    ->ArgsProduct({{60, 600}, {kUnlocked, kBufferPerHold, kWholeUnderLock}})
    ->ArgNames({"seconds", "form(0unlocked,1buffer_per_hold,2whole_under_lock)"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
