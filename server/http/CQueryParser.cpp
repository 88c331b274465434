#include "server/http/CQueryParser.h"

#include "server/http/CMapStringToString.h"

#include <algorithm>
#include <utility>

namespace {
// Items at least this long are handed to the map as they are; shorter ones are copied so that the
// collecting room is kept for the next one.
constexpr std::size_t kHandOver = 4096;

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
} // namespace

// '+' is a blank; '%' takes the next two characters (one when only one follows) and becomes the
// value of their leading hexadecimal digits, once: the scan goes on after the new byte. A '%' with
// nothing after it stays as it is. Decoding never lengthens the text, so it writes behind its reading.
void DecodeQueryValue(std::string& text, std::size_t from)
{
    char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t out = from;
    for (std::size_t i = from; i < size; ++i) {
        char c = data[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 1 < size) {
            const std::size_t width = std::min<std::size_t>(2, size - i - 1);
            int byte = 0;
            for (std::size_t k = 1; k <= width; ++k) {
                const int digit = HexDigit(data[i + k]);
                if (digit < 0)
                    break;
                byte = byte * 16 + digit;
            }
            c = static_cast<char>(byte);
            i += width;
        }
        if (c == '\0')
            break;
        data[out++] = c;
    }
    text.resize(out);
}

CQueryParser::CQueryParser(CMapStringToString& map, int maximum, std::size_t hint)
    : parameters(map), maxParameters(maximum), sizeHint(hint)
{
}

bool CQueryParser::Feed(std::string_view bytes)
{
    while (!exceeded) {
        const std::size_t amp = bytes.find('&');
        if (amp == std::string_view::npos) {
            Append(bytes);
            break;
        }
        if (state == Item::Open && pending.empty()) {
            // The whole item is in these bytes: nothing to collect.
            Store(bytes.substr(0, amp));
        } else {
            Append(bytes.substr(0, amp));
            StorePending();
        }
        bytes.remove_prefix(amp + 1);
    }
    return !exceeded;
}

bool CQueryParser::Finish()
{
    if (!exceeded)
        StorePending();
    return !exceeded;
}

void CQueryParser::Collect(std::size_t more)
{
    const std::size_t needed = pending.size() + more;
    if (needed > pending.capacity() && needed <= sizeHint)
        pending.reserve(sizeHint);
}

void CQueryParser::Append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (state == Item::Open) {
        const std::size_t equals = bytes.find('=');
        if (equals != std::string_view::npos) {
            if (pending.empty() && equals == 0) {
                state = Item::Whole;
            } else {
                // The name is complete: the room collected so far becomes it, the value starts afresh.
                name = std::move(pending);
                name.append(bytes.substr(0, equals));
                pending = std::string();
                bytes.remove_prefix(equals + 1);
                state = Item::Named;
            }
        }
    }
    Collect(bytes.size());
    pending.append(bytes);
}

void CQueryParser::Store(std::string_view item)
{
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        parameters[item].clear();
    } else {
        std::string& value = parameters[item.substr(0, equals)];
        value.assign(item.substr(equals + 1));
        DecodeQueryValue(value);
    }
    Counted();
}

void CQueryParser::StorePending()
{
    if (state == Item::Named) {
        DecodeQueryValue(pending);
        if (pending.size() >= kHandOver)
            parameters.Adopt(std::move(name), std::move(pending));
        else
            parameters.SetAt(name, pending);
    } else if (pending.size() >= kHandOver) {
        parameters.Adopt(std::move(pending), std::string());
    } else {
        parameters[pending].clear();
    }
    pending.clear();
    name.clear();
    state = Item::Open;
    Counted();
}

void CQueryParser::Counted()
{
    if (parameters.GetCount() > maxParameters)
        exceeded = true;
}
