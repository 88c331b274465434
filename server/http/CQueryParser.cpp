#include "server/http/CQueryParser.h"

#include "server/http/CMapStringToString.h"

#include <algorithm>
#include <utility>

namespace {
// Items at least this long are collected into room of their largest possible size and handed to
// the map as they are; shorter ones grow as usual and are copied, keeping the room for the next.
constexpr std::size_t kLong = 65536;

// A long text whose room turned out more than twice its size (the item ended well before the
// bytes that might have followed) gives the rest back; within that, the room is kept as it is:
// what was never written to costs no memory.
std::string&& Released(std::string& text, std::size_t written)
{
    if (text.capacity() / 2 > written)
        text.shrink_to_fit();
    return std::move(text);
}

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

CQueryParser::CQueryParser(CMapStringToString& map, int maximum) : parameters(map), maxParameters(maximum)
{
}

bool CQueryParser::Feed(std::string_view bytes, std::size_t moreToCome)
{
    while (!exceeded) {
        const std::size_t amp = bytes.find('&');
        if (amp == std::string_view::npos) {
            Append(bytes, moreToCome);
            break;
        }
        if (state == Item::Open && pending.empty()) {
            // The whole item is in these bytes: nothing to collect.
            Store(bytes.substr(0, amp));
        } else {
            Append(bytes.substr(0, amp), 0);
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

void CQueryParser::Append(std::string_view bytes, std::size_t moreToCome)
{
    if (bytes.empty())
        return;
    if (state == Item::Open) {
        const std::size_t equals = bytes.find('=');
        if (equals != std::string_view::npos) {
            if (pending.empty() && equals == 0) {
                state = Item::Whole;
            } else {
                // The name is complete: what was collected becomes it, the value starts afresh.
                Collect(bytes.substr(0, equals), 0);
                name = Released(pending, pending.size());
                pending = std::string();
                bytes.remove_prefix(equals + 1);
                state = Item::Named;
            }
        }
    }
    Collect(bytes, moreToCome);
}

void CQueryParser::Collect(std::string_view bytes, std::size_t moreToCome)
{
    const std::size_t needed = pending.size() + bytes.size();
    if (needed > pending.capacity() && needed >= kLong)
        pending.reserve(needed + moreToCome);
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
    const std::size_t written = pending.size();
    if (state == Item::Named) {
        DecodeQueryValue(pending);
        if (written >= kLong)
            parameters.Adopt(std::move(name), Released(pending, written));
        else
            parameters.SetAt(name, pending);
    } else if (written >= kLong) {
        parameters.Adopt(Released(pending, written), std::string());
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
