#include "ServerTestSupport.h"

#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"

#include <cmath>

using namespace servertest;

namespace {

constexpr double kSoundSpeed = 334.0;

struct Point {
    double x, y, z;
};

double DistanceBetween(const Point& a, const Point& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The null head gives every path one tap of gain / distance and the distance's travel time, both
// at no less than 1 m; the filter delays add the true travel time to the path point.
TEST(CorvantaserverViewFilters, NullHeadPathsFollowTheImageSources)
{
    const struct {
        const char* name;
        Point source;
    } cases[] = {{"apart", {1.0, 2.0, 1.2}}, {"near", {2.3, 1.7, 1.0}}, {"at the listener", {2.0, 1.5, 1.25}}};
    for (const auto& c : cases) {
        ServerFixture server;
        CorvantaserverDoc& doc = *server.Doc();
        CorvantaserverView* view = server.View();
        const double rate = doc.mixer_rate;
        const Point listener{2.0, 1.5, 1.25};
        const double w = 4.0, d = 3.0, h = 2.5;
        const Point s = c.source;
        server.AddSource(0, Tone(1000, 25), {}, true, static_cast<float>(s.x), static_cast<float>(s.y),
                         static_cast<float>(s.z));
        view->PlaySources(1);
        ASSERT_EQ(view->bank->filters.size(), 1u);
        const CSpatialFilter& filter = *view->bank->filters[0];
        const Point points[7] = {{s.x, s.y, s.z},         {-s.x, s.y, s.z},         {s.x, -s.y, s.z},
                                 {2 * w - s.x, s.y, s.z}, {s.x, 2 * d - s.y, s.z}, {s.x, s.y, -s.z},
                                 {s.x, s.y, 2 * h - s.z}};
        const double gains[7] = {1.0, 0.7, 0.7, 0.7, 0.7, 0.6, 0.5};
        for (int k = 0; k < 7; ++k) {
            const double distance = DistanceBetween(listener, points[k]);
            const double heard = std::max(distance, 1.0);
            const CHRIR& record = *filter.path[k];
            ASSERT_EQ(record.count, 1) << c.name << " path " << k;
            EXPECT_FLOAT_EQ(record.left[0], static_cast<float>(gains[k] / heard)) << c.name << " path " << k;
            EXPECT_FLOAT_EQ(record.right[0], static_cast<float>(gains[k] / heard)) << c.name << " path " << k;
            EXPECT_NEAR(record.leftDelay, heard * rate / kSoundSpeed, 1e-3) << c.name << " path " << k;
            EXPECT_FLOAT_EQ(filter.gain[k], static_cast<float>(gains[k])) << c.name << " path " << k;
            EXPECT_NEAR(filter.delayLeft[k], (distance + heard) * rate / kSoundSpeed, 2e-3) << c.name << " path " << k;
            EXPECT_NEAR(filter.delayRight[k], (distance + heard) * rate / kSoundSpeed, 2e-3) << c.name << " path " << k;
        }
        // The early response: its delay point lies 1 m ahead of the listener, its gain is 1.
        const CHRIR& early = *filter.path[7];
        EXPECT_GT(early.count, 0) << c.name;
        EXPECT_FLOAT_EQ(filter.gain[7], 1.0f) << c.name;
        EXPECT_NEAR(filter.delayLeft[7], rate / kSoundSpeed + early.leftDelay, 2e-3) << c.name;
        server.DetachStream();
    }
}

// With a band table every path gain is 1, and the reflections carry the wall filter.
TEST(CorvantaserverViewFilters, BandGainsPutTheWallFilterIntoTheReflections)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    doc.bandGain[0] = 0.9f;
    doc.bandGain[1] = 0.4f;
    doc.bandCount = 2;
    doc.RefreshEngine();
    CHRIR wall;
    doc.roomModel.GetWallFilter(&wall);
    ASSERT_GT(wall.count, 1);
    server.AddSource(0, Tone(1000, 25), {}, true, 1.0f, 2.0f, 1.2f);
    view->PlaySources(1);
    const CSpatialFilter& filter = *view->bank->filters[0];
    for (int k = 0; k < CSpatialFilter::kPaths; ++k)
        EXPECT_EQ(filter.gain[k], 1.0f) << k;
    EXPECT_EQ(filter.path[0]->count, 1);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(filter.path[k]->count, 1 + wall.count) << k; // one tap convolved: m + k taps
    server.DetachStream();
}

// A listener moved while a source plays: the direct path and the reflections follow, the early
// response keeps the geometry of the moment the source started.
TEST(CorvantaserverViewFilters, TheEarlyResponseKeepsTheGeometryOfThePlay)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(1000, 25), {}, true, 1.0f, 2.0f, 1.2f);
    view->PlaySources(1);
    const CSpatialFilter& filter = *view->bank->filters[0];
    const std::vector<float> early(filter.path[7]->left, filter.path[7]->left + filter.path[7]->count);
    const float direct = filter.delayLeft[0];
    doc.listener.x = 3.2f;
    doc.listener.y = 0.6f;
    view->UpdateFilters(false);
    EXPECT_NE(filter.delayLeft[0], direct);
    ASSERT_EQ(filter.path[7]->count, static_cast<int>(early.size()));
    EXPECT_EQ(std::vector<float>(filter.path[7]->left, filter.path[7]->left + filter.path[7]->count), early);
    server.DetachStream();
}

TEST(CorvantaserverViewFilters, PcaModeNeverFillsTheEarlyResponse)
{
    ServerOptions options;
    options.nullhead = 0;
    options.hrirname = DataFile("kemar.hrpca");
    options.npca = 8;
    ServerFixture server(options);
    CorvantaserverView* view = server.View();
    ASSERT_EQ(view->bank->pcaTerms, 8);
    server.AddSource(0, Tone(1000, 25), {}, true, 1.0f, 2.0f, 1.2f);
    view->PlaySources(1);
    const CSpatialFilter& filter = *view->bank->filters[0];
    for (int k = 0; k < 7; ++k)
        EXPECT_GT(filter.path[k]->count, 0) << k;
    ASSERT_NE(filter.path[7], nullptr);
    EXPECT_EQ(filter.path[7]->count, 0);
    // The late response stays finite without an early response to match.
    for (int i = 0; i < CLateReverb::kResponseSize; ++i)
        ASSERT_TRUE(std::isfinite(view->reverb.lateLeft[i]) && std::isfinite(view->reverb.lateRight[i])) << i;
    server.DetachStream();
}

// The late response: the room model's for mixer rate x reverberation time samples (at most
// 65000), an uploaded one (at most 65000 of its samples) in its place, silence when anechoic.
TEST(CorvantaserverViewFilters, LateResponseLength)
{
    const struct {
        float reverb;
        int length;
    } cases[] = {{0.3f, 13230}, {2.0f, 65000}, {0.05f, 2205}};
    for (const auto& c : cases) {
        ServerOptions options;
        options.reverb = c.reverb;
        ServerFixture server(options);
        CorvantaserverView* view = server.View();
        server.Doc()->RefreshEngine();
        // A long response is computed off this thread and swapped in when done.
        ASSERT_TRUE(server.PumpUntil([view] { return !view->LateResponsePending(); }, std::chrono::seconds(60)));
        int lastNonZero = -1;
        for (int i = 0; i < CLateReverb::kResponseSize; ++i)
            if (view->reverb.lateLeft[i] != 0.0f || view->reverb.lateRight[i] != 0.0f)
                lastNonZero = i;
        EXPECT_LT(lastNonZero, c.length) << c.reverb;
        EXPECT_GT(lastNonZero, c.length * 9 / 10) << c.reverb;
    }
}

TEST(CorvantaserverViewFilters, AnUploadedResponseTakesThePlaceOfTheRoomsAndAnechoicIsSilent)
{
    for (int length : {1000, 70000}) {
        ServerFixture server;
        CorvantaserverDoc& doc = *server.Doc();
        CorvantaserverView* view = server.View();
        // Uploaded responses win even over an anechoic room.
        doc.reflect_wall = doc.reflect_floor = doc.reflect_ceiling = 0.0f;
        {
            std::lock_guard<std::mutex> hold(doc.sourceLock);
            doc.reverbLeft = new float[static_cast<std::size_t>(length)];
            doc.reverbRight = new float[static_cast<std::size_t>(length)];
            for (int i = 0; i < length; ++i) {
                doc.reverbLeft[i] = 1.0f + static_cast<float>(i % 7);
                doc.reverbRight[i] = -1.0f - static_cast<float>(i % 5);
            }
            doc.reverberation_ir = length;
        }
        doc.RefreshEngine();
        EXPECT_EQ(doc.anechoic, 0);
        const int taken = std::min(length, 65000);
        for (int i = 0; i < CLateReverb::kResponseSize; ++i) {
            const float left = i < taken ? 1.0f + static_cast<float>(i % 7) : 0.0f;
            const float right = i < taken ? -1.0f - static_cast<float>(i % 5) : 0.0f;
            ASSERT_EQ(view->reverb.lateLeft[i], left) << length << " " << i;
            ASSERT_EQ(view->reverb.lateRight[i], right) << length << " " << i;
        }

        // Once the response is gone the room is anechoic: two silent responses.
        {
            std::lock_guard<std::mutex> hold(doc.sourceLock);
            delete[] doc.reverbLeft;
            delete[] doc.reverbRight;
            doc.reverbLeft = doc.reverbRight = nullptr;
            doc.reverberation_ir = 0;
        }
        doc.RefreshEngine();
        EXPECT_EQ(doc.anechoic, 1);
        for (int i = 0; i < CLateReverb::kResponseSize; ++i) {
            ASSERT_EQ(view->reverb.lateLeft[i], 0.0f) << i;
            ASSERT_EQ(view->reverb.lateRight[i], 0.0f) << i;
        }
    }
}

} // namespace
