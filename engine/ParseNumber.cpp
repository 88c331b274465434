#include "engine/ParseNumber.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Powers of ten that doubles hold exactly.
constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Appends the run of decimal digits at p to digits (p moves past it) and returns its length;
// false when the digits would reach 20. Eight characters at a time where the text has them.
bool ReadDigits(const char*& p, const char* end, std::uint64_t& digits, int& count)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t t = word ^ 0x3030303030303030ULL; // digits become their values
        // High bit of each byte that is not a digit (a value of 10 or more).
        const std::uint64_t other = (((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
        const int run = other == 0 ? 8 : __builtin_ctzll(other) / 8;
        if (run == 0)
            return true;
        if (count + run > 19)
            return false;
        // The run's digits in the high bytes, first digit lowest; zeros before them add nothing.
        std::uint64_t v = t << (8 * (8 - run));
        v = (v * 10) + (v >> 8);
        v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
             (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
        static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        digits = digits * kScale[run] + v;
        count += run;
        p += run;
        if (run < 8)
            return true;
    }
    for (; p < end && IsDigit(*p); ++p) {
        if (++count > 19)
            return false;
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
    }
    return true;
}

// A decimal whose digits form an integer below 2^53 and whose power of ten a double holds
// exactly: one multiplication or division rounds it correctly. False for anything else.
bool ParseShortDecimal(const char* p, const char* end, double& value)
{
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return false; // hexadecimal
    std::uint64_t digits = 0;
    int count = 0;
    if (!ReadDigits(p, end, digits, count))
        return false;
    int exponent = 0;
    if (p < end && *p == '.') {
        ++p;
        const int before = count;
        if (!ReadDigits(p, end, digits, count))
            return false;
        exponent = before - count;
    }
    if (count == 0 || digits > (1ULL << 53))
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool negativeExponent = q < end && *q == '-';
        if (q < end && (*q == '-' || *q == '+'))
            ++q;
        if (q < end && IsDigit(*q)) {
            int written = 0;
            for (; q < end && IsDigit(*q); ++q) {
                written = written * 10 + (*q - '0');
                if (written > 1000)
                    return false;
            }
            exponent += negativeExponent ? -written : written;
        }
    }
    if (exponent < -22 || exponent > 22)
        return false;
    const double d = static_cast<double>(digits);
    value = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
    if (negative)
        value = -value;
    return true;
}
} // namespace

double ParseDouble(const char* text, const char* end)
{
    double value = 0.0;
    if (ParseShortDecimal(text, end, value))
        return value;
    // Longer decimals: from_chars, which rounds correctly as strtod does, when it reads the
    // number whole and in range.
    const char* p = text;
    if (p < end && *p == '-')
        ++p;
    if (p < end && (IsDigit(*p) || (*p == '.' && p + 1 < end && IsDigit(p[1])))) {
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
