// The scene reader: small scene files and the document values or messages they give.
#include "DesktopFixture.h"

#include "engine/SlowWorkProbe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace desktoptest {
namespace {

// Used to turn the degree values in facing lines into the radians the document stores.
constexpr double kPi = 3.141592653589793;

class SceneReaderTest : public DesktopFixture
{
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        ASSERT_NE(New(), nullptr);
        WriteFloatWav(Path("tone.wav"), 44100, 1, TestSignal(4410, 1));
        WriteFloatWav(Path("tone48.wav"), 48000, 1, TestSignal(4800, 2));
        std::vector<float> stereo(2 * 1000);
        for (int i = 0; i < 1000; ++i) {
            stereo[2 * i] = 0.25f;
            stereo[2 * i + 1] = 0.75f;
        }
        WriteFloatWav(Path("stereo.wav"), 44100, 2, stereo);
        WriteFloatWav(Path("stereo.WAV"), 44100, 2, stereo);
        WriteFloatWav(Path("slow.wav"), 100, 1, TestSignal(100, 3));
        WriteFloatWav(Path("long.wav"), 44100, 1, std::vector<float>(88201, 0.1f));
        WriteFloatWav(Path("loud.wav"), 44100, 1, {0.5f, 1e30f, 0.5f});
        std::filesystem::copy_file(DataFile("kemar.hrpca"), Path("set.HRPCA"));
    }
};

// One table row: a name for the trace, the scene text, whether the open must succeed, and the
// exact list of messages expected in order. It also holds an optional check, which runs on the
// document whether the open succeeded or not.
struct Case {
    const char* name;
    std::string scene;
    bool opens;
    std::vector<std::string> messages;
    std::function<void(COrvantaDoc&)> check;
};

TEST_F(SceneReaderTest, Table)
{
    const std::vector<Case> cases = {
        {"comments only give the defaults, not anechoic", "# scene\n\n#[config]\n", true, {},
         [](COrvantaDoc& d) {
             // With no section read, the document keeps its defaults: a 4 by 3 by 2.5 room at
             // 44100 Hz. Commented-out headers do not count.
             EXPECT_EQ(d.roomWidth, 4.0f);
             EXPECT_EQ(d.roomDepth, 3.0f);
             EXPECT_EQ(d.roomHeight, 2.5f);
             EXPECT_EQ(d.sampleRate, 44100);
             EXPECT_EQ(d.anechoic, 0);
         }},
        {"one room number", "[config]\nroom=6\n", true, {},
         [](COrvantaDoc& d) {
             // A room line first sets all three sizes to 5 and then takes as many numbers as it
             // has. So "room=6" gives 6, 5, 5, and the empty value below gives 5, 5, 5 rather than
             // the defaults.
             EXPECT_EQ(d.roomWidth, 6.0f);
             EXPECT_EQ(d.roomDepth, 5.0f);
             EXPECT_EQ(d.roomHeight, 5.0f);
         }},
        {"empty room value", "[config]\nroom=\n", true, {},
         [](COrvantaDoc& d) {
             EXPECT_EQ(d.roomWidth, 5.0f);
             EXPECT_EQ(d.roomDepth, 5.0f);
             EXPECT_EQ(d.roomHeight, 5.0f);
             // The room model holds sizes in samples, as metres times the rate over 330. For
             // example, 5 m at 44100 Hz gives 220500 / 330, about 668.2.
             EXPECT_EQ(d.roomModel.roomX, static_cast<float>(5.0 * 44100.0 / 330.0));
         }},
        {"one reflect number", "[config]\nreflect=0.3\n", true, {},
         [](COrvantaDoc& d) {
             // A single coefficient fills the first four entries. Entries 4 and 5 keep 0.5.
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(d.reflect[i], 0.3);
             EXPECT_EQ(d.reflect[4], 0.5);
             EXPECT_EQ(d.reflect[5], 0.5);
         }},
        {"zero reflections are anechoic", "[config]\nreflect=0,0,0\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.anechoic, 1); }},
        {"a reverberation file is not anechoic", "[config]\nreflect=0 0 0\nreverb=tone.wav\n", true, {},
         [](COrvantaDoc& d) {
             // A reverberation file keeps the scene out of anechoic mode even with zero
             // reflections. Its length is the file's 4410 frames, and the path is stored as
             // written.
             EXPECT_EQ(d.anechoic, 0);
             EXPECT_EQ(d.reverbLength, 4410);
             EXPECT_EQ(d.reverbPath, "tone.wav");
         }},
        {"band gains", "[config]\ngains=0.9, 0.8 0.7\n", true, {},
         [](COrvantaDoc& d) {
             // Commas and blanks both separate numbers. The band count and gains are also passed
             // to the room model.
             EXPECT_EQ(d.bandCount, 3);
             EXPECT_EQ(d.bandGain[0], 0.9f);
             EXPECT_EQ(d.bandGain[2], 0.7f);
             EXPECT_EQ(d.roomModel.bandCount, 3);
         }},
        {"a later empty gains line turns the bands off", "[config]\ngains=0.9,0.8\ngains=\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.bandCount, 0); }},
        {"at most seven gains", "[config]\ngains=1 2 3 4 5 6 7 8 9\n", true, {},
         [](COrvantaDoc& d) {
             // Only the first seven of nine numbers are kept, so the seventh band gain is 7.
             EXPECT_EQ(d.bandCount, 7);
             EXPECT_EQ(d.bandGain[6], 7.0f);
         }},
        {"headers in other case, with blanks or comments are not known", "[Config]\nroom=9\n[config] #x\nroom=9\n [config]\nroom=9\n",
         true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.roomWidth, 4.0f); }},
        {"lines before the first header are skipped", "room=9\nbogus=1\n[config]\nroom=7\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.roomWidth, 7.0f); }},
        {"unknown header skips its lines", "[config]\nroom=7\n[other]\nbogus=1\nroom=9\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.roomWidth, 7.0f); }},
        {"a key word followed by more letters or a blank selects the key", "[config]\nrooms=8\nreflect =0.1\n", true, {},
         [](COrvantaDoc& d) {
             // "rooms=8" is read as room, and the blank in "reflect =0.1" is accepted after the
             // key word.
             EXPECT_EQ(d.roomWidth, 8.0f);
             EXPECT_EQ(d.reflect[0], 0.1);
         }},
        {"lines without '=' or beginning with it are skipped", "[config]\nroom 9\n=9\n", true, {}, nullptr},
        {"a blank before the key fails", "[config]\n room=6\n", false, {"Unknown config property ' room=6'"}, nullptr},
        {"a key in capitals fails", "[config]\nROOM=6\n", false, {"Unknown config property 'ROOM=6'"}, nullptr},
        {"unknown listener key", "[listener]\nfoo=1\n", false, {"Unknown listener property 'foo=1'"}, nullptr},
        {"unknown source key", "[source]\nfoo=1\n", false, {"Unknown source property 'foo=1'"}, nullptr},
        {"facing is no noise key", "[noise]\nfacing=1\n", false, {"Unknown noise property 'facing=1'"}, nullptr},
        {"circuit is no noise key", "[noise]\ncircuit=1\n", false, {"Unknown noise property 'circuit=1'"}, nullptr},
        {"listener position with two numbers, then facing", "[listener]\nposition=1 2\nfacing=90,0\n", true, {},
         [](COrvantaDoc& d) {
             // A missing third coordinate is 0. A facing of 90 degrees is stored as 90·π/180 in
             // float, about 1.5708.
             EXPECT_EQ(d.listener.x, 1.0f);
             EXPECT_EQ(d.listener.y, 2.0f);
             EXPECT_EQ(d.listener.z, 0.0f);
             EXPECT_EQ(d.listener.direction.azimuth, static_cast<float>(90.0 * kPi / 180.0));
             EXPECT_EQ(d.listener.direction.elevation, 0.0f);
         }},
        {"position resets the facing", "[listener]\nfacing=45\nposition=1,1,1\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.listener.direction.azimuth, 0.0f); }},
        {"facing towards a point", "[listener]\nposition=1,1,1\nfacing=2,1,1\n", true, {},
         [](COrvantaDoc& d) {
             // Facing from (1,1,1) towards (2,1,1), along +x, gives an azimuth of π/2. The float
             // comparison allows rounding, and the room model receives the same azimuth.
             EXPECT_FLOAT_EQ(d.listener.direction.azimuth, static_cast<float>(kPi / 2));
             EXPECT_EQ(d.roomModel.listener.direction.azimuth, d.listener.direction.azimuth);
         }},
        {"model words in any case", "[listener]\nhrir=Sphere\n", true, {},
         [](COrvantaDoc& d) {
             // The model word is matched in any case, but hrirPath keeps it as written ("Sphere").
             // The document and room model both point to the spherical head.
             EXPECT_EQ(d.useSphericalHead, 1);
             EXPECT_EQ(d.activeHeadModel, &d.sphericalHead);
             EXPECT_EQ(d.roomModel.headModel, &d.sphericalHead);
             EXPECT_EQ(d.hrirPath, "Sphere");
         }},
        {"null head word", "[listener]\nhrir=spherical\nhrir=NULL\n", true, {},
         [](COrvantaDoc& d) {
             // Of two hrir lines, the later decides: NULL turns the spherical flag off and makes
             // the null head active.
             EXPECT_EQ(d.useSphericalHead, 0);
             EXPECT_EQ(d.useNullHead, 1);
             EXPECT_EQ(d.activeHeadModel, &d.nullHead);
         }},
        {"a model word with an extension names a file", "[listener]\nhrir=sphere.x\n", false,
         {"Could not open/load 'sphere.x'"}, nullptr},
        {"an upper-case .HRPCA reads a principal-component set", "[listener]\nhrir=set.HRPCA\n", true, {},
         [](COrvantaDoc& d) {
             // The upper-case extension is recognised. The set holds 32 terms, and without npca
             // all 32 are used.
             EXPECT_EQ(d.hrirStore.termCount, 32);
             EXPECT_EQ(d.pcaTerms, 32);
             EXPECT_EQ(d.activeHeadModel, &d.hrirStore);
         }},
        {"npca above the set's count", "[listener]\nnpca=40\nhrir=set.HRPCA\n", true, {},
         [](COrvantaDoc& d) {
             // The requested count stays 40, while the count in use is limited to the set's 32.
             // The npca line here comes before hrir and still applies.
             EXPECT_EQ(d.pcaRequested, 40);
             EXPECT_EQ(d.pcaTerms, 32);
         }},
        {"npca below the count, after hrir", "[listener]\nhrir=set.HRPCA\nnpca=4\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.pcaTerms, 4); }},
        {"npca 0 takes all terms", "[listener]\nhrir=set.HRPCA\nnpca=0\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.pcaTerms, 32); }},
        {"a plain set", "[listener]\nnpca=4\nhrir=" + DataFile("kemar.hrir") + "\n", true, {},
         [](COrvantaDoc& d) {
             // A plain set ignores npca and gives 0 terms. Its 710 records are loaded.
             EXPECT_EQ(d.pcaTerms, 0);
             EXPECT_EQ(d.hrirStore.records.size(), 710u);
         }},
        {"reverberation times", "[config]\nreverb=1.2\n", true, {},
         [](COrvantaDoc& d) {
             // A bare number is a reverberation time in seconds and loads no file, so reverbLength
             // stays 0.
             EXPECT_EQ(d.reverbTime, 1.2);
             EXPECT_EQ(d.reverbLength, 0);
         }},
        {"a whole number of seconds", "[config]\nreverb=2, tone.wav\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.reverbTime, 2.0); }},
        {"a stereo reverberation file is mixed to mono", "[config]\nreverb=stereo.WAV\n", true, {},
         [](COrvantaDoc& d) {
             // Each frame's two channels are averaged: (0.25 + 0.75) / 2 = 0.5. Giving only a file
             // leaves the time at 0.3.
             ASSERT_EQ(d.reverbLength, 1000);
             EXPECT_EQ(d.reverbIR[0], 0.5f);
             EXPECT_EQ(d.reverbIR[999], 0.5f);
             EXPECT_EQ(d.reverbTime, 0.3);
         }},
        {"a reverberation file at another rate is resampled", "[config]\nreverb=tone48.wav\n", true, {},
         [](COrvantaDoc& d) {
             // 4800 frames at 48000 Hz converted to 44100 Hz come to about 4410. The range check
             // allows a shorter result from the converter but nothing longer.
             EXPECT_LE(d.reverbLength, 4410);
             EXPECT_GT(d.reverbLength, 4300);
         }},
        {"an unreadable reverberation file: message, reading goes on", "[config]\nreverb=missing.wav\nroom=7\n", true,
         {"Could not open/load 'missing.wav'"},
         [](COrvantaDoc& d) {
             // A file that cannot be read gives a message but does not fail the open; the room
             // line after it is still read.
             EXPECT_EQ(d.roomWidth, 7.0f);
             EXPECT_EQ(d.reverbLength, 0);
         }},
        {"a reverberation file no converter reaches", "[config]\nreverb=slow.wav\n", true, {"Could not open/load 'slow.wav'"},
         [](COrvantaDoc& d) { EXPECT_EQ(d.reverbLength, 0); }},
        {"a one-channel equalisation serves both ears", "[listener]\nequalisation=tone.wav\n", true, {},
         [](COrvantaDoc& d) {
             // A one-channel equalisation sets both ears to the same array.
             EXPECT_EQ(d.eqLength, 4410);
             EXPECT_EQ(d.eqLeft, d.eqRight);
             EXPECT_EQ(d.eqPath, "tone.wav");
         }},
        {"a two-channel equalisation", "[listener]\nequalisation=stereo.wav\n", true, {},
         [](COrvantaDoc& d) {
             // A two-channel equalisation gives separate arrays holding each channel's samples,
             // 0.25 left and 0.75 right.
             ASSERT_EQ(d.eqLength, 1000);
             EXPECT_NE(d.eqLeft, d.eqRight);
             EXPECT_EQ(d.eqLeft[10], 0.25f);
             EXPECT_EQ(d.eqRight[10], 0.75f);
         }},
        {"an equalisation at another rate", "[listener]\nequalisation=tone48.wav\n", true, {},
         [](COrvantaDoc& d) {
             // The equalisation file is resampled like the reverberation file: 4800 frames at
             // 48000 Hz give at most 4410.
             EXPECT_LE(d.eqLength, 4410);
             EXPECT_GT(d.eqLength, 4300);
         }},
        {"an unreadable equalisation: message, reading goes on", "[listener]\nequalisation=nothing.wav\n", true,
         {"Could not open/load 'nothing.wav'"}, [](COrvantaDoc& d) { EXPECT_EQ(d.eqLength, 0); }},
        {"an equalisation longer than its rings", "[listener]\nequalisation=long.wav\n", true,
         {"Could not open/load 'long.wav'"}, [](COrvantaDoc& d) { EXPECT_EQ(d.eqLength, 0); }},
        {"source level relative to the reference", "[config]\nlevel=80\n[source]\naudio=tone.wav\nlevel=70\n", true, {},
         [](COrvantaDoc& d) {
             // Source levels are stored relative to the reference: 70 - 80 = -10 dB. A numeric
             // level leaves automatic levelling off.
             EXPECT_EQ(d.sourceLevel, 70.0f);
             EXPECT_EQ(d.source.level, -10.0f);
             EXPECT_FALSE(d.source.autoLevel);
         }},
        {"fix and auto", "[source]\naudio=tone.wav\nlevel=fix,auto\n", true, {},
         [](COrvantaDoc& d) {
             // "fix" sets the gain to 1 and "auto" turns automatic levelling on; sourceLevel stays
             // 0.
             EXPECT_EQ(d.source.gain, 1.0f);
             EXPECT_TRUE(d.source.autoLevel);
             EXPECT_EQ(d.sourceLevel, 0.0f);
         }},
        {"fixed counts as fix", "[source]\nlevel=fixed\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.source.gain, 1.0f); }},
        {"an empty level is 0 dB", "[noise]\naudio=tone.wav\nlevel=\n", true, {},
         [](COrvantaDoc& d) {
             // An empty level counts as 0 dB. With no reference given this stores -80, the same
             // offset that 70 against a reference of 80 gave above.
             ASSERT_EQ(d.noiseSources.size(), 1u);
             EXPECT_EQ(d.noiseSources[0]->level, -80.0f);
             EXPECT_EQ(d.sourceLevel, 0.0f);
         }},
        {"loop on", "[source]\nloop=on\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.source.loop, 1); }},
        {"loop 1", "[source]\nloop=1\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.source.loop, 1); }},
        {"loop yes", "[source]\nloop=yes\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.source.loop, 0); }},
        {"circuit vertical", "[source]\ncircuit=vertical\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.circuit, 2); }},
        {"circuit 3", "[source]\ncircuit=3\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.circuit, 3); }},
        {"circuit off", "[source]\ncircuit=off\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.circuit, 0); }},
        {"a source header clears the circuit", "[source]\n", true, {}, [](COrvantaDoc& d) { EXPECT_EQ(d.circuit, 0); }},
        {"two noise headers in a row", "[noise]\n[noise]\nposition=1,2,1\nloop=on\n", true, {},
         [](COrvantaDoc& d) {
             // Keys apply to the most recent header only. The first noise source stays empty and
             // not looping, while the second takes the position and loop.
             ASSERT_EQ(d.noiseSources.size(), 2u);
             EXPECT_EQ(d.noiseSources[0]->frames, 0);
             EXPECT_EQ(d.noiseSources[0]->loop, 0);
             EXPECT_EQ(d.noiseSources[1]->position.y, 2.0f);
             EXPECT_EQ(d.noiseSources[1]->loop, 1);
         }},
        {"a noise position none", "[noise]\nposition=1,1,1\nposition=none\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.noiseSources.at(0)->noPosition, 1); }},
        {"a main source without a position sits at the listener", "[listener]\nposition=1,2,1.5\n[source]\nposition=none\n",
         true, {},
         [](COrvantaDoc& d) {
             // An unpositioned main source is placed at the listener, (1, 2, 1.5). The room
             // model's sourceX is 1 m in samples: 44100 / 330, about 133.6.
             EXPECT_EQ(d.source.noPosition, 1);
             EXPECT_EQ(d.source.position.x, 1.0f);
             EXPECT_EQ(d.source.position.y, 2.0f);
             EXPECT_EQ(d.source.position.z, 1.5f);
             EXPECT_EQ(d.roomModel.sourceX, static_cast<float>(1.0 * 44100.0 / 330.0));
         }},
        {"a source position keeps the no-position flag", "[source]\nposition=none\nposition=1,1,1\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.source.noPosition, 1); }},
        {"none is a whole word", "[source]\nposition=none,1\n[noise]\nposition=,none\n", true, {},
         [](COrvantaDoc& d) {
             // "none" counts only as the whole value. "none,1" is read as numbers, giving y = 1,
             // and ",none" also leaves the noise source positioned.
             EXPECT_EQ(d.source.noPosition, 0);
             EXPECT_EQ(d.source.position.y, 1.0f);
             ASSERT_EQ(d.noiseSources.size(), 1u);
             EXPECT_EQ(d.noiseSources[0]->noPosition, 0);
         }},
        {"a file name ends at a blank", "[source]\naudio=tone.wav more words\n", true, {},
         [](COrvantaDoc& d) {
             // The audio value stops at the first blank. The source loads tone.wav's 4410 frames,
             // and the trailing words are ignored.
             EXPECT_EQ(d.source.frames, 4410);
             EXPECT_EQ(d.source.name, "tone.wav");
         }},
        {"the capture words", "[source]\naudio=capture-right\n[noise]\naudio=capture\n", true, {},
         [](COrvantaDoc& d) {
             // "capture-right" selects capture channel 2 and plain "capture" channel 3. Both mark
             // the source as live.
             EXPECT_TRUE(d.source.live);
             EXPECT_EQ(d.source.captureChannel, 2);
             EXPECT_TRUE(d.noiseSources.at(0)->live);
             EXPECT_EQ(d.noiseSources.at(0)->captureChannel, 3);
         }},
        {"an unreadable source file fails", "[source]\naudio=none.wav\n", false, {"could not load source signal from none.wav\n"},
         nullptr},
        {"an unreadable noise file fails; the open noise source is dropped", "[noise]\n[noise]\naudio=none.wav\n", false,
         {"could not load noise signal from none.wav\n"},
         [](COrvantaDoc& d) { EXPECT_EQ(d.noiseSources.size(), 1u); }},
        {"a failed open keeps the lines read before", "[config]\nroom=7\nbogus=1\nroom=8\n", false,
         {"Unknown config property 'bogus=1'"}, [](COrvantaDoc& d) { EXPECT_EQ(d.roomWidth, 7.0f); }},
        {"srate", "[config]\nsrate=22050\n[source]\naudio=tone.wav\n", true, {},
         [](COrvantaDoc& d) {
             // The rate reaches the room model, and the 4410-frame source is converted from 44100
             // to 22050 Hz. That gives about 2205 frames; the bound allows 2206.
             EXPECT_EQ(d.sampleRate, 22050);
             EXPECT_EQ(d.roomModel.rate, 22050.0f);
             EXPECT_LE(d.source.frames, 2206);
         }},
        {"a rate of 0 is refused", "[config]\nsrate=0\n", false, {"Invalid config value 'srate=0'"},
         [](COrvantaDoc& d) { EXPECT_EQ(d.sampleRate, 44100); }},
        {"a negative rate is refused", "[config]\nsrate=-44100\n", false, {"Invalid config value 'srate=-44100'"}, nullptr},
        {"a room without width is refused", "[config]\nroom=0,3,3\n", false, {"Invalid config value 'room=0,3,3'"}, nullptr},
        {"a negative room height is refused", "[config]\nroom=3,3,-1\n", false, {"Invalid config value 'room=3,3,-1'"},
         nullptr},
        {"non-numbers in the room", "[config]\nroom=nan\n", false, {"Invalid config value 'room=nan'"}, nullptr},
        {"an infinite coefficient", "[config]\nreflect=inf\n", false, {"Invalid config value 'reflect=inf'"}, nullptr},
        {"an infinite time", "[config]\nreverb=1e999\n", false, {"Invalid config value 'reverb=1e999'"}, nullptr},
        {"a negative npca", "[listener]\nnpca=-2\n", false, {"Invalid listener value 'npca=-2'"}, nullptr},
        {"a far listener", "[listener]\nposition=1e9,1,1\n", false, {"Invalid listener value 'position=1e9,1,1'"}, nullptr},
        {"a source level that is no number", "[source]\naudio=tone.wav\nlevel=nan\n", false,
         {"Invalid source value 'level=nan'"}, nullptr},
        {"a facing beyond the float range", "[listener]\nhrir=sphere\nfacing=1e300\n", false,
         {"Invalid listener value 'facing=1e300'"}, nullptr},
        {"a facing point beyond the float range", "[source]\nfacing=0,0,1e39\n", false,
         {"Invalid source value 'facing=0,0,1e39'"}, nullptr},
        {"a coefficient beyond the float range", "[config]\nreflect=0.5,1e39\n", false,
         {"Invalid config value 'reflect=0.5,1e39'"}, nullptr},
        {"a band gain beyond the float range", "[config]\ngains=1,-1e40\n", false, {"Invalid config value 'gains=1,-1e40'"},
         nullptr},
        {"a noise level beyond the float range", "[noise]\nlevel=1e39\n", false, {"Invalid noise value 'level=1e39'"},
         nullptr},
        {"the largest float is a number", "[listener]\nfacing=3.4e38\n", true, {},
         [](COrvantaDoc& d) { EXPECT_TRUE(std::isfinite(d.listener.direction.azimuth)); }},
        {"a noise position that is no number", "[noise]\nposition=1,inf,1\n", false,
         {"Invalid noise value 'position=1,inf,1'"}, nullptr},
        {"a coefficient above 1", "[config]\nreflect=0.5,1.5\n", false, {"Invalid config value 'reflect=0.5,1.5'"},
         nullptr},
        {"a coefficient at the float range's edge", "[config]\nreflect=-1e38\n", false,
         {"Invalid config value 'reflect=-1e38'"}, nullptr},
        {"coefficients of 1 and -1", "[config]\nreflect=1,-1,1\n", true, {},
         [](COrvantaDoc& d) { EXPECT_EQ(d.reflect[4], -1.0); }},
        {"a source level of 1000 dB", "[source]\naudio=tone.wav\nlevel=1000\n", false,
         {"Invalid source value 'level=1000'"}, nullptr},
        {"a reference level at the float range's edge", "[config]\nlevel=-1e38\n", false,
         {"Invalid config value 'level=-1e38'"}, nullptr},
        {"a level more than 200 dB above the reference", "[config]\nlevel=-150\n[noise]\naudio=tone.wav\nlevel=60\n",
         false, {"Invalid noise value 'level=60'"}, nullptr},
        {"a level 200 dB above the reference", "[config]\nlevel=-100\n[source]\naudio=tone.wav\nlevel=100\n", true, {},
         [](COrvantaDoc& d) {
             // A level of 100 against a reference of -100 is 200 dB above it, accepted at exactly
             // this limit, and the resulting gain is finite.
             EXPECT_EQ(d.source.level, 200.0f);
             EXPECT_TRUE(std::isfinite(d.source.gain.load()));
         }},
        {"a negative reverberation time", "[config]\nreverb=-1\n", false, {"Invalid config value 'reverb=-1'"},
         nullptr},
        {"a reverberation time beyond 1000 s", "[config]\nreverb=1001\n", false, {"Invalid config value 'reverb=1001'"},
         nullptr},
        {"float samples beyond 1000", "[source]\naudio=loud.wav\n", false, {"could not load source signal from loud.wav\n"},
         nullptr},
        {"a rate no converter reaches leaves the source's other values", "[source]\nposition=1,2,1\nloop=on\naudio=slow.wav\n",
         false, {"could not load source signal from slow.wav\n"},
         [](COrvantaDoc& d) {
             // A failed audio load leaves frames at 0 but keeps the position and loop set on the
             // lines before it.
             EXPECT_EQ(d.source.frames, 0);
             EXPECT_EQ(d.source.position.y, 2.0f);
             EXPECT_EQ(d.source.loop, 1);
         }},
    };
    // Messages are cleared before each case so that only its own messages are compared. Each scene
    // gets a distinct file name from its index, so no case is taken for the scene already open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        EXPECT_EQ(OpenScene(c.scene, std::string("scene") + std::to_string(&c - cases.data()) + ".ovn"), c.opens);
        EXPECT_EQ(messages.Texts(), c.messages);
        if (c.check)
            c.check(*Doc());
    }
}

// Every scene the reader accepts renders finite samples: values at the edges of what it accepts,
// alone and together.
TEST_F(SceneReaderTest, AcceptedScenesRenderFiniteSamples)
{
    // A spike of 1000 in a second of silence: at a level it lies far above the RMS.
    std::vector<float> spike(44100, 0.0f);
    // The single sample of 1000 is the largest sample value the reader accepts, alone in a second
    // of silence.
    spike[0] = 1000.0f;
    WriteFloatWav(Path("spike.wav"), 44100, 1, spike);
    // An equalisation as long as the desktop eq ring, every tap 1000, pushes the equalisation sum
    // to its largest size.
    WriteFloatWav(Path("flat.wav"), 44100, 1, std::vector<float>(CLateReverb::kDesktopEqRingSize, 1000.0f));
    const std::string kemar = DataFile("kemar.hrir");
    const std::string pca = DataFile("kemar.hrpca");
    // Each scene combines values at the edge of what the reader accepts: reference levels of ±200,
    // reflection coefficients of ±1, band gains at the float limit, rooms of 100 km and 1e-30 m,
    // and rates of 1000 and 768000 Hz.
    const std::vector<std::string> scenes = {
        "[config]\nlevel=-200\nroom=3,3,3\nreflect=1,1,1\nreverb=1000\n[listener]\nposition=1,1,1\nequalisation=flat.wav\n"
        "[source]\nposition=2,2,2\naudio=spike.wav\nlevel=0\nloop=on\n[noise]\naudio=tone.wav\nlevel=0\n[noise]\n"
        "position=none\n",
        "[config]\nlevel=200\n[source]\naudio=tone.wav\nlevel=-200\n",
        "[config]\nreflect=-1,-1,-1\ngains=3.4e38,-3.4e38,0.99\n[listener]\nhrir=sphere\n[source]\naudio=tone.wav\nloop=on\n",
        "[config]\nroom=100000,100000,100000\n[listener]\nposition=-100000,100000,-100000\nfacing=3.4e38,-3.4e38\n"
        "[source]\nposition=100000,-100000,100000\nfacing=100000,100000,100000\naudio=tone.wav\n",
        // (with a long reverberation such a room is refused, see below)
        "[config]\nroom=1e-30,1e-30,1e-30\nreverb=0\n[source]\naudio=tone.wav\n",
        "[config]\nreflect=1e-30,0.9,0.9\n[source]\nposition=3,2,1\naudio=tone.wav\n",
        "[config]\nsrate=1000\nlevel=0\n[listener]\nhrir=" + kemar + "\n[source]\naudio=tone.wav\nlevel=200\n",
        "[config]\nsrate=768000\nlevel=0\n[listener]\nhrir=" + pca + "\nnpca=4\n[source]\naudio=spike.wav\nlevel=200\n"
        "[noise]\nposition=none\naudio=tone.wav\nlevel=200\n",
    };
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        // Each scene must open with no message. Its own file name keeps the reader from treating
        // it as the scene already open.
        ASSERT_TRUE(OpenScene(scene, "finite" + std::to_string(&scene - scenes.data()) + ".ovn"));
        ASSERT_TRUE(messages.Texts().empty());
        View()->UpdateFilters(false);
        std::vector<float> block(2 * CLateReverb::kMaxBlockFrames);
        // Four full-length blocks are rendered per scene, and every sample must be finite, so the
        // tails fed by earlier blocks are checked too.
        for (int i = 0; i < 4; ++i) {
            const int frames = CLateReverb::kMaxBlockFrames;
            ASSERT_EQ(COrvantaView::RenderCallback(View(), block.data(), frames, 2), frames);
            for (std::size_t j = 0; j < block.size(); ++j)
                ASSERT_TRUE(std::isfinite(block[j])) << "block " << i << ", sample " << j << ": " << block[j];
        }
    }
}

TEST_F(SceneReaderTest, RelativeNamesComeFromTheScenesFolder)
{
    std::filesystem::create_directory(Path("sub"));
    WriteFloatWav(Path("sub/near.wav"), 44100, 1, TestSignal(100, 4));
    // Moving to the root first means a name resolved against the old working directory would not
    // find near.wav. The open must resolve it from the scene's folder and leave the working
    // directory there.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_TRUE(OpenScene("[source]\naudio=near.wav\n", "sub/near.ovn"));
    EXPECT_EQ(Doc()->source.frames, 100);
    EXPECT_EQ(Doc()->scenePath, Path("sub/near.ovn"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Path("sub")));
}

TEST_F(SceneReaderTest, MissingFile)
{
    // Opening a path that does not exist fails with a single "Could not find file" message naming
    // the path.
    EXPECT_FALSE(app->GetDocTemplate()->OpenDocumentFile(Path("absent.ovn").c_str()));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Could not find file '" + Path("absent.ovn") + "'"});
}

// A 1 m room with 1.5 s of reverberation has more image sources than its late response can be
// computed from in good time: the open is refused with a message. A living room opens.
TEST_F(SceneReaderTest, ARoomTooSmallForItsReverberationIsRefused)
{
    // Both a 1 m room and a 1e-30 m room with 1.5 s of reverberation are refused. The one message
    // names the scene's full path, and clearing it lets the second room's messages be checked
    // alone.
    for (const char* room : {"1 1 1", "1e-30,1e-30,1e-30"}) {
        EXPECT_FALSE(OpenScene(std::string("[config]\nroom=") + room + "\nreverb=1.5\n", "tiny.ovn"));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Room too small for its reverberation time '" + Path("tiny.ovn") + "'"});
        messages.Clear();
    }
    // A 6 by 5 by 3 room with the same 1.5 s reverberation opens without a message.
    EXPECT_TRUE(OpenScene("[config]\nroom=6 5 3\nreverb=1.5\n", "living.ovn"));
    EXPECT_TRUE(messages.Texts().empty());
}

// Small tiled rooms take seconds to compute, and open; their late response is in place once the
// open is done, computed under the wait cursor.
TEST_F(SceneReaderTest, SmallReverberantRoomsOpen)
{
    // The probe is called with the name of each piece of slow work. For the late response, it
    // records whether the wait cursor was showing at that moment.
    struct Probe {
        static void Reached(const char* work, void* seen)
        {
            if (std::string(work) == "late response")
                static_cast<std::vector<bool>*>(seen)->push_back(AfxGetApp()->IsWaitCursorShown());
        }
    };
    const char* const scenes[] = {
        "[config]\nroom=2 2 2.5\nreflect=0.95 0.9 0.95\nreverb=1.2\n"
        "[listener]\nposition=0.8 0.9 1.25\n[source]\nposition=1.2 1.4 1.1\n",
        "[config]\nroom=1 1 2.2\nreflect=0.95 0.9 0.95\nreverb=0.8\n"
        "[listener]\nposition=0.4 0.45 1.1\n[source]\nposition=0.6 0.7 1\n",
    };
    int count = 0;
    for (const char* scene : scenes) {
        std::vector<bool> waitCursor;
        // The probe holds the address of this iteration's vector, so it is removed right after the
        // open, before the vector goes out of scope.
        SetSlowWorkProbe(&Probe::Reached, &waitCursor);
        const bool opened = OpenScene(scene, "tiled" + std::to_string(++count) + ".ovn");
        SetSlowWorkProbe(nullptr, nullptr);
        EXPECT_TRUE(opened) << scene;
        EXPECT_TRUE(messages.Texts().empty()) << scene;
        messages.Clear();
        // The late response must be reached at least once and always under the wait cursor, and
        // the cursor must be gone once the open returns.
        ASSERT_FALSE(waitCursor.empty()) << scene;
        EXPECT_EQ(waitCursor, std::vector<bool>(waitCursor.size(), true)) << scene;
        EXPECT_FALSE(AfxGetApp()->IsWaitCursorShown());
        const int n = Doc()->LateLength();
        ASSERT_EQ(Doc()->roomModel.roomLength, n);
        // The view's late response must already hold the room model's n samples and peak above
        // zero without any UpdateFilters call, so it is in place when the open is done.
        EXPECT_TRUE(std::equal(Doc()->roomModel.roomLeft, Doc()->roomModel.roomLeft + n, View()->reverb.lateLeft));
        EXPECT_GT(*std::max_element(View()->reverb.lateLeft, View()->reverb.lateLeft + n), 0.0f);
    }
}

// Neither waits for a FIFO's writer nor grows a line without end; the section being read is
// dropped with the open.
TEST_F(SceneReaderTest, AFifoOrALineBeyondTheLimitFails)
{
    // A FIFO is refused with the same message as a missing file, and the open returns without
    // waiting for a writer.
    ASSERT_EQ(mkfifo(Path("fifo.ovn").c_str(), 0644), 0);
    EXPECT_FALSE(app->GetDocTemplate()->OpenDocumentFile(Path("fifo.ovn").c_str()));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Could not find file '" + Path("fifo.ovn") + "'"});
    messages.Clear();
    EXPECT_FALSE(OpenScene("[noise]\naudio=tone.wav\n" + std::string(65537, '#') + "\n", "long.ovn"));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Line 3 of '" + Path("long.ovn") + "' is longer than 65536 characters"});
    EXPECT_TRUE(Doc()->noiseSources.empty());
}

TEST_F(SceneReaderTest, TheOpenSceneIsNotReadAgain)
{
    const std::string path = Write("same.ovn", "[config]\nroom=7\n");
    ASSERT_NE(app->GetDocTemplate()->OpenDocumentFile(path.c_str()), nullptr);
    Doc()->roomWidth = 9.0f;
    // The second open of the same path still returns a document but reads nothing, so the hand-set
    // width of 9 survives.
    ASSERT_NE(app->GetDocTemplate()->OpenDocumentFile(path.c_str()), nullptr);
    EXPECT_EQ(Doc()->roomWidth, 9.0f);
}

TEST_F(SceneReaderTest, CaptureDeviceNameIsStoredAsTheEndpointReportsIt)
{
    // The scene names the first capture device in capitals. The stored name must be the one the
    // device list reports, while a render name matching no device leaves the stored name empty.
    char name[256] = {};
    ASSERT_TRUE(app->devices.GetCaptureDeviceName(0, name));
    std::string shouted = name;
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(OpenScene("[config]\ncapture-device=" + shouted + "\nrender-device=nothing like it\n"));
    EXPECT_EQ(app->captureDeviceName, name);
    EXPECT_EQ(app->renderDeviceName, "");
}

TEST_F(SceneReaderTest, OpenDoesNotKeepEarlierSceneState)
{
    ASSERT_TRUE(OpenScene("[config]\nreverb=tone.wav\nreflect=0\n[listener]\nequalisation=tone.wav\nhrir=sphere\n"
                          "[source]\naudio=tone.wav\n[noise]\n[noise]\n",
                          "first.ovn"));
    // The second scene sets only the room, so every value that remains below comes from the reset
    // an open performs, not from the first scene.
    ASSERT_TRUE(OpenScene("[config]\nroom=6\n", "second.ovn"));
    COrvantaDoc& d = *Doc();
    EXPECT_EQ(d.reverbLength, 0);
    EXPECT_EQ(d.reverbIR, nullptr);
    EXPECT_EQ(d.eqLength, 0);
    EXPECT_EQ(d.eqLeft, nullptr);
    EXPECT_TRUE(d.noiseSources.empty());
    EXPECT_EQ(d.source.frames, 0);
    EXPECT_EQ(d.activeHeadModel, &d.nullHead);
    // The first scene's reflect=0 is replaced by the default of 0.9.
    EXPECT_EQ(d.reflect[0], 0.9);
    // Not reset by an open: the head-model flags and the name of the last set.
    EXPECT_EQ(d.useSphericalHead, 1);
    EXPECT_EQ(d.hrirPath, "sphere");
}
} // namespace
} // namespace desktoptest
