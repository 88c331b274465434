#pragma once

#include "server/http/CIPSocket.h"

#include <atomic>

// The listening socket: bound to the registered address and port.
class SocketServer : public CIPSocket
{
public:
    SocketServer();

    // The next connection (owned by the caller), or null when none came: the call was interrupted,
    // the listening socket has been shut, or the connection failed before it could be taken.
    CIPSocket* Accept();
    // Makes a blocked Accept return null, and every later one.
    void Shutdown();
    // The local port, also when the registered one was 0.
    int Port() const;

private:
    std::atomic<bool> shut{false};
};
