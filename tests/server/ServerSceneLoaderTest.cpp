// The server's scene loader: small scene files and the document values or messages they give.
#include "ServerTestSupport.h"

#include "tests/FloatWav.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>

using namespace servertest;

namespace {

// Lets the tests turn the degrees written in scene files into the radians the document holds.
constexpr double kPi = 3.141592653589793;

// Runs sox to make a test signal; true when it succeeded.
bool Sox(const std::string& arguments)
{
    // std::system returns 0 only when the shell ran sox and sox exited with 0, so an absent sox
    // fails the asserts in SetUp.
    return std::system(("sox -q " + arguments + " 2>/dev/null").c_str()) == 0;
}

class ServerSceneLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<ServerFixture>();
        // The frame counts made here are the ones later checks depend on: 441 mono float frames at
        // 44100, 4800 stereo float frames at 48000 with a different tone per channel, and 1000
        // stereo 16-bit frames at 44100.
        ASSERT_TRUE(Sox("-r 44100 -n -c 1 -b 32 -e floating-point " + files.File("mono.wav") + " synth 441s sine 440"));
        ASSERT_TRUE(Sox("-r 48000 -n -c 2 -b 32 -e floating-point " + files.File("stereo48.wav") +
                        " synth 4800s sine 440 sine 1000"));
        ASSERT_TRUE(Sox("-r 44100 -n -c 2 -b 16 " + files.File("stereo.wav") + " synth 1000s sine 300 sine 700"));
        // The upper-case copies make the scenes test that extensions are matched in any case.
        std::filesystem::copy_file(files.File("stereo.wav"), files.File("stereo.WAV"));
        std::filesystem::copy_file(DataFile("kemar.hrpca"), files.File("set.HRPCA"));
        std::filesystem::copy_file(DataFile("kemar.hrir"), files.File("set.hrir"));
        // Saved so TearDown can return to this folder after a test has changed it with chdir.
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        startFolder = here;
    }

    void TearDown() override
    {
        // The server is destroyed before the folder is restored. The chdir result is deliberately
        // ignored.
        server.reset();
        [[maybe_unused]] const int back = chdir(startFolder.c_str());
    }

    // Writes the scene and opens it; the result of the open.
    bool Open(const std::string& text, const std::string& name = "scene.ovn")
    {
        // The default name means every call overwrites the same scene file. Clearing the messages
        // first makes Messages() return only what this open reported.
        const std::string path = files.File(name);
        std::ofstream(path, std::ios::binary) << text;
        server->messages->Clear();
        return Doc().OnOpenDocument(path.c_str());
    }

    CorvantaserverDoc& Doc() { return *server->Doc(); }
    std::vector<std::string> Messages() { return server->messages->Texts(); }
    int SourceCount()
    {
        int n = 0;
        // Counts filled slots, since empty slots hold nullptr.
        for (CAudioSource* source : Doc().sources)
            n += source != nullptr;
        return n;
    }

    TempDir files;
    std::unique_ptr<ServerFixture> server;
    std::string startFolder;
};

// One table row: a trace name, the scene text, the expected open result, the exact message list,
// and an optional check that runs whether or not the open succeeded.
struct Case {
    const char* name;
    std::string scene;
    bool opens;
    std::vector<std::string> messages;
    std::function<void(CorvantaserverDoc&)> check;
};

TEST_F(ServerSceneLoaderTest, Table)
{
    // All rows share one fixture and one document and run in order. Some rows expect default
    // values right after a row that changed them: the srate=0 row expects 44100 after the 48000
    // row. Those rows therefore rely on each open starting from the defaults.
    const std::vector<Case> cases = {
        {"comments and empty lines give the defaults", "# scene\n\n#[config]\n", true, {},
         [](CorvantaserverDoc& d) {
             // These are the values an empty scene is expected to leave.
             EXPECT_EQ(d.room_width, 4.0f);
             EXPECT_EQ(d.room_depth, 3.0f);
             EXPECT_EQ(d.room_height, 2.5f);
             EXPECT_EQ(d.mixer_rate, 44100);
             EXPECT_EQ(d.reflect_wall, 0.7f);
             EXPECT_EQ(d.anechoic, 0);
             EXPECT_EQ(d.sources[0], nullptr);
         }},
        {"a missing number is 0: room", "[config]\nroom=6\n", true, {},
         [](CorvantaserverDoc& d) {
             // With one number given, depth and height become 0 rather than keeping their
             // defaults.
             EXPECT_EQ(d.room_width, 6.0f);
             EXPECT_EQ(d.room_depth, 0.0f);
             EXPECT_EQ(d.room_height, 0.0f);
         }},
        {"a missing number is 0: reflections", "[config]\nreflect=0.3\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.reflect_wall, 0.3f);
             EXPECT_EQ(d.reflect_floor, 0.0f);
             EXPECT_EQ(d.reflect_ceiling, 0.0f);
         }},
        {"the room reaches the room model", "[config]\nroom=5, 4 3\nreflect=0 0 0\n", true, {},
         [](CorvantaserverDoc& d) {
             // The model is expected to hold each size times 44100/334; for example, 5 m gives
             // about 660.2. Commas and spaces both separate numbers. All-zero reflections with no
             // reverberation file give anechoic 1.
             EXPECT_EQ(d.roomModel.roomX, static_cast<float>(5.0 * 44100.0 / 334.0));
             EXPECT_EQ(d.roomModel.roomZ, static_cast<float>(3.0 * 44100.0 / 334.0));
             EXPECT_EQ(d.anechoic, 1);
         }},
        {"each gains line starts a new list", "[config]\ngains=0.9, 0.8 0.7\n", true, {},
         [](CorvantaserverDoc& d) {
             // Gains take the same separators. A band list alone leaves anechoic at 0.
             EXPECT_EQ(d.bandCount, 3);
             EXPECT_EQ(d.bandGain[2], 0.7f);
             EXPECT_EQ(d.anechoic, 0);
         }},
        {"an empty gains line turns the bands off", "[config]\ngains=1 1 1 1 1 1 1 1 1\ngains=\n", true, {},
         [](CorvantaserverDoc& d) { EXPECT_EQ(d.bandCount, 0); }},
        {"seven bands at most", "[config]\ngains=1 2 3 4 5 6 7 8 9\n", true, {},
         [](CorvantaserverDoc& d) {
             // Of nine gains only the first seven are kept, so the seventh, 7, is the last.
             EXPECT_EQ(d.bandCount, 7);
             EXPECT_EQ(d.bandGain[6], 7.0f);
         }},
        {"rate and level", "[config]\nsrate=48000\nlevel=70.5\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.mixer_rate, 48000);
             EXPECT_EQ(d.mixer_level, 70.5f);
         }},
        {"a rate of 0 never reaches the engine", "[config]\nsrate=0\n", false, {"Invalid config value 'srate=0'"},
         [](CorvantaserverDoc& d) { EXPECT_EQ(d.mixer_rate, 44100); }},
        {"a negative room size is refused", "[config]\nroom=4 -3 2\n", false, {"Invalid config value 'room=4 -3 2'"},
         nullptr},
        {"no number is not a number", "[config]\nlevel=nan\n", false, {"Invalid config value 'level=nan'"}, nullptr},
        {"reverberation time", "[config]\nreverb=1.2 s\n", true, {},
         [](CorvantaserverDoc& d) {
             // Text after the number is ignored, reverbPath keeps the number as written, and no
             // response is loaded.
             EXPECT_EQ(d.reverb_time, 1.2f);
             EXPECT_EQ(d.reverbPath, "1.2");
             EXPECT_EQ(d.reverberation_ir, 0);
         }},
        {"a mono reverberation file serves both ears", "[config]\nreflect=0,0,0\nreverb=mono.wav\n", true, {},
         [](CorvantaserverDoc& d) {
             // Each ear gets its own buffer with the same 441 samples. Loading a file keeps the
             // room reverberant even with zero reflections.
             ASSERT_EQ(d.reverberation_ir, 441);
             EXPECT_NE(d.reverbLeft, d.reverbRight);
             EXPECT_TRUE(std::equal(d.reverbLeft, d.reverbLeft + 441, d.reverbRight));
             EXPECT_NE(d.reverbLeft[10], 0.0f);
             EXPECT_EQ(d.anechoic, 0) << "a response read from a file is reverberation";
         }},
        {"a stereo reverberation file keeps its channels", "[config]\nreverb=stereo.WAV\n", true, {},
         [](CorvantaserverDoc& d) {
             ASSERT_EQ(d.reverberation_ir, 1000);
             EXPECT_FALSE(std::equal(d.reverbLeft, d.reverbLeft + 1000, d.reverbRight));
         }},
        {"a reverberation file at 48 kHz is converted", "[config]\nreverb=stereo48.wav\n", true, {},
         [](CorvantaserverDoc& d) {
             // 4800 frames at 48000, converted to 44100, give at most 4800 × 0.91875 = 4410
             // frames. The lower bound of 4000 leaves room for the converter's exact length.
             EXPECT_GT(d.reverberation_ir, 4000);
             EXPECT_LE(d.reverberation_ir, static_cast<int>(4800 * 0.91875));
             EXPECT_FALSE(std::equal(d.reverbLeft, d.reverbLeft + d.reverberation_ir, d.reverbRight));
         }},
        {"an unreadable reverberation file: a message and the read goes on",
         "[config]\nreverb=missing.wav\nroom=5 5 5\n", true, {"Could not open/load 'missing.wav'"},
         [](CorvantaserverDoc& d) {
             // A failed load reports a message, but the open still succeeds and reads the later
             // room line.
             EXPECT_EQ(d.reverbPath, "missing.wav");
             EXPECT_EQ(d.reverberation_ir, 0);
             EXPECT_EQ(d.room_width, 5.0f);
         }},
        {"a mono equalisation response serves both ears", "[listener]\nequalisation=mono.wav\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.equalisation_ir, 441);
             // Unlike the reverberation response, a mono equalisation response shares one buffer
             // between both ears.
             EXPECT_EQ(d.eqLeft, d.eqRight);
             EXPECT_EQ(d.eqPath, "mono.wav");
         }},
        {"a stereo equalisation response at another rate", "[listener]\nequalisation=stereo48.wav\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_GT(d.equalisation_ir, 4000);
             EXPECT_NE(d.eqLeft, d.eqRight);
         }},
        {"an unreadable equalisation file: a message and the read goes on",
         "[listener]\nequalisation=none.wav\nposition=1 1 1\n", true, {"Could not open/load 'none.wav'"},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.equalisation_ir, 0);
             EXPECT_EQ(d.listener.x, 1.0f);
         }},
        {"capture-device is no key of the server", "[config]\ncapture-device=Null input\n", false,
         {"Unknown config property 'capture-device=Null input'"}, nullptr},
        {"render-device is no key of the server", "[config]\nrender-device=x\n", false,
         {"Unknown config property 'render-device=x'"}, nullptr},
        {"a key in capitals is unknown", "[config]\nROOM=1 2 3\n", false, {"Unknown config property 'ROOM=1 2 3'"},
         nullptr},
        {"listener position resets the facing", "[listener]\nfacing=45\nposition=1 2\n", true, {},
         [](CorvantaserverDoc& d) {
             // Setting the position sets azimuth back to 0 even after a facing, and a missing z
             // becomes 0.
             EXPECT_EQ(d.listener.x, 1.0f);
             EXPECT_EQ(d.listener.y, 2.0f);
             EXPECT_EQ(d.listener.z, 0.0f);
             EXPECT_EQ(d.listener.direction.azimuth, 0.0f);
         }},
        {"listener facing in degrees", "[listener]\nposition=1 2 1\nfacing=90, -10\n", true, {},
         [](CorvantaserverDoc& d) {
             // Two numbers are azimuth and elevation in degrees, stored in radians.
             EXPECT_EQ(d.listener.direction.azimuth, static_cast<float>(90 * kPi / 180.0));
             EXPECT_EQ(d.listener.direction.elevation, static_cast<float>(-10 * kPi / 180.0));
         }},
        {"listener facing a point", "[listener]\nposition=1 1 1\nfacing=2 1 1\n", true, {},
         [](CorvantaserverDoc& d) { EXPECT_NEAR(d.listener.direction.azimuth, kPi / 2, 1e-6); }},
        {"an unknown listener key", "[listener]\nlevel=3\n", false, {"Unknown listener property 'level=3'"}, nullptr},
        {"head model words in any case", "[listener]\nhrir=Sphere\n", true, {},
         [](CorvantaserverDoc& d) {
             // The model word is matched in any case, but hrir_filename keeps it as typed.
             EXPECT_EQ(d.spherical, 1);
             EXPECT_EQ(d.nullhead, 0);
             EXPECT_EQ(d.activeHeadModel, &d.sphericalHead);
             EXPECT_EQ(d.hrir_filename, "Sphere");
         }},
        {"the null head", "[listener]\nhrir=NULL\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.spherical, 0);
             EXPECT_EQ(d.nullhead, 1);
             EXPECT_EQ(d.activeHeadModel, &d.nullHead);
         }},
        {"a PCA set without npca uses at most 16 terms", "[listener]\nhrir=set.HRPCA\n", true, {},
         [](CorvantaserverDoc& d) {
             // The set holds 32 terms. With no npca line the cap is 16, so 16 terms are used.
             EXPECT_EQ(d.hrirStore.termCount, 32);
             EXPECT_EQ(d.hrir_max_pca, 16);
             EXPECT_EQ(d.hrir_pca, 16);
             EXPECT_EQ(d.spherical, 0);
             EXPECT_EQ(d.activeHeadModel, &d.hrirStore);
         }},
        {"npca above the set's terms", "[listener]\nhrir=set.HRPCA\nnpca=40\n", true, {},
         [](CorvantaserverDoc& d) {
             // npca is stored as given, but the terms used are limited to the set's 32. The rows
             // below show that 0 means every term, and that npca may come before hrir.
             EXPECT_EQ(d.hrir_max_pca, 40);
             EXPECT_EQ(d.hrir_pca, 32);
         }},
        {"npca 0 uses every term", "[listener]\nnpca=0\nhrir=set.HRPCA\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.hrir_max_pca, 0);
             EXPECT_EQ(d.hrir_pca, 32);
         }},
        {"npca before hrir", "[listener]\nnpca=4\nhrir=set.HRPCA\n", true, {},
         [](CorvantaserverDoc& d) { EXPECT_EQ(d.hrir_pca, 4); }},
        {"a negative npca is refused", "[listener]\nnpca=-2\n", false, {"Invalid listener value 'npca=-2'"}, nullptr},
        {"a plain set", "[listener]\nnpca=5\nhrir=set.hrir\n", true, {},
         [](CorvantaserverDoc& d) {
             // A plain set uses no PCA terms whatever npca says.
             EXPECT_EQ(d.hrir_pca, 0);
             EXPECT_FALSE(d.hrirStore.records.empty());
             EXPECT_EQ(d.hrir_filename, "set.hrir");
         }},
        {"sources fill the slots in file order", "[source]\nposition=1 1 1\n[source]\nposition=2 2 1\n", true, {},
         [](CorvantaserverDoc& d) {
             // Slots fill in file order and unused slots stay null. A source without audio has 0
             // frames.
             ASSERT_NE(d.sources[1], nullptr);
             EXPECT_EQ(d.sources[0]->position.x, 1.0f);
             EXPECT_EQ(d.sources[1]->position.x, 2.0f);
             EXPECT_EQ(d.sources[2], nullptr);
             EXPECT_EQ(d.sources[0]->frames, 0) << "no audio: white noise";
         }},
        {"a source without position", "[source]\nposition=none\n", true, {},
         [](CorvantaserverDoc& d) {
             ASSERT_NE(d.sources[0], nullptr);
             // A source with no position keeps zero coordinates.
             EXPECT_EQ(d.sources[0]->noPosition, 1);
             EXPECT_EQ(d.sources[0]->position.x, 0.0f);
             EXPECT_EQ(d.sources[0]->position.z, 0.0f);
         }},
        {"sources face the listener, the source point stays", "[source]\nposition=3 1.5 1.25\n", true, {},
         [](CorvantaserverDoc& d) {
             // The source at (3, 1.5, 1.25) is turned towards the listener, giving azimuth -pi/2.
             // sourcePoint is pinned to values that differ from that position.
             EXPECT_NEAR(d.sources[0]->position.direction.azimuth, -kPi / 2, 1e-6);
             EXPECT_EQ(d.sourcePoint.x, 2.0f);
             EXPECT_EQ(d.sourcePoint.y, 2.5f);
             EXPECT_EQ(d.sourcePoint.z, 1.25f);
         }},
        {"a source's facing is unknown", "[source]\nposition=1 1 1\n[source]\nfacing=90\n", false,
         {"Unknown noise property 'facing=90'"},
         [](CorvantaserverDoc& d) {
             // An unknown key drops only the source being read, and sources read before it stay.
             EXPECT_NE(d.sources[0], nullptr);
             EXPECT_EQ(d.sources[1], nullptr) << "the source being read is dropped";
         }},
        {"noise sections are skipped", "[noise]\naudio=whatever\nnonsense\n[source]\nloop=on\n", true, {},
         [](CorvantaserverDoc& d) {
             // Every line in a noise section is skipped, even a line with no '='. The following
             // source therefore takes slot 0.
             ASSERT_NE(d.sources[0], nullptr);
             EXPECT_EQ(d.sources[1], nullptr);
             EXPECT_EQ(d.sources[0]->loop, 1);
         }},
        {"audio and level", "[config]\nlevel=80\n[source]\naudio=mono.wav\nlevel=70\n", true, {},
         [](CorvantaserverDoc& d) {
             // A source's level is stored relative to the config level: 70 - 80 = -10.
             EXPECT_EQ(d.sources[0]->frames, 441);
             EXPECT_EQ(d.sources[0]->level, -10.0f);
         }},
        {"auto after a level changes nothing", "[source]\naudio=mono.wav\nlevel=70 auto\n", true, {},
         [](CorvantaserverDoc& d) {
             // A word after the number is ignored and leaves autoLevel off.
             EXPECT_EQ(d.sources[0]->level, -10.0f);
             EXPECT_FALSE(d.sources[0]->autoLevel);
         }},
        {"fixed level", "[source]\naudio=mono.wav\nlevel=20\nlevel=fixed\n", true, {},
         [](CorvantaserverDoc& d) { EXPECT_EQ(d.sources[0]->gain, 1.0f); }},
        {"loop words", "[source]\nloop=1\n[source]\nloop=yes\n[source]\nloop=on\n[source]\ncircuit=vertical\n", true,
         {},
         [](CorvantaserverDoc& d) {
             // "1" and "on" set loop but "yes" does not, and the circuit key is accepted without a
             // message.
             EXPECT_EQ(d.sources[0]->loop, 1);
             EXPECT_EQ(d.sources[1]->loop, 0);
             EXPECT_EQ(d.sources[2]->loop, 1);
             EXPECT_EQ(d.sources[3]->loop, 0);
         }},
        {"capture is a file name", "[source]\naudio=capture\n", false, {"could not load noise signal from capture\n"},
         [](CorvantaserverDoc& d) { EXPECT_EQ(d.sources[0], nullptr); }},
        {"an unknown source key", "[source]\nsignal=a.wav\n", false, {"Unknown noise property 'signal=a.wav'"},
         nullptr},
        {"a coefficient beyond the float range", "[config]\nreflect=1e39\n", false,
         {"Invalid config value 'reflect=1e39'"}, nullptr},
        {"a coefficient above 1", "[config]\nreflect=0.5 1e38\n", false, {"Invalid config value 'reflect=0.5 1e38'"},
         nullptr},
        {"a coefficient below -1", "[config]\nreflect=-1e38\n", false, {"Invalid config value 'reflect=-1e38'"}, nullptr},
        {"coefficients of 1 and -1", "[config]\nreflect=1 -1 1\n", true, {},
         [](CorvantaserverDoc& d) { EXPECT_EQ(d.reflect_floor, -1.0f); }},
        {"a reference level beyond the float range", "[config]\nlevel=1e39\n", false,
         {"Invalid config value 'level=1e39'"}, nullptr},
        {"a reference level at the float range's edge", "[config]\nlevel=-1e38\n", false,
         {"Invalid config value 'level=-1e38'"}, nullptr},
        {"a reverberation time beyond the float range", "[config]\nreverb=1e39\n", false,
         {"Invalid config value 'reverb=1e39'"}, nullptr},
        {"a band gain beyond the float range", "[config]\ngains=0.5 1e39\n", false,
         {"Invalid config value 'gains=0.5 1e39'"}, nullptr},
        {"a facing beyond the float range", "[listener]\nfacing=1e300\n", false,
         {"Invalid listener value 'facing=1e300'"}, nullptr},
        {"the largest float is a facing", "[listener]\nfacing=3.4e38 -3.4e38\n", true, {},
         [](CorvantaserverDoc& d) { EXPECT_TRUE(std::isfinite(d.listener.direction.azimuth)); }},
        {"a facing point beyond the room's reach", "[listener]\nfacing=0 0 1e39\n", false,
         {"Invalid listener value 'facing=0 0 1e39'"}, nullptr},
        {"a source level of 1000 dB", "[source]\naudio=mono.wav\nlevel=1000\n", false,
         {"Invalid source value 'level=1000'"}, nullptr},
        {"a level more than 200 dB above the reference", "[config]\nlevel=-150\n[source]\naudio=mono.wav\nlevel=60\n",
         false, {"Invalid source value 'level=60'"}, nullptr},
        {"a level 200 dB above the reference", "[config]\nlevel=-100\n[source]\naudio=mono.wav\nlevel=100\n", true, {},
         [](CorvantaserverDoc& d) {
             EXPECT_EQ(d.sources[0]->level, 200.0f);
             EXPECT_TRUE(std::isfinite(d.sources[0]->gain.load()));
         }},
        {"the first number of a position may be none", "[source]\nposition=none,1\n[source]\nposition=,none\n", true, {},
         [](CorvantaserverDoc& d) {
             // "none" marks a source unpositioned both as the first field and after an empty first
             // field.
             EXPECT_EQ(d.sources[0]->noPosition, 1);
             EXPECT_EQ(d.sources[1]->noPosition, 1);
         }},
        {"unknown headers and lines without '=' are skipped",
         "[Config]\nroom=9 9 9\n[config] \nroom=8\n[config]\nroom\n=5\nroom=7 6 5\n", true, {},
         [](CorvantaserverDoc& d) {
             // Only the last room line is expected to set width and depth. The lines "room" and
             // "=5" give no message.
             EXPECT_EQ(d.room_width, 7.0f);
             EXPECT_EQ(d.room_depth, 6.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are compared as exact lists, so an unexpected extra message fails a row.
        EXPECT_EQ(Open(c.scene), c.opens);
        EXPECT_EQ(Messages(), c.messages);
        if (c.check)
            c.check(Doc());
    }
}

TEST_F(ServerSceneLoaderTest, AMissingFileNamesItsPath)
{
    const std::string path = files.File("absent.ovn");
    EXPECT_FALSE(Doc().OnOpenDocument(path.c_str()));
    // The message names the full path that was given.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Could not find file '" + path + "'"});
}

// As in the desktop program: a late response too costly to compute refuses the open.
TEST_F(ServerSceneLoaderTest, ARoomTooSmallForItsReverberationIsRefused)
{
    // A 1 m room with 1.47 s of reverberation is refused with a message naming the scene, while a
    // 6 × 5 × 3 m room with the same time opens.
    EXPECT_FALSE(Open("[config]\nroom=1 1 1\nreverb=1.47\n", "tiny.ovn"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Room too small for its reverberation time '" + files.File("tiny.ovn") + "'"});
    EXPECT_TRUE(Open("[config]\nroom=6 5 3\nreverb=1.47\n", "living.ovn"));
    EXPECT_TRUE(Messages().empty());
}

// Small tiled rooms open; their late response, seconds of work, comes off the GUI thread and is
// swapped in once computed ("/status" reports busy until then).
TEST_F(ServerSceneLoaderTest, SmallReverberantRoomsOpen)
{
    const char* const scenes[] = {
        "[config]\nroom=2 2 2.5\nreflect=0.95 0.9 0.95\nreverb=1.2\n"
        "[listener]\nposition=0.8 0.9 1.25\n[source]\nposition=1.2 1.4 1.1\n",
        "[config]\nroom=1 1 2.2\nreflect=0.95 0.9 0.95\nreverb=0.8\n"
        "[listener]\nposition=0.4 0.45 1.1\n[source]\nposition=0.6 0.7 1\n",
    };
    for (const char* scene : scenes) {
        EXPECT_TRUE(Open(scene)) << scene;
        EXPECT_TRUE(Messages().empty()) << scene;
        CorvantaserverView* view = server->View();
        // Events are pumped for up to 60 s until busy_status reaches 0, which is when the late
        // response has been swapped in.
        ASSERT_TRUE(server->PumpUntil([&] { return Doc().busy_status == 0; }, std::chrono::seconds(60))) << scene;
        EXPECT_FALSE(view->lateRefused);
        // The response length is the time times 44100, rounded: 1.2 s gives 52920 and 0.8 s gives
        // 35280.
        const int n = static_cast<int>(44100 * static_cast<double>(Doc().reverb_time) + 0.5);
        ASSERT_EQ(Doc().roomModel.roomLength, n);
        EXPECT_TRUE(std::equal(Doc().roomModel.roomLeft, Doc().roomModel.roomLeft + n, view->reverb.lateLeft));
        EXPECT_GT(*std::max_element(view->reverb.lateLeft, view->reverb.lateLeft + n), 0.0f);
    }
}

// A set that fails to load fails the open; the model in use, its name and the set stay.
// Neither waits for a FIFO's writer nor grows a line without end; the source being read is
// dropped with the open.
TEST_F(ServerSceneLoaderTest, AFifoOrALineBeyondTheLimitFails)
{
    const std::string fifo = files.File("fifo.ovn");
    // The FIFO has no writer, so an open that waited on it would block the test. It is reported as
    // not found.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    server->messages->Clear();
    EXPECT_FALSE(Doc().OnOpenDocument(fifo.c_str()));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Could not find file '" + fifo + "'"});
    // The 65537-character line is the third line. The source started on the second line is
    // dropped, leaving no sources.
    EXPECT_FALSE(Open("[source]\naudio=mono.wav\n" + std::string(65537, '#') + "\n", "long.ovn"));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Line 3 of '" + files.File("long.ovn") + "' is longer than 65536 characters"});
    EXPECT_EQ(SourceCount(), 0);
}

TEST_F(ServerSceneLoaderTest, AHeadModelThatCannotBeLoadedKeepsTheOneInUse)
{
    ASSERT_TRUE(Open("[listener]\nhrir=set.hrir\n"));
    // The record count is kept to show that the failed load leaves the loaded set untouched.
    const std::size_t records = Doc().hrirStore.records.size();
    EXPECT_FALSE(Open("[listener]\nhrir=gone.hrpca\n"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Could not open/load 'gone.hrpca'"});
    EXPECT_EQ(Doc().activeHeadModel, &Doc().hrirStore);
    EXPECT_EQ(Doc().hrirStore.records.size(), records);
    EXPECT_EQ(Doc().hrir_filename, "set.hrir");

    // The same holds when the model in use is the sphere: its flags and name stay after a failed
    // load.
    ASSERT_TRUE(Open("[listener]\nhrir=sphere\n"));
    EXPECT_FALSE(Open("[listener]\nhrir=gone.hrir\n"));
    EXPECT_EQ(Doc().activeHeadModel, &Doc().sphericalHead);
    EXPECT_EQ(Doc().spherical, 1);
    EXPECT_EQ(Doc().hrir_filename, "sphere");
}

// The 33rd [source] header stops the read: 32 sources stay, the engine is not refreshed.
TEST_F(ServerSceneLoaderTest, ThirtyThreeSourcesStopAtTheLimit)
{
    std::string scene = "[config]\nroom=6 5 4\n";
    // Source x positions run 0.1, 0.2 and so on, so the 32nd is 3.2.
    for (int i = 0; i < 33; ++i)
        scene += "[source]\nposition=" + std::to_string(0.1 * (i + 1)) + " 1 1\n";
    EXPECT_FALSE(Open(scene));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Maximum 32 sources reached"});
    EXPECT_EQ(SourceCount(), 32);
    EXPECT_EQ(Doc().sources[31]->position.x, static_cast<float>(3.2));
    EXPECT_EQ(Doc().room_width, 6.0f);
    // The room width was read, but the model still holds the default 4 m, which shows the engine
    // was not refreshed.
    EXPECT_EQ(Doc().roomModel.roomX, static_cast<float>(4.0 * 44100.0 / 334.0)) << "no refresh";

    // 32 exactly open; each open counts from slot 0 again.
    scene.erase(scene.rfind("[source]"));
    // After the last header is removed, 32 sources open, and the next open fills slot 0 again.
    EXPECT_TRUE(Open(scene));
    EXPECT_EQ(SourceCount(), 32);
    EXPECT_TRUE(Open("[source]\n"));
    EXPECT_EQ(SourceCount(), 1);
}

// File names in the scene are taken from its folder, whatever the current one was.
TEST_F(ServerSceneLoaderTest, FileNamesAreTakenFromTheScenesFolder)
{
    // With the current folder at the root, the relative file names can only resolve against the
    // scene's folder.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_TRUE(Open("[listener]\nhrir=set.hrir\n[source]\naudio=mono.wav\n"));
    EXPECT_EQ(Doc().sources[0]->frames, 441);
    EXPECT_EQ(Doc().scenePath, files.File("scene.ovn"));
}

// The rate in force when a line is read is the one its audio is converted to.
TEST_F(ServerSceneLoaderTest, AudioIsConvertedToTheRateReadBefore)
{
    EXPECT_TRUE(Open("[config]\nsrate=48000\n[source]\naudio=mono.wav\n"));
    // 441 frames converted from 44100 to 48000 give 441 × 48000 / 44100 = 480, with 2 frames of
    // tolerance.
    EXPECT_NEAR(Doc().sources[0]->frames, 480, 2);
}

// A scene opened while sources play: they are paused before they go, and the new scene's
// sources can be played.
TEST_F(ServerSceneLoaderTest, OpenWhilePlayingPausesFirst)
{
    // Bit 0 of the play mask is slot 0. The open must clear the mask before the old sources go.
    server->AddSource(0, Tone(1000, 25));
    CorvantaserverView* view = server->View();
    view->PlaySources(1);
    EXPECT_EQ(view->playingMask, 1);
    EXPECT_TRUE(Open("[listener]\nhrir=set.HRPCA\n[source]\naudio=mono.wav\nposition=1 1 1\n"));
    EXPECT_EQ(view->playingMask, 0);
    // The new scene's engine is built before its sources are played. DetachStream is called before
    // the test ends.
    view->OnInitialUpdate();
    view->PlaySources(1);
    EXPECT_EQ(view->playingMask, 1);
    EXPECT_EQ(view->bank->filters.size(), 1u);
    server->DetachStream();
}

// Every scene the loader accepts renders finite samples: values at the edges of what it accepts,
// alone and together.
TEST_F(ServerSceneLoaderTest, AcceptedScenesRenderFiniteSamples)
{
    std::vector<float> spike(44100, 0.0f);
    // A spike of 1000 and a flat file of 1000s, used as audio, reverberation and equalisation,
    // drive the gains towards their largest values.
    spike[0] = 1000.0f;
    WriteFloatWav(files.File("spike.wav"), 44100, 1, spike);
    WriteFloatWav(files.File("flat.wav"), 44100, 1, std::vector<float>(CLateReverb::kDesktopEqRingSize, 1000.0f));
    const std::string scenes[] = {
        "[config]\nlevel=-200\nroom=3 3 3\nreflect=1 1 1\nreverb=1000\n[listener]\nposition=1 1 1\n"
        "equalisation=flat.wav\n[source]\nposition=2 2 2\naudio=spike.wav\nlevel=0\nloop=1\n[source]\n"
        "position=none\naudio=mono.wav\nlevel=0\n[source]\n",
        "[config]\nlevel=-100\nreverb=flat.wav\n[listener]\nequalisation=flat.wav\n[source]\nposition=1 1 1\n"
        "audio=spike.wav\nlevel=100\n",
        "[config]\nlevel=200\n[source]\naudio=mono.wav\nlevel=-200\n",
        "[config]\nreflect=-1 -1 -1\ngains=3.4e38 -3.4e38 0.99\n[listener]\nhrir=sphere\n[source]\naudio=mono.wav\n",
        "[config]\nroom=100000 100000 100000\n[listener]\nposition=-100000 100000 -100000\nfacing=3.4e38 -3.4e38\n"
        "[source]\nposition=100000 -100000 100000\naudio=mono.wav\n",
        "[config]\nroom=0\nreverb=1000\n[source]\naudio=mono.wav\n",
        "[config]\nreflect=1e-30 0.9 0.9\n[source]\nposition=3 2 1\naudio=mono.wav\n",
        "[config]\nsrate=1000\nlevel=0\n[listener]\nhrir=set.hrir\n[source]\naudio=mono.wav\nlevel=200\n",
        "[config]\nsrate=768000\nlevel=0\n[listener]\nhrir=set.HRPCA\nnpca=4\n[source]\naudio=spike.wav\n"
        "level=200\n[source]\nposition=none\naudio=mono.wav\nlevel=200\n",
    };
    CorvantaserverView* view = server->View();
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        ASSERT_TRUE(Open(scene));
        ASSERT_TRUE(Messages().empty());
        // OnInitialUpdate builds the engine for the opened scene, and all mask bits are played.
        // DetachStream leaves RenderCallback to be called directly here.
        view->OnInitialUpdate();
        view->PlaySources(0xFFFFFFFFu);
        server->DetachStream();
        std::vector<float> buffer(2 * CLateReverb::kMaxBlockFrames);
        for (int block = 0; block < 4; ++block) {
            // Each of the four blocks must return the full frame count and contain only finite
            // samples.
            ASSERT_EQ(CorvantaserverView::RenderCallback(view, buffer.data(), CLateReverb::kMaxBlockFrames, 2),
                      CLateReverb::kMaxBlockFrames);
            for (std::size_t j = 0; j < buffer.size(); ++j)
                ASSERT_TRUE(std::isfinite(buffer[j])) << "block " << block << ", sample " << j << ": " << buffer[j];
        }
    }
}

// An open starts without the previous scene's late reverberation and equalisation history.
TEST_F(ServerSceneLoaderTest, TheTailsAreSilentAfterOpen)
{
    WriteFloatWav(files.File("silence.wav"), 44100, 1, std::vector<float>(44100, 0.0f));
    CorvantaserverView* view = server->View();
    std::vector<float> buffer(2 * CLateReverb::kMaxBlockFrames);
    const auto render = [&] {
        EXPECT_EQ(CorvantaserverView::RenderCallback(view, buffer.data(), CLateReverb::kMaxBlockFrames, 2),
                  CLateReverb::kMaxBlockFrames);
    };
    const auto play = [&](const std::string& scene) {
        // Every scene played here has the same reverberation and equalisation and loops its one
        // source; only its audio file changes.
        ASSERT_TRUE(Open("[config]\nreverb=0.3\n[listener]\nequalisation=mono.wav\n[source]\nposition=1 1 1\nloop=1\n"
                         "audio=" + scene + "\n"));
        view->OnInitialUpdate();
        view->PlaySources(1);
        server->DetachStream();
    };
    play("mono.wav");
    for (int block = 0; block < 8; ++block)
        render();
    // Eight blocks of tone leave a late tail still pending before the second open.
    ASSERT_TRUE(view->reverb.StillToPlay());
    play("silence.wav");
    for (int block = 0; block < 4; ++block) {
        render();
        // With silent audio, any nonzero sample could only come from tail or equalisation history
        // carried over from the first scene.
        ASSERT_EQ(*std::max_element(buffer.begin(), buffer.end()), 0.0f) << block;
        ASSERT_EQ(*std::min_element(buffer.begin(), buffer.end()), 0.0f) << block;
    }
}

// A room of 6 x 0 x 0 m, as a single "room" number gives it, renders finite samples.
TEST_F(ServerSceneLoaderTest, ARoomWithoutDepthOrHeightRendersFiniteSamples)
{
    // Each single position number is x, so the listener is at x 3 and the source at x 1 in a room
    // of zero depth and height.
    ASSERT_TRUE(Open("[config]\nroom=6\n[listener]\nhrir=set.hrir\nposition=3\n[source]\naudio=mono.wav\nloop=1\n"
                     "position=1\n"));
    CorvantaserverView* view = server->View();
    view->OnInitialUpdate();
    view->PlaySources(1);
    server->DetachStream();
    std::vector<float> buffer(2 * 896);
    float peak = 0.0f;
    for (int block = 0; block < 4; ++block) {
        ASSERT_EQ(CorvantaserverView::RenderCallback(view, buffer.data(), 896, 2), 896);
        for (float v : buffer) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
    }
    // A peak above 0.01 shows that sound reaches the output, not just that the output is finite.
    EXPECT_GT(peak, 0.01f);
}

} // namespace
