/*
 * Tests the HTTP request reader and reply writer by feeding whole byte streams through FedRequest.
 * It checks the parsed method, path, parameters, headers, credentials and binary data, or the read
 * result when a request is refused or cut short. Table-driven tests run each case under
 * SCOPED_TRACE and compare parameters as sorted lists from AllParameters. Tests that change the
 * limits with RegisterHttpLimits put the defaults back at their end. The reply tests check the
 * exact head text, the date format against the C library, and the bytes written to a socket pair.
 */
#include "HttpTestSupport.h"

#include "server/http/CMapStringToString.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using httptest::FedRequest;

namespace {
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Sorting makes the map's iteration order irrelevant; each name appears once, since the map holds
// one value per name.
Parameters AllParameters(const CMapStringToString& map)
{
    Parameters all;
    std::string key, value;
    for (POSITION p = map.GetStartPosition(); p;) {
        map.GetNextAssoc(p, key, value);
        all.emplace_back(key, value);
    }
    std::sort(all.begin(), all.end());
    return all;
}

struct RequestLineCase {
    std::string line;
    std::string method;
    std::string path;
    Parameters parameters; // sorted by name
};

// Plus signs become blanks, and escapes are decoded in values but not in names. The last of
// repeated names wins, names without '=' get empty values, and a lone '?' gives one empty name. An
// empty path becomes "/", and only a trailing HTTP/1.x is dropped. Only upper-case GET and POST
// are methods; otherwise the method is empty and the whole line is the path. Of bad escapes, one
// hex digit is taken, none ends the value, a NUL ends it, and a trailing '%' stays.
const RequestLineCase kRequestLines[] = {
    {"GET /set?room_width=5&room_depth=4 HTTP/1.1", "GET", "/set", {{"room_depth", "4"}, {"room_width", "5"}}},
    {"GET /x?a=b+c%41 HTTP/1.1", "GET", "/x", {{"a", "b cA"}}},
    {"GET /x?a%20b=1 HTTP/1.1", "GET", "/x", {{"a%20b", "1"}}},
    {"GET /x?a=1&a=2 HTTP/1.1", "GET", "/x", {{"a", "2"}}},
    {"GET /x?flag&y=&=z HTTP/1.1", "GET", "/x", {{"=z", ""}, {"flag", ""}, {"y", ""}}},
    {"GET /x? HTTP/1.1", "GET", "/x", {{"", ""}}},
    {"GET ?a=1 HTTP/1.1", "GET", "/", {{"a", "1"}}},
    {"GET /status", "GET", "/status", {}},
    {"GET /x HTTP/2.0", "GET", "/x HTTP/2.0", {}},
    {"POST /GETX HTTP/1.1", "POST", "/GETX", {}},
    {"GET /x?v=1%zz2 HTTP/1.1", "GET", "/x", {{"v", "1"}}},
    {"GET /x?v=%2541 HTTP/1.1", "GET", "/x", {{"v", "%41"}}},
    {"GET /x?v=%4z HTTP/1.1", "GET", "/x", {{"v", "\x04"}}},
    {"GET /x?v=%4 HTTP/1.1", "GET", "/x", {{"v", "\x04"}}},
    {"GET /x?v=50% HTTP/1.1", "GET", "/x", {{"v", "50%"}}},
    {"GET /x?v=%-1 HTTP/1.1", "GET", "/x", {{"v", ""}}},
    {"GET /x?v=a%00b&w=%7e HTTP/1.1", "GET", "/x", {{"v", "a"}, {"w", "~"}}},
    {"GET /x?a=1=2&b HTTP/1.1", "GET", "/x", {{"a", "1=2"}, {"b", ""}}},
    {"GET /a?b?c=d HTTP/1.1", "GET", "/a", {{"b?c", "d"}}},
    {"get /x HTTP/1.1", "", "get /x", {}},
    {"PUT /x HTTP/1.1", "", "PUT /x", {}},
    {"GET HTTP/1.1", "GET", "", {}},
    {"GET\t/tab HTTP/1.0\r\x0b", "GET", "/tab", {}},
};

TEST(CHttpRequest, RequestLinesGiveMethodPathAndParameters)
{
    for (const RequestLineCase& c : kRequestLines) {
        SCOPED_TRACE(c.line);
        // The blank line ends the header block, so each request is whole without a body.
        FedRequest fed(c.line + "\r\n\r\n");
        ASSERT_EQ(fed.result, HttpReadResult::Request);
        EXPECT_EQ(fed.request.method, c.method);
        EXPECT_EQ(fed.request.path, c.path);
        EXPECT_EQ(AllParameters(fed.request.parameters), c.parameters);
        // Every parsed request starts with status 200 OK and no binary data.
        EXPECT_EQ(fed.request.status, "200 OK");
        EXPECT_EQ(fed.request.data, nullptr);
    }
}

TEST(CHttpRequest, TargetParserDropsOnlyATrailingHttp1Version)
{
    CMapStringToString parameters;
    // The version is dropped only as a whole " HTTP/1.x" suffix with a digit after the dot:
    // "HTTP/1.1" alone gives an empty target, while "/HTTP/1.1x" and "HTTP/1." are kept.
    EXPECT_EQ(ParseRequestTarget("HTTP/1.1", &parameters), "");
    EXPECT_EQ(ParseRequestTarget("/a HTTP/1.9", &parameters), "/a");
    EXPECT_EQ(ParseRequestTarget("/a HTTP/1.", &parameters), "/a HTTP/1.");
    EXPECT_EQ(ParseRequestTarget("/HTTP/1.1x", &parameters), "/HTTP/1.1x");
    // None of these targets has a '?', so nothing is added to the map.
    EXPECT_TRUE(parameters.IsEmpty());
}

struct HeaderCase {
    std::string headers;
    std::string accept, acceptLanguage, acceptEncoding, userAgent;
    int hasCredentials;
    std::string user, password;
};

// Header names must match exactly, with a blank after the colon, and the last of a repeated header
// wins. A bare LF ends a line, while a CR inside a value stays. Headers cut off by the peer before
// the blank line still count. Basic credentials split at the first colon, and without one the
// whole text is the password; other schemes give no credentials.
const HeaderCase kHeaders[] = {
    {"Accept: text/html\r\nAccept-Language: de\r\nAccept-Encoding: gzip\r\nUser-Agent: t/1\r\n\r\n",
     "text/html", "de", "gzip", "t/1", 0, "", ""},
    {"accept: x\r\nAccept:y\r\nAccept-encoding: z\r\n\r\n", "", "", "", "", 0, "", ""},
    {"Accept: a\r\nAccept: b\r\nX-Other: c\r\n\r\n", "b", "", "", "", 0, "", ""},
    {"Accept: lf only\nUser-Agent: keeps \r inside\n\n", "lf only", "", "", "keeps \r inside", 0, "", ""},
    {"Accept: closed before the blank line\r\n", "closed before the blank line", "", "", "", 0, "", ""},
    // user:pa:ss, secret, user:pass cut at '=', and at a blank
    {"Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\n", "", "", "", "", 1, "user", "pa:ss"},
    {"Authorization: Basic c2VjcmV0\r\n\r\n", "", "", "", "", 1, "", "secret"},
    {"Authorization: Basic dXNlcjpwYXNz=Zm9v\r\n\r\n", "", "", "", "", 1, "user", "pass"},
    {"Authorization: Basic dXNlcjpw YXNz\r\n\r\n", "", "", "", "", 1, "user", "p"},
    {"Authorization: Bearer abc\r\n\r\n", "", "", "", "", 0, "", ""},
};

TEST(CHttpRequest, HeaderPrefixesAreExactAndCaseSensitive)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.headers);
        FedRequest fed("GET / HTTP/1.1\r\n" + c.headers);
        ASSERT_EQ(fed.result, HttpReadResult::Request);
        EXPECT_EQ(fed.request.accept, c.accept);
        EXPECT_EQ(fed.request.acceptLanguage, c.acceptLanguage);
        EXPECT_EQ(fed.request.acceptEncoding, c.acceptEncoding);
        EXPECT_EQ(fed.request.userAgent, c.userAgent);
        EXPECT_EQ(fed.request.hasCredentials, c.hasCredentials);
        EXPECT_EQ(fed.request.user, c.user);
        EXPECT_EQ(fed.request.password, c.password);
    }
}

// Decoding stops at the first byte that is not a Base64 character, '=' included. A trailing
// partial group gives only whole bytes, so "TWF" gives two bytes and "TWFuT" three. Decoded NULs
// stay in the result.
TEST(CHttpRequest, Base64DecodesAsFarAsTheAlphabetGoes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"}, {"TWFuT", "Man"}, {"TW", "M"},
        {"TWF", "Ma"}, {"\xd4WFu", "Man"}, {"TW\x01Fu", "M"}, {"TW=Fu", "M"}, {"AAAA", std::string(3, '\0')},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(DecodeBase64(text), decoded) << text;
}

struct BodyCase {
    std::string request;
    Parameters parameters;
    HttpReadResult result = HttpReadResult::Request;
};

// The body is read to exactly Content-Length bytes, so 9 takes the trailing CRLF into b and 3
// stops after "a=1". A negative length, or one that does not start with a digit, reads no body;
// leading blanks and a plus sign are accepted, and digits are read up to the first non-digit. A
// body parameter replaces a query parameter of the same name, and a stray '%' stays.
const BodyCase kBodies[] = {
    {"POST /f HTTP/1.1\r\nContent-Length: 7\r\n\r\na=1&b=2", {{"a", "1"}, {"b", "2"}}},
    {"POST /f HTTP/1.1\r\nContent-Length: 9\r\n\r\na=1&b=2\r\n", {{"a", "1"}, {"b", "2\r\n"}}},
    {"POST /f HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1&b=2", {{"a", "1"}}},
    // The peer closed before the body was whole: nothing of it is used.
    {"POST /f HTTP/1.1\r\nContent-Length: 100\r\n\r\na=1", {}, HttpReadResult::Incomplete},
    {"POST /f HTTP/1.1\r\nContent-Length: -5\r\n\r\na=1", {}},
    {"POST /f HTTP/1.1\r\nContent-Length: x9\r\n\r\na=1", {}},
    {"POST /f HTTP/1.1\r\nContent-Length:  +3z\r\n\r\na=1", {{"a", "1"}}},
    {"GET /f?q=0 HTTP/1.1\r\nContent-Length: 3\r\n\r\nq=1", {{"q", "1"}}},
    {"POST /f HTTP/1.1\r\nContent-Length: 5\r\n\r\nv=50%", {{"v", "50%"}}},
};

TEST(CHttpRequest, FormBodiesAreReadToTheirLengthAndParsedLikeAQuery)
{
    for (const BodyCase& c : kBodies) {
        SCOPED_TRACE(c.request);
        FedRequest fed(c.request);
        ASSERT_EQ(fed.result, c.result);
        // Refused or cut-short requests are only checked for their result.
        if (c.result == HttpReadResult::Request) {
            EXPECT_EQ(AllParameters(fed.request.parameters), c.parameters);
        }
    }
}

// There is no Content-Length, so with FedRequest's default of closing the connection the body ends
// when the peer closes.
std::string Multipart(const std::string& boundaryHeader, const std::string& body)
{
    return "POST /source HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundaryHeader + "\r\n\r\n" + body;
}

TEST(CHttpRequest, MultipartGivesTextFieldsAndTheBinaryPart)
{
    // Lines that only look like delimiters stay in the data.
    const std::string wav = std::string("RIFF\0\0", 6) + "\r\n--Bz\r\nx\n\r\n--B-\r\n--B\r\r\n";
    // The preamble and epilogue are ignored, a text field keeps only its first line, and the CRLF
    // before each delimiter is not part of a part. The binary part's length appears as the payload
    // parameter and its bytes as the request data.
    FedRequest fed(Multipart("B", "preamble\r\n--B\r\n"
                                  "Content-Disposition: form-data; name=\"source_index\"\r\n\r\n"
                                  "3\r\nignored second line\r\n--B\r\n"
                                  "Content-Disposition: form-data; name=\"f\"; filename=\"a.wav\"\r\n"
                                  "Content-Type: audio/wav\r\n\r\n"
                                  + wav + "\r\n--B--\r\nepilogue"));
    ASSERT_EQ(fed.result, HttpReadResult::Request);
    EXPECT_EQ(AllParameters(fed.request.parameters),
              (Parameters{{"payload", std::to_string(wav.size())}, {"source_index", "3"}}));
    EXPECT_EQ(fed.Data(), wav);
}

struct MultipartCase {
    std::string name;
    std::string boundaryHeader;
    std::string body;
    Parameters parameters;
    std::string data;
    HttpReadResult result = HttpReadResult::Request;
};

// Only binary parts become the upload, and the last one wins. A text part with a filename is
// marked in skipped_part, one without is dropped quietly. A third part header line makes the blank
// line after it part of the content. Names lose quotes of either kind, a filename before the name
// names the part, and a closing delimiter among part headers ends the body. A body whose closing
// delimiter never comes is incomplete.
const MultipartCase kMultiparts[] = {
    {"a text/plain field is skipped", "B",
     "--B\r\nContent-Disposition: form-data; name=t\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhello\r\n--B--\r\n",
     {}, ""},
    {"a text/plain file is skipped, and the command told", "B",
     "--B\r\nContent-Disposition: form-data; name=t; filename=t.txt\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B--\r\n",
     {{"payload", "0"}, {"skipped_part", "text/plain"}}, ""},
    {"a second binary part replaces the first", "B",
     "--B\r\nContent-Type: audio/wav\r\n\r\nfirst\r\n--B\r\nContent-Type: application/octet-stream\r\n\r\nsecond\r\n--B--\r\n",
     {{"payload", "6"}}, "second"},
    {"a part with one more header line takes its blank line as content", "B",
     "--B\r\nContent-Disposition: form-data; name=f\r\nContent-Type: audio/wav\r\nX-Extra: 1\r\n\r\nDATA\r\n--B--\r\n",
     {{"payload", "6"}}, "\r\nDATA"},
    {"an empty binary part", "B", "--B\r\nContent-Type: audio/wav\r\n\r\n\r\n--B--\r\n", {{"payload", "0"}}, ""},
    {"quotes go from both ends of a name, a filename before it names the part", "B",
     "--B\r\nContent-Disposition: form-data; name='q'\r\n\r\n1\r\n--B\r\n"
     "Content-Disposition: form-data; filename=\"r\"; name=\"s\"\r\n\r\n2\r\n--B--\r\n",
     {{"q", "1"}, {"r", "2"}}, ""},
    {"a semicolon right after name= does not cut", "B",
     "--B\r\nContent-Disposition: form-data; name=;x; y\r\n\r\n1\r\n--B--\r\n", {{";x", "1"}}, ""},
    {"the closing delimiter among the part headers ends the body", "B",
     "--B\r\nContent-Disposition: form-data; name=a\r\n--B--\r\n--B\r\n\r\n\r\nlate\r\n", {}, ""},
    // Bodies that end with the connection, before their closing delimiter, are not whole.
    {"a boundary that never appears", "A", "--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B--\r\n", {}, "",
     HttpReadResult::Incomplete},
    {"a binary part cut short by the peer", "B", "--B\r\nContent-Type: audio/wav\r\n\r\nabc\r\ndef", {}, "",
     HttpReadResult::Incomplete},
    {"a binary part cut after its delimiter line", "B", "--B\r\nContent-Type: audio/wav\r\n\r\nabc\r\n--B\r\n", {}, "",
     HttpReadResult::Incomplete},
    {"an unterminated text field", "B", "--B\r\nContent-Disposition: form-data; name=a\r\n\r\nv", {}, "",
     HttpReadResult::Incomplete},
    {"no delimiter at all", "B", "", {}, "", HttpReadResult::Incomplete},
    {"a part left out does not replace the upload, before or after it", "B",
     "--B\r\nContent-Type: image/png\r\n\r\npng\r\n--B\r\nContent-Type: audio/x-wav\r\n\r\nwave\r\n"
     "--B\r\nContent-Type: text/plain\r\n\r\ntext\r\n--B--\r\n",
     {{"payload", "4"}, {"skipped_part", "image/png"}}, "wave"},
    {"a delimiter line then more part headers", "B",
     "--B\r\nContent-Type: audio/wav\r\n\r\nxy\r\n--B\r\nContent-Disposition: form-data; name=n\r\n\r\n5\r\n--B--\r\n",
     {{"n", "5"}, {"payload", "2"}}, "xy"},
};

TEST(CHttpRequest, MultipartEdgeCases)
{
    for (const MultipartCase& c : kMultiparts) {
        SCOPED_TRACE(c.name);
        FedRequest fed(Multipart(c.boundaryHeader, c.body));
        ASSERT_EQ(fed.result, c.result);
        // Incomplete bodies are checked for their result only.
        if (c.result != HttpReadResult::Request)
            continue;
        EXPECT_EQ(AllParameters(fed.request.parameters), c.parameters);
        EXPECT_EQ(fed.Data(), c.data);
    }
}

// The forms of the boundary parameter that clients send; each body uses the boundary itself.
TEST(CHttpRequest, BoundaryIsReadAsMultipartDefinesIt)
{
    // Bare and quoted boundaries, with other parameters before or after, no blank after the
    // semicolon, a trailing blank, any case in the type and the parameter name, and blanks and
    // colons kept inside quotes.
    const std::pair<std::string, std::string> forms[] = {
        {"multipart/form-data; boundary=XyZ", "XyZ"},
        {"multipart/form-data; boundary=\"XyZ\"", "XyZ"},
        {"multipart/form-data; boundary=XyZ; charset=utf-8", "XyZ"},
        {"multipart/form-data; boundary=\"XyZ\"; charset=utf-8", "XyZ"},
        {"multipart/form-data; charset=utf-8; boundary=XyZ", "XyZ"},
        {"multipart/form-data;boundary=XyZ", "XyZ"},
        {"multipart/form-data; boundary=XyZ ", "XyZ"},
        {"Multipart/Form-Data; Boundary=XyZ", "XyZ"},
        {"multipart/form-data; boundary=\"a b:c\"", "a b:c"},
    };
    for (const auto& [contentType, boundary] : forms) {
        SCOPED_TRACE(contentType);
        // The data holds a line that starts with the boundary but goes on, which must not end the
        // part.
        const std::string wav = "RIFF wave\r\n--" + boundary + "x\r\n";
        const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"source_index\"\r\n\r\n3\r\n"
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--" + boundary + "--\r\n";
        // The client keeps its connection open: the body ends where its closing delimiter says.
        FedRequest fed("POST /source HTTP/1.1\r\nContent-Type: " + contentType + "\r\n\r\n" + body, false);
        ASSERT_EQ(fed.result, HttpReadResult::Request);
        EXPECT_EQ(AllParameters(fed.request.parameters),
                  (Parameters{{"payload", std::to_string(wav.size())}, {"source_index", "3"}}));
        EXPECT_EQ(fed.Data(), wav);
    }
}

struct PartTypeCase {
    std::string type;
    bool taken;
};

// A part is taken as the upload under every name a WAV file goes by; a part of another type is
// left out and marked, so that the command answers that it failed, and counts as an upload that
// cannot be read unless another part is the upload.
TEST(CHttpRequest, PartsOfEveryWavTypeAreTakenOthersAreMarked)
{
    // The WAV types and octet-stream are matched in any case, with parameters after a semicolon. A
    // part of any other type leaves payload at 0 and puts the full type text, parameters included,
    // in skipped_part.
    const PartTypeCase cases[] = {
        {"audio/wav", true},         {"audio/x-wav", true},     {"audio/wave", true},
        {"audio/vnd.wave", true},    {"application/octet-stream", true},
        {"AUDIO/X-WAV", true},       {"audio/x-wav; name=a.wav", true},
        {"audio/mpeg", false},       {"image/png", false},      {"text/plain; charset=utf-8", false},
    };
    for (const PartTypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        FedRequest fed(Multipart("B", "--B\r\nContent-Disposition: form-data; name=\"payload\"; filename=\"a.wav\"\r\n"
                                      "Content-Type: " + c.type + "\r\n\r\nRIFFdata\r\n--B--\r\n"));
        ASSERT_EQ(fed.result, HttpReadResult::Request);
        if (c.taken) {
            EXPECT_EQ(AllParameters(fed.request.parameters), (Parameters{{"payload", "8"}}));
            EXPECT_EQ(fed.Data(), "RIFFdata");
        } else {
            EXPECT_EQ(AllParameters(fed.request.parameters), (Parameters{{"payload", "0"}, {"skipped_part", c.type}}));
            EXPECT_EQ(fed.Data(), "");
        }
    }
}

struct DeclaredBodyCase {
    std::string name;
    std::string body;
    HttpReadResult result;
    std::string data; // of a whole request
};

// A declared length ends a multipart body, whether or not the client then closes: one whose
// delimiters never come is answered at once instead of being read past its end.
TEST(CHttpRequest, MultipartBodyEndsAtItsDeclaredLength)
{
    // Each declared length covers c.body only. A closing delimiter without a line end still
    // completes the body, and a body whose boundary never appears within its length is incomplete
    // at once, although the connection stays open.
    const DeclaredBodyCase cases[] = {
        {"a whole body", "--B\r\nContent-Type: audio/wav\r\n\r\nwave\r\n--B--\r\n", HttpReadResult::Request, "wave"},
        {"no line end after the closing delimiter", "--B\r\nContent-Type: audio/wav\r\n\r\nwave\r\n--B--",
         HttpReadResult::Request, "wave"},
        {"a closing delimiter line without a line end", "--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B--",
         HttpReadResult::Request, ""},
        {"a delimiter that never comes", "--C\r\nContent-Type: audio/wav\r\n\r\nwave\r\n--C--\r\n",
         HttpReadResult::Incomplete, ""},
        {"a binary part without its delimiter", "--B\r\nContent-Type: audio/wav\r\n\r\nwave", HttpReadResult::Incomplete, ""},
    };
    for (const DeclaredBodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // What follows the declared length is not read as the body.
        FedRequest fed("POST /source HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: "
                           + std::to_string(c.body.size()) + "\r\n\r\n" + c.body + "\r\n--B--\r\n",
                       false);
        ASSERT_EQ(fed.result, c.result);
        if (c.result == HttpReadResult::Request) {
            EXPECT_EQ(fed.Data(), c.data);
        }
    }
}

// The headers that frame a body, and a part's headers, are read as HTTP and MIME define their
// names: in any case, the blanks after the colon optional (clients that write names in lower case
// upload too). A longer name is another header.
TEST(CHttpRequest, BodyFramingHeadersAreReadInAnyCase)
{
    // "Content-Lengths" is another header, so no body is read and no parameters come out.
    const struct {
        std::string head;
        Parameters parameters;
    } forms[] = {
        {"content-length: 7", {{"a", "1"}, {"b", "2"}}},
        {"CONTENT-LENGTH:7", {{"a", "1"}, {"b", "2"}}},
        {"Content-Length:\t 7", {{"a", "1"}, {"b", "2"}}},
        {"Content-Lengths: 7", {}},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.head);
        FedRequest fed("POST /set HTTP/1.1\r\n" + c.head + "\r\n\r\na=1&b=2");
        ASSERT_EQ(fed.result, HttpReadResult::Request);
        EXPECT_EQ(AllParameters(fed.request.parameters), c.parameters);
    }
    // Part header names are matched in any case too, also without a blank after the colon.
    const std::string body = "--B\r\ncontent-disposition: form-data; name=\"source_index\"\r\n\r\n4\r\n--B\r\n"
                             "CONTENT-DISPOSITION:form-data; name=\"payload\"; filename=\"t.wav\"\r\n"
                             "content-type:audio/x-wav\r\n\r\nwave\r\n--B--\r\n";
    FedRequest fed("POST /source HTTP/1.1\r\ncontent-type: multipart/form-data; boundary=B\r\ncontent-length: "
                       + std::to_string(body.size()) + "\r\n\r\n" + body,
                   false);
    ASSERT_EQ(fed.result, HttpReadResult::Request);
    EXPECT_EQ(AllParameters(fed.request.parameters), (Parameters{{"payload", "4"}, {"source_index", "4"}}));
    EXPECT_EQ(fed.Data(), "wave");
}

TEST(CHttpRequest, LimitsRefuseOversizedBodiesAndHeaderBlocks)
{
    // The limits are global state. Every check uses EXPECT, so the defaults are put back at the
    // end even when a check fails.
    HttpLimits limits;
    limits.uploadLimit = 1000;
    limits.headerLimit = 2000;
    RegisterHttpLimits(limits);
    // A declared length over the upload limit is refused before any body is read, and so is one
    // too large for any number type.
    EXPECT_EQ(FedRequest("POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n").result, HttpReadResult::TooLarge);
    EXPECT_EQ(FedRequest("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n").result,
              HttpReadResult::TooLarge);
    // A body of exactly the limit is accepted.
    EXPECT_EQ(FedRequest("POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a')).result,
              HttpReadResult::Request);
    // A multipart body without a declared length is counted as it is read and refused past the
    // limit; 3000 bare line ends count too.
    EXPECT_EQ(FedRequest(Multipart("B", "--B\r\nContent-Type: audio/wav\r\n\r\n" + std::string(3000, 'x'))).result,
              HttpReadResult::TooLarge);
    EXPECT_EQ(FedRequest(Multipart("B", std::string(3000, '\n'))).result, HttpReadResult::TooLarge);
    // Here the first blank line ends the header block, and what follows is never read as headers.
    EXPECT_EQ(FedRequest("GET / HTTP/1.1\r\n" + std::string(3000, '\n')).result, HttpReadResult::Request);
    std::string headers;
    // 200 lines of 22 bytes make 4400 bytes of headers, over the 2000 limit.
    for (int i = 0; i < 200; ++i)
        headers += "X-Filler: 0123456789\r\n";
    EXPECT_EQ(FedRequest("GET / HTTP/1.1\r\n" + headers + "\r\n").result, HttpReadResult::HeadersTooLarge);
    RegisterHttpLimits(HttpLimits());
}

struct BoundCase {
    std::string request;
    HttpReadResult result;
};

TEST(CHttpRequest, FormBodiesHaveTheirOwnLimitAndParametersABound)
{
    // Form bodies have their own 100-byte limit, while binary uploads count only against the
    // upload limit. The parameter bound counts distinct names across the query, the body and
    // multipart text fields, and the upload's payload parameter is one of them.
    HttpLimits limits;
    limits.uploadLimit = 1000;
    limits.formLimit = 100;
    limits.maxParameters = 3;
    RegisterHttpLimits(limits);
    const auto post = [](const std::string& target, const std::string& body) {
        return "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string field = "--B\r\nContent-Disposition: form-data; name=";
    // "v=" plus 98 bytes is exactly 100 and passes, plus 99 is refused; 1001 bytes exceed the
    // upload limit and give TooLarge. Repeated a and b count once, so a&b&c&a&b=2 stays at three
    // names.
    const BoundCase cases[] = {
        {post("/", "v=" + std::string(98, 'x')), HttpReadResult::Request},
        {post("/", "v=" + std::string(99, 'x')), HttpReadResult::FormTooLarge},
        {post("/", std::string(1001, 'x')), HttpReadResult::TooLarge},
        {Multipart("B", "--B\r\nContent-Type: audio/wav\r\n\r\n" + std::string(500, 'w') + "\r\n--B--\r\n"), HttpReadResult::Request},
        {"GET /x?a&b&c HTTP/1.1\r\n\r\n", HttpReadResult::Request},
        {"GET /x?a&b&c&a&b=2 HTTP/1.1\r\n\r\n", HttpReadResult::Request},
        {"GET /x?a&b&c&d HTTP/1.1\r\n\r\n", HttpReadResult::TooManyParameters},
        {post("/x?a&b", "c=1"), HttpReadResult::Request},
        {post("/x?a&b", "c=1&d=2"), HttpReadResult::TooManyParameters},
        {post("/", "a&b&c&d"), HttpReadResult::TooManyParameters},
        {Multipart("B", field + "a\r\n\r\n1\r\n" + field + "b\r\n\r\n2\r\n--B\r\nContent-Type: audio/wav\r\n\r\nw\r\n--B--\r\n"),
         HttpReadResult::Request},
        {Multipart("B", field + "a\r\n\r\n1\r\n" + field + "b\r\n\r\n2\r\n" + field + "c\r\n\r\n3\r\n"
                            "--B\r\nContent-Type: audio/wav\r\n\r\nw\r\n--B--\r\n"),
         HttpReadResult::TooManyParameters},
        {Multipart("B", field + "a\r\n\r\n1\r\n" + field + "b\r\n\r\n2\r\n" + field + "c\r\n\r\n3\r\n" + field + "d\r\n\r\n4\r\n--B--\r\n"),
         HttpReadResult::TooManyParameters},
    };
    for (const BoundCase& c : cases) {
        // Only the start of each request is shown, since some are long.
        SCOPED_TRACE(c.request.substr(0, 120));
        EXPECT_EQ(FedRequest(c.request).result, c.result);
    }
    RegisterHttpLimits(HttpLimits());
}

TEST(CHttpRequest, ClosedOrSilentConnectionsGiveNoRequest)
{
    // A closed connection with no whole request gives NoRequest. With false the connection stays
    // open, and the reader gives up with TimedOut instead, whether it is waiting for the request
    // line, the headers or the rest of a body.
    EXPECT_EQ(FedRequest("").result, HttpReadResult::NoRequest);
    EXPECT_EQ(FedRequest("GET / HTTP/1.1").result, HttpReadResult::NoRequest);
    EXPECT_EQ(FedRequest("GET / HTTP/1.1", false).result, HttpReadResult::TimedOut);
    EXPECT_EQ(FedRequest("GET / HTTP/1.1\r\nAccept: x\r\n", false).result, HttpReadResult::TimedOut);
    EXPECT_EQ(FedRequest("POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\na=1", false).result, HttpReadResult::TimedOut);
}

TEST(CHttpRequest, ReplyHeadIsByteExact)
{
    // The page is followed by a line feed, hence Content-Length 15 for a 14-byte page; head lines
    // end in LF alone.
    CHttpRequest request;
    request.page = "<html>x</html>";
    const std::time_t when = 1546394635; // 2019-01-02 02:03:55 UTC
    EXPECT_EQ(FormatReplyHead(request, when),
              "HTTP/1.1 200 OK\nDate: Wed Jan 02 02:03:55 2019 GMT\nServer: OrvantaServerWebService\n"
              "Access-Control-Allow-Origin: *\nConnection: close\nContent-Type: text/html; charset=ISO-8859-1\n"
              "Content-Length: 15\n\n");

    // A realm turns the reply into 401, whatever status was set, and puts the WWW-Authenticate
    // line before Date.
    request.status = "404 Not Found";
    request.realm = "orvanta";
    EXPECT_EQ(FormatReplyHead(request, when)
                  .rfind("HTTP/1.1 401 Unauthorized\nWWW-Authenticate: Basic Realm=\"orvanta\"\nDate: ", 0),
              0u);

    request.realm.clear();
    // With binary set and no data pointer, the length is given as 0 rather than dataLength.
    request.binary = 1;
    request.contentType = "audio/wav";
    request.dataLength = 5; // without data nothing can be sent
    EXPECT_NE(FormatReplyHead(request, when).find("Content-Type: audio/wav\nContent-Length: 0\n\n"), std::string::npos);
    // FormatHttpDate leaves out the " GMT" that the reply head adds.
    EXPECT_EQ(FormatHttpDate(951782400), "Tue Feb 29 00:00:00 2000");
}

TEST(CHttpRequest, DateMatchesTheCLibraryUtcBreakDown)
{
    // The fixed seed draws the same 5000 times on every run. ASSERT stops at the first mismatch
    // and prints that time. strftime uses the C locale's day and month names, the locale a program
    // starts in.
    std::mt19937_64 random(9);
    std::vector<std::time_t> times = {0, 86399, 86400, 951868799, 951868800, 978307199, 2147483647, 4102444799};
    for (int i = 0; i < 5000; ++i)
        times.push_back(static_cast<std::time_t>(random() % 4102444800ull));
    for (const std::time_t time : times) {
        std::tm utc{};
        gmtime_r(&time, &utc);
        char expected[64];
        std::strftime(expected, sizeof expected, "%a %b %d %H:%M:%S %Y", &utc);
        ASSERT_EQ(FormatHttpDate(time), expected) << time;
    }
}

// "Www Mmm dd hh:mm:ss yyyy GMT"
bool LooksLikeAsctime(const std::string& date)
{
    // The weekday must be found at a multiple of three in the list, so a slice across two names,
    // such as "onT", is rejected. Month letters and digits are checked only by kind.
    const std::string shape = "AAA AAA 00 00:00:00 0000 GMT";
    const std::size_t day = std::string("SunMonTueWedThuFriSat").find(date.substr(0, 3));
    if (date.size() != shape.size() || day == std::string::npos || day % 3 != 0)
        return false;
    // The loop starts at 3 because the weekday has already been checked.
    for (std::size_t i = 3; i < shape.size(); ++i) {
        const bool ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0
            : shape[i] == 'A'           ? std::isalpha(static_cast<unsigned char>(date[i])) != 0
                                        : date[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

TEST(CHttpRequest, WrittenRepliesEndWithTheLineFeedOrTheLastDataByte)
{
    // Runs once with a text page and once with binary data, each over a fresh socket pair.
    for (const bool binary : {false, true}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        CIPSocket socket(pair[0]);
        CHttpRequest request;
        request.page = "<p>page";
        unsigned char bytes[] = {1, 0, 2, '\n'};
        if (binary) {
            request.binary = 1;
            request.contentType = "text/plain";
            request.data = bytes;
            request.dataLength = 4;
        }
        ASSERT_TRUE(WriteHttpReply(socket, request));
        // Shutting down the writing side lets ReadAll on the other end see end of file.
        shutdown(pair[0], SHUT_WR);
        const std::string written = httptest::ReadAll(pair[1]);
        close(pair[1]);
        const httptest::Reply reply = httptest::ParseReply(written);
        ASSERT_TRUE(reply.wellFormed) << written;
        EXPECT_TRUE(LooksLikeAsctime(reply.headers.at("Date"))) << reply.headers.at("Date");
        // A page gets a trailing line feed, while binary data is sent as it is and ends with its
        // last byte.
        EXPECT_EQ(reply.body, binary ? std::string("\1\0\2\n", 4) : std::string("<p>page\n"));
    }
}
} // namespace
