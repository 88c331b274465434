// "/download", "/downloadreverb", "/tracker", "/header" and the 404 page through curl and
// Python; the WAV image writer against its header table and sox.
#include "CommandTestSupport.h"

#include "server/WavImage.h"
#include "server/http/CUploadCharge.h"
#include "server/http/HttpEngine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

using namespace servertest;

namespace {

// Reads the whole file as bytes in binary mode; a path that cannot be opened gives an empty
// string, so a missing download shows up as a failed size check.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes at offset at as a little-endian unsigned value: the loop starts from the
// highest byte and shifts each earlier one in below it, so bytes 0x12 0x00 0x00 0x00 give 18. No
// bounds check, so the caller must keep at + 4 within the string.
std::uint32_t U32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// The two-byte little-endian counterpart of U32: bytes 0x03 0x00 give 3.
std::uint16_t U16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The 46-byte header, field by field.
void ExpectHeader(const std::string& image, int rate, std::uint32_t frames)
{
    // The field checks below would read past the end of a shorter string, so they stop here.
    ASSERT_GE(image.size(), 46u);
    EXPECT_EQ(image.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own eight bytes: 46 - 8 = 38 header bytes plus
    // eight per stereo float frame.
    EXPECT_EQ(U32(image, 4), 38 + 8 * frames);
    EXPECT_EQ(image.substr(8, 4), "WAVE");
    EXPECT_EQ(image.substr(12, 4), "fmt ");
    EXPECT_EQ(U32(image, 16), 18u);
    // Format tag 3 is IEEE float in the WAV format, with a fmt chunk of 18 bytes whose trailing
    // extension size at offset 36 is 0.
    EXPECT_EQ(U16(image, 20), 3);
    EXPECT_EQ(U16(image, 22), 2);
    EXPECT_EQ(U32(image, 24), static_cast<std::uint32_t>(rate));
    // Bytes per second and block align follow from two channels of four-byte samples: eight bytes
    // per frame, so a rate of 44100 gives 352800.
    EXPECT_EQ(U32(image, 28), static_cast<std::uint32_t>(rate) * 8);
    EXPECT_EQ(U16(image, 32), 8);
    EXPECT_EQ(U16(image, 34), 32);
    EXPECT_EQ(U16(image, 36), 0);
    EXPECT_EQ(image.substr(38, 4), "data");
    EXPECT_EQ(U32(image, 42), 8 * frames);
    EXPECT_EQ(image.size(), 46 + 8 * static_cast<std::size_t>(frames));
}

void Capture(CorvantaserverDoc& doc, int frames, float start)
{
    std::vector<float> block(2 * static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = start + static_cast<float>(i) / 4096.0f; // within [-1, 1), exactly
    // Appends under the capture lock as the render side would; the ASSERT only leaves this helper,
    // so a failed append also shows as a wrong size in the caller.
    std::lock_guard<std::mutex> hold(doc.captureList.lock);
    ASSERT_TRUE(doc.captureList.Append(block.data(), frames));
}

TEST(WavImage, HeaderTableAndSizeBound)
{
    // Three frames give a data chunk of 24 bytes and a RIFF size of 62, which the byte table below
    // spells out field by field.
    unsigned char* image = NewWavImage(48000, 3);
    ASSERT_NE(image, nullptr);
    const std::string bytes(reinterpret_cast<const char*>(image), 46);
    // Only the 46-byte header is copied out, so the image is released before the comparison.
    std::free(image);
    const std::string table = std::string("RIFF\x3E\0\0\0WAVEfmt \x12\0\0\0\x03\0\x02\0", 24) +
        std::string("\x80\xBB\0\0\0\xDC\x05\0\x08\0\x20\0\0\0data\x18\0\0\0", 22);
    EXPECT_EQ(bytes, table);
    EXPECT_EQ(WavImageSize(0), 46);
    // 46 + 8 * 1792 = 14382, the size of the two 896-frame blocks downloaded below.
    EXPECT_EQ(WavImageSize(1792), 14382);
    // The largest frame count that still fits: (2147483647 - 46) / 8 = 268435450 frames, 46 +
    // 2147483600 = 2147483646 bytes; one frame more passes the int range and the size is reported
    // as -1, and no image is made for it.
    EXPECT_EQ(WavImageSize((2147483647LL - 46) / 8), 2147483646);
    EXPECT_EQ(WavImageSize((2147483647LL - 46) / 8 + 1), -1);
    EXPECT_EQ(NewWavImage(44100, (2147483647 - 46) / 8 + 1), nullptr);
}

TEST(DownloadCommand, TwoBlocksAsAWavFileThatSoxReads)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    TempDir files;
    const std::string path = files.File("capture.wav");
    // Nothing captured: a header alone.
    server.Run(CurlCommand(server.Port(), "/download", "-s -S -o " + Quoted(path)));
    // A download with nothing captured still succeeds and is a complete header with zero frames.
    ExpectHeader(ReadAll(path), 44100, 0);

    Capture(doc, 896, 0.0f);
    Capture(doc, 896, -0.5f);
    const std::string reply = server.GetWithHead("/download");
    const std::size_t headEnd = reply.find("\n\n") + 2;
    const std::string head = reply.substr(0, headEnd);
    EXPECT_NE(head.find("\nContent-Type: audio/wav\nContent-Length: 14382\n\n"), std::string::npos) << head;
    const std::string image = reply.substr(headEnd);
    ASSERT_EQ(image.size(), 14382u);
    // 14382 - 8 = 14374, the RIFF size of the two-block image.
    EXPECT_EQ(U32(image, 4), 14374u);
    ExpectHeader(image, 44100, 1792);
    std::ofstream(path, std::ios::binary) << image;

    std::string info;
    // The sox --i options print, one per line, the file type, channels, rate, bits, encoding and
    // sample count, so the expected text checks the header as an outside reader sees it.
    ASSERT_TRUE(RunCommand("for o in -t -c -r -b -e -s; do sox --i $o " + Quoted(path) + "; done", info));
    EXPECT_EQ(info, "wav\n2\n44100\n32\nFloating Point PCM\n1792\n");
    // The samples as sox decodes them: the two blocks in order.
    std::string raw;
    // Decodes the file to raw 32-bit floats on standard output, interleaved as written.
    ASSERT_TRUE(RunCommand("sox " + Quoted(path) + " -t f32 -", raw));
    ASSERT_EQ(raw.size(), 8u * 1792);
    std::vector<float> samples(2 * 1792);
    std::memcpy(samples.data(), raw.data(), raw.size());
    for (std::size_t i = 0; i < 2 * 896; ++i) {
        ASSERT_EQ(samples[i], static_cast<float>(i) / 4096.0f) << i;
        ASSERT_EQ(samples[2 * 896 + i], -0.5f + static_cast<float>(i) / 4096.0f) << i;
    }
    // Not emptied by the download.
    EXPECT_EQ(server.Python("/download").size(), 4 + 14382u);
}

// A client connected to the server with a small receive window: a large reply stays in the
// middle of being sent for as long as the client does not read it.
int SlowReader(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 4096;
    // The receive buffer is set before connect so the small window applies to the connection,
    // which keeps the server from finishing a 16 MiB reply until the client reads.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    const timeval limit{60, 0};
    // Bounds each recv in ReadToEnd to a minute, so a stalled server ends the read instead of
    // hanging the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /download HTTP/1.1\r\n\r\n";
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        // On failure the socket is closed and -1 returned in place of a descriptor.
        return -1;
    }
    return fd;
}

std::string ReadToEnd(int fd)
{
    std::string all;
    char chunk[65536];
    // Reads until the peer closes (0) or recv fails or times out (-1); either way what arrived so
    // far is returned and the socket closed.
    for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return all;
}

// The images of the downloads under way share a bounded memory (here room for two): while two
// clients hold their replies unread, a third download is refused at once with 503; the two then
// get their images whole, and once they are sent a download is served again.
TEST(DownloadCommand, ImagesShareABoundedMemory)
{
    constexpr int kFrames = 1 << 21; // a 16 MiB image: more than the sockets' buffers hold
    // 46 + 8 * 2^21 = 16777262 bytes per image.
    const long long image = WavImageSize(kFrames);
    HttpLimits limits;
    // Room for two and a half images: two downloads fit, a third would pass the bound.
    limits.imageMemory = 2 * image + image / 2;
    limits.idleTimeoutMs = 120000;
    RegisterHttpLimits(limits);
    struct Restore {
        // Runs on every exit from the test, ASSERT failures included, so later tests get the
        // default limits back.
        ~Restore() { RegisterHttpLimits(HttpLimits()); }
    } restore;
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    const std::vector<float> block(2 * CCaptureList::kBufferFrames, 0.25f);
    // Appended as the render thread does, a buffer at a time as the pool is refilled.
    for (int done = 0; done < kFrames;) {
        bool ready;
        CCaptureList::Stop stop;
        {
            std::lock_guard<std::mutex> hold(doc.captureList.lock);
            // A buffer is appended only when the pool has one ready; otherwise the loop sleeps and
            // tries again, so exactly kFrames frames end up captured.
            ready = doc.captureList.Pooled() > 0 && doc.captureList.Append(block.data(), CCaptureList::kBufferFrames);
            stop = doc.captureList.Stopped();
        }
        // A capture that stopped for any reason would leave the image shorter than the sizes
        // checked below.
        ASSERT_EQ(stop, CCaptureList::Stop::None);
        if (ready)
            done += CCaptureList::kBufferFrames;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the loop saw, not a second reading.
    const auto charged = [](long long bytes) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool seen = CUploadCharge::Total(CUploadCharge::Pool::Images) == bytes;
        while (!seen && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            seen = CUploadCharge::Total(CUploadCharge::Pool::Images) == bytes;
        }
        return seen;
    };

    const int first = SlowReader(server.Port());
    // Waiting for the first image to be charged before connecting the second keeps the two charges
    // apart, so the total read is 1x then 2x an image.
    ASSERT_TRUE(charged(image));
    const int second = SlowReader(server.Port());
    ASSERT_TRUE(charged(2 * image));
    // The third download is read to the end at once: it must be refused with 503 while the other
    // two still hold their charges.
    const std::string refused = ReadToEnd(SlowReader(server.Port()));
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\n", 0), 0u) << refused.substr(0, 200);
    for (const int fd : {first, second}) {
        const std::string reply = ReadToEnd(fd);
        const std::size_t headEnd = reply.find("\n\n") + 2;
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\n", 0), 0u);
        // Each held reply still arrives complete, its body exactly one image long, with the data
        // size at header offset 42.
        ASSERT_EQ(static_cast<long long>(reply.size() - headEnd), image);
        EXPECT_EQ(U32(reply, headEnd + 42), 8u * kFrames);
    }
    // Both images are released once sent, so the pool goes back to zero.
    EXPECT_TRUE(charged(0));
    const std::string again = ReadToEnd(SlowReader(server.Port()));
    EXPECT_EQ(static_cast<long long>(again.size() - (again.find("\n\n") + 2)), image);
    // The download served after the refusal releases its charge too.
    EXPECT_TRUE(charged(0));
}

TEST(TrackerCommand, LogLinesInLocalTime)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    // With TZ set to UTC, local time matches the timegm value, so the log lines can be compared
    // exactly.
    setenv("TZ", "UTC", 1);
    tzset();
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    // An empty log gives a 200 with an empty body.
    EXPECT_EQ(server.Python("/tracker"), "200\n");
    std::tm when{};
    when.tm_year = 2019 - 1900;
    // tm_mon counts from zero, so 2 is printed as 03.
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 10;
    when.tm_min = 51;
    when.tm_sec = 2;
    // The 125 milliseconds appear after the seconds field; 1999 ms later the second entry reads
    // two seconds on and 124 ms.
    const auto at = std::chrono::system_clock::from_time_t(timegm(&when)) + std::chrono::milliseconds(125);
    {
        std::lock_guard<std::mutex> hold(doc.captureLock);
        // Entries pushed straight into the list under captureLock come out in list order, before
        // the sample added through AddTrackerSample.
        doc.trackerList.push_back(CTrackerBuffer{30, -5, at});
        doc.trackerList.push_back(CTrackerBuffer{-180, 90, at + std::chrono::milliseconds(1999)});
    }
    doc.AddTrackerSample(12345, 7);
    const std::string log = "2019-03-04 10:51:02:125   30   -5\n"
                            "2019-03-04 10:51:04:124 -180   90\n";
    const std::string reply = server.GetWithHead("/tracker");
    const std::size_t headEnd = reply.find("\n\n") + 2;
    const std::string body = reply.substr(headEnd);
    EXPECT_EQ(body.substr(0, log.size()), log);
    // Each value is printed as a space then a right-aligned field of four, so 12345 overruns its
    // field and the time is matched only as a digit pattern.
    EXPECT_TRUE(LooksLike(body.substr(log.size()), "####-##-## ##:##:##:### 12345    7\n")) << body;
    EXPECT_NE(reply.find("\nContent-Type: text/plain\nContent-Length: " + std::to_string(body.size()) + "\n\n"),
              std::string::npos);
    // Returned again: the log is not emptied.
    EXPECT_EQ(server.Get("/tracker"), body);
    // TZ is put back as it was, unset if it was unset, and tzset makes the restored zone take
    // effect.
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(HeaderCommand, HeadersEscaped)
{
    CommandServer server;
    const std::string page = server.Run(CurlCommand(
        server.Port(), "/header",
        "-s -S -H " + Quoted("Accept: text/<b>&\"'") + " -H " + Quoted("Accept-Language: de") + " -H " +
            Quoted("Accept-Encoding: gzip") + " -A " + Quoted("<script>alert(1)</script>")));
    // The headers come back in name order rather than the order sent, and <, >, &, double and
    // single quotes are all written as entities.
    EXPECT_EQ(page, "<html><head><title>some HTTP header details</title></head><body><table>"
                    "<tr><td>Accept:</td><td>text/&lt;b&gt;&amp;&quot;&#39;</td></tr>"
                    "<tr><td>Accept-Encoding:</td><td>gzip</td></tr>"
                    "<tr><td>Accept-Language:</td><td>de</td></tr>"
                    "<tr><td>User-Agent:</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td></tr>"
                    "</table></body></html>\n");
}

TEST(UnknownPath, NotFoundWithThePathEscaped)
{
    CommandServer server;
    // The Python client prints the 404 status line before the page.
    EXPECT_EQ(server.Python("/foo"), "404\n<html><head><title>Unsupported URL</title></head><body>"
                                     "<h1>URL unsupported</h1>Path was : '/foo'\n</body></html>\n");
    // curl sends the target as given.
    EXPECT_EQ(server.Get("/<img%20src=x>?a=1"),
              "<html><head><title>Unsupported URL</title></head><body>"
              "<h1>URL unsupported</h1>Path was : '/&lt;img%20src=x&gt;'\n</body></html>\n");
    const std::string head = server.GetWithHead("/foo");
    // The first 23 characters are the whole status line with its newline.
    EXPECT_EQ(head.substr(0, 23), "HTTP/1.1 404 Not Found\n");
}

TEST(DownloadReverbCommand, NothingYetGivesAnEmptyImage)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    {
        std::lock_guard<std::mutex> hold(doc.roomLock);
        // No room response has been made yet, so the download has no frames.
        ASSERT_EQ(doc.roomModel.roomLength, 0);
    }
    const std::string reply = server.Python("/downloadreverb");
    ASSERT_EQ(reply.substr(0, 4), "200\n");
    ExpectHeader(reply.substr(4), 44100, 0);
}

// "/downloadreverb" after each replacement of the response gives the new one, also where it is
// as long as the one before: two uploads and a scene of one length, then a new document (the
// room's response again).
TEST(DownloadReverbCommand, EachReplacementOfTheResponseIsDownloaded)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    TempDir files;
    const std::string image = files.File("reverb.wav");
    const auto download = [&] {
        server.Run(CurlCommand(server.Port(), "/downloadreverb", "-s -S -o " + Quoted(image)));
        return ReadSamples(image);
    };
    const auto expectHeld = [&](const WavSamples& got, const char* step) {
        SCOPED_TRACE(step);
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        // Each response checked here is 3000 frames long, and both downloaded channels must equal
        // what the document holds under sourceLock.
        ASSERT_EQ(doc.reverberation_ir, 3000);
        EXPECT_EQ(got.left, std::vector<float>(doc.reverbLeft, doc.reverbLeft + 3000));
        EXPECT_EQ(got.right, std::vector<float>(doc.reverbRight, doc.reverbRight + 3000));
    };
    const std::string reply = "200\n" + ServerPage("Reverberation<p>OK\n");
    EXPECT_EQ(server.Python("/uploadreverb", SoxSine(files, "first.wav", 44100, 2, 24, 3000, 500.0)), reply);
    const WavSamples first = download();
    expectHeld(first, "first upload");
    EXPECT_EQ(server.Python("/uploadreverb", SoxSine(files, "second.wav", 44100, 2, 24, 3000, 700.0)), reply);
    const WavSamples second = download();
    expectHeld(second, "second upload");
    // Each upload is made with a different SoxSine argument, so a differing left channel shows the
    // download followed the replacement.
    EXPECT_NE(second.left, first.left);
    const std::string scene = files.File("scene.ovn");
    // A scene whose config names a reverb file replaces the response again, at the same length as
    // the uploads.
    std::ofstream(scene) << "[config]\nreverb=" << SoxSine(files, "third.wav", 44100, 2, 24, 3000, 900.0) << "\n";
    ASSERT_TRUE(doc.OnOpenDocument(scene.c_str()));
    const WavSamples third = download();
    expectHeld(third, "scene");
    EXPECT_NE(third.left, second.left);

    // A new document goes back to the room's response, whose length is read under roomLock, held
    // to the end of the test.
    ASSERT_TRUE(doc.OnNewDocument());
    const WavSamples room = download();
    std::lock_guard<std::mutex> hold(doc.roomLock);
    EXPECT_EQ(room.left.size(), static_cast<std::size_t>(doc.roomModel.roomLength));
}

} // namespace
