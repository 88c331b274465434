#pragma once

// Raw requests over loopback for the tests that race many connections against the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "server/WavImage.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// A POST of target with a stereo float WAV image of frames frames at rate, a quiet sine, as its
// "payload" part.
inline std::string Upload(const std::string& target, int frames, int rate = 44100)
{
    unsigned char* image = NewWavImage(rate, frames);
    for (int i = 0; i < 2 * frames; ++i) {
        const auto sample = 0.25f * static_cast<float>(std::sin(0.05 * i));
        std::memcpy(image + kWavImageHeaderSize + 4 * i, &sample, 4);
    }
    const std::string wav(reinterpret_cast<const char*>(image), static_cast<std::size_t>(WavImageSize(frames)));
    std::free(image);
    const std::string body = "--b0undary\r\nContent-Disposition: form-data; name=\"payload\"\r\nContent-Type: "
                             "audio/wav\r\n\r\n" +
        wav + "\r\n--b0undary--\r\n";
    return "POST " + target + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace servertest
