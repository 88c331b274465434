#include "server/http/CConnectionPool.h"
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CPendingReply.h"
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

// The upload's and the reply image's shares of their budgets, held until the memory they count
// is freed: after the reply when it sends that memory, else once the handler is done.
struct Charges {
    std::unique_ptr<CUploadCharge> upload = std::make_unique<CUploadCharge>();
    std::unique_ptr<CUploadCharge> image = std::make_unique<CUploadCharge>(CUploadCharge::Pool::Images);
};

// Starts the reply and sends what the socket takes at once. The reply keeps what it still needs
// (a binary reply's data and its charges); the rest is freed here. Null when the reply has gone
// whole and nothing is left to do, or when the peer has gone.
std::unique_ptr<CPendingReply> StartReply(CIPSocket& socket, CHttpRequest& request, Charges& charges, bool linger)
{
    std::unique_ptr<CPendingReply> reply = MakeHttpReply(request);
    if (request.binary) {
        reply->TakeData(request.data);
        request.data = nullptr;
        reply->uploadCharge = std::move(charges.upload);
        reply->imageCharge = std::move(charges.image);
    }
    reply->linger = linger;
    std::free(request.data);
    request.data = nullptr;
    charges.upload.reset();
    charges.image.reset();
    if (!reply->SendSome(socket)) {
        Abort(socket);
        return nullptr;
    }
    if (reply->Done() && !reply->linger && !socket.HasPendingInput())
        return nullptr;
    return reply;
}

std::unique_ptr<CPendingReply> Refuse(CIPSocket& socket, CHttpRequest& request, Charges& charges, const char* status,
                                      const std::string& title)
{
    request.binary = 0;
    request.realm.clear();
    request.status = status;
    request.page = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>";
    return StartReply(socket, request, charges, true);
}

// Reads and handles the request and starts its reply; the reply still to be finished, if any.
std::unique_ptr<CPendingReply> Serve(CIPSocket& socket, CConnectionPool& pool)
{
    const HttpLimits& limits = RegisteredHttpLimits();
    socket.SetTimeout(limits.idleTimeoutMs);
    if (limits.sendBuffer > 0)
        setsockopt(socket.handle, SOL_SOCKET, SO_SNDBUF, &limits.sendBuffer, sizeof limits.sendBuffer);
    CHttpRequest request;
    Charges charges;
    request.imageCharge = charges.image.get();
    struct DataOwner {
        CHttpRequest& request;
        ~DataOwner() { std::free(request.data); }
    } owner{request};

    switch (ReadHttpRequest(socket, request, charges.upload.get())) {
    case HttpReadResult::Request:
        break;
    case HttpReadResult::NoRequest:
    case HttpReadResult::TimedOut:
        return nullptr;
    case HttpReadResult::Incomplete:
        // A stop ends the reading of every connection: those get no reply, as ever.
        if (!pool.MayHandle())
            return nullptr;
        return Refuse(socket, request, charges, "400 Bad Request", "Incomplete request");
    case HttpReadResult::Busy:
        return Refuse(socket, request, charges, "503 Service Unavailable", "Server busy");
    case HttpReadResult::TooLarge:
        return Refuse(socket, request, charges, "413 Payload Too Large", "Upload too large");
    case HttpReadResult::FormTooLarge:
        return Refuse(socket, request, charges, "413 Payload Too Large", "Form too large");
    case HttpReadResult::TooManyParameters:
        return Refuse(socket, request, charges, "400 Bad Request", "Too many parameters");
    case HttpReadResult::HeadersTooLarge:
        return Refuse(socket, request, charges, "431 Request Header Fields Too Large", "Request headers too large");
    }
    // A stopping server runs no handler: its document may be on its way out.
    if (!pool.MayHandle())
        return nullptr;
    if (RequestHandler handler = RegisteredRequestHandler())
        handler(&request, RegisteredHttpDocument());
    else
        request.status = "503 Service Unavailable";
    return StartReply(socket, request, charges, false);
}

// Finishes a reply on this thread, when the writer has no room for it.
void Finish(CIPSocket& socket, CPendingReply& reply)
{
    if (!FinishHttpReply(socket, reply))
        Abort(socket);
    else if (reply.linger || socket.HasPendingInput())
        LingerClose(socket);
}
} // namespace

unsigned ConnectionThreadProc(void* argument)
{
    std::unique_ptr<CIPSocket> socket(static_cast<CIPSocket*>(argument));
    CConnectionPool& pool = CConnectionPool::Instance();
    std::unique_ptr<CPendingReply> reply;
    try {
        reply = Serve(*socket, pool);
        if (reply && pool.Writer().Reserve(socket->peer.sin_addr.s_addr)) {
            // The connection leaves the pool's count first: the writer may close it at once.
            pool.Leave(socket.get());
            pool.Writer().Take(std::move(socket), std::move(reply));
            return 0;
        }
        if (reply)
            Finish(*socket, *reply);
    } catch (...) {
        // Whatever went wrong ends this connection only; it closes without a reply.
    }
    pool.Leave(socket.get());
    return 0;
}
