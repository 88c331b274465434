#pragma once

#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CListenerThread.h"
#include "server/http/HttpEngine.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httptest {

// Feeds bytes to the request reader through a socket pair whose writing end is then closed.
struct FedRequest {
    CHttpRequest request;
    HttpReadResult result = HttpReadResult::NoRequest;
    std::unique_ptr<CIPSocket> socket;

    explicit FedRequest(const std::string& bytes, bool closeAfter = true)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            std::abort();
        const int size = 1 << 20;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(pair[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                std::abort();
            sent += static_cast<std::size_t>(n);
        }
        if (closeAfter)
            close(pair[1]);
        socket = std::make_unique<CIPSocket>(pair[0]);
        if (!closeAfter)
            writer = pair[1];
        socket->SetTimeout(200);
        result = ReadHttpRequest(*socket, request);
    }
    ~FedRequest()
    {
        std::free(request.data);
        if (writer >= 0)
            close(writer);
    }
    std::string Parameter(const std::string& name) const
    {
        std::string value;
        return request.parameters.Lookup(name, value) ? value : std::string("<absent>");
    }
    std::string Data() const
    {
        return request.data ? std::string(reinterpret_cast<const char*>(request.data), static_cast<std::size_t>(request.dataLength))
                            : std::string();
    }

    int writer = -1;
};

inline int CountEntries(const char* directory)
{
    DIR* d = opendir(directory);
    int count = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++count;
    closedir(d);
    return count;
}
inline int ThreadCount() { return CountEntries("/proc/self/task"); }
inline int DescriptorCount() { return CountEntries("/proc/self/fd"); }

// Starts a thread, joins it and waits until it has left /proc (the kernel lists a thread for a
// moment after pthread_join has returned for it): a sanitizer starts its own helper thread with
// the first one, which a thread count taken afterwards then holds, and the joined one does not.
inline void StartAndJoinAThread()
{
    pid_t tid = 0;
    std::thread([&tid] { tid = gettid(); }).join();
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The thread count once joined threads have left /proc: the kernel lists a thread for a moment
// after pthread_join has returned for it, so an exact count is read only after that settles.
inline int SettledThreadCount(int expected)
{
    int count = ThreadCount();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = ThreadCount();
    }
    return count;
}

// A loopback connection; from another loopback address (127.0.0.2 ...) when one is given.
inline int Connect(int port, int timeoutMs = 10000, std::uint32_t from = INADDR_LOOPBACK)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (from != INADDR_LOOPBACK) {
        address.sin_addr.s_addr = htonl(from);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
    }
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything until the peer closes (or the receive times out).
inline std::string ReadAll(int fd)
{
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

// Everything until the peer closes; false when the receive timed out first.
inline bool ReadToClose(int fd, std::string& all)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// A reply split the way a client reads it: status line, header fields, body.
struct Reply {
    bool wellFormed = false;
    std::string statusLine;
    std::map<std::string, std::string> headers;
    std::string body;
};

inline Reply ParseReply(const std::string& bytes)
{
    Reply reply;
    const std::size_t end = bytes.find("\n\n");
    if (end == std::string::npos || bytes.find('\r') < end)
        return reply;
    std::size_t at = bytes.find('\n');
    reply.statusLine = bytes.substr(0, at);
    while (at < end) {
        const std::size_t next = bytes.find('\n', at + 1);
        const std::string line = bytes.substr(at + 1, next - at - 1);
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return reply;
        reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
        at = next;
    }
    reply.body = bytes.substr(end + 2);
    reply.wellFormed = reply.headers.count("Content-Length")
        && std::stoul(reply.headers["Content-Length"]) == reply.body.size();
    return reply;
}

// One whole exchange on a connection of its own.
inline std::string Exchange(int port, const std::string& request, bool halfClose = false)
{
    const int fd = Connect(port);
    if (fd < 0)
        return "<refused>";
    SendAll(fd, request);
    if (halfClose)
        shutdown(fd, SHUT_WR);
    std::string reply = ReadAll(fd);
    close(fd);
    return reply;
}

// Waits up to 60 s for a state that cannot flip back; whether it was seen.
inline bool WaitUntil(const std::function<bool()>& reached)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (reached())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The engine on a loopback port with the limits and the handler given, until it goes; the
// default limits are registered again then.
class LoopbackEngine
{
public:
    LoopbackEngine(const HttpLimits& limits, RequestHandler handler)
    {
        RegisterHttpAddress(INADDR_LOOPBACK);
        RegisterHttpPort(0);
        RegisterRequestHandler(handler);
        RegisterHttpDocument(nullptr);
        RegisterHttpLimits(limits);
        started = listener.Start();
    }
    ~LoopbackEngine()
    {
        listener.Stop();
        RegisterHttpLimits(HttpLimits());
    }
    LoopbackEngine(const LoopbackEngine&) = delete;
    LoopbackEngine& operator=(const LoopbackEngine&) = delete;

    bool Started() const { return started; }
    int Port() const { return listener.Port(); }
    void Stop() { listener.Stop(); }

private:
    CListenerThread listener;
    bool started = false;
};

} // namespace httptest
