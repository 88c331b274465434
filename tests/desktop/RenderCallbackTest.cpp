// The desktop render callback against its literal per-frame form.
#include "DesktopFixture.h"
#include "LiteralRender.h"

#include "audio/StreamLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace desktoptest {
namespace {

// The fixture writes four float wave files at 44100 Hz before each test: a.wav and b.wav with
// 40000 mono frames each, c.wav with 80000 interleaved samples (40000 two-channel frames), and
// eq.wav with 300 samples. Each is made by TestSignal with a different second argument.
class RenderCallbackTest : public DesktopFixture
{
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(40000, 11));
        WriteFloatWav(Path("b.wav"), 44100, 1, TestSignal(40000, 12));
        WriteFloatWav(Path("c.wav"), 44100, 2, TestSignal(80000, 13));
        std::vector<float> eq = TestSignal(300, 14);
        // EqualisationPerFrame relies on this length: it asserts that eqLength is 300 after a
        // scene names eq.wav.
        WriteFloatWav(Path("eq.wav"), 44100, 1, eq);
    }

    // Renders one block through the free function the stream loops call.
    std::vector<float> Render(int frames)
    {
        // The buffer is pre-filled with 7.0f. Any sample the callback leaves unwritten then
        // differs from the literal form and fails ExpectSameBits, even where the expected value is
        // silence.
        std::vector<float> out(2 * static_cast<std::size_t>(frames), 7.0f);
        // For an ordinary block with 2 channels, the callback returns the number of frames it
        // rendered. The stop tests show that it returns -1 instead.
        EXPECT_EQ(RenderCallback(View(), out.data(), frames, 2), frames);
        return out;
    }

    // Compares float by float with memcmp, so only bit-identical samples pass: 0.0f and -0.0f
    // count as different, while two NaNs with the same bits count as equal. It reports the first
    // differing sample only, then returns.
    void ExpectSameBits(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0) {
                ADD_FAILURE() << what << ": sample " << i << " is " << actual[i] << ", literal form " << expected[i];
                return;
            }
        }
    }
};

// Ends at "hrir=", so each caller appends a set's path and a newline before adding sources. The
// scene runs at 22050 Hz with four band gains.
const std::string kPlainScene = "[config]\nsrate=22050\nroom=5,4,3\ngains=0.9,0.8,0.7,0.6\nreverb=0.2\n"
                                "[listener]\nposition=2,1.5,1.2\nfacing=20,5\nhrir=" ;

// Even with capturing on, a requested stop makes the callback return -1 at once. It writes nothing
// into the buffer (all 3.0f remain) and adds no frames to the capture list.
TEST_F(RenderCallbackTest, StopRequestedEndsTheStreamAndLeavesTheBuffer)
{
    ASSERT_TRUE(OpenScene("[source]\naudio=" + Path("a.wav") + "\n"));
    Doc()->capturing = true;
    View()->stopRequested = 1;
    std::vector<float> out(64, 3.0f);
    EXPECT_EQ(RenderCallback(View(), out.data(), 32, 2), -1);
    EXPECT_EQ(out, std::vector<float>(64, 3.0f));
    EXPECT_EQ(CCaptureList::Reader(Doc()->captureList).Frames(), 0);
}

TEST_F(RenderCallbackTest, PlainModeEverySwitchCombination)
{
    ASSERT_TRUE(OpenScene(kPlainScene + DataFile("kemar.hrir") + "\n[source]\nposition=3,3,1.5\naudio=" + Path("a.wav") +
                          "\n[noise]\nposition=none\naudio=" + Path("b.wav") + "\n[noise]\nposition=1,0.5,2\naudio=" +
                          Path("c.wav") + "\nloop=on\n"));
    COrvantaView& view = *View();
    // Three filters: the main source and two noise sources. The first noise has no position, so
    // the literal form adds its samples to both ears unfiltered.
    ASSERT_EQ(view.bank->filters.size(), 3u);
    // A plain .hrir set gives no principal-component terms, so Dry takes the per-path branch
    // rather than AddTerms.
    ASSERT_EQ(view.bank->pcaTerms, 0);
    // Late reverberation is turned off because Dry renders only the dry part. UpdateFilters then
    // brings the bank in line with the changed switch.
    view.lateReverb = 0;
    view.UpdateFilters(false);
    // Built after UpdateFilters, so its input histories start empty and its play positions are
    // copied from the sources at this point, in step with the callback.
    LiteralRender literal(*Doc(), view);
    const int sizes[] = {300, 1, 896, 537};
    // The three low bits of combination drive the switches: bit 0 the direct path, bit 1 the first
    // reflections, bit 2 the early reverberation. For example, 5 turns on the direct path and
    // early reverberation only. Both renderers keep their histories across combinations, so each
    // switch change happens mid-stream.
    for (int combination = 0; combination < 8; ++combination) {
        view.directPath = combination & 1;
        view.firstReflections = (combination >> 1) & 1;
        view.earlyReverb = (combination >> 2) & 1;
        // Block lengths 300, 1, 896 and 537 are each used twice. This gives a single-frame block
        // and lengths that are not powers of two.
        const int frames = sizes[combination % 4];
        std::vector<float> expected(2 * static_cast<std::size_t>(frames));
        literal.Dry(expected.data(), frames);
        ExpectSameBits(Render(frames), expected, "plain mix");
    }
}

TEST_F(RenderCallbackTest, PcaModeEverySwitchCombination)
{
    ASSERT_TRUE(OpenScene("[config]\nroom=5,4,3\n[listener]\nposition=2,1.5,1.2\nhrir=" + DataFile("kemar.hrpca") +
                          "\nnpca=16\n[source]\nposition=3,3,1.5\naudio=" + Path("a.wav") +
                          "\n[noise]\nposition=none\naudio=" + Path("b.wav") + "\n[noise]\nposition=1,0.5,2\naudio=" +
                          Path("c.wav") + "\n"));
    COrvantaView& view = *View();
    // npca=16 against the set's larger term count, so the bank runs 16 PCA terms and the literal
    // form goes through AddTerms.
    ASSERT_EQ(view.bank->pcaTerms, 16);
    view.lateReverb = 0;
    view.UpdateFilters(false);
    LiteralRender literal(*Doc(), view);
    for (int combination = 0; combination < 8; ++combination) {
        view.directPath = combination & 1;
        view.firstReflections = (combination >> 1) & 1;
        view.earlyReverb = (combination >> 2) & 1;
        // Lengths from 200 to 977 frames, growing by 111 with each combination.
        const int frames = 200 + 111 * combination;
        std::vector<float> expected(2 * static_cast<std::size_t>(frames));
        literal.Dry(expected.data(), frames);
        ExpectSameBits(Render(frames), expected, "PCA mix");
    }
}

TEST_F(RenderCallbackTest, AnechoicRendersTheDirectPathOnly)
{
    ASSERT_TRUE(OpenScene("[config]\nreflect=0,0,0\n[listener]\nhrir=sphere\n[source]\nposition=3,3,1.5\naudio=" +
                          Path("a.wav") + "\n[noise]\nposition=none\naudio=" + Path("b.wav") + "\n"));
    COrvantaView& view = *View();
    // With all reflection coefficients zero, the document is anechoic. The open also leaves first
    // reflections and late reverberation off, while early reverberation stays on.
    ASSERT_EQ(Doc()->anechoic, 1);
    EXPECT_EQ(view.firstReflections, 0);
    EXPECT_EQ(view.lateReverb, 0);
    EXPECT_EQ(view.earlyReverb, 1);
    // Whatever the switches say.
    view.firstReflections = 1;
    view.lateReverb = 1;
    view.UpdateFilters(false);
    LiteralRender literal(*Doc(), view);
    std::vector<float> expected(2 * 700);
    literal.Dry(expected.data(), 700);
    ExpectSameBits(Render(700), expected, "anechoic");
    // The direct path off: only the dry source, alike in both ears.
    view.directPath = 0;
    std::vector<float> dryOnly(2 * 100);
    literal.Dry(dryOnly.data(), 100);
    const std::vector<float> rendered = Render(100);
    ExpectSameBits(rendered, dryOnly, "dry source only");
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(rendered[2 * i], rendered[2 * i + 1]);
}

TEST_F(RenderCallbackTest, PathsNotYetComputedRenderSilence)
{
    // An empty document whose main source is loaded directly, without opening a scene. The filter
    // paths are never computed, so the callback must overwrite the 7.0f fill with zeros: 512
    // values for 256 stereo frames.
    ASSERT_NE(New(), nullptr);
    ASSERT_TRUE(Doc()->source.LoadFile(Path("a.wav").c_str(), 44100));
    const std::vector<float> out = Render(256);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
}

TEST_F(RenderCallbackTest, EqualisationPerFrame)
{
    ASSERT_TRUE(OpenScene("[config]\nreflect=0,0,0\n[listener]\nequalisation=" + Path("eq.wav") + "\nhrir=sphere\n[source]\n"
                          "position=2.5,2.5,1.25\naudio=" + Path("a.wav") + "\n"));
    ASSERT_EQ(Doc()->eqLength, 300);
    COrvantaView& view = *View();
    view.UpdateFilters(false);
    // Equalise is applied to each block after Dry, in the same order as the callback. The literal
    // form's eq rings keep their history across the 500-, 896- and 3-frame blocks.
    LiteralRender literal(*Doc(), view);
    for (int frames : {500, 896, 3}) {
        std::vector<float> expected(2 * static_cast<std::size_t>(frames));
        literal.Dry(expected.data(), frames);
        literal.Equalise(expected.data(), frames);
        ExpectSameBits(Render(frames), expected, "equalised");
    }
}

TEST_F(RenderCallbackTest, CaptureKeepsEveryBlockInOrder)
{
    // A single unpositioned source means the rendered blocks are the source samples in both ears.
    ASSERT_TRUE(OpenScene("[source]\nposition=none\naudio=" + Path("a.wav") + "\n"));
    std::vector<std::vector<float>> rendered;
    Doc()->capturing = true;
    // Blocks of 17, 896 and 300 frames are captured. The 100-frame block rendered with capturing
    // off must be left out, and the 5-frame block after it appended. The expected take is
    // therefore 1218 frames.
    for (int frames : {17, 896, 300})
        rendered.push_back(Render(frames));
    Doc()->capturing = false;
    Render(100);
    Doc()->capturing = true;
    rendered.push_back(Render(5));
    View()->stopRequested = 1;
    std::vector<float> stopped(10);
    // The stopped call returns -1 and must add no frames, so the take ends with the 5-frame block.
    EXPECT_EQ(RenderCallback(View(), stopped.data(), 5, 2), -1);
    std::vector<float> expected;
    for (const std::vector<float>& block : rendered)
        expected.insert(expected.end(), block.begin(), block.end());
    CCaptureList::Reader take(Doc()->captureList);
    std::vector<float> captured(2 * static_cast<std::size_t>(take.Frames()));
    ASSERT_TRUE(take.Read(captured.data(), take.Frames()));
    EXPECT_EQ(captured, expected);
}

// Runs EqualsTheDirectConvolution once for each block length in the BlockLengths instantiation.
class LateReverbTest : public RenderCallbackTest, public ::testing::WithParamInterface<int>
{
};

// The late reverberation of a 65000-sample response is the mono mix convolved with it, for every
// block length: also beyond 537 frames, where a single circular transform would wrap the end of
// the block's convolution onto its start.
TEST_P(LateReverbTest, EqualsTheDirectConvolution)
{
    const int frames = GetParam();
    ASSERT_TRUE(OpenScene("[config]\nreverb=2\nroom=6,5,3\n[source]\nposition=3,3.5,1.5\naudio=" + Path("a.wav") +
                          "\n[noise]\nposition=none\naudio=" + Path("b.wav") + "\n"));
    COrvantaView& view = *View();
    ASSERT_EQ(view.lateReverb, 1);
    view.UpdateFilters(false);
    LiteralRender literal(*Doc(), view);
    // The view's late responses are read as arrays of at least 65536 floats. The checks below
    // require samples 65000 to 65535 to be zero and some of the last hundred before 65000 to be
    // nonzero, so the 65000-tap direct convolution covers the whole response.
    const float* response = view.reverb.lateLeft;
    const float* responseRight = view.reverb.lateRight;
    for (int i = 65000; i < 65536; ++i)
        ASSERT_EQ(response[i], 0.0f);
    double last = 0.0;
    for (int i = 64900; i < 65000; ++i)
        last = std::max(last, static_cast<double>(std::fabs(response[i])));
    ASSERT_GT(last, 0.0) << "the response reaches its end";
    double worst = 0.0;
    double peak = 0.0;
    // Past the first 50 ms, where the late response begins.
    for (int done = 0; done < 3000; done += frames) {
        std::vector<float> dry(2 * static_cast<std::size_t>(frames));
        literal.Dry(dry.data(), frames);
        const std::vector<double> lateLeft = literal.Late(response, 65000, frames);
        const std::vector<double> lateRight = literal.Late(responseRight, 65000, frames);
        const std::vector<float> out = Render(frames);
        for (int i = 0; i < frames; ++i) {
            // The float render is compared with the double sum of the literal dry part and the
            // direct convolution, so rounding differences are expected and measured as a worst
            // absolute error.
            worst = std::max(worst, std::fabs(out[2 * i] - (dry[2 * i] + lateLeft[i])));
            worst = std::max(worst, std::fabs(out[2 * i + 1] - (dry[2 * i + 1] + lateRight[i])));
            peak = std::max({peak, std::fabs(lateLeft[i]), std::fabs(lateRight[i])});
        }
    }
    // Requires the late part to reach at least 1e-4, so the relative bound below is not met merely
    // because the late part is near silent.
    ASSERT_GT(peak, 1e-4);
    // The tolerance is 1e-5 of the late part's peak plus 1e-6 absolute. For example, a peak of
    // 0.01 allows an error of 1.1e-6.
    EXPECT_LT(worst, 1e-5 * peak + 1e-6) << "peak of the late part " << peak;
}

// An open starts without the previous scene's late reverberation and equalisation history.
TEST_F(RenderCallbackTest, TheTailsAreSilentAfterOpen)
{
    WriteFloatWav(Path("silence.wav"), 44100, 1, std::vector<float>(44100, 0.0f));
    // Each open uses its own scene file name (audio name plus ".ovn"). Reopening the path already
    // open does not read the scene again, as TheOpenSceneIsNotReadAgain shows.
    const auto open = [&](const char* audio) {
        ASSERT_TRUE(OpenScene("[config]\nreverb=0.3\n[listener]\nequalisation=" + Path("eq.wav") + "\n[source]\nloop=on\naudio=" +
                                  Path(audio) + "\n",
                              std::string(audio) + ".ovn"));
        View()->UpdateFilters(false);
    };
    open("a.wav");
    // Eight blocks of 896 frames of the looping a.wav fill the late reverberation and the 300-tap
    // equalisation history. StillToPlay then confirms that a tail is pending.
    for (int block = 0; block < 8; ++block)
        Render(896);
    const CLateReverb& reverb = View()->reverb;
    ASSERT_TRUE(reverb.StillToPlay());
    open("silence.wav");
    // After opening the silent scene, every sample of four blocks must be exactly zero. Any
    // leftover late tail or equalisation history from the first scene would show up as nonzero
    // output.
    for (int block = 0; block < 4; ++block) {
        const std::vector<float> out = Render(896);
        ASSERT_EQ(out, std::vector<float>(out.size(), 0.0f)) << block;
    }
}

// 537 and 538 sit on either side of the block length beyond which, by the comment above the test,
// a single circular transform would wrap.
INSTANTIATE_TEST_SUITE_P(BlockLengths, LateReverbTest, ::testing::Values(256, 537, 538, 896));
} // namespace
} // namespace desktoptest
