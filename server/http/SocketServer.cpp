#include "server/http/SocketServer.h"

#include "server/http/HttpEngine.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

SocketServer::SocketServer()
{
    // Lets a restarted server bind while connections it closed are still in TIME_WAIT; on this
    // system it does not let two listeners share the port.
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(RegisteredHttpAddress());
    address.sin_port = htons(static_cast<std::uint16_t>(RegisteredHttpPort()));
    // The base destructor closes the socket when a throw unwinds.
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw "INVALID_SOCKET";
    // Room for a burst: with only a handful of places, connections beyond them lose their
    // handshake and wait a second or more for its retransmission, and those that find every
    // connection thread busy must wait here.
    if (listen(handle, 128) != 0)
        throw "INVALID_SOCKET";
}

CIPSocket* SocketServer::Accept()
{
    sockaddr_in remote{};
    socklen_t size = sizeof remote;
    const SOCKET s = accept4(handle, reinterpret_cast<sockaddr*>(&remote), &size, SOCK_CLOEXEC);
    if (s == INVALID_SOCKET) {
        switch (errno) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            // The connection failed before it was taken; the next one may be fine.
            return nullptr;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Out of descriptors or memory: pause instead of spinning until some are released.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return nullptr;
        case EINVAL:
            if (shut)
                return nullptr;
            break;
        default:
            break;
        }
        throw "Invalid Socket";
    }
    try {
        CIPSocket* connection = new CIPSocket(s);
        connection->peer = remote;
        return connection;
    } catch (...) {
        close(s);
        return nullptr;
    }
}

void SocketServer::Shutdown()
{
    shut = true;
    shutdown(handle, SHUT_RDWR);
}

int SocketServer::Port() const
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    return ntohs(local.sin_port);
}
