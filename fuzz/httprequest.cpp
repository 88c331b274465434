// Request parsing from arbitrary bytes: request line, headers, form and multipart bodies, then the
// reply written for what was parsed, read back and checked the way a client reads it.
#include "FuzzHttpLimits.h"
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CUploadCharge.h"
#include "server/http/HttpEngine.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void SendAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            __builtin_trap();
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string ReadAll(int fd)
{
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool configured = [] {
        RegisterFuzzHttpLimits();
        return true;
    }();
    (void)configured;
    // What fits into the pair's buffers: the whole input is written before it is read.
    size = std::min<std::size_t>(size, 1 << 16);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    SendAll(pair[1], reinterpret_cast<const char*>(data), size);
    shutdown(pair[1], SHUT_WR);
    {
        CIPSocket socket(pair[0]);
        socket.SetTimeout(1000);
        CHttpRequest request;
        const HttpReadResult result = ReadHttpRequest(socket, request);
        if (request.dataLength < 0 || (request.dataLength > 0 && !request.data))
            __builtin_trap();
        // The upload's memory is charged only while it is read; the whole input came, so a body
        // that did not arrive whole can only have ended with the input.
        if (CUploadCharge::Total() != 0)
            __builtin_trap();
        if (result == HttpReadResult::Request) {
            request.page = "<p>" + request.path;
            std::string key, value;
            for (POSITION p = request.parameters.GetStartPosition(); p;) {
                request.parameters.GetNextAssoc(p, key, value);
                request.page += "<br>" + key + "=" + value;
            }
            request.binary = request.data ? 1 : 0;
            request.contentType = "audio/wav";
            if (WriteHttpReply(socket, request)) {
                shutdown(pair[0], SHUT_WR);
                const std::string reply = ReadAll(pair[1]);
                const std::size_t end = reply.find("\n\n");
                const std::size_t length = reply.find("\nContent-Length: ");
                if (end == std::string::npos || length == std::string::npos || length > end)
                    __builtin_trap();
                const std::size_t body = std::strtoul(reply.c_str() + length + 17, nullptr, 10);
                if (body != reply.size() - end - 2)
                    __builtin_trap();
            }
        }
        std::free(request.data);
    }
    close(pair[1]);
    return 0;
}
