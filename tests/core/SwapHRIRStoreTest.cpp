// A loaded set moved whole into another store answers every lookup as a fresh load does.
#include "engine/SwapHRIRStore.h"
#include "engine/CHRIR.h"
#include "engine/CHRIRStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const std::string kData = std::string(ORVANTA_DATA_DIR) + "/hrir/";

void ExpectSameLookups(CHRIRStore& a, CHRIRStore& b)
{
    for (float azimuth = -3.1f; azimuth < 3.2f; azimuth += 0.37f) {
        for (float elevation = -0.7f; elevation < 1.5f; elevation += 0.29f) {
            CHRIR x, y;
            EXPECT_EQ(a.GetInterpolatedHRIR(azimuth, elevation, 1.5f, 0.8f, 48000.0, &x),
                      b.GetInterpolatedHRIR(azimuth, elevation, 1.5f, 0.8f, 48000.0, &y));
            ASSERT_EQ(x.count, y.count);
            EXPECT_EQ(x.leftDelay, y.leftDelay);
            for (int i = 0; i < x.count; ++i) {
                ASSERT_EQ(x.left[i], y.left[i]);
                ASSERT_EQ(x.right[i], y.right[i]);
            }
        }
    }
}

TEST(SwapHRIRStore, TheMovedSetAnswersAsAFreshLoad)
{
    for (const char* name : {"kemar.hrir", "kemar.hrpca"}) {
        SCOPED_TRACE(name);
        const bool pca = std::string(name).ends_with(".hrpca");
        CHRIRStore loaded, target, fresh;
        const std::string path = kData + name;
        ASSERT_TRUE(pca ? loaded.LoadPCAFile(path.c_str(), 48000.0f) : loaded.LoadHRIRFile(path.c_str(), 48000.0f));
        ASSERT_TRUE(pca ? fresh.LoadPCAFile(path.c_str(), 48000.0f) : fresh.LoadHRIRFile(path.c_str(), 48000.0f));
        ASSERT_TRUE(target.LoadHRIRFile((kData + "kemar.hrir").c_str(), 22050.0f));
        SwapHRIRStore(target, loaded);
        EXPECT_EQ(target.rate, 48000.0f);
        EXPECT_EQ(target.termCount, fresh.termCount);
        EXPECT_EQ(target.basisLength, fresh.basisLength);
        EXPECT_EQ(loaded.rate, 22050.0f);
        EXPECT_EQ(loaded.termCount, 0);
        ExpectSameLookups(target, fresh);
    }
}
} // namespace
