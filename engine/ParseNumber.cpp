#include "engine/ParseNumber.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>

namespace {
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

double ParseDouble(const char* text, const char* end)
{
    // The fast path takes an optional minus and a decimal number that from_chars reads whole,
    // in range, and not followed by the 'x' of a hexadecimal number. from_chars and strtod both
    // round correctly, so they agree wherever both apply.
    const char* p = text;
    if (p < end && *p == '-')
        ++p;
    if (p < end && (IsDigit(*p) || (*p == '.' && p + 1 < end && IsDigit(p[1])))) {
        double value = 0.0;
        const auto [stop, error] = std::from_chars(text, end, value);
        if (error == std::errc() && (stop == end || (*stop != 'x' && *stop != 'X')))
            return value;
    }
    return strtod_l(text, nullptr, CLocale());
}

long ParseLong(const char* text)
{
    return strtol_l(text, nullptr, 10, CLocale());
}
