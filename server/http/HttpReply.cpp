/*
 * Builds the status line, headers and body of a reply, and sends what is left of a reply while
 * watching its reader and a server stop. MakeHttpReply wraps a handled request's page or binary
 * data in a CPendingReply; FinishHttpReply then sends in turns, waiting on the socket at most
 * kWaitSliceMs each time. After each wait it gives up once the pool's cut-off time has passed or
 * the reader falls behind the pace set by the socket's time-out and minBodyRate. WriteHttpReply
 * does both in one call.
 */
#include "server/http/CConnectionPool.h"
#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CPendingReply.h"
#include "server/http/CReaderPace.h"
#include "server/http/HttpEngine.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {
// The longest a wait for the socket lasts before the progress of the reader and a stop are
// looked at again.
constexpr int kWaitSliceMs = 250;

int BinaryLength(const CHttpRequest& request)
{
    // Null data or a length below one counts as an empty body, so the Content-Length header and
    // the bytes sent agree.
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
    // Whole days since the epoch give the date and weekday, and the rest of the day gives the
    // clock: time 0 is "Thu Jan 01 00:00:00 1970".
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
    // A realm turns any status into a 401 with a Basic challenge.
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
        // One more than the page, for the line feed that MakeHttpReply puts after it.
        head += "Content-Length: " + std::to_string(request.page.size() + 1) + "\n\n";
    }
    return head;
}

std::unique_ptr<CPendingReply> MakeHttpReply(const CHttpRequest& request)
{
    std::string head = FormatReplyHead(request, std::time(nullptr));
    if (!request.binary) {
        head += request.page;
        head += '\n';
        return std::make_unique<CPendingReply>(std::move(head), nullptr, 0);
    }
    // The reply only points at the request's data, which must outlive the sending.
    return std::make_unique<CPendingReply>(std::move(head), request.data, static_cast<std::size_t>(BinaryLength(request)));
}

bool FinishHttpReply(const CIPSocket& socket, CPendingReply& reply)
{
    using Clock = std::chrono::steady_clock;
    const CConnectionPool& pool = CConnectionPool::Instance();
    CReaderPace pace(socket.Timeout(), RegisteredHttpLimits().minBodyRate, Clock::now());
    while (reply.SendSome(socket)) {
        if (reply.Done())
            return true;
        pollfd ready{socket.handle, POLLOUT, 0};
        // A time-out or EINTR falls through to the checks below, so a stop or a stalled reader is
        // noticed within a slice.
        if (poll(&ready, 1, kWaitSliceMs) < 0 && errno != EINTR)
            return false;
        const auto now = Clock::now();
        // Taken reports what the reader has consumed so far, and the pace judges that against the
        // time elapsed.
        if (now >= pool.CutOff() || !pace.Keeps(reply.Taken(socket), now))
            return false;
    }
    // SendSome failing means the peer has gone.
    return false;
}

bool WriteHttpReply(CIPSocket& socket, const CHttpRequest& request)
{
    return FinishHttpReply(socket, *MakeHttpReply(request));
}
