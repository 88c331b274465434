// The view's initial update, filter update and late responses.
#include "DesktopFixture.h"

#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"
#include "engine/SoundSpeed.h"

#include <cmath>

namespace desktoptest {
namespace {

using COrvantaViewFiltersTest = DesktopFixture;

// The Euclidean distance from a to (x, y, z), computed in double and rounded once to float.
float Distance(const CPosition& a, float x, float y, float z)
{
    return static_cast<float>(std::sqrt((static_cast<double>(x) - a.x) * (static_cast<double>(x) - a.x) +
                                        (static_cast<double>(y) - a.y) * (static_cast<double>(y) - a.y) +
                                        (static_cast<double>(z) - a.z) * (static_cast<double>(z) - a.z)));
}

// Two records match when the count, both delays and every left and right tap are equal. The fatal
// check on count comes first, so the loop never reads past a shorter record.
void ExpectSameRecord(const CHRIR& a, const CHRIR& b)
{
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(a.leftDelay, b.leftDelay);
    EXPECT_EQ(a.rightDelay, b.rightDelay);
    for (int i = 0; i < a.count; ++i) {
        ASSERT_EQ(a.left[i], b.left[i]) << i;
        ASSERT_EQ(a.right[i], b.right[i]) << i;
    }
}

// New() makes a 4 x 3 x 2.5 m room with the listener at its centre at half height and the main
// source 1 m ahead along +y. The first four reflect entries are 0.9 and entries 4 and 5 are 0.7.
TEST_F(COrvantaViewFiltersTest, NewGivesTheDefaultSceneAndOneFilter)
{
    ASSERT_NE(New(), nullptr);
    COrvantaDoc& d = *Doc();
    EXPECT_EQ(d.roomWidth, 4.0f);
    EXPECT_EQ(d.roomDepth, 3.0f);
    EXPECT_EQ(d.roomHeight, 2.5f);
    EXPECT_EQ(d.listener.x, 2.0f);
    EXPECT_EQ(d.listener.y, 1.5f);
    EXPECT_EQ(d.listener.z, 1.25f);
    EXPECT_EQ(d.listener.direction.azimuth, 0.0f);
    EXPECT_EQ(d.source.position.x, 2.0f);
    EXPECT_EQ(d.source.position.y, 2.5f);
    EXPECT_EQ(d.source.position.z, 1.25f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.reflect[i], 0.9);
    EXPECT_EQ(d.reflect[4], 0.7);
    EXPECT_EQ(d.reflect[5], 0.7);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.referenceLevel, 80.0);
    EXPECT_EQ(d.reverbTime, 0.3);
    EXPECT_EQ(d.activeHeadModel, &d.nullHead);
    EXPECT_EQ(d.roomModel.headModel, &d.nullHead);
    EXPECT_TRUE(d.noiseSources.empty());
    EXPECT_FALSE(d.capturing);
    EXPECT_EQ(d.circuit, 1);
    EXPECT_EQ(d.bandFreq[6], 8000.0f);
    COrvantaView& v = *View();
    ASSERT_NE(v.bank, nullptr);
    ASSERT_EQ(v.bank->filters.size(), 1u);
    EXPECT_EQ(v.bank->filters[0]->source, &d.source);
    // The main source, a metre ahead, now faces the listener (azimuth pi).
    EXPECT_FLOAT_EQ(std::fabs(d.source.position.direction.azimuth), 3.1415927f);
    // Every one of the eight paths is still null before the first filter update.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v.bank->filters[0]->path[k], nullptr);
    EXPECT_EQ(v.playing, 0);
    EXPECT_EQ(v.directPath, 1);
    EXPECT_EQ(v.lateReverb, 1);
}

TEST_F(COrvantaViewFiltersTest, InitialUpdateMakesOneFilterPerSourceFacingTheListener)
{
    // facing=0 is overridden, and each source is turned towards the listener at (2,2,1). The
    // source at (2,3,1) gets azimuth ±pi, the noise 1 m along +x gets −pi/2, and the noise 1 m
    // across and 1 m up gets elevation −pi/4.
    ASSERT_TRUE(OpenScene("[listener]\nposition=2,2,1\n[source]\nposition=2,3,1\nfacing=0\n[noise]\nposition=3,2,1\n"
                          "[noise]\nposition=1,2,2\n"));
    COrvantaDoc& d = *Doc();
    COrvantaView& v = *View();
    ASSERT_EQ(v.bank->filters.size(), 3u);
    EXPECT_EQ(v.bank->filters[0]->source, &d.source);
    EXPECT_EQ(v.bank->filters[1]->source, d.noiseSources[0]);
    EXPECT_EQ(v.bank->filters[2]->source, d.noiseSources[1]);
    EXPECT_FLOAT_EQ(std::fabs(d.source.position.direction.azimuth), 3.1415927f);
    EXPECT_FLOAT_EQ(d.noiseSources[0]->position.direction.azimuth, -1.5707964f);
    EXPECT_FLOAT_EQ(d.noiseSources[1]->position.direction.elevation, -0.7853982f);
    // sourceX is the x position in samples: 3 m × 44100 / SOUND_SPEED.
    EXPECT_EQ(v.bank->filters[1]->room.sourceX, static_cast<float>(3.0 * 44100 / SOUND_SPEED));
}

TEST_F(COrvantaViewFiltersTest, PlainPathsDelaysAndTheOneMetreFloor)
{
    ASSERT_TRUE(OpenScene("[config]\nroom=5,4,3\nreflect=0.8,0.6,0.5\n[listener]\nposition=2,2,1.5\nhrir=" +
                          DataFile("kemar.hrir") + "\n[source]\nposition=2,2.5,1.5\n"));
    COrvantaDoc& d = *Doc();
    COrvantaView& v = *View();
    CSpatialFilter& f = *v.bank->filters[0];
    const CPosition s = d.source.position;
    // Path 0 is the direct source. Paths 1–6 are its images in x=0, y=0, x=5, y=4, z=0 and z=3
    // (2·5 − x, 2·4 − y, 2·3 − z). The last point, 1 m from the listener, only serves the delay
    // check of path 7.
    const float points[8][3] = {{s.x, s.y, s.z},        {-s.x, s.y, s.z},         {s.x, -s.y, s.z},
                                {10.0f - s.x, s.y, s.z}, {s.x, 8.0f - s.y, s.z},   {s.x, s.y, -s.z},
                                {s.x, s.y, 6.0f - s.z},  {2.0f, 3.0f, 1.5f}};
    // Each image takes the reflect entry of its surface: 0.8 for the four walls, then 0.6 and 0.5.
    // The direct and early paths take 1.
    const float gains[8] = {1.0f, 0.8f, 0.8f, 0.8f, 0.8f, 0.6f, 0.5f, 1.0f};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(f.path[k], nullptr);
        const float distance = Distance(d.listener, points[k][0], points[k][1], points[k][2]);
        if (k < 7) {
            CHRIR expected;
            const CDirection dir = d.listener.RelativeDirection(CPosition(points[k][0], points[k][1], points[k][2]));
            // Records are looked up at 1 m or more, so the source 0.5 m away uses the record for 1
            // m.
            d.hrirStore.GetInterpolatedHRIR(dir.azimuth, dir.elevation, std::max(distance, 1.0f), gains[k], 44100.0,
                                            &expected);
            ExpectSameRecord(*f.path[k], expected);
        } else {
            // The early path holds 2205 taps, which is 50 ms at 44.1 kHz.
            EXPECT_EQ(f.path[7]->count, 2205);
        }
        // Each delay is the record's own delay plus distance × 44100 / 330 samples. For example,
        // 0.5 m adds 66.8 samples.
        EXPECT_FLOAT_EQ(f.delayLeft[k], static_cast<float>(f.path[k]->leftDelay + distance * 44100.0 / 330.0));
        EXPECT_EQ(f.gain[k], gains[k]);
    }
    // Half a metre away: the HRIR of 1 m, the delay of the true distance.
    EXPECT_FLOAT_EQ(f.delayLeft[0] - f.path[0]->leftDelay, static_cast<float>(0.5 * 44100 / 330.0));
}

TEST_F(COrvantaViewFiltersTest, WallFiltersWithABandTable)
{
    // This scene uses the sphere head with a four-band gain table, so every path gain is 1 and
    // each wall's filtering lives in the records instead.
    ASSERT_TRUE(OpenScene("[config]\nroom=5,4,3\ngains=0.9,0.7,0.5,0.3\n[listener]\nposition=2,2,1.5\nhrir=sphere\n"
                          "[source]\nposition=3,3,1.5\n"));
    COrvantaDoc& d = *Doc();
    CSpatialFilter& f = *View()->bank->filters[0];
    CHRIR wall;
    // GetWallFilter fills wall and returns its number of taps.
    const int wallTaps = d.roomModel.GetWallFilter(&wall);
    ASSERT_GT(wallTaps, 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f.gain[k], 1.0f) << k;
    EXPECT_EQ(f.path[0]->count, 256);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f.path[k]->count, 256 + wallTaps); // one more than the linear convolution
        // The images of the source (3,3,1.5) in a 5 x 4 x 3 room: x becomes −3 or 7, y becomes −3
        // or 5, and z becomes −1.5 or 4.5.
        const float points[6][3] = {{-3, 3, 1.5f}, {3, -3, 1.5f}, {7, 3, 1.5f}, {3, 5, 1.5f}, {3, 3, -1.5f}, {3, 3, 4.5f}};
        const float* p = points[k - 1];
        const CDirection dir = d.listener.RelativeDirection(CPosition(p[0], p[1], p[2]));
        CHRIR expected;
        d.sphericalHead.GetInterpolatedHRIR(dir.azimuth, dir.elevation, Distance(d.listener, p[0], p[1], p[2]), 1.0f, 44100.0,
                                            &expected);
        // Each wall path must equal the sphere's record convolved with the wall filter.
        expected.Convolve(wall);
        ExpectSameRecord(*f.path[k], expected);
    }
}

TEST_F(COrvantaViewFiltersTest, PcaModeHoldsCoefficients)
{
    // With npca=12 the bank uses 12 terms, and the direct path holds interpolated coefficients
    // instead of taps.
    ASSERT_TRUE(OpenScene("[config]\nroom=5,4,3\nreflect=0.8,0.6,0.5\ngains=0.5\n[listener]\nposition=2,2,1.5\nhrir=" +
                          DataFile("kemar.hrpca") + "\nnpca=12\n[source]\nposition=3,3,1\n"));
    COrvantaDoc& d = *Doc();
    COrvantaView& v = *View();
    ASSERT_EQ(v.bank->pcaTerms, 12);
    CSpatialFilter& f = *v.bank->filters[0];
    const CPosition s = d.source.position;
    const CDirection dir = d.listener.RelativeDirection(CPosition(s.x, s.y, s.z));
    CHRIR expected;
    d.hrirStore.InterpolateCoefficients(dir.azimuth, dir.elevation, &expected);
    ExpectSameRecord(*f.path[0], expected);
    const float distance = Distance(d.listener, s.x, s.y, s.z);
    EXPECT_FLOAT_EQ(f.delayRight[0], static_cast<float>(expected.rightDelay + distance * 44100.0 / 330.0));
    // No wall filter, no gain in the records; the band table makes every gain 1; path 7 stays empty.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f.gain[k], 1.0f);
    EXPECT_EQ(f.path[7]->count, 0);
}

TEST_F(COrvantaViewFiltersTest, PathsAlternateBetweenTheTwoSets)
{
    ASSERT_NE(New(), nullptr);
    COrvantaView& v = *View();
    CSpatialFilter& f = *v.bank->filters[0];
    // Each call fills the other of the two path sets and points path at it, so three calls go A,
    // B, A.
    v.UpdateFilters(false);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f.path[k], &f.pathSetA[k]);
    v.UpdateFilters(false);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f.path[k], &f.pathSetB[k]);
    v.UpdateFilters(false);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f.path[k], &f.pathSetA[k]);
}

TEST_F(COrvantaViewFiltersTest, PcaDelaysStayInsideTheInputHistory)
{
    // The source is about 2120 m away, roughly 283,000 samples of travel. Even so, every delay
    // must stay at kInputLength − 1 or less.
    ASSERT_TRUE(OpenScene("[config]\nroom=2000,2000,3\n[listener]\nposition=1,1,1.5\nhrir=" + DataFile("kemar.hrpca") +
                          "\n[source]\nposition=1500,1500,1.5\n"));
    CSpatialFilter& f = *View()->bank->filters[0];
    for (int k = 0; k < 8; ++k) {
        EXPECT_LE(f.delayLeft[k], CSpatialFilter::kInputLength - 1.0f) << k;
        EXPECT_LE(f.delayRight[k], CSpatialFilter::kInputLength - 1.0f) << k;
    }
}

// Copies the early path's left taps so they can be compared after later updates.
std::vector<float> EarlyTaps(const CSpatialFilter& filter)
{
    const CHRIR& early = *filter.path[7];
    return std::vector<float>(early.left, early.left + early.count);
}

// A head-tracker step turns the listener only: every filter keeps its early response, as the main
// source's filter always did; a source that moves gets a new one.
TEST_F(COrvantaViewFiltersTest, EarlyResponsesFollowTheirOwnRoomOnly)
{
    ASSERT_TRUE(OpenScene("[config]\nroom=5,4,3\n[source]\nposition=3,3,1\n[noise]\nposition=1,1,1\n[noise]\n"
                          "position=4,1,2\n"));
    COrvantaDoc& d = *Doc();
    COrvantaView& v = *View();
    std::vector<std::vector<float>> before;
    for (const CSpatialFilter* filter : v.bank->filters)
        before.push_back(EarlyTaps(*filter));
    // Turning only the listener leaves every filter's early response as it was.
    d.listener.direction.Set(0.7f, 0.1f);
    v.UpdateFilters(false);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(EarlyTaps(*v.bank->filters[i]), before[i]) << i;
    // Moving the first noise source by 0.5 m rebuilds its early response alone, and its sourceX
    // becomes 1.5 m in samples.
    d.noiseSources[0]->position.x = 1.5f;
    v.UpdateFilters(false);
    EXPECT_EQ(EarlyTaps(*v.bank->filters[0]), before[0]);
    EXPECT_NE(EarlyTaps(*v.bank->filters[1]), before[1]);
    EXPECT_EQ(EarlyTaps(*v.bank->filters[2]), before[2]);
    EXPECT_EQ(v.bank->filters[1]->room.sourceX, static_cast<float>(1.5 * 44100 / SOUND_SPEED));
    EXPECT_EQ(v.bank->filters[2]->room.sourceX, static_cast<float>(4.0 * 44100 / SOUND_SPEED));
}

// Scans back from the end of the response and returns the index of its last non-zero sample, or −1
// when every sample is zero.
int LastNonZero(const float* response)
{
    for (int i = CLateReverb::kResponseSize - 1; i >= 0; --i) {
        if (response[i] != 0.0f)
            return i;
    }
    return -1;
}

TEST_F(COrvantaViewFiltersTest, LateResponseLengthFollowsTheReverberationTime)
{
    const struct {
        const char* reverb;
        int length;
    } cases[] = {{"0.3", 13230}, {"2", 65000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reverb);
        ASSERT_TRUE(OpenScene(std::string("[config]\nroom=8,6,4\nreverb=") + c.reverb + "\n", std::string(c.reverb) + ".ovn"));
        const COrvantaView& v = *View();
        const int last = LastNonZero(v.reverb.lateLeft);
        EXPECT_LT(last, c.length);
        EXPECT_GT(last, c.length - 200);
        // Matched to the early response: its first 50 ms are silent.
        for (int i = 0; i < 2205; ++i)
            ASSERT_EQ(v.reverb.lateLeft[i], 0.0f);
    }
}

TEST_F(COrvantaViewFiltersTest, AnechoicSceneHasNoLateResponse)
{
    // A reverberant scene comes first, so the checks below see a response that was cleared rather
    // than one never written.
    ASSERT_TRUE(OpenScene("[config]\nreverb=1\n", "first.ovn"));
    ASSERT_GT(LastNonZero(View()->reverb.lateLeft), 0);
    ASSERT_TRUE(OpenScene("[config]\nreflect=0,0,0\n", "second.ovn"));
    EXPECT_EQ(LastNonZero(View()->reverb.lateLeft), -1);
    EXPECT_EQ(LastNonZero(View()->reverb.lateRight), -1);
}

TEST_F(COrvantaViewFiltersTest, NewKeepsTheLastOpenedLateResponse)
{
    ASSERT_TRUE(OpenScene("[config]\nreverb=0.5\n"));
    const int last = LastNonZero(View()->reverb.lateLeft);
    ASSERT_GT(last, 0);
    // New() leaves the last opened scene's late response unchanged.
    ASSERT_NE(New(), nullptr);
    EXPECT_EQ(LastNonZero(View()->reverb.lateLeft), last);
}

// The first scene of the program (the command line) has no view while it is read: its late
// responses come once the view exists, computed with the new scene's filters in place.
TEST_F(COrvantaViewFiltersTest, TheFirstOpenAlsoGetsItsLateResponse)
{
    // After the open, the late response reaches past 20000 samples and both filters have all eight
    // paths set.
    ASSERT_TRUE(OpenScene("[config]\nreverb=0.5\n[noise]\nposition=1,1,1\n"));
    COrvantaView& v = *View();
    EXPECT_GT(LastNonZero(v.reverb.lateLeft), 20000);
    ASSERT_EQ(v.bank->filters.size(), 2u);
    for (const CSpatialFilter* filter : v.bank->filters) {
        for (int k = 0; k < 8; ++k)
            EXPECT_NE(filter->path[k], nullptr);
    }
}
} // namespace
} // namespace desktoptest
