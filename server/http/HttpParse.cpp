/*
 * Splits a request target into its path and query parameters, and decodes Base64 text. The query
 * is handed to CQueryParser, which stops once the parameters pass maxParameters.
 */
#include "server/http/CMapStringToString.h"
#include "server/http/CQueryParser.h"
#include "server/http/HttpEngine.h"

std::string ParseRequestTarget(std::string target, CMapStringToString* parameters, int maxParameters)
{
    const std::size_t n = target.size();
    // A target still carrying its version loses it with the byte before it: "/a?x=1 HTTP/1.1" (n =
    // 15) becomes "/a?x=1".
    if (n > 7 && target.compare(n - 8, 7, "HTTP/1.") == 0)
        target.resize(n >= 9 ? n - 9 : 0);
    const std::size_t question = target.find('?');
    if (question == std::string::npos)
        return target;
    CQueryParser query(*parameters, maxParameters);
    // Finish runs only while Feed has accepted the query; one that stopped at the parameter bound
    // is left as far as it got.
    if (query.Feed(std::string_view(target).substr(question + 1)))
        query.Finish();
    target.resize(question);
    // A target that is only a query, such as "?x=1", has the path "/".
    return question == 0 ? std::string("/") : target;
}

std::string DecodeBase64(const std::string& text)
{
    std::string decoded;
    std::uint32_t group = 0;
    int held = 0;
    for (const char raw : text) {
        // The high bit is dropped, and the first character outside the alphabet, padding '='
        // included, ends the decoding.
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
    // Leftover sextets hold whole bytes in their top bits: "TQ" gives 12 bits, group >> 4 is 'M';
    // three sextets give 18 bits, of which two bytes are taken by >> 10 and >> 2.
    if (held == 2) {
        decoded += static_cast<char>(group >> 4);
    } else if (held == 3) {
        decoded += static_cast<char>(group >> 10);
        decoded += static_cast<char>(group >> 2);
    }
    return decoded;
}
