#pragma once

// Raw requests over loopback for the tests that race many connections against the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace servertest {

// One request on a socket of its own: the reply, empty when none came (refused or closed).
// With a limit, a reply that stalls that many seconds ends there.
inline std::string Exchange(int port, const std::string& request, int limitSeconds = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (limitSeconds > 0) {
        timeval limit{limitSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[16384];
        for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
            reply.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

// One GET of target: the reply, or empty when the server did not answer.
inline std::string HttpGet(int port, const std::string& target)
{
    return Exchange(port, "GET " + target + " HTTP/1.1\r\n\r\n");
}

} // namespace servertest
