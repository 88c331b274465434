#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Device names compare without regard to case beyond ASCII, in the C locale the tests (and the
// programs) run in; the same name with another letter stays another name.
TEST(Utf8Text, ComparesWithoutRegardToCaseBeyondAscii)
{
    const struct {
        const char* a;
        const char* b;
        bool equal;
        bool prefix; // b begins a
    } cases[] = {
        {"Orv \xC3\x9C \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC", "orv \xC3\xBC \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC", true, true},
        {"Orv \xC3\x9C \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC", "Orv \xC3\x96 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC", false, false},
        {"HEADPHONES", "headphones", true, true},
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82", true, true},          // capital sigma, small sigma, final sigma
        {"\xD0\x9C\xD0\xB8\xD0\xBA\xD1\x80\xD0\xBE\xD1\x84\xD0\xBE\xD0\xBD", "\xD0\xBC\xD0\x98\xD0\x9A", false, true},
        {"\xC3\x9C" "ber", "\xC3\xBC", false, true},
        {"Line", "Line in", false, false},
        {"Line in", "", false, true},
        {"a\xFF", "A\xFF", true, true},     // a malformed byte equals itself only
        {"a\xFF", "a\xC3\xBF", false, false}, // not the letter its value would be in Latin-1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsNoCaseUtf8(c.a, c.b), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(EqualsNoCaseUtf8(c.b, c.a), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(StartsWithNoCaseUtf8(c.a, c.b), c.prefix) << c.a << " | " << c.b;
    }
}

TEST(Utf8Text, ConvertsBothWays)
{
    const std::string text = "Orv \xC3\x9C \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA7";
    EXPECT_EQ(Utf8ToWide(text), L"Orv \u00dc \u00df \u65e5\u672c \U0001F3A7");
    EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
    // Malformed, overlong, truncated and surrogate sequences become U+FFFD, one per byte.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b\xC0\xAF" "c\xE6\x97"), L"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
    bool exact = true;
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xDC00)) + L"x", &exact), "?x");
    EXPECT_FALSE(exact);
}
} // namespace
