/*
 * Reads media type header values: MediaTypeEssence cuts at the first ';' and trims, and
 * IsMediaType compares that essence without regard to ASCII case. MediaTypeParameter walks the
 * ';'-separated parameters, reads each value with ReadValue and returns the first whose name
 * matches. IsUploadType tests a value against a fixed list of essences.
 */
#include "server/http/MediaType.h"

#include <algorithm>
#include <iterator>

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

char Lower(char c)
{
    // ASCII only: bytes outside A to Z, UTF-8 bytes included, pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Reads the value of a parameter at text[at]: a quoted string (its quoted pairs resolved) or a
// token, which ends at ';' or white space. at is left after the value.
std::string ReadValue(std::string_view text, std::size_t& at)
{
    std::string value;
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            // A backslash takes the next character literally, so an escaped quote stays in the
            // value; a trailing backslash is kept.
            if (text[at] == '\\' && at + 1 < text.size())
                ++at;
            value += text[at];
        }
        // Steps past the closing quote; an unterminated string just ends at the end of the text.
        if (at < text.size())
            ++at;
        return value;
    }
    while (at < text.size() && text[at] != ';' && !IsSpace(text[at]))
        value += text[at++];
    return value;
}

const std::string_view kUploadTypes[] = {"audio/wav", "audio/x-wav", "audio/wave", "audio/vnd.wave",
                                         "application/octet-stream"};
} // namespace

std::string_view MediaTypeEssence(std::string_view value)
{
    // With no ';', find gives npos, so substr takes the whole value.
    return Trimmed(value.substr(0, value.find(';')));
}

bool IsMediaType(std::string_view value, std::string_view essence)
{
    return EqualIgnoringCase(MediaTypeEssence(value), essence);
}

std::optional<std::string> MediaTypeParameter(std::string_view value, std::string_view name)
{
    std::size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        ++at;
        while (at < value.size() && IsSpace(value[at]))
            ++at;
        const std::size_t nameStart = at;
        while (at < value.size() && value[at] != '=' && value[at] != ';')
            ++at;
        const std::string_view parameter = Trimmed(value.substr(nameStart, at - nameStart));
        // A parameter with no '=' is skipped: continue resumes at that ';', or the loop ends at
        // the end of the text.
        if (at >= value.size() || value[at] == ';')
            continue;
        ++at;
        while (at < value.size() && IsSpace(value[at]))
            ++at;
        std::string parameterValue = ReadValue(value, at);
        // The first match wins, so "text/plain; charset=a; charset=b" gives "a" for charset.
        if (EqualIgnoringCase(parameter, name))
            return parameterValue;
        // Whatever follows the value up to the next ';' is not part of any parameter.
        at = value.find(';', at);
    }
    return std::nullopt;
}

bool IsUploadType(std::string_view value)
{
    return std::any_of(std::begin(kUploadTypes), std::end(kUploadTypes),
                       [&](std::string_view type) { return IsMediaType(value, type); });
}
