/*
 * Turns the text after '=' into trimmed strings, separated pieces, numbers and words. The readers
 * split a value once with ListPieces and then read pieces by index with ListNumber and
 * ListInteger, which fall back to the default they are given when the list is too short.
 */
#include "scene/SceneValue.h"

#include <climits>
#include <cstdlib>

namespace {
bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSeparator(char c)
{
    return c == ' ' || c == ',';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string TrimText(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhite(text[begin]))
        ++begin;
    // end > begin stops this loop on an all-white text, so " \t" trims to an empty string.
    while (end > begin && IsWhite(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> ListPieces(std::string_view value)
{
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && IsSeparator(value[i]))
            ++i;
        const std::size_t start = i;
        while (i < value.size() && !IsSeparator(value[i]))
            ++i;
        // Without this test a trailing run of separators, as in "1, 2, ", would add an empty
        // piece; "1,,2" gives two pieces.
        if (i > start)
            pieces.emplace_back(value.substr(start, i - start));
    }
    return pieces;
}

double TextNumber(const std::string& text)
{
    // Conversion stops at the first character that does not fit: "2.5m" gives 2.5 and "abc" gives
    // 0.
    return std::strtod(text.c_str(), nullptr);
}

int TextInteger(const std::string& text)
{
    // As atoi, without its undefined result beyond the range of int.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // strtol saturates at the long range on overflow; where long is wider than int, these clamps
    // make "9999999999" give INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

double ListNumber(const std::vector<std::string>& pieces, std::size_t i, double missing)
{
    return i < pieces.size() ? TextNumber(pieces[i]) : missing;
}

int ListInteger(const std::vector<std::string>& pieces, std::size_t i, int missing)
{
    return i < pieces.size() ? TextInteger(pieces[i]) : missing;
}

std::string FirstWord(std::string_view value)
{
    const std::string trimmed = TrimText(value);
    // Split at the first blank of the trimmed text: "a.wav  b" gives "a.wav", and with no blank
    // npos keeps the whole text, tabs included.
    return TrimText(std::string_view(trimmed).substr(0, trimmed.find(' ')));
}

std::string FirstPiece(std::string_view value)
{
    const std::vector<std::string> pieces = ListPieces(value);
    return pieces.empty() ? std::string() : pieces.front();
}

std::string WordExtension(std::string_view word)
{
    const std::size_t dot = word.rfind('.');
    // rfind takes the last dot, so "room.v2.wav" gives ".wav".
    return std::string(dot == std::string_view::npos ? word : word.substr(dot));
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Only ASCII letters are folded; texts of different lengths differ at once.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}
