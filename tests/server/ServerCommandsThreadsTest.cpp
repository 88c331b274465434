// The commands on many connection threads at once while the render thread renders and captures
// and the GUI thread refreshes the engine: every request answered whole, the scene left sound.
#include "LoopbackExchange.h"
#include "ServerTestSupport.h"

#include "server/HandleSet.h"
#include "server/http/CMapStringToString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace servertest;

namespace {

std::string Get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\n\r\n";
}

bool Whole(const std::string& reply)
{
    const std::size_t headEnd = reply.find("\n\n");
    const std::size_t length = reply.find("Content-Length: ");
    return reply.rfind("HTTP/1.1 200 OK\n", 0) == 0 && headEnd != std::string::npos && length != std::string::npos &&
        reply.size() - headEnd - 2 == std::stoul(reply.substr(length + 16));
}

TEST(ServerCommandsThreads, EveryCommandAtOnceWhileRendering)
{
    ServerOptions options;
    options.endpointWorks = true;
    options.wallMicrosPerPeriod = 2000;
    ServerFixture server(options);
    CorvantaserverDoc* doc = server.Doc();
    for (int slot : {0, 4})
        server.AddSource(slot, Tone(20000, 50.0 + slot))->loop = 1;
    doc->capture = true;
    const int port = doc->listenerThread.Port();
    ASSERT_GT(port, 0);

    const std::vector<std::string> requests = {
        Get("/set?room_width=5.5&listener_x=3&listener_azimuth=0.5&gain_0500=0.4&reverb_time=0.02"),
        Get("/set?reflect_floor=0.3&room_depth=4&listener_y=2&render_mode=15&gain_irlen=33"),
        Get("/set?capture=1"),
        Get("/status"),
        Get("/get?status&location"),
        Get("/play"),
        Get("/pause?select=16"),
        Get("/source?source_index=4&source_x=1&source_y=1&source_z=1&source_level=70"),
        Get("/source?source_index=0&source_x=2&source_loop=1&source_reset"),
        Upload("/source?source_index=4&source_loop=1", 3000, 22050),
        Upload("/uploadreverb", 2000, 48000),
        Upload("/equalisation", 64, 44100),
        Get("/uploadreverb"),
        Get("/download"),
        Get("/downloadreverb"),
        Get("/tracker"),
        Get("/header"),
    };
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> broken{0};
    std::atomic<int> running{6};
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c)
        clients.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c));
            while (!stop) {
                const std::string reply = Exchange(port, requests[random() % requests.size()]);
                if (Whole(reply))
                    ++answered;
                else
                    ++broken;
            }
            --running;
        });
    std::thread tracker([&] {
        for (int i = 0; !stop; ++i) {
            doc->AddTrackerSample(i % 360 - 180, i % 90);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // A while of every command at once, and on a loaded machine as long as it takes for more
    // than fifty of them to have been answered.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(2500) ||
           (answered <= 50 && std::chrono::steady_clock::now() < start + std::chrono::seconds(120))) {
        server.loop->PumpWaiting();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A reset among them, on the GUI thread as "/reset" has it: its reply follows the reset.
    std::atomic<bool> reset{false};
    std::thread resetter([&] {
        Exchange(port, Get("/reset"));
        reset = true;
    });
    EXPECT_TRUE(server.PumpUntil([&] { return reset.load(); }));
    resetter.join();
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) {
        server.loop->PumpWaiting();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    // The clients' sends wait on this thread: serve them until they are done.
    EXPECT_TRUE(server.PumpUntil([&] { return running == 0; }));
    for (std::thread& t : clients)
        t.join();
    tracker.join();
    EXPECT_GT(answered.load(), 50);
    EXPECT_EQ(broken.load(), 0);
}

// Downloads while blocks are appended and the capture is switched off and on again (which
// empties the list): every image is whole blocks of one capture, in the order they came.
TEST(ServerCommandsThreads, DownloadsStayWholeWhileTheCaptureIsEmptied)
{
    ServerFixture server;
    CorvantaserverDoc* doc = server.Doc();
    constexpr int kFrames = 896;
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        std::vector<float> block(2 * kFrames);
        for (int id = 1; !stop; ++id) {
            std::fill(block.begin(), block.end(), static_cast<float>(id));
            {
                // As the render callback does: at the bound, or with no buffer ready, capture stops.
                std::lock_guard<std::mutex> hold(doc->captureList.lock);
                if (doc->capture && !doc->captureList.Append(block.data(), kFrames))
                    doc->capture = false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::thread switcher([&] {
        CMapStringToString off;
        off.SetAt("capture", "0");
        CMapStringToString on;
        on.SetAt("capture", "1");
        while (!stop) {
            HandleSet(off, doc);
            HandleSet(on, doc);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    int images = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(2) ||
           (images <= 10 && std::chrono::steady_clock::now() < start + std::chrono::seconds(120))) {
        unsigned char* image = nullptr;
        int size = 0;
        const int frames = doc->GetCapturedAudioWav(&image, &size);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(size, 46 + 8 * frames);
        ASSERT_EQ(frames % kFrames, 0);
        float previous = 0.0f;
        for (int b = 0; b < frames / kFrames; ++b) {
            std::vector<float> block(2 * kFrames);
            std::memcpy(block.data(), image + 46 + 8 * static_cast<std::size_t>(b) * kFrames, 8 * kFrames);
            ASSERT_GT(block[0], previous);
            for (float v : block)
                ASSERT_EQ(v, block[0]);
            previous = block[0];
        }
        std::free(image);
        ++images;
    }
    stop = true;
    renderer.join();
    switcher.join();
    EXPECT_GT(images, 10);
}

// "/download" while the take grows: before each of the download's copies the render side appends
// a block (taking the capture lock, which the copy must not hold). The image is the take as it was
// when the download began, byte for byte, and the next download begins with it.
TEST(ServerCommandsThreads, ADownloadWhileTheCaptureGrowsIsTheTakeAsItBegan)
{
    ServerFixture server;
    CorvantaserverDoc* doc = server.Doc();
    constexpr int kFrames = 896;
    constexpr int kBlocks = 40; // more than two of the list's buffers
    // Frame f holds (2f, 2f + 1) / 2^23: exact floats, different everywhere.
    long long sent = 0;
    const auto append = [&] {
        std::vector<float> block(2 * kFrames);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(2 * sent + static_cast<long long>(i)) / 8388608.0f;
        std::lock_guard<std::mutex> hold(doc->captureList.lock);
        // The pool holds more buffers than these blocks fill.
        EXPECT_TRUE(doc->captureList.Append(block.data(), kFrames));
        sent += kFrames;
    };
    for (int b = 0; b < kBlocks; ++b)
        append();
    {
        std::lock_guard<std::mutex> hold(doc->captureList.lock);
        doc->captureList.OnReaderCopy(append);
    }
    const int port = doc->listenerThread.Port();
    const auto download = [port] {
        const std::string reply = HttpGet(port, "/download");
        EXPECT_TRUE(Whole(reply)) << reply.substr(0, 200);
        const std::size_t headEnd = reply.find("\n\n");
        return headEnd == std::string::npos ? std::string() : reply.substr(headEnd + 2);
    };
    const std::string image = download();
    ASSERT_EQ(image.size(), 46u + 8u * kBlocks * kFrames);
    std::vector<float> samples(2 * static_cast<std::size_t>(kBlocks) * kFrames);
    std::memcpy(samples.data(), image.data() + 46, 4 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], static_cast<float>(i) / 8388608.0f) << i;
    long long grown;
    {
        std::lock_guard<std::mutex> hold(doc->captureList.lock);
        doc->captureList.OnReaderCopy(nullptr);
        grown = doc->captureList.Frames() / kFrames - kBlocks;
    }
    EXPECT_GT(grown, 0);
    const std::string later = download();
    ASSERT_EQ(later.size(), 46u + 8u * static_cast<std::size_t>(kBlocks + grown) * kFrames);
    EXPECT_EQ(later.compare(46, image.size() - 46, image, 46), 0);
}

} // namespace
