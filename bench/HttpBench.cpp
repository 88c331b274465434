/*
 * Measures the HTTP engine over loopback sockets: throughput of small GETs and 16 MiB downloads at
 * several client counts, latency of one GET while slow or unread clients hold connections, refusal
 * of an oversized form, and a 50 MiB multipart upload. Requests go either to the engine listener
 * that ServerPort starts once, or to ThreadPerConnection, a comparison server that uses the same
 * reader, handler and reply writer but starts one thread per accepted connection. Both register
 * the same handler. Each client exchange opens a fresh connection and reads until the server
 * closes it.
 */
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CListenerThread.h"
#include "server/http/HttpEngine.h"
#include "server/http/SocketServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
// "/big": 16 MiB of zeros; anything else a page.
int Handler(CHttpRequest* request, CorvantaserverDoc*)
{
    // The existing body buffer is freed before it is replaced, and the new one comes from calloc,
    // because Serve later releases request.data with std::free.
    if (request->path == "/big") {
        std::free(request->data);
        request->binary = 1;
        request->contentType = "application/octet-stream";
        // 16 << 20 is 16777216 bytes, filled with zeros by calloc.
        request->dataLength = 16 << 20;
        request->data = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(request->dataLength), 1));
        return 1;
    }
    // The page embeds dataLength as the request carries it.
    request->page = "<html><head><title>OrvantaServer</title></head><body><h1>OrvantaServer</h1><p>On-line "
        + std::to_string(request->dataLength) + "</body></html>";
    return 1;
}

void Register()
{
    // Port 0 is registered, and each server reads its real port back through Port() instead of
    // assuming one.
    RegisterHttpAddress(INADDR_LOOPBACK);
    RegisterHttpPort(0);
    RegisterRequestHandler(Handler);
    RegisterHttpLimits(HttpLimits());
}

// The engine on a loopback port for the whole run.
int ServerPort()
{
    // The static listener and the lambda-initialised port start the engine once, on the first
    // call, and keep it up for the whole process; a failed start aborts, because no benchmark
    // could proceed without it.
    static CListenerThread listener;
    static const int port = [] {
        Register();
        if (!listener.Start())
            std::abort();
        return listener.Port();
    }();
    return port;
}

// The way the engine ran its connections before, for comparison: the listener starts a thread for
// every accepted connection and joins the finished ones on its own serial path, and every
// connection clears buffers of its own (the socket's 64 KiB input and 16 KiB line buffers).
// Reading, handler and reply are today's.
class ThreadPerConnection
{
public:
    // Registers the shared handler and limits, creates the listening server, and then runs the
    // accept loop on its own thread.
    ThreadPerConnection()
    {
        Register();
        server = std::make_unique<SocketServer>();
        listener = std::thread([this] { Listen(); });
    }
    ~ThreadPerConnection()
    {
        // Shutdown order matters: stop is set first, then the server is shut down, then a notify
        // under the lock wakes a Listen that is waiting for a free slot so it sees stop, and only
        // then is the listener joined.
        stop = true;
        server->Shutdown();
        {
            std::lock_guard<std::mutex> guard(lock);
            changed.notify_all();
        }
        listener.join();
        std::unique_lock<std::mutex> guard(lock);
        // running only drops inside a connection thread after that thread has moved itself into
        // finished, so at zero every thread sits in finished and JoinFinished joins them all.
        changed.wait(guard, [&] { return running == 0; });
        JoinFinished(guard);
    }
    int Port() const { return server->Port(); }

private:
    static void Serve(CIPSocket* accepted)
    {
        // Takes ownership of the accepted socket, so it is closed on every return path.
        std::unique_ptr<CIPSocket> socket(accepted);
        // make_unique<char[]> zero-fills 65536 and 16385 bytes per connection, reproducing the old
        // clearing cost; DoNotOptimize keeps the allocations from being dropped.
        benchmark::DoNotOptimize(std::make_unique<char[]>(65536).get());
        benchmark::DoNotOptimize(std::make_unique<char[]>(16385).get());
        socket->SetTimeout(RegisteredHttpLimits().idleTimeoutMs);
        CHttpRequest request;
        // The reply is written on the connection's thread, as long as its reader takes.
        if (ReadHttpRequest(*socket, request) == HttpReadResult::Request) {
            Handler(&request, nullptr);
            WriteHttpReply(*socket, request);
        }
        // Frees the body whether or not a request was read, including the 16 MiB that Handler
        // allocates for /big.
        std::free(request.data);
    }
    void Listen()
    {
        // Each pass joins finished threads, then blocks until running is below maxConnections or
        // stop is set, and accepts outside the lock so connection threads can finish in the
        // meantime.
        while (!stop) {
            {
                std::unique_lock<std::mutex> guard(lock);
                JoinFinished(guard);
                changed.wait(guard, [&] { return stop || running < RegisteredHttpLimits().maxConnections; });
            }
            // A null connection, from stop or from a failed accept, loops back to check stop
            // again.
            CIPSocket* connection = stop ? nullptr : server->Accept();
            if (!connection)
                continue;
            std::lock_guard<std::mutex> guard(lock);
            const long long id = nextId++;
            // The new thread cannot take the lock until this scope ends, so threads[id] is stored
            // and running is counted before the thread moves its own entry into finished and
            // decrements running; it moves itself because a thread cannot join itself.
            threads[id] = std::thread([this, connection, id] {
                Serve(connection);
                std::lock_guard<std::mutex> done(lock);
                finished.push_back(std::move(threads[id]));
                threads.erase(id);
                --running;
                changed.notify_all();
            });
            ++running;
        }
    }
    // Swaps the list out and joins with the lock released, so finishing threads that need the lock
    // are not held up; the lock is held again when the function returns.
    void JoinFinished(std::unique_lock<std::mutex>& guard)
    {
        std::vector<std::thread> done;
        done.swap(finished);
        guard.unlock();
        for (std::thread& thread : done)
            thread.join();
        guard.lock();
    }

    std::unique_ptr<SocketServer> server;
    std::thread listener;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    long long nextId = 0;
    std::map<long long, std::thread> threads;
    std::vector<std::thread> finished;
};

int ThreadPerConnectionPort()
{
    // Built on the first call and destroyed at process exit, when its destructor drains every
    // connection.
    static ThreadPerConnection server;
    return server.Port();
}

int Connect(int port, std::uint32_t from = INADDR_LOOPBACK)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (from != INADDR_LOOPBACK) {
        address.sin_addr.s_addr = htonl(from);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            std::abort();
    }
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    return fd;
}

void SendAll(int fd, const std::string& bytes)
{
    // Loops because send may accept only part of the buffer.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return; // refused: the server has stopped reading
        sent += static_cast<std::size_t>(n);
    }
}

// Sends the request, reads the reply to its end; the reply.
std::string Exchange(int port, const std::string& request)
{
    const int fd = Connect(port);
    SendAll(fd, request);
    std::string reply;
    char buffer[65536];
    // Reads until the server closes the connection or an error occurs, so the whole reply is taken
    // without parsing its length.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return reply;
}

const std::string kGetRoot = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";

// Arg: concurrent clients, each sending its requests one after another; items are requests.
void GetRoot(benchmark::State& state, int port)
{
    // Items count every request; for example, 64 clients at 100 requests each make 6400 per
    // iteration.
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRequestsPerClient = 100;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                for (int r = 0; r < kRequestsPerClient; ++r)
                    benchmark::DoNotOptimize(Exchange(port, kGetRoot).size());
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * clients * kRequestsPerClient);
}

void BM_GetRoot(benchmark::State& state) { GetRoot(state, ServerPort()); }
void BM_GetRoot_ThreadPerConnection(benchmark::State& state) { GetRoot(state, ThreadPerConnectionPort()); }

// One "GET /" at a time while 80 clients from another address trickle request heads, one byte
// each per 100 ms, for the whole run.
void BM_GetRootWhileTrickling(benchmark::State& state)
{
    const int port = ServerPort();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        std::vector<int> fds;
        for (int i = 0; i < 80; ++i)
            fds.push_back(Connect(port, INADDR_LOOPBACK + 1));
        for (std::size_t at = 0; !done; at = (at + 1) % kGetRoot.size()) {
            for (const int fd : fds)
                send(fd, &kGetRoot[at], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int fd : fds)
            close(fd);
    });
    // The 300 ms pause lets the trickling connections open and send their first bytes before
    // timing starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto _ : state)
        if (Exchange(port, kGetRoot).rfind("HTTP/1.1 200 OK\n", 0) != 0)
            state.SkipWithError("not answered");
    // The trickle loop sees done only after its current 100 ms sleep, and then it closes its
    // sockets.
    done = true;
    trickle.join();
}

// One "GET /" at a time while 64 downloads of 16 MiB from four other addresses are never read,
// for the whole run (as many as there are connection threads).
void BM_GetRootWhileDownloadsHeld(benchmark::State& state)
{
    const int port = ServerPort();
    std::vector<int> held;
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 16; ++i) {
            const int fd = Connect(port, INADDR_LOOPBACK + 2 + a);
            SendAll(fd, "GET /big HTTP/1.1\r\n\r\n");
            held.push_back(fd);
        }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto _ : state)
        if (Exchange(port, kGetRoot).rfind("HTTP/1.1 200 OK\n", 0) != 0)
            state.SkipWithError("not answered");
    for (const int fd : held)
        close(fd);
}

// Arg: concurrent clients, each reading one download of 16 MiB as fast as it can.
void Download(benchmark::State& state, int port)
{
    const int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] { benchmark::DoNotOptimize(Exchange(port, "GET /big HTTP/1.1\r\n\r\n").size()); });
        for (std::thread& thread : threads)
            thread.join();
    }
    // Bytes count the full body per client; for example, 8 clients make 128 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * clients * (16LL << 20));
}

void BM_Download16MB(benchmark::State& state) { Download(state, ServerPort()); }
void BM_Download16MB_ThreadPerConnection(benchmark::State& state) { Download(state, ThreadPerConnectionPort()); }

// A form of 100k distinct keys (about 800 KB) until its refusal has come.
void BM_Form100kKeys(benchmark::State& state)
{
    const int port = ServerPort();
    std::string body;
    // Keys k0 to k99999 with empty values joined by '&', for example "k0=&k1=&k2=".
    for (int i = 0; i < 100000; ++i)
        body += (i ? "&k" : "k") + std::to_string(i) + "=";
    const std::string request = "POST /set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Passes only when the reply begins with the 400 status line.
    for (auto _ : state)
        if (Exchange(port, request).rfind("HTTP/1.1 400 Bad Request\n", 0) != 0)
            state.SkipWithError("not refused");
}

void BM_Upload50MB(benchmark::State& state)
{
    const int port = ServerPort();
    std::string body = "--bench\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.wav\"\r\n"
                       "Content-Type: audio/wav\r\n\r\n";
    // A fixed seed, with each 32-bit draw truncated to one char.
    std::mt19937 random(3);
    const std::size_t payload = 50u << 20;
    // 50u << 20 is 52428800 payload bytes; the extra 200 leave room for the part headers and the
    // closing boundary so appending doesn't reallocate.
    body.reserve(payload + 200);
    for (std::size_t i = 0; i < payload; ++i)
        body += static_cast<char>(random());
    body += "\r\n--bench--\r\n";
    const std::string request = "POST /source HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                "boundary=bench\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (auto _ : state)
        benchmark::DoNotOptimize(Exchange(port, request).size());
    // Counts only the payload, not the headers or boundaries.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}
} // namespace

// UseRealTime is needed because the work runs on client and server threads, which the benchmark
// thread's CPU time would not include.
BENCHMARK(BM_GetRoot_ThreadPerConnection)->ArgName("clients")->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRoot)->ArgName("clients")->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRootWhileTrickling)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRootWhileDownloadsHeld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download16MB_ThreadPerConnection)->ArgName("clients")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download16MB)->ArgName("clients")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Form100kKeys)->Unit(benchmark::kMillisecond)->UseRealTime();
// MinTime of 2 seconds lets the slow 50 MiB exchange repeat enough times to give a stable result.
BENCHMARK(BM_Upload50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
