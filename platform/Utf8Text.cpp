#include "platform/Utf8Text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace {
constexpr char32_t kMalformed = 0xFFFFFFFF;

// The code point at text[i], advancing i; kMalformed (and one byte) for an invalid, overlong or
// truncated sequence or an encoded surrogate.
char32_t Decode(std::string_view text, std::size_t& i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return kMalformed;
    }
    char32_t c = extra == 0 ? b : b & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto t = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return kMalformed;
        }
        c = (c << 6) | (t & 0x3Fu);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kMalformed;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

void Encode(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Unicode's case tables come with C.UTF-8 (part of the C library's own package on Debian); the
// process locale is left alone. Without it, ASCII letters still fold.
locale_t CaseTables()
{
    static const locale_t tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return tables;
}

// One compared unit: a folded code point, or a malformed byte kept apart from every code point.
std::uint32_t NextFolded(std::string_view text, std::size_t& i)
{
    const std::size_t at = i;
    const char32_t c = Decode(text, i);
    if (c == kMalformed)
        return 0x80000000u | static_cast<unsigned char>(text[at]);
    if (const locale_t tables = CaseTables())
        return static_cast<std::uint32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), tables), tables));
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Compares folded units until one text ends; true when they agreed up to there. ends tells
// which texts ended (bit 0: a, bit 1: b).
bool CompareFolded(std::string_view a, std::string_view b, int& ends)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size())
        if (NextFolded(a, i) != NextFolded(b, j))
            return false;
    ends = (i == a.size() ? 1 : 0) | (j == b.size() ? 2 : 0);
    return true;
}
} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = Decode(text, i);
        out.push_back(c == kMalformed ? L'\xFFFD' : static_cast<wchar_t>(c));
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text, bool* exact)
{
    std::string out;
    for (const wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back('?');
            if (exact != nullptr)
                *exact = false;
            continue;
        }
        Encode(c, out);
    }
    return out;
}

bool EqualsNoCaseUtf8(std::string_view a, std::string_view b)
{
    int ends = 0;
    return CompareFolded(a, b, ends) && ends == 3;
}

bool StartsWithNoCaseUtf8(std::string_view text, std::string_view prefix)
{
    int ends = 0;
    return CompareFolded(text, prefix, ends) && (ends & 2) != 0;
}
