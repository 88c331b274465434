#include "server/http/CHttpRequest.h"
#include "server/http/CListenerThread.h"
#include "server/http/HttpEngine.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
int Handler(CHttpRequest* request, CorvantaserverDoc*)
{
    request->page = "<html><head><title>OrvantaServer</title></head><body><h1>OrvantaServer</h1><p>On-line "
        + std::to_string(request->dataLength) + "</body></html>";
    return 1;
}

// One listener on a loopback port for the whole run.
int ServerPort()
{
    static CListenerThread listener;
    static const int port = [] {
        RegisterHttpAddress(INADDR_LOOPBACK);
        RegisterHttpPort(0);
        RegisterRequestHandler(Handler);
        RegisterHttpLimits(HttpLimits());
        if (!listener.Start())
            std::abort();
        return listener.Port();
    }();
    return port;
}

// Sends the request, reads the reply to its end; the number of reply bytes.
std::size_t Exchange(int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        sent += static_cast<std::size_t>(n);
    }
    std::size_t received = 0;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received += static_cast<std::size_t>(n);
    close(fd);
    return received;
}

// Arg: concurrent clients, each sending its requests one after another; items are requests.
void BM_GetRoot(benchmark::State& state)
{
    const int port = ServerPort();
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRequestsPerClient = 100;
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                for (int r = 0; r < kRequestsPerClient; ++r)
                    benchmark::DoNotOptimize(Exchange(port, request));
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    state.SetItemsProcessed(state.iterations() * clients * kRequestsPerClient);
}

void BM_Upload50MB(benchmark::State& state)
{
    const int port = ServerPort();
    std::string body = "--bench\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.wav\"\r\n"
                       "Content-Type: audio/wav\r\n\r\n";
    std::mt19937 random(3);
    const std::size_t payload = 50u << 20;
    body.reserve(payload + 200);
    for (std::size_t i = 0; i < payload; ++i)
        body += static_cast<char>(random());
    body += "\r\n--bench--\r\n";
    const std::string request = "POST /source HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                "boundary=bench\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (auto _ : state)
        benchmark::DoNotOptimize(Exchange(port, request));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}
} // namespace

BENCHMARK(BM_GetRoot)->ArgName("clients")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
