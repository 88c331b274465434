/*
 * Checks that ParseDouble and ParseLong read text exactly as the C library's strtod and strtol do.
 * Fixed cases cover syntax edges, hexadecimal and special values, overflow and rounding, and many
 * seeded random decimals add breadth.
 */
#include "engine/ParseNumber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>

namespace {
double CLibrary(const std::string& text)
{
    // A "C" locale makes '.' the decimal point whatever the process locale; the static object is
    // created once.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c);
}

void ExpectSameBits(const std::string& text)
{
    const double want = CLibrary(text);
    const double got = ParseDouble(text.data(), text.data() + text.size());
    // memcmp compares the bits, so 0 and -0, and differing NaNs, count as different, which
    // EXPECT_EQ on doubles would miss.
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << '"' << text << "\" gives " << got << ", not " << want;
}

TEST(ParseDouble, ReadsAsTheCLibraryDoes)
{
    // Covers partial exponents, trailing text, signs and whitespace, hexadecimal, infinity and
    // NaN, overflow and underflow, subnormals, halfway roundings and long digit strings.
    const char* const cases[] = {
        "0", "-0", "-0.0", "1", "-1", "6.103516e-05", "-3.051758e-05", "0.0001220703", ".5", "5.", "-.5",
        "1e5", "1E5", "1e-5", "1e+5", "1e", "1e+", "1e-", "2.5e", "1.5x", "1.5,2", "12abc", "", "-", ".", "-.",
        "+1", "+-1", " 1.5", "\t-2", "0x1p3", "-0X10", "0x", "00x1", "inf", "-infinity", "nan", "NaN(12)",
        "1e39", "-1e39", "1e400", "1e-400", "4.9e-324", "2.2250738585072011e-308", "1.7976931348623157e308",
        "123456789012345", "1234567890123456", "12345678901234567890", "0.000000000000000000000000123",
        "1e22", "1e23", "9007199254740993", "1.00000005960464477539062500000001",
        "0.1", "0.2", "0.3", "3.4028235e38", "3.4028236e38", "1.401298464324817e-45", "7.0064923216240854e-46",
        "000000000000000000000001.5", "1.000000000000000000000", "1e0000000000000000000000005",
    };
    for (const char* c : cases)
        ExpectSameBits(c);
}

TEST(ParseDouble, RandomDecimalsReadAsTheCLibraryDoes)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> digitCount(1, 20), digit(0, 9), exponent(-340, 310), coin(0, 3);
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        // One text in four is negative.
        if (coin(rng) == 0)
            text += '-';
        const int digits = digitCount(rng);
        // point == digits places no point; otherwise a point goes before that digit three times in
        // four.
        const int point = std::uniform_int_distribution<int>(0, digits)(rng);
        for (int i = 0; i < digits; ++i) {
            if (i == point && coin(rng) != 0)
                text += '.';
            text += static_cast<char>('0' + digit(rng));
        }
        // Four endings: none, a short exponent, a full-range exponent, or "E+" and a small
        // exponent followed by ",7" that must be left unread.
        switch (coin(rng)) {
        case 0:
            break;
        case 1:
            text += 'e' + std::to_string(exponent(rng) / 10);
            break;
        case 2:
            text += "e" + std::to_string(exponent(rng));
            break;
        default:
            text += "E+" + std::to_string(std::abs(exponent(rng)) / 14) + ",7";
        }
        ExpectSameBits(text);
        // Stops at the first mismatch rather than reporting it among 200000 cases.
        if (HasFailure())
            return;
    }
}

TEST(ParseLong, ReadsAsTheCLibraryDoes)
{
    for (const char* c : {"0", "-12", " 7", "+3", "12abc", "", "x", "99999999999999999999", "256,1"})
        EXPECT_EQ(ParseLong(c), std::strtol(c, nullptr, 10)) << c;
}
} // namespace
