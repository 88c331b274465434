#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/HttpEngine.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

namespace {
bool SendAll(SOCKET handle, const char* bytes, std::size_t size, int flags)
{
    while (size > 0) {
        const ssize_t n = send(handle, bytes, size, flags | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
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
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", days[utc.tm_wday % 7],
                  months[utc.tm_mon % 12], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  utc.tm_year + 1900);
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
        return SendAll(socket.handle, head.data(), head.size(), 0);
    }
    return SendAll(socket.handle, head.data(), head.size(), MSG_MORE)
        && SendAll(socket.handle, reinterpret_cast<const char*>(request.data),
                   static_cast<std::size_t>(BinaryLength(request)), 0);
}
