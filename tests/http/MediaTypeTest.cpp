/*
 * Checks the media-type helpers against tables of Content-Type strings: reading a named parameter,
 * taking the type without its parameters, comparing types, and deciding which types are taken as
 * an upload. Each test loops over its cases with SCOPED_TRACE, so a failure names the input that
 * caused it.
 */
#include "server/http/MediaType.h"

#include <gtest/gtest.h>

namespace {
// An absent parameter is std::nullopt, while "boundary=" with nothing after it is an empty string;
// the two cases must stay distinct.
struct BoundaryCase {
    std::string contentType;
    std::optional<std::string> boundary;
};

// The forms a boundary parameter takes in the requests of real clients, and around them.
const BoundaryCase kBoundaries[] = {
    {"multipart/form-data; boundary=XyZ", "XyZ"},
    {"multipart/form-data; boundary=\"XyZ\"", "XyZ"},
    {"multipart/form-data; boundary=XyZ; charset=utf-8", "XyZ"},
    {"multipart/form-data; boundary=\"XyZ\"; charset=utf-8", "XyZ"},
    {"multipart/form-data; charset=utf-8; boundary=XyZ", "XyZ"},
    {"multipart/form-data;boundary=XyZ", "XyZ"},
    {"multipart/form-data; boundary=XyZ ", "XyZ"},
    {"multipart/form-data; boundary=XyZ\t; x=1", "XyZ"},
    {"multipart/form-data; BOUNDARY=XyZ", "XyZ"},
    {"multipart/form-data; boundary = XyZ", "XyZ"},
    {"multipart/form-data; boundary=\"a;b c\"", "a;b c"},
    {"multipart/form-data; boundary=\"a\\\"b\"", "a\"b"},
    {"multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
    {"multipart/form-data; xboundary=no; boundary=yes", "yes"},
    {"multipart/form-data; name=\"boundary=no\"; boundary=yes", "yes"},
    {"multipart/form-data; boundary=", ""},
    {"multipart/form-data", std::nullopt},
    {"multipart/form-data; charset=utf-8", std::nullopt},
};

// Every boundary case must also still match multipart/form-data, whatever parameters follow the
// type.
TEST(MediaType, BoundaryParameterIsUnquotedAndEndsAtSemicolonOrWhiteSpace)
{
    for (const BoundaryCase& c : kBoundaries) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(MediaTypeParameter(c.contentType, "boundary"), c.boundary);
        EXPECT_TRUE(IsMediaType(c.contentType, "multipart/form-data"));
    }
}

// The type is compared without case and without surrounding blanks, and up to the ';' only. A
// longer name that merely starts with the wanted one, such as "form-datax", does not match.
TEST(MediaType, TypesCompareWithoutCaseOrParameters)
{
    EXPECT_EQ(MediaTypeEssence(" audio/wav ; rate=44100"), "audio/wav");
    EXPECT_TRUE(IsMediaType("Multipart/Form-Data; boundary=B", "multipart/form-data"));
    EXPECT_FALSE(IsMediaType("multipart/mixed; boundary=B", "multipart/form-data"));
    EXPECT_FALSE(IsMediaType("multipart/form-datax", "multipart/form-data"));
}

// Here taken is the result IsUploadType is expected to give for the type.
struct UploadTypeCase {
    std::string type;
    bool taken;
};

// The WAV type is accepted under any name, any case, with parameters or with a leading blank, and
// so is application/octet-stream. Near names such as "audio/wav2" are refused, and so is the empty
// string.
TEST(MediaType, EveryNameOfAWavFileIsAnUpload)
{
    const UploadTypeCase cases[] = {
        {"audio/wav", true},
        {"audio/x-wav", true},
        {"audio/wave", true},
        {"audio/vnd.wave", true},
        {"application/octet-stream", true},
        {"AUDIO/X-WAV", true},
        {"Audio/Wave", true},
        {"audio/x-wav; charset=binary", true},
        {"audio/vnd.wave;codec=1", true},
        {" audio/wav", true},
        {"audio/mpeg", false},
        {"audio/x-wavx", false},
        {"audio/wav2", false},
        {"text/plain", false},
        {"image/png", false},
        {"", false},
    };
    for (const UploadTypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(IsUploadType(c.type), c.taken);
    }
}
} // namespace
