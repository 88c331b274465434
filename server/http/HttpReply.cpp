#include "server/http/CConnectionPool.h"
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/HttpEngine.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {
// The longest a wait for the socket lasts before the progress of the reader and a stop are
// looked at again.
constexpr int kWaitSliceMs = 250;

// Bytes sent and not yet taken by the peer.
int Unacknowledged(const CIPSocket& socket)
{
    int queued = 0;
    return ioctl(socket.handle, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Sends every byte; gives up when the peer has gone, when a stop cuts the replies still being
// written, or when the peer takes less than the minimum rate in one of the socket's time-outs.
// With a large send buffer the socket can stay full for long while a slow reader steadily
// drains it: what the peer acknowledges counts, not only what the socket takes.
bool SendAll(const CIPSocket& socket, const char* bytes, std::size_t size, int flags)
{
    using Clock = std::chrono::steady_clock;
    const CConnectionPool& pool = CConnectionPool::Instance();
    const auto window = std::chrono::milliseconds(socket.Timeout());
    const long long least = std::max(1LL, static_cast<long long>(RegisteredHttpLimits().minBodyRate) * socket.Timeout() / 1000);
    auto windowStart = Clock::now();
    long long sentInWindow = 0;
    int queuedAtStart = Unacknowledged(socket);
    while (size > 0) {
        const ssize_t n = send(socket.handle, bytes, size, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            sentInWindow += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd ready{socket.handle, POLLOUT, 0};
        const int polled = poll(&ready, 1, kWaitSliceMs);
        if (polled < 0 && errno != EINTR)
            return false;
        const auto now = Clock::now();
        if (now >= pool.CutOff())
            return false;
        if (socket.Timeout() <= 0 || now - windowStart < window)
            continue;
        // Taken by the peer in this window: what was sent, less what is still queued.
        const int queued = Unacknowledged(socket);
        const long long taken = queued >= 0 && queuedAtStart >= 0 ? sentInWindow + queuedAtStart - queued : sentInWindow;
        if (taken < least)
            return false;
        windowStart = now;
        sentInWindow = 0;
        queuedAtStart = queued;
    }
    return true;
}

int BinaryLength(const CHttpRequest& request)
{
    return request.data && request.dataLength > 0 ? request.dataLength : 0;
}
} // namespace

std::string FormatHttpDate(std::time_t time)
{
    using namespace std::chrono;
    static const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Calendar arithmetic instead of gmtime_r, which takes the process's time-zone lock.
    const sys_seconds when{seconds{time}};
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{when - day};
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02u %02d:%02d:%02d %04d", dayNames[weekday{day}.c_encoding()],
                  monthNames[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(date.year()));
    return text;
}

std::string FormatReplyHead(const CHttpRequest& request, std::time_t now)
{
    std::string head = "HTTP/1.1 ";
    if (request.realm.empty())
        head += request.status + "\n";
    else
        head += "401 Unauthorized\nWWW-Authenticate: Basic Realm=\"" + request.realm + "\"\n";
    head += "Date: " + FormatHttpDate(now) + " GMT\n";
    head += "Server: OrvantaServerWebService\n";
    head += "Access-Control-Allow-Origin: *\n";
    head += "Connection: close\n";
    if (request.binary) {
        head += "Content-Type: " + request.contentType + "\n";
        head += "Content-Length: " + std::to_string(BinaryLength(request)) + "\n\n";
    } else {
        head += "Content-Type: text/html; charset=ISO-8859-1\n";
        head += "Content-Length: " + std::to_string(request.page.size() + 1) + "\n\n";
    }
    return head;
}

bool WriteHttpReply(CIPSocket& socket, const CHttpRequest& request)
{
    std::string head = FormatReplyHead(request, std::time(nullptr));
    if (!request.binary) {
        head += request.page;
        head += '\n';
        return SendAll(socket, head.data(), head.size(), 0);
    }
    return SendAll(socket, head.data(), head.size(), MSG_MORE)
        && SendAll(socket, reinterpret_cast<const char*>(request.data),
                   static_cast<std::size_t>(BinaryLength(request)), 0);
}
