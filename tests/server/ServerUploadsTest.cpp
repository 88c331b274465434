// "/source", "/uploadreverb" and "/equalisation" through curl and Python: parameters, uploads at
// other rates, unreadable uploads and the temporary files.
#include "CommandTestSupport.h"

#include "audio/ResampleChannel.h"
#include "server/http/CUploadCharge.h"

#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace servertest;

namespace {

// The whole page that "/source" answers, so each request's body is compared in full, the OK or
// Error line included.
std::string SourcePage(bool ok)
{
    return ServerPage(std::string("Source") + (ok ? "<p>OK\n" : "<p>Error\n"));
}

// A multipart upload through curl: the file as the part "payload" typed audio/wav.
std::string CurlUpload(int port, const std::string& target, const std::string& file)
{
    // curl's -F sends multipart/form-data, "@file" makes curl read the part from that file, and
    // ";type=" sets the part's Content-Type; -s hides the progress meter while -S still prints
    // errors.
    return CurlCommand(port, target, "-s -S -F " + Quoted("payload=@" + file + ";type=audio/wav"));
}

// The frequency of a sine from its rising zero crossings, away from the ends.
double SineFrequency(const float* samples, int count, int rate)
{
    // Counts rising crossings, a negative sample followed by a non-negative one, in the middle
    // eight tenths of the signal, then divides the whole periods between the first and last
    // crossing by their span in seconds. For example, a 1 kHz tone at 44100 Hz has a crossing
    // about every 44.1 samples, so 11 crossings spanning 441 samples give 10 * 44100 / 441 = 1000.
    int crossings = 0;
    int first = -1;
    int last = -1;
    // The bound keeps samples[i + 1] inside the middle range as well.
    for (int i = count / 10; i + 1 < count - count / 10; ++i) {
        if (samples[i] < 0.0f && samples[i + 1] >= 0.0f) {
            ++crossings;
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // With fewer than two crossings no period can be measured, so the result is 0 and the
    // frequency check fails instead of dividing by zero.
    return crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / (last - first) : 0.0;
}

// Compares exactly, not within a tolerance, so the server's samples must match the reference bit
// for bit. Because these are ASSERTs inside a helper, the first mismatch returns from the helper
// only and names the index.
void ExpectSamples(const float* got, const std::vector<float>& want, int count, const std::string& what)
{
    ASSERT_GE(want.size(), static_cast<std::size_t>(count)) << what;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(got[i], want[static_cast<std::size_t>(i)]) << what << " at " << i;
}

// One upload: the file's sample rate, channel count and bits per sample, and whether the Python
// client sends it instead of curl.
struct UploadCase {
    int rate;
    int channels;
    int bits;
    bool python;
};

class SourceUpload : public ::testing::TestWithParam<UploadCase>
{
};

// Each case uploads a fifth of a second of sox's sine to slot 7 and checks that it arrives
// converted to 44100 Hz.
TEST_P(SourceUpload, ConvertedToTheMixerRate)
{
    const UploadCase& c = GetParam();
    CommandServer server;
    TempDir files;
    // For example, 48000 / 5 gives 9600 frames, which become about 8820 at 44100 Hz.
    const int frames = c.rate / 5;
    const std::string file = SoxSine(files, "upload.wav", c.rate, c.channels, c.bits, frames);
    // The file is read back, both to learn the samples the server was given and to confirm that
    // sox wrote the channel count asked for.
    const WavSamples wav = ReadSamples(file);
    ASSERT_EQ(wav.channels, c.channels);
    // The Python client's output starts with the status line, so its answer is "200\n" plus the
    // page, while curl prints only the body.
    const std::string target = "/source?source_index=7&source_level=fix&source_loop=1";
    if (c.python)
        EXPECT_EQ(server.Python(target, file), "200\n" + SourcePage(true));
    else
        EXPECT_EQ(server.Run(CurlUpload(server.Port(), target, file)), SourcePage(true));

    // The source holds what the source's own conversion gives.
    CAudioSource reference;
    // Set as the fixed level leaves a source (see ParametersOfOneSlot), so that the reference is
    // prepared like the uploaded one.
    reference.level = -100.0f;
    // The reference is the source's own SetSamples, from the file's rate to 44100, with no right
    // channel for mono. The test therefore checks that the upload path uses this conversion, not
    // that the conversion itself is good.
    reference.SetSamples(frames, wav.left.data(), c.channels == 2 ? wav.right.data() : nullptr, c.rate, 44100);
    CorvantaserverDoc& doc = *server.Doc();
    // Held to the end of the test, because connection threads replace doc.sources under this lock.
    std::lock_guard<std::mutex> hold(doc.sourceLock);
    const CAudioSource* source = doc.sources[7];
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->rate, 44100);
    EXPECT_EQ(source->channels, c.channels);
    EXPECT_EQ(source->frames, reference.frames);
    // For example, 22050 Hz gives 4410 frames, which become about 4410 * 2 = 8820.
    EXPECT_NEAR(source->frames, frames * 44100.0 / c.rate, 2.0);
    EXPECT_EQ(source->gain, 1.0f);
    EXPECT_EQ(source->loop, 1);
    // A freshly uploaded source starts from its first frame.
    EXPECT_EQ(source->playIndex, 0);
    ExpectSamples(source->left, std::vector<float>(reference.left, reference.left + reference.frames), source->frames,
                  "left");
    // Still the same tone, now at 44100 Hz: 1 kHz left, 2 kHz right.
    EXPECT_NEAR(SineFrequency(source->left, source->frames, 44100), 1000.0, 5.0);
    if (c.channels == 2) {
        ExpectSamples(source->right, std::vector<float>(reference.right, reference.right + reference.frames),
                      source->frames, "right");
        EXPECT_NEAR(SineFrequency(source->right, source->frames, 44100), 2000.0, 10.0);
    } else {
        // A mono upload leaves the source with no right buffer at all.
        EXPECT_EQ(source->right, nullptr);
    }
}

// The cases cover upsampling, downsampling and the unchanged 44100 rate, all four sample widths,
// both channel counts and both clients.
INSTANTIATE_TEST_SUITE_P(Cases, SourceUpload,
                         ::testing::Values(UploadCase{48000, 2, 16, true}, UploadCase{22050, 1, 16, false},
                                           UploadCase{96000, 1, 24, false}, UploadCase{8000, 2, 8, true},
                                           UploadCase{44100, 2, 32, false}, UploadCase{32000, 1, 32, true}));

TEST(SourceCommand, ParametersOfOneSlot)
{
    CommandServer server;
    server.spy.Swallow(WM_REFRESH_ENGINE);
    CorvantaserverDoc& doc = *server.Doc();
    // Each run clears the spy, sends one "/source" request, compares the page and counts the
    // WM_REFRESH_ENGINE messages the spy saw. In the runs below, only requests that set a position
    // expect one.
    const auto run = [&server](const std::string& query, bool ok, int refreshes) {
        server.spy.Take();
        EXPECT_EQ(server.Get("/source?" + query), SourcePage(ok)) << query;
        EXPECT_EQ(server.spy.Count(WM_REFRESH_ENGINE), refreshes) << query;
    };
    // Reads the slot's pointer under sourceLock, as connection threads write it.
    const auto slot = [&doc](int i) {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        return doc.sources[i];
    };

    // Slot 3 is empty, so giving x alone creates a source there, with y and z left at -1.
    run("source_index=3&source_x=1", true, 1);
    ASSERT_NE(slot(3), nullptr);
    EXPECT_EQ(slot(3)->position.x, 1.0f);
    EXPECT_EQ(slot(3)->position.y, -1.0f);
    EXPECT_EQ(slot(3)->position.z, -1.0f);
    EXPECT_EQ(slot(3)->frames, 0); // a new source: silent until it has samples
    EXPECT_EQ(doc.sourcePoint.x, 2.0f);

    run("source_index=0&source_x=1.5&source_y=9&source_z=0.25", true, 1);
    EXPECT_EQ(slot(0)->position.x, 1.5f);
    EXPECT_EQ(slot(0)->position.y, 3.0f); // limited to the room's depth
    EXPECT_EQ(slot(0)->position.z, 0.25f);
    EXPECT_EQ(doc.sourcePoint.x, 1.5f);
    EXPECT_EQ(doc.sourcePoint.y, 3.0f);
    EXPECT_EQ(doc.sourcePoint.z, 0.25f);
    // Facing the listener at (2, 1.5, 1.25).
    CPosition expected(1.5f, 3.0f, 0.25f);
    // The expected facing is computed by CPosition itself and compared exactly.
    expected.PointAtPosition(CPosition(2.0f, 1.5f, 1.25f));
    EXPECT_EQ(slot(0)->position.direction.azimuth, expected.direction.azimuth);
    EXPECT_EQ(slot(0)->position.direction.elevation, expected.direction.elevation);

    // A coordinate of exactly -1 counts nothing (and is then limited to 0).
    run("source_index=3&source_x=-1", true, 0);
    EXPECT_EQ(slot(3)->position.x, 0.0f);

    // "none" marks the source as having no position without posting a refresh; a real coordinate
    // clears the mark and posts one.
    run("source_index=3&source_x=none", true, 0);
    EXPECT_EQ(slot(3)->noPosition, 1);
    run("source_index=3&source_x=2", true, 1);
    EXPECT_EQ(slot(3)->noPosition, 0);

    run("source_index=3&source_level=fixed", true, 0);
    EXPECT_EQ(slot(3)->gain, 1.0f);
    EXPECT_EQ(slot(3)->level, -100.0f);
    // The level is stored less the mixer level of 80, so 60 becomes -20.
    run("source_index=3&source_level=60", true, 0);
    EXPECT_EQ(slot(3)->level, -20.0f); // less the mixer level of 80
    // The gain that level 60 gave, used to show that the next two levels change nothing.
    const float gain = slot(3)->gain;
    run("source_index=3&source_level=-100", true, 0);
    run("source_index=3&source_level=-200", true, 0);
    EXPECT_EQ(slot(3)->level, -20.0f);
    EXPECT_EQ(slot(3)->gain, gain);

    run("source_index=3&source_loop=1", true, 0);
    EXPECT_EQ(slot(3)->loop, 1);
    // Neither a fractional value nor an empty one sets looping.
    run("source_index=3&source_loop=0.7", true, 0);
    EXPECT_EQ(slot(3)->loop, 0);
    run("source_index=3&source_loop=", true, 0);
    EXPECT_EQ(slot(3)->loop, 0);
    {
        // Set directly, so that the reset below has a non-zero position to clear.
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        doc.sources[3]->playIndex = 17;
    }
    run("source_index=3&source_reset", true, 0);
    EXPECT_EQ(slot(3)->playIndex, 0);

    // No slot above 31, none without an index: the position still refreshes the engine.
    run("source_index=40&source_x=1", false, 1);
    run("source_x=1", false, 1);
    // An index with no known parameter answers Error and posts no refresh.
    run("source_index=31.5&nonsense=1", false, 0);
    for (int i = 0; i < CorvantaserverDoc::kMaxSources; ++i)
        EXPECT_EQ(slot(i) != nullptr, i == 0 || i == 3 || i == 31) << i;
    // An index read as a number and limited: -2 is slot 0.
    run("source_index=-2&source_loop=1", true, 0);
    EXPECT_EQ(slot(0)->loop, 1);
}

// Uploads the server cannot read answer Error, both to an empty slot and to one already holding
// samples.
TEST(SourceCommand, UnreadableUploadsKeepTheSamplesAndAnswerError)
{
    CommandServer server;
    TempDir files;
    const std::string good = SoxSine(files, "good.wav", 44100, 1, 16, 500);
    const std::string text = files.File("text.wav");
    std::ofstream(text) << "not a wave file";
    const std::string riff = files.File("riff.wav");
    std::ofstream(riff) << "RIFF\x10\0\0\0WAVEjunkjunk";
    // To a slot that holds no source a failed upload leaves none.
    EXPECT_EQ(server.Python("/source?source_index=2&source_x=1", text), "200\n" + SourcePage(false));
    EXPECT_EQ(server.Python("/source?source_index=2&source_level=fix", riff), "200\n" + SourcePage(false));
    // A "source" value in the query is no upload, even when it begins like a WAV file.
    EXPECT_EQ(server.Get("/source?source_index=2&source=RIFFabc"), SourcePage(false));
    {
        std::lock_guard<std::mutex> hold(server.Doc()->sourceLock);
        EXPECT_EQ(server.Doc()->sources[2], nullptr);
    }
    // A good upload to the same slot then works, and its 500 frames are what the later failures
    // must leave in place.
    EXPECT_EQ(server.Python("/source?source_index=2", good), "200\n" + SourcePage(true));
    const auto frames = [&server] {
        std::lock_guard<std::mutex> hold(server.Doc()->sourceLock);
        return server.Doc()->sources[2]->frames;
    };
    ASSERT_EQ(frames(), 500);
    EXPECT_EQ(server.Python("/source?source_index=2", text), "200\n" + SourcePage(false));
    EXPECT_EQ(server.Python("/source?source_index=2", riff), "200\n" + SourcePage(false));
    // A "payload" given in the query is not a file part, so it answers Error too.
    EXPECT_EQ(server.Get("/source?source_index=2&payload=12"), SourcePage(false));
    EXPECT_EQ(server.Get("/source?source_index=2&source=RIFFabc"), SourcePage(false));
    EXPECT_EQ(frames(), 500);
    // A part typed otherwise is no upload: the command is told it was left out.
    EXPECT_EQ(server.Python("/source?source_index=2", good, "text/plain"), "200\n" + SourcePage(false));
    EXPECT_EQ(frames(), 500);
}

// Python's mimetypes, and the clients built on it, name a .wav file audio/x-wav; others say
// audio/wave or audio/vnd.wave, in any case and with parameters. Each lands in its slot.
TEST(SourceCommand, AnUploadUnderAnyNameOfAWavFileLandsInItsSlot)
{
    CommandServer server;
    TempDir files;
    const std::string good = SoxSine(files, "good.wav", 44100, 1, 16, 700);
    const auto frames = [&server](int slot) {
        std::lock_guard<std::mutex> hold(server.Doc()->sourceLock);
        const CAudioSource* source = server.Doc()->sources[slot];
        return source != nullptr ? source->frames : -1;
    };
    // The part is named "file" here, not "payload", and it is still taken.
    EXPECT_EQ(server.Run(CurlCommand(server.Port(), "/source?source_index=4",
                                     "-s -S -F " + Quoted("file=@" + good + ";type=audio/x-wav"))),
              SourcePage(true));
    EXPECT_EQ(frames(4), 700);
    const std::string types[] = {"audio/wave", "audio/vnd.wave", "AUDIO/X-WAV", "audio/x-wav; name=good.wav"};
    for (int i = 0; i < static_cast<int>(std::size(types)); ++i) {
        SCOPED_TRACE(types[i]);
        // Each type uses its own slot, 5 to 8, so each check sees only its own upload.
        EXPECT_EQ(server.Python("/source?source_index=" + std::to_string(5 + i), good, types[i]), "200\n" + SourcePage(true));
        EXPECT_EQ(frames(5 + i), 700);
    }
}

// A file of a type that is not taken answers Error and leaves its slot as it was, empty or not:
// an empty slot given a source without samples would play noise.
TEST(SourceCommand, AFileOfAnotherTypeAnswersErrorAndLeavesTheSlot)
{
    CommandServer server;
    TempDir files;
    const std::string good = SoxSine(files, "good.wav", 44100, 1, 16, 600);
    // The curl part is typed image/png, so slot 6 is expected to stay empty.
    EXPECT_EQ(server.Run(CurlCommand(server.Port(), "/source?source_index=6",
                                     "-s -S -F " + Quoted("file=@" + good + ";type=image/png"))),
              SourcePage(false));
    EXPECT_EQ(server.Python("/uploadreverb", good), "200\n" + ServerPage("Reverberation<p>OK\n"));
    // The same file typed audio/mpeg answers Error, and the reverberation from the upload before
    // stays.
    EXPECT_EQ(server.Python("/uploadreverb", good, "audio/mpeg"),
              "200\n" + ServerPage("Reverberation<p>Error\n"));
    std::lock_guard<std::mutex> hold(server.Doc()->sourceLock);
    EXPECT_EQ(server.Doc()->sources[6], nullptr);
    // 600 frames: the good file is already at 44100 Hz, so nothing was converted.
    EXPECT_EQ(server.Doc()->reverberation_ir, 600);
}

// An upload whose client closes the connection in the middle of the body, by FIN or by RST,
// leaves the slot as it was: a request that did not arrive whole is not carried out.
TEST(SourceCommand, AnUploadCutByItsClientLeavesTheSlot)
{
    CommandServer server;
    TempDir files;
    // Slot 0 gets 4410 frames first, which each cut upload below must leave in place.
    const std::string good = SoxSine(files, "good.wav", 44100, 1, 16, 4410);
    EXPECT_EQ(server.Python("/source?source_index=0", good), "200\n" + SourcePage(true));
    // Ten seconds of sound, so that half of the file is a body the server cannot have finished.
    std::ifstream in(SoxSine(files, "long.wav", 44100, 1, 16, 441000), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Built by hand, with no Content-Length and no closing boundary, and carrying only half of the
    // file.
    const std::string request = "POST /source?source_index=0 HTTP/1.1\r\n"
                                "Content-Type: multipart/form-data; boundary=B\r\n\r\n"
                                "--B\r\nContent-Disposition: form-data; name=\"payload\"; filename=\"long.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n" + wav.substr(0, wav.size() / 2);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "RST" : "FIN");
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        std::string reply;
        std::atomic<bool> sent{false};
        std::atomic<bool> done{false};
        std::thread client([&] {
            // MSG_NOSIGNAL turns a broken pipe into an error return instead of SIGPIPE; sent
            // records whether every byte left.
            sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
            // Cut once the server holds part of the body.
            while (CUploadCharge::Total() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (reset) {
                // SO_LINGER switched on with a zero timeout makes close() send RST instead of FIN.
                const linger abort{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            } else {
                // Closing only the write half sends FIN while the answer can still be read, until
                // the server closes.
                shutdown(fd, SHUT_WR);
                char chunk[4096];
                for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
                    reply.append(chunk, static_cast<std::size_t>(n));
            }
            close(fd);
            done = true;
        });
        // The charge ends once the connection is done with the request, handled or not.
        EXPECT_TRUE(server.PumpUntil([&] { return done && CUploadCharge::Total() == 0; }));
        client.join();
        EXPECT_TRUE(sent);
        if (!reset) {
            // rfind at position 0 tests that the reply starts with this status line.
            EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\n", 0), 0u) << reply;
        }
        std::lock_guard<std::mutex> hold(server.Doc()->sourceLock);
        EXPECT_EQ(server.Doc()->sources[0]->frames, 4410);
    }
}

// Names of the files created in a folder while f runs.
template <class F>
std::vector<std::string> FilesCreated(const std::string& folder, F f)
{
    // Non-blocking, so after f the read loop drains the queued IN_CREATE events and stops when
    // read has none left. Only files created directly in the folder are reported.
    const int watch = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    f();
    std::vector<std::string> names;
    // An event is a header followed by len bytes of name, so p steps over both; the alignment
    // makes the cast at each event's start valid.
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char* p = events; p < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            names.emplace_back(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    close(watch);
    return names;
}

// Every upload, good or bad, through each of the three commands must create its temporary file in
// TMPDIR and remove it again.
TEST(Uploads, TemporaryFilesInTmpdirAreRemovedWhateverTheOutcome)
{
    CommandServer server;
    TempDir files;
    TempDir temporary;
    const std::string good = SoxSine(files, "good.wav", 22050, 2, 16, 300);
    const std::string bad = files.File("bad.wav");
    std::ofstream(bad) << "RIFF" << std::string(100, 'x');
    // TMPDIR is saved, then pointed at the watched folder, and restored at the end.
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", temporary.path.c_str(), 1);
    const std::vector<std::string> created = FilesCreated(temporary.path, [&] {
        EXPECT_EQ(server.Python("/source?source_index=0", good), "200\n" + SourcePage(true));
        EXPECT_EQ(server.Python("/source?source_index=0", bad), "200\n" + SourcePage(false));
        EXPECT_EQ(server.Python("/uploadreverb", good), "200\n" + ServerPage("Reverberation<p>OK\n"));
        EXPECT_EQ(server.Python("/uploadreverb", bad), "200\n" + ServerPage("Reverberation<p>Error\n"));
        EXPECT_EQ(server.Python("/equalisation", good), "200\n" + ServerPage("Equalisation<p>OK\n"));
        EXPECT_EQ(server.Python("/equalisation", bad), "200\n" + ServerPage("Equalisation<p>Error\n"));
    });
    // Six uploads, so six files: one each, whatever the outcome.
    ASSERT_EQ(created.size(), 6u);
    for (const std::string& name : created) {
        EXPECT_EQ(name.size(), 9u) << name;
        EXPECT_EQ(name.rfind("ORV", 0), 0u) << name;
    }
    // Each file was removed after its request.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path));
    // No temporary file to be had: the upload cannot be read.
    setenv("TMPDIR", temporary.File("missing").c_str(), 1);
    EXPECT_EQ(server.Python("/source?source_index=1", good), "200\n" + SourcePage(false));
    if (previous != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// What libresample gives for a whole channel, as the uploads convert.
std::vector<float> Resampled(const std::vector<float>& in, int rate, int capacity)
{
    // Converts at the ratio 44100 / rate into at most capacity samples, then keeps only the count
    // ResampleChannel returns.
    std::vector<float> out(static_cast<std::size_t>(capacity));
    const int n = ResampleChannel(in.data(), static_cast<int>(in.size()), 44100.0 / rate, out.data(), capacity);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(UploadReverb, ConvertedLimitedClearedAndDownloaded)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    TempDir files;
    const std::string reply = "200\n" + ServerPage("Reverberation<p>OK\n");

    // One channel at 22050 Hz: both ears the converted signal, about 2000 samples.
    const std::string mono = SoxSine(files, "mono.wav", 22050, 1, 16, 1000, 500.0);
    // 1000 frames at 22050 Hz become about 2000 at 44100 Hz, which is the capacity given.
    const std::vector<float> monoWant = Resampled(ReadSamples(mono).left, 22050, 2000);
    server.spy.Take();
    EXPECT_EQ(server.Python("/uploadreverb", mono), reply);
    // Each change to the reverberation posts one refresh.
    EXPECT_EQ(server.spy.Count(WM_REFRESH_ENGINE), 1);
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        ASSERT_EQ(doc.reverberation_ir, static_cast<int>(monoWant.size()));
        EXPECT_NEAR(doc.reverberation_ir, 2000, 2);
        // Even from a mono file the two ears get separate buffers holding equal samples.
        EXPECT_NE(doc.reverbLeft, doc.reverbRight);
        ExpectSamples(doc.reverbLeft, monoWant, doc.reverberation_ir, "left");
        ExpectSamples(doc.reverbRight, monoWant, doc.reverberation_ir, "right");
    }
    // The download is that response, read by sox.
    const std::string image = files.File("reverb.wav");
    server.Run(CurlCommand(server.Port(), "/downloadreverb", "-s -S -o " + Quoted(image)));
    std::string info;
    // sox --i prints the channel count, the rate and the sample count, one per line.
    ASSERT_TRUE(RunCommand("for o in -c -r -s; do sox --i $o " + Quoted(image) + "; done", info));
    EXPECT_EQ(info, "2\n44100\n" + std::to_string(monoWant.size()) + "\n");
    const WavSamples downloaded = ReadSamples(image);
    ExpectSamples(downloaded.left.data(), monoWant, static_cast<int>(monoWant.size()), "downloaded left");
    ExpectSamples(downloaded.right.data(), monoWant, static_cast<int>(monoWant.size()), "downloaded right");

    // Two seconds at 96 kHz: at most 65000 samples, those a whole conversion begins with.
    const std::string lengthy = SoxSine(files, "long.wav", 96000, 2, 24, 192000, 300.0);
    const WavSamples lengthySamples = ReadSamples(lengthy);
    // 192000 frames at 96 kHz become about 88200 at 44100 Hz, hence the capacity.
    const std::vector<float> left = Resampled(lengthySamples.left, 96000, 88200);
    const std::vector<float> right = Resampled(lengthySamples.right, 96000, 88200);
    // The conversion must be longer than 65000 samples, or the limit below would not be tested.
    ASSERT_GT(left.size(), 65000u);
    EXPECT_EQ(server.Python("/uploadreverb", lengthy), reply);
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        ASSERT_EQ(doc.reverberation_ir, 65000);
        ExpectSamples(doc.reverbLeft, left, 65000, "left");
        ExpectSamples(doc.reverbRight, right, 65000, "right");
    }

    // An unreadable upload keeps it; none at all clears it, and the room's response comes back.
    const std::string bad = files.File("bad.wav");
    std::ofstream(bad) << "RIFFWAVE";
    EXPECT_EQ(server.Python("/uploadreverb", bad), "200\n" + ServerPage("Reverberation<p>Error\n"));
    // A good file sent with an unknown query parameter is still refused.
    EXPECT_EQ(server.Python("/uploadreverb?extra=1", lengthy), "200\n" + ServerPage("Reverberation<p>Error\n"));
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        EXPECT_EQ(doc.reverberation_ir, 65000);
        // Set so that the clearing below can be seen to empty it.
        doc.reverbPath = "scene.wav";
    }
    server.spy.Take();
    // A request with no file clears the uploaded response.
    EXPECT_EQ(server.Python("/uploadreverb"), reply);
    EXPECT_EQ(server.spy.Count(WM_REFRESH_ENGINE), 1);
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        EXPECT_EQ(doc.reverberation_ir, 0);
        EXPECT_EQ(doc.reverbLeft, nullptr);
        EXPECT_EQ(doc.reverbRight, nullptr);
        EXPECT_EQ(doc.reverbPath, "");
    }
    // Once cleared, the download carries the room model's response, compared sample by sample
    // under roomLock.
    server.Run(CurlCommand(server.Port(), "/downloadreverb", "-s -S -o " + Quoted(image)));
    const WavSamples room = ReadSamples(image);
    std::lock_guard<std::mutex> hold(doc.roomLock);
    ASSERT_GT(doc.roomModel.roomLength, 0);
    ASSERT_EQ(room.left.size(), static_cast<std::size_t>(doc.roomModel.roomLength));
    for (int i = 0; i < doc.roomModel.roomLength; ++i) {
        ASSERT_EQ(room.left[static_cast<std::size_t>(i)], doc.roomModel.roomLeft[i]) << i;
        ASSERT_EQ(room.right[static_cast<std::size_t>(i)], doc.roomModel.roomRight[i]) << i;
    }
}

TEST(UploadEqualisation, StereoMonoTooLongAndCleared)
{
    CommandServer server;
    CorvantaserverDoc& doc = *server.Doc();
    TempDir files;
    const std::string ok = "200\n" + ServerPage("Equalisation<p>OK\n");
    const std::string error = "200\n" + ServerPage("Equalisation<p>Error\n");

    const std::string stereo = SoxSine(files, "stereo.wav", 44100, 2, 16, 777);
    const WavSamples stereoSamples = ReadSamples(stereo);
    EXPECT_EQ(server.Python("/equalisation", stereo), ok);
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        // 777 frames at 44100 Hz are taken unconverted, each channel into its own buffer.
        ASSERT_EQ(doc.equalisation_ir, 777);
        EXPECT_NE(doc.eqLeft, doc.eqRight);
        ExpectSamples(doc.eqLeft, stereoSamples.left, 777, "left");
        ExpectSamples(doc.eqRight, stereoSamples.right, 777, "right");
        // Set to show that clearing leaves this path alone, unlike reverbPath.
        doc.eqPath = "kept.wav";
    }
    const std::string mono = SoxSine(files, "mono.wav", 22050, 1, 16, 1000, 500.0);
    const std::vector<float> monoWant = Resampled(ReadSamples(mono).left, 22050, 2000);
    EXPECT_EQ(server.Python("/equalisation", mono), ok);
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        ASSERT_EQ(doc.equalisation_ir, static_cast<int>(monoWant.size()));
        // Unlike the reverberation, a mono equalisation shares one buffer between the ears.
        EXPECT_EQ(doc.eqLeft, doc.eqRight);
        ExpectSamples(doc.eqLeft, monoWant, doc.equalisation_ir, "mono");
    }
    // Longer than the equalisation rings once converted: refused, the response stays.
    const std::string lengthy = SoxSine(files, "long.wav", 22050, 1, 16, 110300);
    EXPECT_EQ(server.Python("/equalisation", lengthy), error);
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        EXPECT_EQ(doc.equalisation_ir, static_cast<int>(monoWant.size()));
    }
    // A request with no file clears the response but keeps eqPath.
    EXPECT_EQ(server.Python("/equalisation"), ok);
    std::lock_guard<std::mutex> hold(doc.sourceLock);
    EXPECT_EQ(doc.equalisation_ir, 0);
    EXPECT_EQ(doc.eqLeft, nullptr);
    EXPECT_EQ(doc.eqRight, nullptr);
    EXPECT_EQ(doc.eqPath, "kept.wav");
}

} // namespace
