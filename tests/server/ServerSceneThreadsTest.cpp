// Scenes opened on the GUI thread while the render thread plays and connection threads set,
// read and play: the loader's writes meet them under the document's locks.
#include "LoopbackExchange.h"
#include "ServerTestSupport.h"

#include <atomic>
#include <fstream>

using namespace servertest;

namespace {

// Opens two scenes in turn six times on the test thread, which runs the GUI loop, while the
// working endpoint's render thread plays and two client threads cycle through play, status, set,
// pause and get requests until stopped. Scene a uses a principal-component HRIR set, reverb and
// equalisation files and six looping sources; scene b uses the sphere, reflections and four
// fixed-level sources. Stop is set only after some request was answered, and the clients are
// joined only after both finish, because their waiting requests need the GUI loop pumped. Every
// open must succeed and no message may be recorded.
TEST(ServerSceneThreads, OpensWhileRenderingAndServingRequests)
{
    ServerOptions options;
    options.endpointWorks = true;
    // Each 441-frame period at 44100 Hz lasts 2 ms of wall time, five times faster than real time.
    options.wallMicrosPerPeriod = 2000;
    ServerFixture server(options);
    TempDir files;
    ASSERT_EQ(std::system(("sox -q -r 44100 -n -c 1 " + files.File("tone.wav") + " synth 2000s sine 440").c_str()), 0);
    ASSERT_EQ(std::system(("sox -q -r 22050 -n -c 2 " + files.File("reverb.wav") + " synth 500s sine 100 sine 90")
                              .c_str()),
              0);
    std::filesystem::copy_file(DataFile("kemar.hrpca"), files.File("set.hrpca"));
    const std::string scenes[2] = {files.File("a.ovn"), files.File("b.ovn")};
    {
        std::ofstream a(scenes[0]);
        a << "[config]\nroom=5 4 3\nreverb=reverb.wav\n[listener]\nhrir=set.hrpca\nnpca=8\nposition=2 2 1\n"
             "equalisation=tone.wav\n";
        for (int s = 0; s < 6; ++s)
            a << "[source]\naudio=tone.wav\nloop=on\nposition=" << 0.5 + 0.5 * s << " 1 1\n";
        std::ofstream b(scenes[1]);
        b << "[config]\nroom=6 5 3\nreflect=0.5 0.4 0.3\n[listener]\nhrir=sphere\nposition=3 2 1\n";
        for (int s = 0; s < 4; ++s)
            b << "[source]\naudio=tone.wav\nlevel=fix\nposition=" << 1 + s << " 3 1\n";
    }
    CorvantaserverDoc* doc = server.Doc();
    const int port = doc->listenerThread.Port();
    ASSERT_GT(port, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 2; ++c)
        clients.emplace_back([&, c] {
            const char* targets[] = {"/play", "/status", "/set?room_width=5.5&listener_x=1", "/pause?select=2", "/get"};
            // Client c starts at target c, so the two clients send different requests at the same
            // moment.
            for (int i = c; !stop; ++i)
                if (!HttpGet(port, targets[i % 5]).empty())
                    ++answered;
            ++finished;
        });
    for (int round = 0; round < 6; ++round) {
        EXPECT_TRUE(doc->OnOpenDocument(scenes[round % 2].c_str())) << server.messages->Texts().size();
        server.View()->OnInitialUpdate();
        server.View()->PlaySources(0xFFFFFFFFu);
        // The predicate is never true, so this pumps the GUI loop for the full 100 ms.
        server.PumpUntil([&] { return false; }, std::chrono::milliseconds(100));
    }
    // A loaded machine may not have let a client through yet.
    EXPECT_TRUE(server.PumpUntil([&] { return answered > 0; }, std::chrono::seconds(120)));
    stop = true;
    // Requests waiting on the GUI thread are served while the clients end.
    EXPECT_TRUE(server.PumpUntil([&] { return finished == 2; }));
    for (std::thread& t : clients)
        t.join();
    EXPECT_GT(answered.load(), 0);
    EXPECT_TRUE(server.messages->Texts().empty());
}

} // namespace
