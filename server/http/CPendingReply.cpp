/*
 * Sends a reply's head and then its data, tracking progress with a single offset, sent, that spans
 * both. SendSome repeats non-blocking sends until the reply is Done, the socket is full, or the
 * send fails. Taken subtracts the bytes the kernel still queues from sent. The destructor frees
 * only the buffer handed over by TakeData.
 */
#include "server/http/CPendingReply.h"

#include "server/http/CIPSocket.h"
#include "server/http/CUploadCharge.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

CPendingReply::CPendingReply(std::string head, const unsigned char* data, std::size_t dataLength)
    : head(std::move(head)), data(data), dataLength(data != nullptr ? dataLength : 0)
{
}

CPendingReply::~CPendingReply()
{
    std::free(owned);
}

bool CPendingReply::SendSome(const CIPSocket& socket)
{
    while (!Done()) {
        const bool inHead = sent < head.size();
        // Example: a 100-byte head, 1000 data bytes and sent = 150 give from = data + 50 and size
        // = 950.
        const char* from = inHead ? head.data() + sent : reinterpret_cast<const char*>(data) + (sent - head.size());
        const std::size_t size = inHead ? head.size() - sent : dataLength - (sent - head.size());
        // The head waits for the data, so that small replies leave in one segment.
        const int more = inHead && dataLength > 0 ? MSG_MORE : 0;
        const ssize_t n = send(socket.handle, from, size, more | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // True only when the socket is full, so sending can resume later; a return of 0 or any
        // other error means the peer is gone.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

long long CPendingReply::Taken(const CIPSocket& socket) const
{
    int queued = 0;
    // SIOCOUTQ gives the bytes still in the send queue; if it fails, every byte sent counts as
    // taken.
    if (ioctl(socket.handle, SIOCOUTQ, &queued) != 0)
        return static_cast<long long>(sent);
    return static_cast<long long>(sent) - queued;
}
