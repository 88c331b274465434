#include "server/http/CHttpRequest.h"
#include "server/http/CIPSocket.h"
#include "server/http/CQueryParser.h"
#include "server/http/CUploadCharge.h"
#include "server/http/HttpEngine.h"
#include "server/http/MediaType.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {
constexpr int kChunkSize = 16384;
// The parameter that tells a command that a file of the upload was left out for its type; no
// command knows it, so the command answers that it failed. Its value is the part's type. Without
// an upload besides, the part also counts as an upload that cannot be read ("payload" with no
// data), which leaves what the command would have replaced as it was. A typed text field (no file
// name, a text/* type, as some client libraries send every field) is still only skipped.
constexpr const char* kSkippedPart = "skipped_part";

bool IsTextField(std::string_view type, bool hasFileName)
{
    const std::string_view essence = MediaTypeEssence(type);
    if (hasFileName || essence.size() < 5)
        return false;
    std::string head(essence.substr(0, 5));
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "text/";
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a header that frames the body, or of a part's header, when line is that header:
// names compared regardless of case and blanks after the colon skipped, as HTTP and MIME define
// them, so that clients that write names in lower case are understood.
std::optional<std::string_view> FieldValue(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return std::nullopt;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return value;
}

std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Decimal in the manner of atoi, but saturating instead of overflowing.
long long ParseLength(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), LLONG_MAX / 16);
    return negative ? -value : value;
}

std::string ClientAddress(const sockaddr_in& peer)
{
    char text[256] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string address(text);
    return address.substr(0, address.find(':'));
}

class Reader
{
public:
    Reader(CIPSocket& socket, CHttpRequest& request, CUploadCharge& charge)
        : socket(socket), request(request), limits(RegisteredHttpLimits()), charge(charge)
    {
    }

    HttpReadResult Read();

private:
    // Cut: the connection ended inside the part.
    enum class PartEnd { Closing, More, Cut, TooLarge, Busy };

    std::string_view ReadLine()
    {
        const char* text = socket.ReceiveLine();
        return {text, static_cast<std::size_t>(socket.LineLength())};
    }
    bool BodyTooLarge() const { return socket.Consumed() - bodyStart > limits.uploadLimit; }
    bool DataEndsWith(const std::string& tail) const
    {
        return request.dataLength >= static_cast<int>(tail.size())
            && std::memcmp(request.data + request.dataLength - tail.size(), tail.data(), tail.size()) == 0;
    }
    bool TooManyParameters() const { return request.parameters.GetCount() > limits.maxParameters; }
    // The body's bytes still to come: those of its declared length, or an upload's limit.
    long long BodyLeft() const
    {
        const long long read = socket.Consumed() - bodyStart;
        return lengthDeclared ? contentLength - read : limits.uploadLimit + kChunkSize - read;
    }
    bool Reserve(long long needed);
    void ReadHeaderLine(std::string_view line);
    HttpReadResult ReadFormBody();
    HttpReadResult ReadMultipartBody();
    PartEnd ReadBinaryPart();

    CIPSocket& socket;
    CHttpRequest& request;
    const HttpLimits& limits;
    CUploadCharge& charge;
    long long contentLength = 0;
    bool lengthDeclared = false;
    long long bodyStart = 0;
    bool multipart = false;
    std::string delimiter, closing, delimiterLine, closingLine, closingTail;
    long long capacity = 0;
    long long reserved = 0; // charged at once for a declared upload, held until the request ends
};

HttpReadResult Reader::Read()
{
    // A client that trickles its request head holds a thread: the head has a deadline of its own.
    if (limits.headTimeoutMs > 0)
        socket.SetDeadline(socket.created + std::chrono::milliseconds(limits.headTimeoutMs));
    const std::string_view first = ReadLine();
    if (first.empty())
        return socket.TimedOut() ? HttpReadResult::TimedOut : HttpReadResult::NoRequest;

    request.clientAddress = ClientAddress(socket.peer);
    std::string_view line = first;
    if (StartsWith(line, "GET")) {
        request.method = "GET";
        line.remove_prefix(3);
    } else if (StartsWith(line, "POST")) {
        request.method = "POST";
        line.remove_prefix(4);
    }
    request.path = ParseRequestTarget(std::string(Trimmed(line)), &request.parameters, limits.maxParameters);
    if (TooManyParameters())
        return HttpReadResult::TooManyParameters;
    request.socket = &socket;
    request.status = "200 OK";
    request.data = nullptr;
    request.dataLength = 0;
    request.binary = 0;
    request.hasCredentials = 0;

    for (;;) {
        const std::string_view raw = ReadLine();
        if (raw.empty())
            break;
        if (socket.Consumed() > limits.headerLimit)
            return HttpReadResult::HeadersTooLarge;
        const std::string_view header = WithoutLineEnd(raw);
        if (header.empty())
            break;
        ReadHeaderLine(header);
    }
    if (socket.TimedOut())
        return HttpReadResult::TimedOut;

    bodyStart = socket.Consumed();
    if (contentLength > limits.uploadLimit)
        return HttpReadResult::TooLarge;
    if (!multipart && contentLength > limits.formLimit)
        return HttpReadResult::FormTooLarge;
    if (multipart && lengthDeclared) {
        // The declared size is taken from the uploads' memory at once, so that uploads that begin
        // together cannot all count on the same free memory. One that would not fit beside those
        // under way is refused before its body comes (a client that waits for "100 Continue" then
        // sends none of it).
        if (!charge.Grow(contentLength, limits.uploadMemory))
            return HttpReadResult::Busy;
        reserved = contentLength;
        // The body ends at its declared length, whatever it holds.
        socket.LimitInput(contentLength);
    }
    // A body goes on only while it keeps up a minimum rate, and within a bound that no rate,
    // however a fast start is followed by a trickle, extends.
    if (limits.bodyTimeoutMs > 0) {
        const auto now = CIPSocket::Clock::now();
        socket.SetDeadline(now + std::chrono::milliseconds(limits.bodyTimeoutMs), limits.minBodyRate,
                           limits.bodyLimitMs > 0 ? now + std::chrono::milliseconds(limits.bodyLimitMs)
                                                  : CIPSocket::Clock::time_point::max());
    }
    HttpReadResult result = HttpReadResult::Request;
    if (multipart)
        result = ReadMultipartBody();
    else if (contentLength > 0)
        result = ReadFormBody();
    // A client that went quiet gets no reply, whatever had come.
    if ((result == HttpReadResult::Request || result == HttpReadResult::Incomplete) && socket.TimedOut())
        return HttpReadResult::TimedOut;
    return result;
}

void Reader::ReadHeaderLine(std::string_view line)
{
    auto rest = [&](std::string_view prefix) { return std::string(line.substr(prefix.size())); };
    if (StartsWith(line, "Authorization: Basic ")) {
        request.hasCredentials = 1;
        const std::string decoded = DecodeBase64(rest("Authorization: Basic "));
        const std::size_t colon = decoded.find(':');
        if (colon == std::string::npos) {
            request.user.clear();
            request.password = decoded;
        } else {
            request.user = decoded.substr(0, colon);
            request.password = decoded.substr(colon + 1);
        }
    } else if (StartsWith(line, "Accept: ")) {
        request.accept = rest("Accept: ");
    } else if (StartsWith(line, "Accept-Language: ")) {
        request.acceptLanguage = rest("Accept-Language: ");
    } else if (StartsWith(line, "Accept-Encoding: ")) {
        request.acceptEncoding = rest("Accept-Encoding: ");
    } else if (StartsWith(line, "User-Agent: ")) {
        request.userAgent = rest("User-Agent: ");
    } else if (const auto contentType = FieldValue(line, "Content-Type")) {
        const std::string_view type = *contentType;
        const std::optional<std::string> b = MediaTypeParameter(type, "boundary");
        if (IsMediaType(type, "multipart/form-data") && b && !b->empty()) {
            multipart = true;
            delimiter = "--" + *b;
            closing = "--" + *b + "--";
            delimiterLine = "\r\n--" + *b + "\r\n";
            closingLine = "\r\n--" + *b + "--\r\n";
            closingTail = "\r\n--" + *b + "--";
        }
    } else if (const auto length = FieldValue(line, "Content-Length")) {
        contentLength = ParseLength(*length);
        lengthDeclared = contentLength >= 0;
        contentLength = std::max(contentLength, 0LL);
    }
}

// The body is parsed as the query of the target "?" + body, in one pass as its pieces come. Such a
// target loses a trailing "HTTP/1.x" with the byte before it, so the last 9 bytes are held back
// until the body has ended.
HttpReadResult Reader::ReadFormBody()
{
    constexpr std::size_t kVersionTail = 9;
    CQueryParser parser(request.parameters, limits.maxParameters);
    char chunk[kChunkSize];
    char held[kVersionTail];
    std::size_t heldSize = 0;
    long long received = 0;
    for (long long remaining = contentLength; remaining > 0;) {
        const int n = socket.Receive(chunk, static_cast<int>(std::min<long long>(kChunkSize, remaining)));
        if (n == 0)
            return HttpReadResult::Incomplete;
        received += n;
        remaining -= n;
        const std::string_view piece(chunk, static_cast<std::size_t>(n));
        const std::size_t total = heldSize + piece.size();
        if (total > kVersionTail) {
            // Pass on all but the last 9 bytes of what is held and the piece together.
            const std::size_t pass = total - kVersionTail;
            const std::size_t fromHeld = std::min(pass, heldSize);
            const std::size_t later = static_cast<std::size_t>(remaining) + piece.size() + kVersionTail;
            if (!parser.Feed(std::string_view(held, fromHeld), later) || !parser.Feed(piece.substr(0, pass - fromHeld), later))
                return HttpReadResult::TooManyParameters;
            std::memmove(held, held + fromHeld, heldSize - fromHeld);
            heldSize -= fromHeld;
        }
        const std::string_view keep = piece.substr(piece.size() - std::min(piece.size(), kVersionTail - heldSize));
        std::memcpy(held + heldSize, keep.data(), keep.size());
        heldSize += keep.size();
    }
    if (received >= 8 && std::string_view(held + heldSize - 8, 7) == "HTTP/1.") {
        // "?" + body loses its last 9 characters: the '?' too when the body is just the version.
        if (received == 8)
            return HttpReadResult::Request;
        heldSize = 0;
    }
    if (!parser.Feed(std::string_view(held, heldSize)) || !parser.Finish())
        return HttpReadResult::TooManyParameters;
    return HttpReadResult::Request;
}

HttpReadResult Reader::ReadMultipartBody()
{
    bool seekDelimiter = true;
    for (;;) {
        if (BodyTooLarge())
            return HttpReadResult::TooLarge;
        if (seekDelimiter) {
            const std::string_view raw = ReadLine();
            if (raw.empty())
                return HttpReadResult::Incomplete;
            const std::string_view line = WithoutLineEnd(raw);
            if (StartsWith(line, closing))
                return HttpReadResult::Request;
            if (StartsWith(line, delimiter))
                seekDelimiter = false;
            continue;
        }

        // Part headers: a disposition and a type, each optional, then exactly one more line.
        std::string name, type;
        bool hasFileName = false;
        std::string_view raw = ReadLine();
        std::string_view line = WithoutLineEnd(raw);
        if (raw.empty())
            return HttpReadResult::Incomplete;
        if (StartsWith(line, closing))
            return HttpReadResult::Request;
        if (FieldValue(line, "Content-Disposition")) {
            hasFileName = line.find("filename=") != std::string_view::npos;
            const std::size_t at = line.find("name=");
            if (at != std::string_view::npos) {
                std::string_view value = line.substr(at + 5);
                const std::size_t semicolon = value.find(';', 1);
                if (semicolon != std::string_view::npos)
                    value = value.substr(0, semicolon);
                while (!value.empty() && (value.front() == '"' || value.front() == '\''))
                    value.remove_prefix(1);
                while (!value.empty() && (value.back() == '"' || value.back() == '\''))
                    value.remove_suffix(1);
                name = value;
            }
            raw = ReadLine();
            line = WithoutLineEnd(raw);
            if (raw.empty())
                return HttpReadResult::Incomplete;
            if (StartsWith(line, closing))
                return HttpReadResult::Request;
        }
        if (const auto partType = FieldValue(line, "Content-Type")) {
            type = *partType;
            raw = ReadLine();
            line = WithoutLineEnd(raw);
            if (raw.empty())
                return HttpReadResult::Incomplete;
            if (StartsWith(line, closing))
                return HttpReadResult::Request;
        }

        if (type.empty()) {
            raw = ReadLine();
            line = WithoutLineEnd(raw);
            if (raw.empty())
                return HttpReadResult::Incomplete;
            if (StartsWith(line, closing))
                return HttpReadResult::Request;
            request.parameters.SetAt(name, line);
            if (TooManyParameters())
                return HttpReadResult::TooManyParameters;
            seekDelimiter = true;
        } else if (IsUploadType(type)) {
            const PartEnd end = ReadBinaryPart();
            if (end == PartEnd::TooLarge)
                return HttpReadResult::TooLarge;
            if (end == PartEnd::Busy)
                return HttpReadResult::Busy;
            if (end == PartEnd::Cut)
                return HttpReadResult::Incomplete;
            if (TooManyParameters())
                return HttpReadResult::TooManyParameters;
            if (end == PartEnd::Closing)
                return HttpReadResult::Request;
        } else if (IsTextField(type, hasFileName)) {
            seekDelimiter = true;
        } else {
            // A file of a type not taken is not silently dropped: the command is told.
            request.parameters.SetAt(kSkippedPart, type);
            std::string payload;
            if (!request.parameters.Lookup("payload", payload))
                request.parameters.SetAt("payload", std::to_string(request.dataLength));
            if (TooManyParameters())
                return HttpReadResult::TooManyParameters;
            seekDelimiter = true;
        }
    }
}

// Makes room for needed bytes of data. The charge follows the bytes that can be stored, not the
// room: a declared upload has all of them reserved already, another is charged piece by piece.
bool Reader::Reserve(long long needed)
{
    if (needed > charge.Held() && !charge.Grow(needed - charge.Held(), limits.uploadMemory))
        return false;
    if (needed <= capacity)
        return true;
    // A declared body gets room for all that can still come at once; another grows by doubling,
    // which keeps the copies of a large upload linear. In a large allocation, room not yet written
    // to holds no memory.
    const long long grown = std::max(needed, lengthDeclared ? request.dataLength + BodyLeft()
                                                            : std::min(capacity * 2, limits.uploadLimit + 2 * kChunkSize));
    void* bigger = std::realloc(request.data, static_cast<std::size_t>(grown));
    if (!bigger)
        return false;
    request.data = static_cast<unsigned char*>(bigger);
    capacity = grown;
    return true;
}

Reader::PartEnd Reader::ReadBinaryPart()
{
    std::free(request.data);
    request.data = nullptr;
    request.dataLength = 0;
    capacity = 0;
    charge.Shrink(charge.Held() - reserved);
    for (;;) {
        if (BodyTooLarge())
            return PartEnd::TooLarge;
        // A piece is at most what the body can still hold, so that a declared upload never needs
        // more than its reservation.
        const int size = static_cast<int>(std::clamp<long long>(BodyLeft(), 0, kChunkSize));
        if (size == 0)
            break;
        if (!Reserve(static_cast<long long>(request.dataLength) + size))
            return PartEnd::Busy;
        const int n = socket.Receive(reinterpret_cast<char*>(request.data) + request.dataLength, size);
        if (n == 0)
            break;
        request.dataLength += n;
        if (DataEndsWith(closingLine) || DataEndsWith(delimiterLine))
            break;
    }
    // What was charged for a piece that did not fill its room is given back.
    charge.Shrink(charge.Held() - std::max<long long>(reserved, request.dataLength));
    // Without its delimiter the part ended with the connection: it is not whole. A body that ends
    // at its declared length may close without a line end after the closing delimiter.
    PartEnd end = PartEnd::Cut;
    if (DataEndsWith(closingLine)) {
        request.dataLength -= static_cast<int>(closingLine.size());
        end = PartEnd::Closing;
    } else if (lengthDeclared && socket.AtInputLimit() && DataEndsWith(closingTail)) {
        request.dataLength -= static_cast<int>(closingTail.size());
        end = PartEnd::Closing;
    }
    if (DataEndsWith(delimiterLine)) {
        request.dataLength -= static_cast<int>(delimiterLine.size());
        if (end == PartEnd::Cut)
            end = PartEnd::More;
    }
    request.parameters.SetAt("payload", std::to_string(request.dataLength));
    return end;
}
} // namespace

HttpReadResult ReadHttpRequest(CIPSocket& socket, CHttpRequest& request, CUploadCharge* charge)
{
    CUploadCharge own;
    return Reader(socket, request, charge != nullptr ? *charge : own).Read();
}
