// Uploads over loopback: the forms real clients give them, and the memory they are charged.
#include "HttpTestSupport.h"

#include "server/http/CUploadCharge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using httptest::Exchange;
using httptest::ParseReply;
using httptest::Reply;
using httptest::WaitUntil;

namespace {
std::uint32_t Checksum(const unsigned char* data, std::size_t length)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

std::uint32_t Checksum(const std::string& bytes)
{
    return Checksum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// What the handler saw of an upload.
std::string Seen(const std::string& data, const std::string& skipped = "")
{
    return "<p>data " + std::to_string(data.size()) + " " + std::to_string(Checksum(data)) +
        (skipped.empty() ? "" : " skipped " + skipped) + "\n";
}

int Handler(CHttpRequest* request, CorvantaserverDoc*)
{
    std::string skipped;
    request->page = "<p>data " + std::to_string(request->dataLength) + " " +
        std::to_string(Checksum(request->data, static_cast<std::size_t>(std::max(0, request->dataLength)))) +
        (request->parameters.Lookup("skipped_part", skipped) ? " skipped " + skipped : "");
    return 1;
}

std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xff);
    return bytes;
}

std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes)
    {
        char pattern[] = "/tmp/orvanta-upload-XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        path = pattern;
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

HttpLimits PatientLimits()
{
    HttpLimits limits;
    limits.idleTimeoutMs = 60000;
    limits.headTimeoutMs = 60000;
    limits.bodyTimeoutMs = 60000;
    return limits;
}

// curl names the part's type as it is told; the engine takes every name of a WAV file and tells
// the command of a part it left out.
TEST(HttpUploads, CurlUploadsUnderEveryWavName)
{
    httptest::LoopbackEngine engine(PatientLimits(), Handler);
    ASSERT_TRUE(engine.Started());
    const std::string wav = "RIFF" + Bytes(70000, 1);
    const TempFile file(wav);
    const std::pair<std::string, bool> types[] = {
        {"audio/x-wav", true}, {"audio/wave", true}, {"audio/vnd.wave", true}, {"audio/wav", true},
        {"application/octet-stream", true}, {"image/png", false},
    };
    for (const auto& [type, taken] : types) {
        SCOPED_TRACE(type);
        const std::string reply = RunCommand("curl -sS --max-time 60 -F 'payload=@" + file.path + ";type=" + type +
                                      "' http://127.0.0.1:" + std::to_string(engine.Port()) + "/upload");
        EXPECT_EQ(reply, taken ? Seen(wav) : Seen("", type));
    }
}

// The boundary parameter in the forms clients send: quoted, followed by more parameters. The
// reply comes at once, without the client closing its side.
TEST(HttpUploads, CurlBodiesUnderEveryBoundaryForm)
{
    httptest::LoopbackEngine engine(PatientLimits(), Handler);
    ASSERT_TRUE(engine.Started());
    const std::string wav = "RIFF" + Bytes(30000, 2);
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"payload\"; filename=\"a.wav\"\r\n"
                             "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--XyZ--\r\n";
    const TempFile file(body);
    const std::string forms[] = {
        "boundary=XyZ",
        "boundary=\"XyZ\"",
        "boundary=XyZ; charset=utf-8",
        "boundary=\"XyZ\"; charset=utf-8",
        "charset=utf-8; boundary=XyZ",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const std::string reply = RunCommand("curl -sS --max-time 60 -H 'Content-Type: multipart/form-data; " + form +
                                      "' --data-binary @" + file.path + " http://127.0.0.1:" +
                                      std::to_string(engine.Port()) + "/upload");
        EXPECT_EQ(reply, Seen(wav));
    }
}

const std::string kPartHead = "--B\r\nContent-Disposition: form-data; name=\"payload\"; filename=\"a.wav\"\r\n"
                              "Content-Type: audio/wav\r\n\r\n";
const std::string kClosing = "\r\n--B--\r\n";

std::string UploadHead(long long contentLength)
{
    return "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n" +
        (contentLength >= 0 ? "Content-Length: " + std::to_string(contentLength) + "\r\n" : std::string()) + "\r\n";
}

// Six uploads of 200 KiB begin together within a budget of 1 MiB: five reserve their declared
// length as soon as their heads have come, the sixth is refused before its body, and the five
// bodies then fit in what they reserved.
TEST(HttpUploads, UploadsThatBeginTogetherReserveTheirDeclaredLengths)
{
    constexpr long long kLength = 200 << 10;
    HttpLimits limits = PatientLimits();
    limits.uploadMemory = 1 << 20;
    limits.uploadLimit = 1 << 20;
    httptest::LoopbackEngine engine(limits, Handler);
    ASSERT_TRUE(engine.Started());
    ASSERT_EQ(CUploadCharge::Total(), 0);

    const std::string head = UploadHead(kLength);
    std::vector<int> fds;
    for (int k = 0; k < 5; ++k) {
        const int fd = httptest::Connect(engine.Port(), 60000);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(httptest::SendAll(fd, head));
        fds.push_back(fd);
        const long long reserved = (k + 1) * kLength;
        ASSERT_TRUE(WaitUntil([&] { return CUploadCharge::Total() == reserved; })) << k;
    }
    EXPECT_EQ(ParseReply(Exchange(engine.Port(), head)).statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(CUploadCharge::Total(), 5 * kLength);

    std::vector<std::string> data, replies(fds.size());
    std::vector<std::thread> clients;
    for (std::size_t k = 0; k < fds.size(); ++k)
        data.push_back(Bytes(static_cast<std::size_t>(kLength) - kPartHead.size() - kClosing.size(), static_cast<unsigned>(k)));
    for (std::size_t k = 0; k < fds.size(); ++k)
        clients.emplace_back([&, k] {
            if (httptest::SendAll(fds[k], kPartHead + data[k] + kClosing))
                replies[k] = httptest::ReadAll(fds[k]);
            close(fds[k]);
        });
    for (std::thread& client : clients)
        client.join();
    for (std::size_t k = 0; k < fds.size(); ++k) {
        const Reply reply = ParseReply(replies[k]);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK") << k;
        EXPECT_EQ(reply.body, Seen(data[k])) << k;
    }
    EXPECT_TRUE(WaitUntil([] { return CUploadCharge::Total() == 0; }));
}

// Without a declared length an upload is charged what it has stored and the piece it reads, not
// the room it has grown: 150 KiB go through a budget of 200 KiB.
TEST(HttpUploads, AnUploadOfUndeclaredLengthIsChargedItsBytes)
{
    HttpLimits limits = PatientLimits();
    limits.uploadMemory = 200 << 10;
    httptest::LoopbackEngine engine(limits, Handler);
    ASSERT_TRUE(engine.Started());
    const std::string data = Bytes(150 << 10, 9);
    const int fd = httptest::Connect(engine.Port(), 60000);
    ASSERT_GE(fd, 0);
    const std::size_t half = 100 << 10;
    ASSERT_TRUE(httptest::SendAll(fd, UploadHead(-1) + kPartHead + data.substr(0, half)));
    long long charged = 0;
    EXPECT_TRUE(WaitUntil([&] {
        charged = CUploadCharge::Total();
        return charged >= static_cast<long long>(half);
    }));
    EXPECT_LE(charged, static_cast<long long>(half) + 16384);
    ASSERT_TRUE(httptest::SendAll(fd, data.substr(half) + kClosing));
    const Reply reply = ParseReply(httptest::ReadAll(fd));
    close(fd);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, Seen(data));
    EXPECT_TRUE(WaitUntil([] { return CUploadCharge::Total() == 0; }));
}

enum class Ending { Rest, Fin, Reset, Silence };

struct EndingCase {
    std::string name;
    long long contentLength; // -1: none declared
    std::string rest;        // sent after the first piece has been charged
    Ending ending;
    std::string status;      // empty: closed without a reply
};

// What an upload is charged, declared or not, is given back when its request ends, however it ends.
TEST(HttpUploads, TheChargeEndsWithTheRequestHoweverItEnds)
{
    HttpLimits limits = PatientLimits();
    limits.uploadLimit = 1 << 20;
    // A silent client is cut three seconds after its body began (its first piece earns it no
    // more time).
    limits.bodyTimeoutMs = 3000;
    limits.bodyLimitMs = 3000;
    httptest::LoopbackEngine engine(limits, Handler);
    ASSERT_TRUE(engine.Started());
    const std::string first = kPartHead + Bytes(50000, 3);
    const long long whole = static_cast<long long>(first.size() + 10 + kClosing.size());
    const EndingCase cases[] = {
        {"declared, whole", whole, Bytes(10, 4) + kClosing, Ending::Rest, "200 OK"},
        {"declared, the client closes its side", whole, "", Ending::Fin, "400 Bad Request"},
        {"declared, the client resets", whole, "", Ending::Reset, ""},
        {"declared, the client goes quiet", whole, "", Ending::Silence, ""},
        {"declared, the delimiter never comes", whole, Bytes(10 + kClosing.size(), 5), Ending::Rest, "400 Bad Request"},
        {"undeclared, whole", -1, Bytes(10, 4) + kClosing, Ending::Rest, "200 OK"},
        {"undeclared, beyond the upload limit", -1, Bytes(2 << 20, 6), Ending::Rest, "413 Payload Too Large"},
        {"undeclared, the client closes its side", -1, "", Ending::Fin, "400 Bad Request"},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = httptest::Connect(engine.Port(), 60000);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(httptest::SendAll(fd, UploadHead(c.contentLength) + first));
        ASSERT_TRUE(WaitUntil([] { return CUploadCharge::Total() > 0; }));
        httptest::SendAll(fd, c.rest);
        if (c.ending == Ending::Fin)
            shutdown(fd, SHUT_WR);
        if (c.ending == Ending::Reset) {
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else {
            std::string reply;
            EXPECT_TRUE(httptest::ReadToClose(fd, reply));
            if (c.status.empty())
                EXPECT_EQ(reply, "");
            else
                EXPECT_EQ(ParseReply(reply).statusLine, "HTTP/1.1 " + c.status);
        }
        close(fd);
        EXPECT_TRUE(WaitUntil([] { return CUploadCharge::Total() == 0; }));
    }
}
} // namespace
