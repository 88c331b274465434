#include "server/http/CConnectionPool.h"
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CUploadCharge.h"
#include "server/http/HttpEngine.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {
// After a refusal, or when the client sent more than was read, closing at once would reset the
// connection and could destroy the reply in flight: let the client see the end of the reply and
// discard what it still sends, for a short while.
void LingerClose(CIPSocket& socket)
{
    shutdown(socket.handle, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char scratch[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready{socket.handle, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(std::min<long long>(left, 250))) <= 0
            || recv(socket.handle, scratch, sizeof scratch, MSG_DONTWAIT) <= 0)
            return;
    }
}

// A reply given up on (its reader gone, too slow, or a stop) ends with a reset: the client sees
// an error rather than a clean close, and what is still queued is dropped.
void Abort(CIPSocket& socket)
{
    const linger reset{1, 0};
    setsockopt(socket.handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// A refused request's upload is dropped before the reply: its memory is free again by the time
// the client learns of the refusal.
void Refuse(CIPSocket& socket, CHttpRequest& request, CUploadCharge& charge, const char* status, const std::string& title)
{
    std::free(request.data);
    request.data = nullptr;
    request.dataLength = 0;
    charge.Release();
    request.binary = 0;
    request.realm.clear();
    request.status = status;
    request.page = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>";
    if (WriteHttpReply(socket, request))
        LingerClose(socket);
    else
        Abort(socket);
}

void Serve(CIPSocket& socket, CConnectionPool& pool)
{
    socket.SetTimeout(RegisteredHttpLimits().idleTimeoutMs);
    CHttpRequest request;
    // The upload's and the reply image's memory count until they are freed, after the handler
    // and the reply.
    CUploadCharge charge;
    CUploadCharge imageCharge(CUploadCharge::Pool::Images);
    request.imageCharge = &imageCharge;
    struct DataOwner {
        CHttpRequest& request;
        ~DataOwner() { std::free(request.data); }
    } owner{request};

    switch (ReadHttpRequest(socket, request, &charge)) {
    case HttpReadResult::Request:
        break;
    case HttpReadResult::NoRequest:
    case HttpReadResult::TimedOut:
        return;
    case HttpReadResult::Incomplete:
        // A stop ends the reading of every connection: those get no reply, as ever.
        if (pool.MayHandle())
            Refuse(socket, request, charge, "400 Bad Request", "Incomplete request");
        return;
    case HttpReadResult::Busy:
        Refuse(socket, request, charge, "503 Service Unavailable", "Server busy");
        return;
    case HttpReadResult::TooLarge:
        Refuse(socket, request, charge, "413 Payload Too Large", "Upload too large");
        return;
    case HttpReadResult::FormTooLarge:
        Refuse(socket, request, charge, "413 Payload Too Large", "Form too large");
        return;
    case HttpReadResult::TooManyParameters:
        Refuse(socket, request, charge, "400 Bad Request", "Too many parameters");
        return;
    case HttpReadResult::HeadersTooLarge:
        Refuse(socket, request, charge, "431 Request Header Fields Too Large", "Request headers too large");
        return;
    }
    // A stopping server runs no handler: its document may be on its way out.
    if (!pool.MayHandle())
        return;
    if (RequestHandler handler = RegisteredRequestHandler())
        handler(&request, RegisteredHttpDocument());
    else
        request.status = "503 Service Unavailable";
    if (!WriteHttpReply(socket, request))
        Abort(socket);
    else if (socket.HasPendingInput())
        LingerClose(socket);
}
} // namespace

unsigned ConnectionThreadProc(void* argument)
{
    std::unique_ptr<CIPSocket> socket(static_cast<CIPSocket*>(argument));
    CConnectionPool& pool = CConnectionPool::Instance();
    try {
        Serve(*socket, pool);
    } catch (...) {
        // Whatever went wrong ends this connection only; it closes without a reply.
    }
    pool.Leave(socket.get());
    return 0;
}
