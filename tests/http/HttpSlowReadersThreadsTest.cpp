// Replies whose readers are slow, or never read: they hold no connection thread, and a reader is
// kept while it reads, however small its receive buffer.
#include "HttpTestSupport.h"

#include "server/http/CConnectionPool.h"

#include <gtest/gtest.h>


#include <thread>
#include <vector>

using httptest::ParseReply;
using httptest::Reply;
using httptest::WaitUntil;

namespace {
// "/big?kb=N": N KiB of zeros; anything else a short page.
int Handler(CHttpRequest* request, CorvantaserverDoc*)
{
    request->page = "<p>ok";
    std::string kb;
    if (request->path == "/big" && request->parameters.Lookup("kb", kb)) {
        request->binary = 1;
        request->contentType = "application/octet-stream";
        request->dataLength = std::stoi(kb) << 10;
        request->data = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(request->dataLength), 1));
    }
    return 1;
}

int RepliesHeld()
{
    return CConnectionPool::Instance().Writer().Pending();
}

// A connection from the address given whose receive buffer is asked to be bufferSize bytes.
int ConnectWithBuffer(int port, std::uint32_t from, int bufferSize)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    const timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(from);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Downloads that are never read, from several addresses and more of them than there are
// connection threads, are all held while a client from yet another address gets its answer.
TEST(HttpSlowReaders, NeverReadDownloadsHoldNoConnectionThread)
{
    HttpLimits limits;
    limits.maxConnections = 4;
    limits.maxConnectionsPerAddress = 1;
    limits.idleTimeoutMs = 120000; // no reader is cut during the test
    limits.sendBuffer = 65536;
    httptest::LoopbackEngine engine(limits, Handler);
    ASSERT_TRUE(engine.Started());
    constexpr int kAddresses = 4;
    constexpr int kEach = 3;
    std::vector<int> held;
    for (int a = 0; a < kAddresses; ++a)
        for (int i = 0; i < kEach; ++i) {
            const int fd = ConnectWithBuffer(engine.Port(), INADDR_LOOPBACK + 2 + a, 4096);
            ASSERT_GE(fd, 0);
            // Far more than the socket buffers of both ends hold.
            ASSERT_TRUE(httptest::SendAll(fd, "GET /big?kb=2048 HTTP/1.1\r\n\r\n"));
            held.push_back(fd);
        }
    ASSERT_TRUE(WaitUntil([] { return RepliesHeld() == kAddresses * kEach; }));

    const Reply reply = ParseReply(httptest::Exchange(engine.Port(), "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(reply.wellFormed);
    EXPECT_EQ(reply.body, "<p>ok\n");
    EXPECT_EQ(RepliesHeld(), kAddresses * kEach);

    for (const int fd : held)
        close(fd);
    EXPECT_TRUE(WaitUntil([] { return RepliesHeld() == 0; }));
}

struct ReaderCase {
    std::string name;
    int receiveBuffer;  // asked for; the system doubles it
    int bytesPerSecond; // 0: never reads
    bool whole;
};

// Reads at bytesPerSecond on average, catching up after the pauses of a loaded machine, until the
// server ends the connection; what came.
std::string ReadAtRate(int fd, int bytesPerSecond)
{
    std::string all;
    const auto start = std::chrono::steady_clock::now();
    char buffer[4096];
    for (;;) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long due = static_cast<long long>(seconds * bytesPerSecond) - static_cast<long long>(all.size());
        if (due > 0) {
            const ssize_t n = recv(fd, buffer, static_cast<std::size_t>(std::min<long long>(due, sizeof buffer)), 0);
            if (n <= 0)
                return all;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The pace of replies over one-second windows. A reader that reads at the minimum rate gets the
// whole reply through the smallest receive buffer, and through a large one, which TCP lets it
// take only in bursts of half the buffer, seconds apart; one that never reads, and one that
// reads a quarter of the minimum rate, are cut off.
TEST(HttpSlowReaders, AReaderThatReadsKeepsItsReplyWhateverItsBuffer)
{
    constexpr int kRate = 64000;
    constexpr int kReplyKiB = 512;
    HttpLimits limits;
    limits.idleTimeoutMs = 1000;
    limits.minBodyRate = kRate;
    // A send buffer of megabytes would take most of the reply at once.
    limits.sendBuffer = 4096;
    httptest::LoopbackEngine engine(limits, Handler);
    ASSERT_TRUE(engine.Started());
    const ReaderCase cases[] = {
        {"at the minimum rate, the smallest buffer", 1, kRate, true},
        {"at the minimum rate, a buffer of 128 KB", 65536, kRate, true},
        {"never", 4096, 0, false},
        {"at a quarter of the minimum rate", 65536, kRate / 4, false},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectWithBuffer(engine.Port(), INADDR_LOOPBACK, c.receiveBuffer);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(httptest::SendAll(fd, "GET /big?kb=" + std::to_string(kReplyKiB) + " HTTP/1.1\r\n\r\n"));
        std::string reply;
        if (c.bytesPerSecond > 0) {
            reply = ReadAtRate(fd, c.bytesPerSecond);
        } else {
            ASSERT_TRUE(WaitUntil([] { return RepliesHeld() == 1; }));
            ASSERT_TRUE(WaitUntil([] { return RepliesHeld() == 0; }));
            httptest::ReadToClose(fd, reply);
        }
        close(fd);
        const Reply parsed = ParseReply(reply);
        EXPECT_EQ(parsed.wellFormed, c.whole) << reply.size() << " bytes";
        EXPECT_EQ(parsed.body.size() == (kReplyKiB << 10), c.whole);
        EXPECT_TRUE(WaitUntil([] { return RepliesHeld() == 0; }));
    }
}

// A stop lets held replies go on for its grace, then cuts them: the stop ends whatever their
// readers do.
TEST(HttpSlowReaders, AStopCutsHeldRepliesAfterItsGrace)
{
    HttpLimits limits;
    limits.idleTimeoutMs = 120000;
    limits.stopGraceMs = 200;
    limits.sendBuffer = 65536;
    httptest::LoopbackEngine engine(limits, Handler);
    ASSERT_TRUE(engine.Started());
    const int descriptors = httptest::DescriptorCount();
    const int fd = ConnectWithBuffer(engine.Port(), INADDR_LOOPBACK, 4096);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(httptest::SendAll(fd, "GET /big?kb=2048 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(WaitUntil([] { return RepliesHeld() == 1; }));
    engine.Stop();
    EXPECT_EQ(RepliesHeld(), 0);
    std::string reply;
    httptest::ReadToClose(fd, reply);
    close(fd);
    EXPECT_FALSE(ParseReply(reply).wellFormed);
    // The listening socket and the writer's are gone too.
    EXPECT_LT(httptest::DescriptorCount(), descriptors);
}
} // namespace
