#include "server/http/CMapStringToString.h"
#include "server/http/HttpEngine.h"

#include <algorithm>

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// '+' is a blank; "%XY" is one byte, decoded once. A '%' with nothing after it stays as it is.
std::string DecodeValue(std::string_view raw)
{
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            value += ' ';
        } else if (c == '%' && i + 1 < raw.size()) {
            const std::size_t width = std::min<std::size_t>(2, raw.size() - i - 1);
            int byte = 0;
            for (std::size_t k = 1; k <= width; ++k) {
                const int digit = HexDigit(raw[i + k]);
                if (digit < 0)
                    break;
                byte = byte * 16 + digit;
            }
            value += static_cast<char>(byte);
            i += width;
        } else {
            value += c;
        }
    }
    // An encoded zero byte ends the value.
    const std::size_t zero = value.find('\0');
    if (zero != std::string::npos)
        value.resize(zero);
    return value;
}
} // namespace

std::string ParseRequestTarget(std::string target, CMapStringToString* parameters)
{
    const std::size_t n = target.size();
    if (n > 7 && target.compare(n - 8, 7, "HTTP/1.") == 0)
        target.resize(n >= 9 ? n - 9 : 0);
    const std::size_t question = target.find('?');
    if (question == std::string::npos)
        return target;
    std::string path = question == 0 ? std::string("/") : target.substr(0, question);
    const std::string query = target.substr(question + 1) + "&";
    std::size_t start = 0;
    for (std::size_t amp = query.find('&'); amp != std::string::npos; amp = query.find('&', start)) {
        const std::string_view item(query.data() + start, amp - start);
        start = amp + 1;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos || equals == 0)
            parameters->SetAt(item, "");
        else
            parameters->SetAt(item.substr(0, equals), DecodeValue(item.substr(equals + 1)));
    }
    return path;
}

std::string DecodeBase64(const std::string& text)
{
    std::string decoded;
    std::uint32_t group = 0;
    int held = 0;
    for (const char raw : text) {
        const char c = static_cast<char>(raw & 0x7f);
        int sextet;
        if (c >= 'A' && c <= 'Z')
            sextet = c - 'A';
        else if (c >= 'a' && c <= 'z')
            sextet = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            sextet = c - '0' + 52;
        else if (c == '+')
            sextet = 62;
        else if (c == '/')
            sextet = 63;
        else
            break;
        group = (group << 6) | static_cast<std::uint32_t>(sextet);
        if (++held == 4) {
            decoded += static_cast<char>(group >> 16);
            decoded += static_cast<char>(group >> 8);
            decoded += static_cast<char>(group);
            group = 0;
            held = 0;
        }
    }
    if (held == 2) {
        decoded += static_cast<char>(group >> 4);
    } else if (held == 3) {
        decoded += static_cast<char>(group >> 10);
        decoded += static_cast<char>(group >> 2);
    }
    return decoded;
}
