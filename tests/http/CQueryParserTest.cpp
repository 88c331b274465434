/*
 * Checks the incremental query parser and ParseRequestTarget against LiteralParseRequestTarget, a
 * plain model kept in the test. Random and fixed inputs mix separators, percent escapes, zero
 * bytes and version-like tails. They are parsed whole, in random pieces, and in pieces with the
 * remaining size given, and the resulting map must equal the model's in iteration order. Further
 * tests cover form bodies read through FedRequest, the bound on distinct names, and decoding in
 * place from an offset.
 */
#include "HttpTestSupport.h"

#include "server/http/CMapStringToString.h"
#include "server/http/CQueryParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using httptest::FedRequest;

namespace {
using Listing = std::vector<std::pair<std::string, std::string>>;

// The map as iteration yields it: its order is part of what a command sees.
Listing InOrder(const CMapStringToString& map)
{
    Listing all;
    std::string key, value;
    for (POSITION p = map.GetStartPosition(); p;) {
        map.GetNextAssoc(p, key, value);
        all.emplace_back(key, value);
    }
    return all;
}

// The literal form of the target parser: the query copied with "&" appended, split item by item,
// each value decoded into a new text and stored.
int HexDigit(char c)
{
    // Returns -1 for anything not hexadecimal, which ends an escape early.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string LiteralDecode(std::string_view raw)
{
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            value += ' ';
        } else if (c == '%' && i + 1 < raw.size()) {
            // Up to two following characters; "%4" at the end gives byte 4.
            const std::size_t width = std::min<std::size_t>(2, raw.size() - i - 1);
            int byte = 0;
            for (std::size_t k = 1; k <= width; ++k) {
                const int digit = HexDigit(raw[i + k]);
                // A bad digit ends the escape, but i still skips width characters: "1%zz2" gives
                // '1', a zero byte and '2', which the cut below reduces to "1".
                if (digit < 0)
                    break;
                byte = byte * 16 + digit;
            }
            // One pass only: "%2541" becomes "%41", not "A".
            value += static_cast<char>(byte);
            i += width;
        } else {
            value += c;
        }
    }
    // The value ends at its first zero byte: "a%00b" gives "a".
    const std::size_t zero = value.find('\0');
    if (zero != std::string::npos)
        value.resize(zero);
    return value;
}

std::string LiteralParseRequestTarget(std::string target, CMapStringToString* parameters)
{
    const std::size_t n = target.size();
    // If the last 8 characters are "HTTP/1." plus one more, 9 are cut, including the character
    // before: "a=1 HTTP/1.1" gives "a=1", "a=1HTTP/1.x" gives "a=", and "HTTP/1.1" gives "".
    if (n > 7 && target.compare(n - 8, 7, "HTTP/1.") == 0)
        target.resize(n >= 9 ? n - 9 : 0);
    const std::size_t question = target.find('?');
    if (question == std::string::npos)
        return target;
    // A target starting with '?' gets the path "/".
    std::string path = question == 0 ? std::string("/") : target.substr(0, question);
    // The appended "&" ends the last item, so an empty query still yields one empty name, and
    // "a&b&c&" yields four.
    const std::string query = target.substr(question + 1) + "&";
    std::size_t start = 0;
    for (std::size_t amp = query.find('&'); amp != std::string::npos; amp = query.find('&', start)) {
        const std::string_view item(query.data() + start, amp - start);
        start = amp + 1;
        const std::size_t equals = item.find('=');
        // An item without '=' or starting with it becomes a whole name with an empty value: "=z"
        // is stored as the name "=z".
        if (equals == std::string_view::npos || equals == 0)
            parameters->SetAt(item, "");
        else
            parameters->SetAt(item.substr(0, equals), LiteralDecode(item.substr(equals + 1)));
    }
    return path;
}

Listing Literal(const std::string& target)
{
    CMapStringToString map;
    LiteralParseRequestTarget(target, &map);
    return InOrder(map);
}

// Bodies of the characters that matter, some long enough for several pieces and handed-over items.
std::vector<std::string> RandomBodies(int count, unsigned seed)
{
    // The explicit length keeps the first 13 characters; the zero byte is added separately.
    static const std::string alphabet = std::string("ab=&%+04zZ \r\n", 13) + std::string(1, '\0') + "HTP/1.";
    std::mt19937 random(seed);
    std::vector<std::string> bodies;
    for (int i = 0; i < count; ++i) {
        // Every tenth body is 20000 to 39999 characters long, the rest under 64.
        const std::size_t length = i % 10 == 0 ? 20000 + random() % 20000 : random() % 64;
        std::string body;
        for (std::size_t k = 0; k < length; ++k)
            body += alphabet[random() % alphabet.size()];
        // A long value that the parser hands over whole, and tails that look like a protocol version.
        if (i % 7 == 0)
            body += "&long=" + std::string(70000 + random() % 3000, 'L') + "%41";
        if (i % 11 == 0)
            body += "&" + std::string(70000 + random() % 3000, 'N') + (i % 2 ? "=v" : "");
        static const char* const tails[] = {"", " HTTP/1.1", "HTTP/1.0", "&HTTP/1.&", "=HTTP/1.1", "a=1HTTP/1.9"};
        body += tails[random() % 6];
        bodies.push_back(body);
    }
    return bodies;
}

const std::vector<std::string> kBodies = {
    "", "a", "=", "&", "&&", "a=1&b=2", "a=1&a=2", "=z&flag&y=", "a=b+c%41", "v=%2541", "v=1%zz2", "v=%4", "v=50%",
    "v=a%00b&w=%7e", "a=1=2", "HTTP/1.1", "xHTTP/1.1", "a=1 HTTP/1.1", "a=1&HTTP/1.1", "HTTP/1.", "a=1HTTP/1.x",
    std::string("k\0ey=v\0al&z", 11), "a=1\r\n", std::string(9000, '=') + "&b", "n" + std::string(9000, 'x') + "=v",
};

TEST(CQueryParser, QueryInPiecesMatchesTheLiteralParser)
{
    std::mt19937 random(5);
    std::vector<std::string> bodies = RandomBodies(300, 1);
    bodies.insert(bodies.end(), kBodies.begin(), kBodies.end());
    for (const std::string& query : bodies) {
        const std::string target = "/p?" + query + "##"; // keeps a version-like tail in the query
        const Listing expected = Literal(target);
        // Split 0 feeds the query whole, split 1 in random pieces of up to 5000 bytes, and split 2
        // in such pieces with the count of bytes still to come as the second argument.
        for (int split = 0; split < 3; ++split) {
            CMapStringToString map;
            // A bound of 1 << 30 names, so the limit never stops these inputs.
            CQueryParser parser(map, 1 << 30);
            std::string_view rest = std::string_view(target).substr(3);
            while (!rest.empty()) {
                const std::size_t piece = split == 0 ? rest.size() : 1 + random() % std::min<std::size_t>(rest.size(), 5000);
                ASSERT_TRUE(parser.Feed(rest.substr(0, piece), split == 2 ? rest.size() - piece : 0));
                rest.remove_prefix(piece);
            }
            ASSERT_TRUE(parser.Finish());
            ASSERT_EQ(InOrder(map), expected) << query.substr(0, 80);
        }
    }
}

TEST(CQueryParser, RequestTargetsMatchTheLiteralParser)
{
    std::vector<std::string> targets = RandomBodies(200, 2);
    for (const std::string& body : kBodies) {
        targets.push_back(body);
        targets.push_back("/x?" + body);
        // A leading '?' tests the "/" path, and the trailing version tests the cut.
        targets.push_back("?" + body + " HTTP/1.1");
    }
    for (const std::string& target : targets) {
        CMapStringToString literal, parsed;
        const std::string literalPath = LiteralParseRequestTarget(target, &literal);
        ASSERT_EQ(ParseRequestTarget(target, &parsed), literalPath) << target.substr(0, 80);
        ASSERT_EQ(InOrder(parsed), InOrder(literal)) << target.substr(0, 80);
    }
}

TEST(CQueryParser, FormBodiesMatchTheLiteralParserOfQuestionMarkAndBody)
{
    HttpLimits limits;
    // Raised so that random bodies are never cut by the name limit; the defaults are registered
    // again at the end for later tests.
    limits.maxParameters = 1 << 30;
    RegisterHttpLimits(limits);
    std::vector<std::string> bodies = RandomBodies(200, 3);
    bodies.insert(bodies.end(), kBodies.begin(), kBodies.end());
    for (const std::string& body : bodies) {
        // A form body must parse exactly as a target of "?" followed by the body would.
        FedRequest fed("POST /f HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        ASSERT_EQ(fed.result, HttpReadResult::Request);
        // An empty body is not read at all.
        ASSERT_EQ(InOrder(fed.request.parameters), body.empty() ? Listing() : Literal("?" + body)) << body.substr(0, 80);
    }
    RegisterHttpLimits(HttpLimits());
}

TEST(CQueryParser, StopsOnceThereAreMoreNamesThanAllowed)
{
    struct Case {
        std::string query;
        int maximum;
        bool accepted;
        int stored;
    };
    // stored counts the name that broke the bound: with a maximum of 3, "a&b&c&d&e" keeps four
    // names, and an empty query's one empty name exceeds 0.
    const Case cases[] = {
        {"a&b&c", 3, true, 3},
        {"a&b&c&d&e", 3, false, 4},
        {"a=1&a=2&a=3&b&b&c", 3, true, 3}, // repeated names count once
        {"a&b&c&", 3, false, 4},           // the empty last item is a name too
        {"", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        CMapStringToString map;
        CQueryParser parser(map, c.maximum);
        const bool accepted = parser.Feed(c.query) && parser.Finish();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(map.GetCount(), c.stored);
        if (!accepted) {
            // Once rejected, the parser refuses further input and stores nothing more.
            EXPECT_FALSE(parser.Feed("x=1&y=2&z=3&"));
            EXPECT_EQ(map.GetCount(), c.stored) << "nothing is stored after the bound";
        }
    }
}

TEST(CQueryParser, DecodesInPlaceFromAnOffset)
{
    // Offset 8 leaves "keep%41+" untouched; the rest decodes to "aA b%41", with "%00" ending the
    // value and dropping "c".
    std::string text = "keep%41+" "a%41+b%2541%00c";
    DecodeQueryValue(text, 8);
    EXPECT_EQ(text, "keep%41+aA b%41");
}
} // namespace
