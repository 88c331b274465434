#include "HttpTestSupport.h"

#include "server/http/CConnectionPool.h"
#include "server/http/CListenerThread.h"
#include "server/http/CUploadCharge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using httptest::Exchange;
using httptest::ParseReply;
using httptest::Reply;

namespace {
// What the test handler saw and how it may be held inside a request.
struct HandlerState {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> peak{0};
    std::atomic<bool> finished{false};
    std::mutex lock;
    std::condition_variable released;
    bool open = true;
};
HandlerState* state = nullptr;
auto* const kDocument = reinterpret_cast<CorvantaserverDoc*>(0x5eed);

std::uint32_t Checksum(const unsigned char* data, int length)
{
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < length; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// "/sizes" reports the count of parameters k0, k1 ... and the sum of their value sizes, "/echo"
// returns the upload, "/big" 16 MB (or "mb" MB), "/block" waits until released, "/throw" throws; every
// other path gets a page listing what was parsed.
int TestHandler(CHttpRequest* request, CorvantaserverDoc* document)
{
    ++state->calls;
    const int now = ++state->inside;
    for (int seen = state->peak; now > seen && !state->peak.compare_exchange_weak(seen, now);) {
    }
    if (request->path == "/sizes") {
        // Counts only: a copy of a long value would add to the memory that a test measures.
        const int count = request->parameters.GetCount();
        long long total = 0;
        for (int i = 0; i < count; ++i)
            total += static_cast<long long>(request->parameters["k" + std::to_string(i)].size());
        request->page = "<p>" + std::to_string(count) + " " + std::to_string(total);
        --state->inside;
        return 1;
    }
    std::ostringstream page;
    page << "<p>" << request->method << " " << request->path << "\n";
    std::string key, value;
    for (POSITION p = request->parameters.GetStartPosition(); p;) {
        request->parameters.GetNextAssoc(p, key, value);
        page << key << "=" << value << "\n";
    }
    page << "data " << request->dataLength << " " << Checksum(request->data, request->dataLength) << "\n";
    page << "agent " << request->userAgent << "\n";
    page << "document " << (document == kDocument ? "ok" : "wrong");
    request->page = page.str();
    if (request->path == "/echo") {
        request->binary = 1;
        request->contentType = "audio/wav";
    } else if (request->path == "/big") {
        std::free(request->data);
        request->binary = 1;
        request->contentType = "application/octet-stream";
        std::string megabytes;
        request->dataLength = (request->parameters.Lookup("mb", megabytes) ? std::stoi(megabytes) : 16) << 20;
        request->data = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(request->dataLength), 1));
    } else if (request->path == "/block") {
        std::unique_lock<std::mutex> guard(state->lock);
        state->released.wait(guard, [] { return state->open; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state->finished = true;
    } else if (request->path == "/throw") {
        --state->inside;
        throw std::runtime_error("handler failure");
    }
    --state->inside;
    return 1;
}

class HttpServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = &handler;
        // A first thread makes a sanitizer start its own helper thread before the count.
        httptest::StartAndJoinAThread();
        threadsBefore = httptest::ThreadCount();
        descriptorsBefore = httptest::DescriptorCount();
        limits.idleTimeoutMs = 400;
        limits.uploadLimit = 1 << 20;
        limits.headerLimit = 64 << 10;
    }

    void Start()
    {
        RegisterHttpAddress(INADDR_LOOPBACK);
        RegisterHttpPort(0);
        RegisterRequestHandler(TestHandler);
        RegisterHttpDocument(kDocument);
        RegisterHttpLimits(limits);
        ASSERT_TRUE(listener.Start()) << listener.Error();
        port = listener.Port();
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        Release();
        listener.Stop();
        RegisterHttpLimits(HttpLimits());
        EXPECT_EQ(httptest::SettledThreadCount(threadsBefore), threadsBefore);
        EXPECT_EQ(httptest::DescriptorCount(), descriptorsBefore);
        state = nullptr;
    }

    void Hold()
    {
        std::lock_guard<std::mutex> guard(handler.lock);
        handler.open = false;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(handler.lock);
        handler.open = true;
        handler.released.notify_all();
    }
    // Asserts what the loop saw: evaluated once more, a condition may have changed meanwhile.
    static void WaitFor(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool met = condition();
        while (!met && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            met = condition();
        }
        ASSERT_TRUE(met);
    }
    Reply Get(const std::string& target)
    {
        return ParseReply(Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n"));
    }

    HandlerState handler;
    HttpLimits limits;
    CListenerThread listener;
    int port = 0;
    int threadsBefore = 0;
    int descriptorsBefore = 0;
};

std::string TempDirectory()
{
    char pattern[] = "/tmp/orvanta-http-XXXXXX";
    return mkdtemp(pattern);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command and returns its standard output.
std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Checks what curl received: status line, engine headers, Content-Length equal to the body.
void ExpectCurlReply(const std::string& directory, const std::string& status, const std::string& type)
{
    const std::string head = ReadFile(directory + "/head");
    const std::string body = ReadFile(directory + "/body");
    EXPECT_EQ(head.rfind("HTTP/1.1 " + status + "\n", 0), 0u) << head;
    EXPECT_NE(head.find("\nServer: OrvantaServerWebService\n"), std::string::npos);
    EXPECT_NE(head.find("\nConnection: close\n"), std::string::npos);
    EXPECT_NE(head.find("\nContent-Type: " + type + "\n"), std::string::npos);
    EXPECT_NE(head.find("\nContent-Length: " + std::to_string(body.size()) + "\n"), std::string::npos) << head;
}

TEST_F(HttpServer, CurlGetPostFormAndMultipartUpload)
{
    Start();
    const std::string dir = TempDirectory();
    const std::string curl = "curl -sS --max-time 20 -D " + dir + "/head -o " + dir + "/body -w '%{http_code}' ";
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    EXPECT_EQ(RunCommand(curl + "-A probe/1 '" + base + "/set?room_width=5&name=a%20b+c&flag'"), "200");
    ExpectCurlReply(dir, "200 OK", "text/html; charset=ISO-8859-1");
    std::string body = ReadFile(dir + "/body");
    EXPECT_EQ(body.back(), '\n');
    for (const char* expected : {"<p>GET /set\n", "\nroom_width=5\n", "\nname=a b c\n", "\nflag=\n", "\nagent probe/1\n",
                                 "\ndocument ok\n"})
        EXPECT_NE(body.find(expected), std::string::npos) << expected << " in " << body;

    EXPECT_EQ(RunCommand(curl + "--data 'a=1&b=two%21' " + base + "/form"), "200");
    ExpectCurlReply(dir, "200 OK", "text/html; charset=ISO-8859-1");
    body = ReadFile(dir + "/body");
    for (const char* expected : {"<p>POST /form\n", "\na=1\n", "\nb=two!\n"})
        EXPECT_NE(body.find(expected), std::string::npos) << expected << " in " << body;

    // A file that holds line ends, NULs and lines resembling delimiters.
    std::string wav = std::string("RIFF\0\0\0\0WAVE", 12);
    std::mt19937 random(7);
    for (int i = 0; i < 300000; ++i)
        wav += static_cast<char>(random());
    wav += "\r\n--\r\n--------\r\n";
    std::ofstream(dir + "/file.wav", std::ios::binary) << wav;
    EXPECT_EQ(RunCommand(curl + "-F 'f=@" + dir + "/file.wav;type=audio/wav' -F source_index=3 " + base + "/echo"), "200");
    ExpectCurlReply(dir, "200 OK", "audio/wav");
    EXPECT_TRUE(ReadFile(dir + "/body") == wav);

    EXPECT_EQ(RunCommand(curl + "-F 'f=@" + dir + "/file.wav;type=audio/wav' -F source_index=3 " + base + "/upload"), "200");
    body = ReadFile(dir + "/body");
    EXPECT_NE(body.find("\nsource_index=3\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\npayload=" + std::to_string(wav.size()) + "\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\ndata " + std::to_string(wav.size()) + " "
                        + std::to_string(Checksum(reinterpret_cast<const unsigned char*>(wav.data()),
                                                  static_cast<int>(wav.size())))
                        + "\n"),
              std::string::npos);
    RunCommand("rm -rf " + dir);
}

TEST_F(HttpServer, PythonHttpClientReadsTheReplies)
{
    Start();
    const std::string script = R"(
import http.client, sys
c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=20)
c.request(sys.argv[2], sys.argv[3], body=sys.argv[4] or None,
          headers={'Content-Type': 'application/x-www-form-urlencoded'} if sys.argv[4] else {})
r = c.getresponse()
b = r.read()
print(r.version, r.status, r.reason, int(r.getheader('Content-Length')) == len(b), r.getheader('Connection'),
      r.getheader('Access-Control-Allow-Origin'), r.getheader('Date')[-3:], repr(b[-1:]))
print(b.decode('latin-1'))
)";
    const std::string dir = TempDirectory();
    std::ofstream(dir + "/client.py") << script;
    const std::string run = "python3 " + dir + "/client.py " + std::to_string(port) + " ";

    std::string out = RunCommand(run + "GET '/status?x=1' ''");
    EXPECT_EQ(out.substr(0, out.find('\n')), "11 200 OK True close * GMT b'\\n'") << out;
    EXPECT_NE(out.find("<p>GET /status\nx=1\n"), std::string::npos) << out;

    out = RunCommand(run + "POST /form 'v=50%'");
    EXPECT_EQ(out.rfind("11 200 OK True close", 0), 0u) << out;
    EXPECT_NE(out.find("<p>POST /form\nv=50%\n"), std::string::npos) << out;
    RunCommand("rm -rf " + dir);
}

struct HostileCase {
    std::string name;
    std::string bytes;
    bool halfClose;
    std::string status; // empty: closed without a reply; "*": either
};

TEST_F(HttpServer, MalformedAndHostileInputIsAnsweredOrClosedAndServingGoesOn)
{
    Start();
    std::mt19937 random(11);
    std::string garbage;
    for (int i = 0; i < 8192; ++i)
        garbage += static_cast<char>(random());
    std::string endlessHeaders = "GET / HTTP/1.1\r\n";
    while (endlessHeaders.size() < 200000)
        endlessHeaders += "X-More: " + std::string(100, 'm') + "\r\n";
    const std::string multipart = "POST /u HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=NEVER\r\n\r\n";

    const HostileCase cases[] = {
        {"nothing at all", "", true, ""},
        {"no request line, silent", "", false, ""},
        {"a request line never finished", "GET / HTTP/1.1", false, ""},
        {"a line of 20000 characters", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", false, "200 OK"},
        {"a header block that never ends, silent", "GET / HTTP/1.1\r\nA: b\r\n", false, ""},
        {"a header block that never ends, streaming", endlessHeaders, false, "431 Request Header Fields Too Large"},
        {"a boundary that never appears", multipart + "-NEVER\r\nline\r\n\r\n", true, "400 Bad Request"},
        {"a boundary that never appears, silent", multipart + "line\r\n", false, ""},
        {"an upload beyond the limit", multipart + "--NEVER\r\nContent-Type: audio/wav\r\n\r\n" + std::string(1200000, 'w'),
         false, "413 Payload Too Large"},
        {"a Content-Length beyond the limit", "POST / HTTP/1.1\r\nContent-Length: 5000000000\r\n\r\n", false,
         "413 Payload Too Large"},
        {"a Content-Length larger than the body", "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\na=1", true,
         "400 Bad Request"},
        {"a Content-Length larger than the body, silent", "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\na=1", false, ""},
        {"binary garbage", garbage, true, "*"},
        {"binary garbage, silent", garbage, false, "*"},
        {"a throwing handler", "GET /throw HTTP/1.1\r\n\r\n", false, ""},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Exchange(port, c.bytes, c.halfClose);
        if (c.status == "*") {
            EXPECT_TRUE(bytes.empty() || ParseReply(bytes).wellFormed);
        } else if (c.status.empty()) {
            EXPECT_EQ(bytes, "");
        } else {
            const Reply reply = ParseReply(bytes);
            EXPECT_TRUE(reply.wellFormed) << bytes.substr(0, 200);
            EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + c.status);
        }
        const Reply next = Get("/next");
        EXPECT_TRUE(next.wellFormed);
        EXPECT_EQ(next.statusLine, "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(handler.inside, 0);
}

// Pieces 20 ms apart, far within the idle time-out even on a loaded machine, for more than twice
// its length.
TEST_F(HttpServer, SlowSteadyUploadOutlivesTheIdleTimeOut)
{
    limits.idleTimeoutMs = 1000;
    Start();
    const int fd = httptest::Connect(port);
    ASSERT_GE(fd, 0);
    httptest::SendAll(fd, "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=S\r\n\r\n"
                          "--S\r\nContent-Type: audio/wav\r\n\r\n");
    std::string sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string chunk(100, static_cast<char>('a' + i % 26));
        httptest::SendAll(fd, chunk);
        sent += chunk;
    }
    httptest::SendAll(fd, "\r\n--S--\r\n");
    const Reply reply = ParseReply(httptest::ReadAll(fd));
    close(fd);
    const int size = static_cast<int>(sent.size());
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(reply.body.find("\ndata " + std::to_string(size) + " " +
                              std::to_string(Checksum(reinterpret_cast<const unsigned char*>(sent.data()), size))),
              std::string::npos)
        << reply.body;
}

// A client that closes its connection in the middle of a body, by FIN or by RST, never reaches
// the handler with what it sent; after a FIN it is told so.
TEST_F(HttpServer, BodiesCutByTheClientAreNeverHandled)
{
    // Only the client's FIN or RST may end these connections, however late the client runs.
    limits.idleTimeoutMs = 60000;
    Start();
    const std::string form = "POST /form HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(50000, 'a');
    const std::string upload = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n"
                               "--B\r\nContent-Type: audio/wav\r\n\r\n" + std::string(50000, 'w') + "\r\n--B\r\n";
    for (const std::string& request : {form, upload}) {
        for (const bool reset : {false, true}) {
            SCOPED_TRACE(request.substr(0, 14) + (reset ? " then RST" : " then FIN"));
            const int descriptors = httptest::DescriptorCount();
            const int fd = httptest::Connect(port);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(httptest::SendAll(fd, request));
            // Accepted: the server's end is a descriptor of this process too. Until then the count
            // could come back to its start before the server has even taken the connection.
            WaitFor([&] { return httptest::DescriptorCount() == descriptors + 2; });
            if (reset) {
                const linger abort{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            } else {
                shutdown(fd, SHUT_WR);
                EXPECT_EQ(ParseReply(httptest::ReadAll(fd)).statusLine, "HTTP/1.1 400 Bad Request");
            }
            close(fd);
            // The server has closed its end: the request went wherever it would go.
            WaitFor([&] { return httptest::DescriptorCount() == descriptors; });
            EXPECT_EQ(handler.calls, 0);
        }
    }
    EXPECT_EQ(Get("/next").statusLine, "HTTP/1.1 200 OK");
}

// The uploads under way share a bounded memory: one that would pass it is refused with 503 while
// the others go on, and is taken once they have ended.
TEST_F(HttpServer, UploadsShareABoundedMemory)
{
    limits.uploadMemory = 256 << 10;
    limits.idleTimeoutMs = 30000;
    Start();
    const std::string head = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n"
                             "--B\r\nContent-Type: audio/wav\r\n\r\n";
    const std::string part(150000, 'w');
    const std::string whole = head + part + "\r\n--B--\r\n";
    const int held = httptest::Connect(port);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(httptest::SendAll(held, head + part));
    WaitFor([] { return CUploadCharge::Total() >= 150000; });

    EXPECT_EQ(ParseReply(Exchange(port, whole)).statusLine, "HTTP/1.1 503 Service Unavailable");
    // One that announces its size is refused before it sends its body.
    EXPECT_EQ(ParseReply(Exchange(port, "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                                        "Content-Length: 200000\r\n\r\n"))
                  .statusLine,
              "HTTP/1.1 503 Service Unavailable");
    ASSERT_TRUE(httptest::SendAll(held, "\r\n--B--\r\n"));
    const Reply first = ParseReply(httptest::ReadAll(held));
    close(held);
    EXPECT_EQ(first.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(first.body.find("\ndata 150000 "), std::string::npos) << first.body;
    WaitFor([] { return CUploadCharge::Total() == 0; });
    EXPECT_EQ(ParseReply(Exchange(port, whole)).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(handler.calls, 2);
}

struct ReaderCase {
    std::string name;
    int chunk;          // bytes read at a time, every 10 ms
    int window;         // the receive buffer asked for; 0: the system's
    bool whole;
};

// A reader that pauses and then takes the reply slowly but steadily gets all of it, however long
// the socket stays too full to write: what it takes counts as progress. One that takes less than
// the minimum rate is cut off, with a reset.
TEST_F(HttpServer, AReplysReaderKeepsItGoingAtTheMinimumRate)
{
    // Taken over five-second stretches, the rate leaves the fast reader room for a loaded
    // machine's stalls (it reads sixteen times the minimum when it runs).
    limits.idleTimeoutMs = 5000;
    limits.minBodyRate = 100000;
    Start();
    const ReaderCase cases[] = {{"about 1.6 MB/s", 16384, 0, true}, {"about 20 kB/s", 200, 16384, false}};
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c.window > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &c.window, sizeof c.window);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(httptest::SendAll(fd, "GET /big?mb=8 HTTP/1.1\r\n\r\n"));
        // The buffers fill during a pause within the idle time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string reply;
        std::vector<char> buffer(static_cast<std::size_t>(c.chunk));
        for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
            reply.append(buffer.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fd);
        const Reply parsed = ParseReply(reply);
        EXPECT_EQ(parsed.wellFormed, c.whole) << reply.size() << " bytes";
        EXPECT_EQ(parsed.body.size() == (8u << 20), c.whole);
    }
}

TEST_F(HttpServer, ConnectionThreadsAreBounded)
{
    limits.maxConnections = 2;
    Start();
    Hold();
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            if (Get("/block").statusLine == "HTTP/1.1 200 OK")
                ++answered;
        });
    WaitFor([&] { return handler.inside == 2; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(handler.calls, 2);
    Release();
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(handler.peak, 2);
}

TEST_F(HttpServer, StopRefusesWaitingConnectionsAndLetsRunningHandlersFinish)
{
    limits.idleTimeoutMs = 30000;
    Start();
    Hold();
    std::string blockedReply;
    std::thread blocked([&] { blockedReply = Exchange(port, "GET /block HTTP/1.1\r\n\r\n"); });
    WaitFor([&] { return handler.inside == 1; });
    const int silent = httptest::Connect(port);
    ASSERT_GE(silent, 0);
    httptest::SendAll(silent, "GET /never HTTP/1.1\r\n");

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        listener.Stop();
        stopped = true;
    });
    // The connection still reading is closed without a reply while the handler is held.
    EXPECT_EQ(httptest::ReadAll(silent), "");
    close(silent);
    EXPECT_FALSE(stopped);
    Release();
    stopper.join();
    blocked.join();
    EXPECT_TRUE(handler.finished);
    EXPECT_EQ(ParseReply(blockedReply).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(httptest::Connect(port), -1);
}

TEST_F(HttpServer, StopWakesAListenerWaitingForAFreeThread)
{
    limits.maxConnections = 1;
    Start();
    Hold();
    std::string blockedReply, waitingReply;
    std::thread blocked([&] { blockedReply = Exchange(port, "GET /block HTTP/1.1\r\n\r\n"); });
    WaitFor([&] { return handler.inside == 1; });
    // Connected, so waiting in the backlog, before the stop begins.
    const int waitingSocket = httptest::Connect(port);
    ASSERT_GE(waitingSocket, 0);
    httptest::SendAll(waitingSocket, "GET /waiting HTTP/1.1\r\n\r\n");
    std::thread waiting([&] { waitingReply = httptest::ReadAll(waitingSocket); });
    std::thread stopper([&] { listener.Stop(); });
    // Released only once the stop has closed the waiting connections: earlier, the freed thread
    // would serve the waiting one.
    WaitFor([] { return !CConnectionPool::Instance().MayHandle(); });
    Release();
    stopper.join();
    blocked.join();
    waiting.join();
    close(waitingSocket);
    EXPECT_EQ(ParseReply(blockedReply).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(waitingReply, "");
    EXPECT_EQ(handler.calls, 1);
}

TEST_F(HttpServer, PortInUseIsReportedAndNothingIsLeft)
{
    RegisterHttpAddress(INADDR_LOOPBACK);
    RegisterHttpPort(0);
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t size = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    RegisterHttpPort(ntohs(address.sin_port));
    std::string reported;
    listener.onError = [&](const std::string& text) { reported = text; };
    EXPECT_FALSE(listener.Start());
    EXPECT_EQ(listener.Error(), "INVALID_SOCKET");
    EXPECT_EQ(reported, "INVALID_SOCKET");
    EXPECT_EQ(listener.server, nullptr);
    listener.Stop();
    EXPECT_EQ(listener.thread, nullptr);
    close(taken);
    EXPECT_EQ(CIPSocket::LibraryUsers(), 0);
}

TEST_F(HttpServer, PeerGoneDuringTheReplyEndsTheConnection)
{
    Start();
    for (int i = 0; i < 3; ++i) {
        const int fd = httptest::Connect(port);
        ASSERT_GE(fd, 0);
        httptest::SendAll(fd, "GET /big HTTP/1.1\r\n\r\n");
        char first[1000];
        ASSERT_GT(recv(fd, first, sizeof first, 0), 0);
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    EXPECT_EQ(Get("/after").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(HttpServer, FiftyClientsFiveHundredRequests)
{
    Start();
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 50; ++c)
        clients.emplace_back([&, c] {
            for (int r = 0; r < 10; ++r) {
                const std::string id = std::to_string(c * 10 + r);
                const Reply reply = Get("/load?id=" + id);
                if (reply.wellFormed && reply.statusLine == "HTTP/1.1 200 OK"
                    && reply.body.find("\nid=" + id + "\n") != std::string::npos)
                    ++answered;
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered, 500);
    EXPECT_EQ(handler.calls, 500);
}

// Sanitizers keep shadow memory for every byte touched, so peak memory says little about the engine.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kShadowedMemory = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kShadowedMemory = true;
#else
constexpr bool kShadowedMemory = false;
#endif
#else
constexpr bool kShadowedMemory = false;
#endif

long long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// The peak resident size starts again from the present one.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A form body of count items "k<i>=" + value, each value being unit repeated, sent in small pieces
// so that the client holds next to nothing of it.
struct Form {
    int count;
    std::string unit;
    long long repeats;

    long long Size() const
    {
        long long size = count - 1 + static_cast<long long>(unit.size()) * repeats * count;
        for (int i = 0; i < count; ++i)
            size += static_cast<long long>(std::to_string(i).size()) + 2;
        return size;
    }
    bool Send(int fd) const
    {
        std::string piece;
        for (int i = 0; i < count; ++i) {
            piece += (i ? "&k" : "k") + std::to_string(i) + "=";
            for (long long r = 0; r < repeats; ++r) {
                piece += unit;
                if (piece.size() >= 65536 && !httptest::SendAll(fd, std::exchange(piece, std::string())))
                    return false;
            }
        }
        return httptest::SendAll(fd, piece);
    }
};

struct FormMemoryCase {
    std::string name;
    Form form;
    long long extraLength; // added to the Content-Length: above the limit when positive
    int clients;
    long long stored;      // decoded bytes stored per request
};

TEST_F(HttpServer, FormBodyAtItsLimitCostsAboutItsSizeAndAboveItIsRefused)
{
    const long long limit = 16 << 20;
    limits.formLimit = limit;
    limits.uploadLimit = 4 * limit;
    // Memory is measured here, not time: four 16 MB bodies at once under a sanitizer on a loaded
    // machine may take long, and must not be cut off by the server's or the client's time-outs.
    limits.idleTimeoutMs = 60000;
    limits.bodyTimeoutMs = 60000;
    Start();
    const FormMemoryCase cases[] = {
        {"one value", {1, "v", limit - 3}, 0, 1, limit - 3},
        {"a thousand values", {1000, "v", (limit - 6000) / 1000}, 0, 1, (limit - 6000) / 1000 * 1000},
        {"an encoded value", {1, "%41", (limit - 3) / 3}, 0, 1, (limit - 3) / 3},
        {"four at once", {1, "v", limit - 3}, 0, 4, limit - 3},
        {"one byte above the limit", {1, "v", limit - 3}, 1, 1, 0},
    };
    for (const FormMemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long long size = c.form.Size();
        ASSERT_LE(size, limit);
        ResetPeakMemory();
        const long long before = StatusKiB("VmHWM");
        std::vector<std::string> replies(static_cast<std::size_t>(c.clients));
        std::vector<std::thread> clients;
        for (int k = 0; k < c.clients; ++k)
            clients.emplace_back([&, k] {
                const int fd = httptest::Connect(port, 60000);
                if (fd < 0)
                    return;
                const std::string head = "POST /sizes HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                         "Content-Length: " + std::to_string(size + c.extraLength) + "\r\n\r\n";
                if (httptest::SendAll(fd, head))
                    c.form.Send(fd);
                replies[static_cast<std::size_t>(k)] = httptest::ReadAll(fd);
                close(fd);
            });
        for (std::thread& client : clients)
            client.join();
        const long long peakKiB = StatusKiB("VmHWM") - before;
        for (const std::string& bytes : replies) {
            const Reply reply = ParseReply(bytes);
            if (c.extraLength > 0) {
                EXPECT_EQ(reply.statusLine, "HTTP/1.1 413 Payload Too Large");
            } else {
                EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
                EXPECT_EQ(reply.body, "<p>" + std::to_string(c.form.count) + " " + std::to_string(c.stored) + "\n");
            }
        }
        const long long bodiesKiB = size * c.clients / 1024;
        if (!kShadowedMemory) {
            // What was stored shows in the peak (at least one request's: a loaded machine may run
            // the clients one after another), and the peak stays within a quarter above the bodies.
            EXPECT_GE(peakKiB, c.stored * 9 / 10 / 1024);
            EXPECT_LE(peakKiB, c.extraLength > 0 ? bodiesKiB / 16 : bodiesKiB * 5 / 4) << bodiesKiB << " KiB of bodies";
        }
        std::printf("[ memory   ] %s: peak %lld KiB for %lld KiB of bodies\n", c.name.c_str(), peakKiB, bodiesKiB);
        EXPECT_EQ(Get("/next").statusLine, "HTTP/1.1 200 OK");
    }
}

TEST_F(HttpServer, TooManyParametersAreRefusedAndServingGoesOn)
{
    Start();
    std::string query, fields;
    for (int i = 0; i < 1001; ++i) {
        query += (i ? "&k" : "k") + std::to_string(i);
        fields += "--B\r\nContent-Disposition: form-data; name=k" + std::to_string(i) + "\r\n\r\n1\r\n";
    }
    const std::string lastKey = "&k1000";
    const std::string thousand = query.substr(0, query.size() - lastKey.size());
    struct Case {
        std::string name;
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"a thousand in the query", "GET /sizes?" + thousand + " HTTP/1.1\r\n\r\n", "200 OK"},
        {"one more in the query", "GET /sizes?" + query + " HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"one more in a form body", "POST /sizes HTTP/1.1\r\nContent-Length: " + std::to_string(query.size()) + "\r\n\r\n" + query,
         "400 Bad Request"},
        {"one more in multipart fields",
         "POST /sizes HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n" + fields + "--B--\r\n",
         "400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = ParseReply(Exchange(port, c.request));
        EXPECT_TRUE(reply.wellFormed);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + c.status);
        EXPECT_EQ(Get("/next").statusLine, "HTTP/1.1 200 OK");
    }

    // 100k distinct keys from a real client, under the form limit.
    const std::string script = R"(
import http.client, sys
body = '&'.join('k%d=' % i for i in range(100000))
c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=20)
c.request('POST', '/set', body=body, headers={'Content-Type': 'application/x-www-form-urlencoded'})
r = c.getresponse()
print(len(body), r.status, r.reason, b'Too many parameters' in r.read())
)";
    const std::string dir = TempDirectory();
    std::ofstream(dir + "/client.py") << script;
    EXPECT_EQ(RunCommand("python3 " + dir + "/client.py " + std::to_string(port)), "788889 400 Bad Request True\n");
    RunCommand("rm -rf " + dir);
    EXPECT_EQ(Get("/next").statusLine, "HTTP/1.1 200 OK");
}

struct TrickleCase {
    std::string name;
    std::string head;       // sent at once
    std::string trickled;   // then one byte per round
};

// Many connections from one address that send slowly or nothing hold at most their share of the
// connection threads: a client from another address is answered while they go on.
TEST_F(HttpServer, TricklingClientsLeaveThreadsForOthers)
{
    // No time-out frees a thread during the test: only the share can keep threads free.
    limits.idleTimeoutMs = 120000;
    limits.headTimeoutMs = 120000;
    limits.bodyTimeoutMs = 120000;
    Start();
    const TrickleCase cases[] = {
        {"idle", "", ""},
        {"request head byte by byte", "", "GET /slow HTTP/1.1\r\nX-Slow: " + std::string(4000, 's')},
        {"body byte by byte", "POST /slow HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", std::string(4000, 'b')},
    };
    constexpr int kTricklers = 80;
    const std::uint32_t attacker = INADDR_LOOPBACK + 1; // 127.0.0.2
    for (const TrickleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = httptest::DescriptorCount();
        std::vector<int> fds;
        for (int i = 0; i < kTricklers; ++i) {
            const int fd = httptest::Connect(port, 10000, attacker);
            ASSERT_GE(fd, 0);
            httptest::SendAll(fd, c.head);
            fds.push_back(fd);
        }
        // Each connection has been accepted: its server end is a descriptor of this process too.
        WaitFor([&] { return httptest::DescriptorCount() >= descriptors + 2 * kTricklers; });
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            for (std::size_t at = 0; !done && at < c.trickled.size(); ++at) {
                for (const int fd : fds)
                    send(fd, &c.trickled[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // The reply must come long before any time-out of the trickling connections could free a
        // thread; the client's own receive time-out of 10 s is the bound.
        const Reply normal = Get("/normal");
        EXPECT_TRUE(normal.wellFormed);
        EXPECT_EQ(normal.statusLine, "HTTP/1.1 200 OK");
        done = true;
        trickle.join();
        for (const int fd : fds)
            close(fd);
        EXPECT_EQ(Get("/next").statusLine, "HTTP/1.1 200 OK");
        // The server closes its ends of every connection.
        WaitFor([&] { return httptest::DescriptorCount() == descriptors; });
    }
}

// The head has a deadline from accept and a body must keep a minimum rate and end within a bound
// that no rate extends, however steadily the bytes come: the connection is closed without a reply.
TEST_F(HttpServer, SlowHeadsAndBodiesAreCutOff)
{
    limits.idleTimeoutMs = 2000;
    limits.headTimeoutMs = 300;
    limits.bodyTimeoutMs = 300;
    limits.minBodyRate = 1000;
    limits.bodyLimitMs = 1500;
    Start();
    const TrickleCase cases[] = {
        {"request head", "", "GET /slow HTTP/1.1\r\nX-Slow: " + std::string(4000, 's')},
        {"body", "POST /slow HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", std::string(4000, 'b')},
        {"multipart body", "POST /slow HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n",
         "--B\r\nContent-Type: audio/wav\r\n\r\n" + std::string(4000, 'b')},
        // 200 kB earn 200 s at the minimum rate: the body's own bound ends it all the same.
        {"fast start, then a trickle",
         "POST /slow HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n"
         "--B\r\nContent-Type: audio/wav\r\n\r\n" + std::string(200000, 'f'),
         std::string(4000, 'b')},
    };
    for (const TrickleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = httptest::Connect(port, 50);
        ASSERT_GE(fd, 0);
        httptest::SendAll(fd, c.head);
        // One byte per 20 ms, far within the idle time-out, until the server closes (a generous
        // bound: the whole trickle would last 80 s).
        bool closed = false;
        std::string reply;
        for (std::size_t at = 0; at < c.trickled.size() && !closed; ++at) {
            send(fd, &c.trickled[at], 1, MSG_NOSIGNAL);
            closed = httptest::ReadToClose(fd, reply);
        }
        close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(reply, "");
        EXPECT_EQ(Get("/next").statusLine, "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(handler.calls, 4);
}

// Connections from one address wait for a thread while it holds its share; beyond a number waiting
// they are closed at once, and another address is served meanwhile.
TEST_F(HttpServer, OneAddressHoldsOnlyItsShareOfTheThreads)
{
    limits.maxConnections = 2;
    limits.maxConnectionsPerAddress = 1;
    limits.maxWaitingPerAddress = 2;
    limits.idleTimeoutMs = 30000;
    Start();
    Hold();
    const std::uint32_t other = INADDR_LOOPBACK + 1;
    const auto send = [&](const std::string& target) {
        const int fd = httptest::Connect(port, 10000, other);
        httptest::SendAll(fd, "GET " + target + " HTTP/1.1\r\n\r\n");
        return fd;
    };
    const int held = send("/block");
    WaitFor([&] { return handler.inside == 1; });
    const int firstWaiting = send("/w1");
    const int secondWaiting = send("/w2");
    // Its address holds its one thread: the other one serves another address.
    EXPECT_EQ(Get("/meanwhile").statusLine, "HTTP/1.1 200 OK");
    // Two of its connections wait already: a third is closed at once, without a reply.
    const int refused = send("/w3");
    std::string refusedReply;
    EXPECT_TRUE(httptest::ReadToClose(refused, refusedReply));
    EXPECT_EQ(refusedReply, "");
    EXPECT_EQ(handler.calls, 2);
    Release();
    for (const int fd : {held, firstWaiting, secondWaiting}) {
        EXPECT_EQ(ParseReply(httptest::ReadAll(fd)).statusLine, "HTTP/1.1 200 OK");
        close(fd);
    }
    close(refused);
    EXPECT_EQ(handler.calls, 4);
    EXPECT_EQ(handler.peak, 2); // the held request and the other address
}
} // namespace
