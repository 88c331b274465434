/*
 * Tests the server document: its values after creation and after OnNewDocument, the bounded
 * tracker log and its text, and how settings choose a head model. It also covers how the kind of
 * an HRIR set is found from its path, a failed principal-component load, the headless splash line,
 * how RefreshEngine decides on anechoic rendering, and the report for a busy port. Each test
 * builds a ServerFixture from ServerOptions and inspects the document, and often the messages the
 * fixture recorded.
 */
#include "ServerTestSupport.h"

#include "server/http/HttpEngine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace servertest;

namespace {

// The options fix the rate, reverberation time, level and sphere model. The rest are room
// defaults: a 4 x 3 x 2.5 m room, the listener at its centre (2, 1.5, 1.25) and the source 1 m
// further along y.
TEST(CorvantaserverDoc, ValuesAfterNew)
{
    ServerOptions options;
    options.srate = 48000;
    options.reverb = 0.3f;
    options.level = 75.5f;
    options.spherical = 1;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    EXPECT_EQ(doc.room_width, 4.0f);
    EXPECT_EQ(doc.room_depth, 3.0f);
    EXPECT_EQ(doc.room_height, 2.5f);
    EXPECT_EQ(doc.reflect_wall, 0.7f);
    EXPECT_EQ(doc.reflect_floor, 0.6f);
    EXPECT_EQ(doc.reflect_ceiling, 0.5f);
    // These are seven octave bands from 125 to 8000 Hz, all at zero gain. A bandCount of 0 means
    // no band table is in use.
    const float bands[7] = {125, 250, 500, 1000, 2000, 4000, 8000};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(doc.bandFreq[i], bands[i]);
        EXPECT_EQ(doc.bandGain[i], 0.0f);
    }
    EXPECT_EQ(doc.bandCount, 0);
    EXPECT_EQ(doc.mixer_rate, 48000);
    EXPECT_EQ(doc.mixer_level, 75.5f);
    EXPECT_EQ(doc.reverb_time, 0.3f);
    EXPECT_EQ(doc.render_mode, 15);
    EXPECT_EQ(doc.render_errors, 0);
    EXPECT_EQ(doc.busy_status, 0);
    EXPECT_EQ(doc.render_status, 0);
    EXPECT_EQ(doc.listener.x, 2.0f);
    EXPECT_EQ(doc.listener.y, 1.5f);
    EXPECT_EQ(doc.listener.z, 1.25f);
    EXPECT_EQ(doc.listener.direction.azimuth, 0.0f);
    EXPECT_EQ(doc.sourcePoint.x, 2.0f);
    EXPECT_EQ(doc.sourcePoint.y, 2.5f);
    EXPECT_EQ(doc.sourcePoint.z, 1.25f);
    EXPECT_EQ(doc.hrir_max_pca, 16);
    // With spherical set, the file name reads "spherical" and the sphere model is the active one.
    EXPECT_EQ(doc.hrir_filename, "spherical");
    EXPECT_EQ(doc.activeHeadModel, &doc.sphericalHead);
    EXPECT_FALSE(doc.capture);
    EXPECT_EQ(doc.equalisation_ir, 0);
    EXPECT_EQ(doc.reverberation_ir, 0);
    for (CAudioSource* s : doc.sources)
        EXPECT_EQ(s, nullptr);
    // The room model follows the document.
    EXPECT_EQ(doc.roomModel.rate, 48000.0f);
    EXPECT_EQ(doc.roomModel.headModel, &doc.sphericalHead);
    EXPECT_TRUE(doc.IsListening());
}

// OnNewDocument resets the room, the source slots, the render mode and the source point. It keeps
// the wall filter length, the capture flag, the tracker log and the captured audio.
TEST(CorvantaserverDoc, NewKeepsWallFilterLengthCaptureAndLogs)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    // The room model turns the asked length of 100 into 101, and New must keep that value.
    doc.roomModel.SetWallFilterLength(100);
    doc.capture = true;
    doc.AddTrackerSample(30, -5);
    const float block[4] = {1, 2, 3, 4};
    {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        // The two frames come from the four-value block; the Reader counts them again after New.
        doc.captureList.Append(block, 2);
    }
    // The source placed in slot 3 must be gone after New.
    server.AddSource(3, Tone(100, 10));
    doc.room_width = 9.0f;
    doc.render_mode = 3;
    doc.sourcePoint = CVector3(1, 1, 1);

    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.roomModel.wantedFilterLength, 101);
    EXPECT_TRUE(doc.capture);
    EXPECT_EQ(doc.trackerList.size(), 1u);
    EXPECT_EQ(CCaptureList::Reader(doc.captureList).Frames(), 2);
    EXPECT_EQ(doc.sources[3], nullptr);
    EXPECT_EQ(doc.room_width, 4.0f);
    EXPECT_EQ(doc.render_mode, 15);
    EXPECT_EQ(doc.sourcePoint.y, 2.5f);
}

// The tracker log is bounded like the captured audio: at its bound (lowered here) it keeps what
// it holds, oldest first, and takes no more; its text holds those samples.
TEST(CorvantaserverDoc, TheTrackerLogStopsAtItsBound)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    {
        // The limit is changed under captureLock, the lock held with the tracker log.
        std::lock_guard<std::mutex> hold(doc.captureLock);
        doc.trackerLimit = 3;
    }
    // There are five samples, with azimuth i and elevation -i. At the bound of 3, only azimuths 0,
    // 1 and 2 are kept.
    for (int i = 0; i < 5; ++i)
        doc.AddTrackerSample(i, -i);
    ASSERT_EQ(doc.trackerList.size(), 3u);
    EXPECT_EQ(doc.trackerList.front().azimuth, 0);
    EXPECT_EQ(doc.trackerList.back().azimuth, 2);
    char* text = nullptr;
    int length = 0;
    // GetTrackerLog allocates the text, which the caller releases with free, and returns a
    // positive value on success. There is one line per sample, with azimuth and elevation
    // right-aligned, as "   2   -2" shows.
    ASSERT_GT(doc.GetTrackerLog(&text, &length), 0);
    EXPECT_EQ(std::count(text, text + length, '\n'), 3);
    EXPECT_NE(std::string(text, static_cast<std::size_t>(length)).find("   2   -2\n"), std::string::npos);
    std::free(text);
}

// Each sample's time comes from system_clock at arrival, so it falls between the readings taken
// before and after, in order of arrival.
TEST(CorvantaserverDoc, TrackerSamplesCarryTheirArrival)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    const auto before = std::chrono::system_clock::now();
    doc.AddTrackerSample(30, -5);
    doc.AddTrackerSample(-179, 90);
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(doc.trackerList.size(), 2u);
    const CTrackerBuffer& first = doc.trackerList.front();
    const CTrackerBuffer& last = doc.trackerList.back();
    EXPECT_EQ(first.azimuth, 30);
    EXPECT_EQ(first.elevation, -5);
    EXPECT_EQ(last.azimuth, -179);
    EXPECT_EQ(last.elevation, 90);
    EXPECT_LE(before, first.time);
    EXPECT_LE(first.time, last.time);
    EXPECT_LE(last.time, after);
}

// Head-model rules at construction, then the values after New.
struct HeadCase {
    const char* name;
    int spherical;
    int nullhead;
    std::string hrirname;
    int npca;
    std::string filename;      // hrir_filename
    const char* model;         // "sphere", "null" or "store"
    std::string message;       // the one message box, or empty
    // -1 expects at least one loaded record; 0 expects an empty store.
    int records;               // -1: some, 0: none
    int pcaAfterNew;
};

// This makes gtest print a case by its name instead of by its bytes.
void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeadModelRules : public ::testing::TestWithParam<HeadCase>
{
};

TEST_P(HeadModelRules, ChooseTheModelAndReportFailures)
{
    const HeadCase& c = GetParam();
    ServerOptions options;
    options.spherical = c.spherical;
    options.nullhead = c.nullhead;
    options.hrirname = c.hrirname;
    options.npca = c.npca;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    EXPECT_EQ(doc.hrir_filename, c.filename);
    // Turns the model word of the case into the document member it must point at.
    const CHRIRModel* expected = std::string(c.model) == "sphere" ? static_cast<CHRIRModel*>(&doc.sphericalHead)
        : std::string(c.model) == "null"                           ? static_cast<CHRIRModel*>(&doc.nullHead)
                                                                   : static_cast<CHRIRModel*>(&doc.hrirStore);
    EXPECT_EQ(doc.activeHeadModel, expected);
    std::vector<std::string> texts;
    // Device lookup messages are left out, since they are not part of the head-model rules.
    for (const std::string& t : server.messages->Texts())
        if (t.find("not found, using default") == std::string::npos)
            texts.push_back(t);
    if (c.message.empty()) {
        // The streamed front() is only evaluated when the check fails, that is, when texts is not
        // empty.
        EXPECT_TRUE(texts.empty()) << texts.front();
    } else {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.message);
    }
    if (c.records == 0)
        EXPECT_TRUE(doc.hrirStore.records.empty());
    else
        EXPECT_FALSE(doc.hrirStore.records.empty());
    EXPECT_EQ(doc.hrir_pca, c.pcaAfterNew);
    EXPECT_EQ(doc.hrir_max_pca, 16); // New sets it
}

// The data file paths are resolved once, when the test table is built.
const std::string kHrir = DataFile("kemar.hrir");
const std::string kPca = DataFile("kemar.hrpca");

INSTANTIATE_TEST_SUITE_P(
    Settings, HeadModelRules,
    ::testing::Values(
        HeadCase{"SphereBeforeNull", 1, 1, kHrir, 0, "spherical", "sphere", "", 0, 0},
        HeadCase{"Null", 0, 1, kHrir, 0, "nullhead", "null", "", 0, 0},
        HeadCase{"PlainSetIgnoresPca", 0, 0, kHrir, 5, kHrir, "store", "", -1, 0},
        HeadCase{"PcaSetCapsTerms", 0, 0, kPca, 40, kPca, "store", "", -1, 32},
        HeadCase{"PcaSetUsesAsked", 0, 0, kPca, 16, kPca, "store", "", -1, 16},
        HeadCase{"PcaSetNone", 0, 0, kPca, 0, kPca, "store", "", -1, 0},
        HeadCase{"MissingPlainSet", 0, 0, "/nonexistent/set.hrir", 0, "/nonexistent/set.hrir", "store",
                 "Could not open/load '/nonexistent/set.hrir'", 0, 0},
        HeadCase{"NoName", 0, 0, "", 3, "", "null", "Could not load HRIR data - check settings", 0, 0},
        HeadCase{"KindInsideTheName", 0, 0, "/nonexistent/set.hrir.bak", 0, "/nonexistent/set.hrir.bak", "store",
                 "Could not open/load '/nonexistent/set.hrir.bak'", 0, 0},
        HeadCase{"KindAsFileName", 0, 0, "/nonexistent/.hrir", 0, "/nonexistent/.hrir", "store",
                 "Could not open/load '/nonexistent/.hrir'", 0, 0},
        HeadCase{"KindAtTheStart", 0, 0, ".hrir", 0, ".hrir", "null", "Could not load HRIR data - check settings", 0,
                 0},
        HeadCase{"OtherName", 0, 0, "/sets/kemar.hrtf", 0, "/sets/kemar.hrtf", "null",
                 "Could not load HRIR data - check settings", 0, 0}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

// The kind of set is found anywhere in its path, ".hrpca" first: a name with more after it loads,
// and a plain set in a folder whose name holds ".hrpca" is read as a principal-component set.
TEST(CorvantaserverDoc, TheSetKindIsFoundAnywhereInThePath)
{
    // The folder whose name contains ".hrpca" makes the third case read a plain set as a
    // principal-component one.
    TempDir dir;
    std::filesystem::create_directory(dir.File("sets.hrpca"));
    const struct {
        std::string source;
        std::string name;
        int terms; // of the set loaded; -1: the load failed
    } cases[] = {
        {kHrir, "kemar.hrir.bak", 0},
        {kPca, "kemar.hrpca.old", 32},
        {kHrir, "sets.hrpca/kemar.hrir", -1},
    };
    for (const auto& c : cases) {
        std::filesystem::copy_file(c.source, dir.File(c.name));
        ServerOptions options;
        options.nullhead = 0;
        options.hrirname = dir.File(c.name);
        options.npca = 8;
        ServerFixture server(options);
        CorvantaserverDoc& doc = *server.Doc();
        EXPECT_EQ(doc.activeHeadModel, &doc.hrirStore) << c.name;
        EXPECT_EQ(doc.hrirStore.records.empty(), c.terms < 0) << c.name;
        EXPECT_EQ(doc.hrirStore.termCount, std::max(c.terms, 0)) << c.name;
        // The asked 8 terms become hrir_pca only when the loaded set has terms.
        EXPECT_EQ(doc.hrir_pca, c.terms > 0 ? 8 : 0) << c.name;
        const std::vector<std::string> texts = server.messages->Texts();
        const bool failed =
            std::find(texts.begin(), texts.end(), "Could not open/load '" + dir.File(c.name) + "'") != texts.end();
        EXPECT_EQ(failed, c.terms < 0) << c.name;
    }
}

TEST(CorvantaserverDoc, AFailedPcaLoadLeavesNoHalfReadSet)
{
    TempDir dir;
    // The basis and the first direction lines, cut inside a direction line.
    std::ifstream in(kPca);
    // The file is cut after 40 lines, and a direction line with a non-numeric field is added so
    // that the load fails part-way.
    std::ofstream out(dir.File("cut.hrpca"));
    std::string line;
    for (int i = 0; i < 40 && std::getline(in, line); ++i)
        out << line << "\n";
    out << "kemar,0,0,32,0,0,0.5,zz\n";
    out.close();
    ServerOptions options;
    options.nullhead = 0;
    options.hrirname = dir.File("cut.hrpca");
    options.npca = 16;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    // The failed load must leave nothing in the store, yet the store stays active.
    EXPECT_TRUE(doc.hrirStore.records.empty());
    EXPECT_EQ(doc.hrirStore.termCount, 0);
    EXPECT_EQ(doc.hrir_pca, 0);
    EXPECT_EQ(doc.activeHeadModel, &doc.hrirStore);
    EXPECT_EQ(server.messages->Texts().back(), "Could not open/load '" + dir.File("cut.hrpca") + "'");
}

TEST(CorvantaserverDoc, SplashIsOneLineWithoutADisplay)
{
    // The fixture lives in its own block, so it is destroyed before the captured stderr is read.
    testing::internal::CaptureStderr();
    {
        ServerFixture server;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("OrvantaServer is initializing ... Please wait.\n"), std::string::npos) << err;
}

TEST(CorvantaserverDoc, RefreshEngineFindsAnechoicScenesAndTurnsSources)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    // The source at (3, 1.5, 1.25) lies 1 m along +x from the listener, so RefreshEngine turns it
    // to face the listener at an azimuth of -pi/2.
    CAudioSource* source = server.AddSource(0, Tone(100, 10), {}, true, 3.0f, 1.5f, 1.25f);
    doc.RefreshEngine();
    EXPECT_EQ(doc.anechoic, 0);
    EXPECT_EQ(doc.busy_status, 0);
    // The source at +x from the listener now faces it: azimuth -pi/2.
    EXPECT_NEAR(source->position.direction.azimuth, -1.5707964f, 1e-6f);

    // With no reflecting surfaces and no uploaded response, the room is anechoic.
    doc.reflect_wall = doc.reflect_floor = doc.reflect_ceiling = 0.0f;
    doc.RefreshEngine();
    EXPECT_EQ(doc.anechoic, 1);

    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        // A 10-sample uploaded response, zero-filled, is enough to end anechoic rendering. It is
        // set under sourceLock together with its length.
        doc.reverbLeft = new float[10]();
        doc.reverbRight = new float[10]();
        doc.reverberation_ir = 10;
    }
    doc.RefreshEngine();
    EXPECT_EQ(doc.anechoic, 0);

    // A band table of three bands also keeps rendering non-anechoic, and its count is passed on to
    // the room model.
    doc.bandGain[2] = 0.5f;
    doc.bandCount = 3;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        doc.reverberation_ir = 0;
    }
    doc.RefreshEngine();
    EXPECT_EQ(doc.anechoic, 0);
    EXPECT_EQ(doc.roomModel.bandCount, 3);
}

TEST(CorvantaserverDoc, ABusyPortIsReportedNotSilent)
{
    // Binding to port 0 on any address takes a free port, and listening keeps it busy; getsockname
    // then reports which port it is.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);

    ServerOptions options;
    options.portno = port;
    ServerFixture server(options);
    EXPECT_FALSE(server.Doc()->IsListening());
    const auto texts = server.messages->Texts();
    ASSERT_FALSE(texts.empty());
    // The failure has to be the last message, and it must name the port.
    EXPECT_EQ(texts.back(), "Could not start the web server on port " + std::to_string(port) + " (INVALID_SOCKET)");
    close(s);
}

} // namespace
