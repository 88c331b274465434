// The server program as a real process, driven through curl and Python: a whole round from
// upload to download, and requests while it starts and while it ends.
#include "HttpClients.h"
#include "LoopbackExchange.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstring>

using namespace servertest;

namespace {

std::string Home(const ServerProcess& server, const char* name)
{
    return (server.home / name).string();
}

// Raw interleaved floats of a WAV file as sox decodes it.
std::vector<float> SoxFloats(const std::string& path)
{
    std::string raw;
    EXPECT_TRUE(RunCommand("sox " + Quoted(path) + " -t f32 -", raw)) << path;
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

std::string Output(const std::string& command)
{
    std::string output;
    EXPECT_TRUE(RunCommand(command, output)) << command;
    return output;
}

TEST(ServerHttp, CapturedAudioIsTheUploadFromItsFirstFrame)
{
    ServerProcess server(FreePort(), {"--headless"});
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    const int port = server.port;
    // The listener answers before the first New and the main window: a play, which waits for the
    // window, makes sure that New cannot undo the changes below and that their engine refresh
    // reaches the window.
    EXPECT_EQ(Output(CurlCommand(port, "/play?select=0")), ServerPage("Play<p>OK\n"));

    // An anechoic scene: no reflections, no band table, no uploaded response.
    EXPECT_EQ(Output(CurlCommand(port, "/set?reflect_wall=0&reflect_floor=0&reflect_ceiling=0")),
              ServerPage("SetParameters<p>OK\n"));
    // A stereo signal at the mixer rate, on a source without position at the fixed level.
    const int frames = 20000;
    const std::string upload = Home(server, "upload.wav");
    std::string ignored;
    ASSERT_TRUE(RunCommand("sox -r 44100 -c 2 -n -b 16 " + Quoted(upload) + " synth " + std::to_string(frames) +
                               "s sine 440 sine 660 vol 0.7 2>&1",
                           ignored))
        << ignored;
    EXPECT_EQ(Output(PythonCommand(port, "/source?source_index=0&source_x=none&source_level=fix", upload)),
              "200\n" + ServerPage("Source<p>OK\n"));
    EXPECT_EQ(Output(CurlCommand(port, "/get?status&source_index=0")),
              ServerPage("GetParameters<p><pre>\nSource 0 Samples 20000 Position 0 Loop 0 Level -100 Playing 0\n"
                         "\n</pre>\n<p>OK\n"));
    EXPECT_EQ(Output(CurlCommand(port, "/set?capture=1")), ServerPage("SetParameters<p>OK\n"));
    EXPECT_EQ(Output(PythonCommand(port, "/play?select=1")), "200\n" + ServerPage("Play<p>OK\n"));

    // Played out in real time on the null endpoint.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < end) {
        finished = Output(CurlCommand(port, "/get?status&source_index=0"))
                       .find("Position 20000 Loop 0 Level -100 Playing 1") != std::string::npos;
        if (!finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(finished);
    // The block that took the last samples joins the capture just after them.
    const std::vector<float> sent = SoxFloats(upload);
    ASSERT_EQ(sent.size(), 2u * frames);
    const std::string captured = Home(server, "captured.wav");
    std::vector<float> got;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        Output(CurlCommand(port, "/download", "-s -S -o " + Quoted(captured)));
        got = SoxFloats(captured);
    }
    ASSERT_GE(got.size(), sent.size());
    // Zero-padded to the end of the block the source ended in: less than a block more.
    EXPECT_LT(got.size() - sent.size(), 2u * 896);
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(got[i], sent[i]) << "value " << i;
    for (std::size_t i = sent.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0.0f) << "value " << i;
    std::string info;
    ASSERT_TRUE(RunCommand("for o in -c -r; do sox --i $o " + Quoted(captured) + "; done", info));
    EXPECT_EQ(info, "2\n44100\n");

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
}

TEST(ServerHttp, RequestsWhileStartingAndEndingAreAnsweredOrRefusedNeverCrash)
{
    const int port = FreePort();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> broken{0};
    const char* targets[] = {"/status", "/get?status&location", "/play", "/pause", "/reset",
                             "/set?room_width=5&capture=1", "/source?source_index=1&source_x=1", "/download",
                             "/tracker", "/downloadreverb"};
    std::unique_ptr<ServerProcess> server;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int i = c; !stop; ++i) {
                const std::string reply = Exchange(port, std::string("GET ") + targets[i % 10] + " HTTP/1.1\r\n\r\n", 10);
                if (reply.empty())
                    continue;
                // A reply is whole: its head, and as many bytes as it announces.
                const std::size_t headEnd = reply.find("\n\n");
                const std::size_t length = reply.find("Content-Length: ");
                if (reply.rfind("HTTP/1.1 200 OK\n", 0) != 0 || headEnd == std::string::npos ||
                    length == std::string::npos ||
                    reply.size() - headEnd - 2 != std::stoul(reply.substr(length + 16)))
                    ++broken;
                else
                    ++answered;
            }
        });
    server = std::make_unique<ServerProcess>(port, std::vector<std::string>{"--headless"});
    ASSERT_GT(server->pid, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (answered < 200 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(answered.load(), 200);
    ASSERT_EQ(kill(server->pid, SIGTERM), 0);
    EXPECT_EQ(server->Wait(), 0) << server->Stderr();
    stop = true;
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(broken.load(), 0);
}

// SIGTERM ends the server within seconds although a client has stopped reading a reply that
// the socket cannot hold.
TEST(ServerHttp, SigtermEndsTheServerWhileAClientHasStoppedReading)
{
    ServerProcess server(FreePort(), {"--headless"});
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    // The longest response there is: 65000 frames, a reply of 520 kB.
    const std::string response = Home(server, "response.wav");
    std::string ignored;
    ASSERT_TRUE(RunCommand("sox -r 44100 -c 2 -n -b 16 " + Quoted(response) + " synth 65000s noise vol 0.1 2>&1", ignored))
        << ignored;
    EXPECT_EQ(Output(PythonCommand(server.port, "/uploadreverb", response)), "200\n" + ServerPage("Reverberation<p>OK\n"));

    // Small segments and a small window keep the server's send buffer small: the reply fills it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 4096;
    const int segment = 536;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /downloadreverb HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The reply has begun; it is never read.
    int waiting = 0;
    for (int i = 0; i < 2000 && waiting == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(fd, FIONREAD, &waiting);
    }
    ASSERT_GT(waiting, 0);

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(std::chrono::seconds(20)), 0) << server.Stderr();
    close(fd);
}

} // namespace
