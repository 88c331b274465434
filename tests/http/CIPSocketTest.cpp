/*
 * Tests the line-buffered socket wrapper and the listening server over real descriptors. Each
 * reading case builds a Pair from a Unix socket pair, wraps one end and writes scripted bytes into
 * the other. It then checks how ReceiveLine, LineLength, Receive, Consumed and the timeout split,
 * keep or drop that stream. Further cases check that copies share one reference count and close
 * the descriptor with the last copy, and that a count of library users restarts the library once
 * it has fallen to zero. The LoopbackServer fixture registers loopback and port 0 before each
 * server test.
 */
#include "HttpTestSupport.h"

#include "server/http/SocketServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <future>
#include <thread>

namespace {
// A connected pair: the first end wrapped, the second written by the test.
struct Pair {
    // Wraps fds[0]; the last CIPSocket sharing it closes it, which is why the destructor closes
    // only peer.
    std::unique_ptr<CIPSocket> socket;
    int peer = -1;

    // With closePeer the writer shuts its write side after sending, so the reader sees end of
    // stream; false leaves the pair open so that a read can end only by timeout.
    explicit Pair(const std::string& bytes, bool closePeer = true)
    {
        int fds[2];
        // Aborts the binary because no test below can run without the descriptors.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            std::abort();
        socket = std::make_unique<CIPSocket>(fds[0]);
        peer = fds[1];
        // More than the pair buffers: written while the test reads.
        writer = std::thread([this, bytes, closePeer] {
            httptest::SendAll(peer, bytes);
            if (closePeer)
                shutdown(peer, SHUT_WR);
        });
        // Under 1000 bytes the writer is joined here, so every byte and the shutdown are in place
        // before the first read; larger payloads are joined in the destructor.
        if (bytes.size() < 1000)
            writer.join();
    }
    ~Pair()
    {
        // Joined before peer is closed, so the writer never writes to a closed descriptor.
        if (writer.joinable())
            writer.join();
        close(peer);
    }
    std::thread writer;
    // Builds the text from LineLength rather than a terminator, so the exact line is taken.
    std::string Line()
    {
        const char* text = socket->ReceiveLine();
        return std::string(text, static_cast<std::size_t>(socket->LineLength()));
    }
};

bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(CIPSocket, UnfinishedLineIsDroppedWhenThePeerCloses)
{
    // "def" has no line end; once the peer has closed it is dropped, and the next read gives ""
    // with length 0.
    Pair pair("abc\r\ndef");
    EXPECT_EQ(pair.Line(), "abc\r\n");
    EXPECT_STREQ(pair.socket->ReceiveLine(), "");
    EXPECT_EQ(pair.socket->LineLength(), 0);
}

TEST(CIPSocket, LongLineIsSplitAfter16384Characters)
{
    // 20001 characters: the first read gives 16384 'q's, the second the other 3616 with the line
    // feed.
    const std::string line = std::string(20000, 'q') + "\n";
    Pair pair(line + "next\n");
    EXPECT_EQ(pair.Line(), line.substr(0, 16384));
    EXPECT_EQ(pair.Line(), line.substr(16384));
    EXPECT_EQ(pair.Line(), "next\n");
}

TEST(CIPSocket, ReceiveStopsAfterALineFeed)
{
    Pair pair("12345\nabc");
    char buffer[10];
    // Room for 10, yet only 6 come back because Receive stops at the line feed; then 3 for "abc",
    // then 0 at end of stream.
    ASSERT_EQ(pair.socket->Receive(buffer, 10), 6);
    EXPECT_EQ(std::string(buffer, 6), "12345\n");
    ASSERT_EQ(pair.socket->Receive(buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(pair.socket->Receive(buffer, 10), 0);
}

TEST(CIPSocket, BodyStartsExactlyAfterTheHeaderLinesAcrossRefills)
{
    // Header lines long enough that the line ends fall across the input buffer's refills.
    std::string headers;
    for (int i = 0; i < 40; ++i)
        headers += "X-" + std::to_string(i) + ": " + std::string(3000 + i, 'h') + "\r\n";
    std::string body;
    for (int i = 0; i < 200000; ++i)
        body += static_cast<char>(i * 7 % 251);
    Pair pair(headers + "\r\n" + body);
    std::string lines;
    for (std::string line = pair.Line(); line != "\r\n"; line = pair.Line())
        lines += line;
    EXPECT_EQ(lines, headers);
    // Headers plus the 2 bytes of the blank line: the body must start exactly at this count.
    EXPECT_EQ(pair.socket->Consumed(), static_cast<long long>(headers.size() + 2));
    std::string received;
    char chunk[16384];
    while (const int n = pair.socket->Receive(chunk, sizeof chunk))
        received.append(chunk, static_cast<std::size_t>(n));
    EXPECT_EQ(received, body);
}

TEST(CIPSocket, TimeOutKeepsThePartialLineThenReadsAsClosed)
{
    Pair pair("par", false);
    // A short timeout, so the read of "par" ends without a line feed.
    pair.socket->SetTimeout(50);
    EXPECT_EQ(pair.Line(), "par");
    EXPECT_TRUE(pair.socket->TimedOut());
    httptest::SendAll(pair.peer, "tial\n");
    // Data sent after the timeout is not read: the socket now behaves as closed.
    EXPECT_EQ(pair.Line(), "");
}

TEST(CIPSocket, CopiesShareTheHandleAndTheLastOneClosesIt)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int users = CIPSocket::LibraryUsers();
    auto first = std::make_unique<CIPSocket>(fds[0]);
    auto second = std::make_unique<CIPSocket>(*first);
    EXPECT_EQ(*first->refCount, 2);
    EXPECT_EQ(first->refCount, second->refCount);
    // The copy counts as a second library user, not only the original.
    EXPECT_EQ(CIPSocket::LibraryUsers(), users + 2);
    first.reset();
    EXPECT_TRUE(IsOpen(fds[0]));
    second.reset();
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_EQ(CIPSocket::LibraryUsers(), users);
    close(fds[1]);
}

TEST(CIPSocket, FirstUserStartsTheLibraryAndALaterOneStartsItAgain)
{
    // Needs no CIPSocket alive from earlier tests, since a startup is counted only when users rise
    // from zero.
    ASSERT_EQ(CIPSocket::LibraryUsers(), 0);
    const int startups = CIPSocket::LibraryStartups();
    {
        CIPSocket a;
        CIPSocket b;
        EXPECT_EQ(CIPSocket::LibraryStartups(), startups + 1);
        EXPECT_EQ(CIPSocket::LibraryUsers(), 2);
    }
    EXPECT_EQ(CIPSocket::LibraryUsers(), 0);
    // The count fell to zero when a and b ended, so this one starts the library a second time.
    CIPSocket c;
    EXPECT_EQ(CIPSocket::LibraryStartups(), startups + 2);
}

struct LoopbackServer : ::testing::Test {
    void SetUp() override
    {
        RegisterHttpAddress(INADDR_LOOPBACK);
        RegisterHttpPort(0);
    }
};

TEST_F(LoopbackServer, AcceptGivesTheConnectionWithItsPeer)
{
    SocketServer server;
    ASSERT_GT(server.Port(), 0);
    const int client = httptest::Connect(server.Port());
    ASSERT_GE(client, 0);
    std::unique_ptr<CIPSocket> connection(server.Accept());
    ASSERT_NE(connection, nullptr);
    // Accept fills peer with the client's address, compared in network byte order.
    EXPECT_EQ(connection->peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    httptest::SendAll(client, "hello\n");
    EXPECT_STREQ(connection->ReceiveLine(), "hello\n");
    close(client);
}

TEST_F(LoopbackServer, ShuttingTheListeningSocketReleasesABlockedAccept)
{
    SocketServer server;
    // Accept runs on another thread; the 100 ms wait shows that it is blocked.
    auto accepted = std::async(std::launch::async, [&] { return server.Accept(); });
    EXPECT_EQ(accepted.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Shutdown makes the blocked Accept return nullptr, and a later Accept returns nullptr at
    // once.
    server.Shutdown();
    EXPECT_EQ(accepted.get(), nullptr);
    EXPECT_EQ(server.Accept(), nullptr);
}

TEST_F(LoopbackServer, PortInUseThrowsAndLeaksNothing)
{
    SocketServer first;
    // The second server is given the port the first holds, so its constructor throws.
    RegisterHttpPort(first.Port());
    const int users = CIPSocket::LibraryUsers();
    const int descriptors = httptest::DescriptorCount();
    const char* thrown = nullptr;
    try {
        SocketServer second;
    } catch (const char* text) {
        thrown = text;
    }
    EXPECT_STREQ(thrown, "INVALID_SOCKET");
    // After the throw the user count and the number of open descriptors must be back where they
    // were.
    EXPECT_EQ(CIPSocket::LibraryUsers(), users);
    EXPECT_EQ(httptest::DescriptorCount(), descriptors);
}
} // namespace
