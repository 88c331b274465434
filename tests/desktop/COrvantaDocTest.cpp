// The scene document's commands: Open Audio, Open HRIR, Capture and Save Captured Audio.
#include "DesktopFixture.h"
#include "SoxRead.h"

#include "audio/StreamLoops.h"
#include "desktop/CommandIds.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include "platform/window/CCmdUI.h"

namespace desktoptest {
namespace {

// A principal-component set of four terms: basis vectors of 8 samples, three directions.
const char* kSmallPca = "SUBJECT,COEFF\r\n"
                        "s,1,8,1,0,0,0,0,0,0,0\r\n"
                        "s,2,8,0,1,0,0,0,0,0,0\r\n"
                        "s,3,8,0,0,1,0,0,0,0,0\r\n"
                        "s,4,8,0,0,0,1,0,0,0,0\r\n"
                        "SUBJECT,AZIMUTH,ELEVATION\r\n"
                        "s,0,0,4,1,1,0.5,0.1,0,0,0.5,0.1,0,0\r\n"
                        "s,90,0,4,1,2,0.2,0.3,0,0,0.9,0.1,0,0\r\n"
                        "s,-90,0,4,2,1,0.9,0.1,0,0,0.2,0.3,0,0\r\n";

// Each test starts from a document made by New(), with a mono 44.1 kHz float wave of 2000 test
// frames, a four-term PCA set and a truncated set written to the fixture's folder. Commands go
// through Doc()->OnCmdMsg the way a menu would send them.
class COrvantaDocTest : public DesktopFixture
{
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // The ASSERT ends SetUp, and so the test, if New() yields no document, because every
        // command below needs one.
        ASSERT_NE(New(), nullptr);
        // The 2000 frames are the count that a successful Open Audio must leave in source.frames.
        signal = TestSignal(2000, 21);
        WriteFloatWav(Path("a.wav"), 44100, 1, signal);
        Write("small.hrpca", kSmallPca);
        // This set has its header and one short coefficient row, so loading it must fail.
        Write("broken.hrpca", "SUBJECT,COEFF\r\ns,2,8,1\r\n");
    }

    // OnCmdMsg returns false when no handler takes the id. The ASSERT then fails fatally, but it
    // only returns from this helper, and the calling test goes on.
    void Command(UINT id) { ASSERT_TRUE(Doc()->OnCmdMsg(id, CmdCode::Command, nullptr)); }

    std::vector<float> signal;
};

TEST_F(COrvantaDocTest, OpenAudioAsksForAWaveFile)
{
    // A cancelled dialog (nullopt) must load nothing and leave the source without frames.
    dialogs.QueueAnswer(std::nullopt);
    Command(ID_OPEN_AUDIO);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const FileDialogRequest r = dialogs.Requests()[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.filter, "Audio Files (*.wav)|*.wav||");
    EXPECT_EQ(r.defaultExtension, ".wav");
    EXPECT_EQ(r.flags, 0x1806u);
    EXPECT_EQ(Doc()->source.frames, 0);

    dialogs.QueueAnswer(Path("a.wav"));
    Command(ID_OPEN_AUDIO);
    // A successful load takes all 2000 frames and sets the gain to 1.
    EXPECT_EQ(Doc()->source.frames, 2000);
    EXPECT_EQ(Doc()->source.gain, 1.0f);
    EXPECT_TRUE(messages.Texts().empty());

    // A path that does not exist is reported once in an exclamation box, giving the path followed
    // by a newline.
    dialogs.QueueAnswer(Path("none.wav"));
    Command(ID_OPEN_AUDIO);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"could not load source signal from " + Path("none.wav") + "\n"});
    EXPECT_EQ(messages.Messages().at(0).type, MB_ICONEXCLAMATION);
}

TEST_F(COrvantaDocTest, OpenAudioBringsANewFileToTheScenesLevel)
{
    // The scene's reference level is 80 and the source level is 74. Reopening the audio therefore
    // gives the file level 74 − 80 = −6.
    ASSERT_TRUE(OpenScene("[config]\nlevel=80\n[source]\naudio=" + Path("a.wav") + "\nlevel=74\n"));
    dialogs.QueueAnswer(Path("a.wav"));
    Command(ID_OPEN_AUDIO);
    EXPECT_EQ(Doc()->source.level, -6.0f);

    // With level=fix a reloaded file keeps the gain the source already had, here 0.25 set by hand.
    ASSERT_TRUE(OpenScene("[source]\naudio=" + Path("a.wav") + "\nlevel=fix\n", "fix.ovn"));
    Doc()->source.gain = 0.25f;
    dialogs.QueueAnswer(Path("a.wav"));
    Command(ID_OPEN_AUDIO);
    EXPECT_EQ(Doc()->source.gain, 0.25f);
}

TEST_F(COrvantaDocTest, OpenHrirAfterNewChangesNothingHeard)
{
    // Opening a PCA set after New loads its 32 terms and records the path. The active head model
    // stays the null head and the bank keeps 0 PCA terms, so what is heard does not change.
    dialogs.QueueAnswer(DataFile("kemar.hrpca"));
    Command(ID_OPEN_HRIR);
    const FileDialogRequest r = dialogs.Requests().at(0);
    EXPECT_EQ(r.filter, "HRIR Files (*.hrir,*.hrpca)|*.hrir;*.hrpca||");
    EXPECT_EQ(r.defaultExtension, ".hrir");
    EXPECT_EQ(r.flags, 0x1806u);
    COrvantaDoc& d = *Doc();
    EXPECT_EQ(d.hrirStore.termCount, 32);
    EXPECT_EQ(d.hrirPath, DataFile("kemar.hrpca"));
    EXPECT_EQ(d.activeHeadModel, &d.nullHead);
    EXPECT_EQ(d.pcaTerms, 0);
    EXPECT_EQ(View()->bank->pcaTerms, 0);
}

TEST_F(COrvantaDocTest, OpenHrirWithoutExtensionReadsAPlainSet)
{
    // The copy has no extension, yet it must still load as a plain set of 710 records with no
    // terms.
    std::filesystem::copy_file(DataFile("kemar.hrir"), Path("noext"));
    dialogs.QueueAnswer(Path("noext"));
    Command(ID_OPEN_HRIR);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(Doc()->hrirStore.records.size(), 710u);
    EXPECT_EQ(Doc()->hrirStore.termCount, 0);
}

TEST_F(COrvantaDocTest, TheBankFollowsANewSetsComponents)
{
    // The scene uses 16 of the set's terms and has one source, so the bank holds one filter.
    ASSERT_TRUE(OpenScene("[listener]\nhrir=" + DataFile("kemar.hrpca") + "\nnpca=16\n[source]\nposition=3,3,1\n"));
    COrvantaDoc& d = *Doc();
    ASSERT_EQ(View()->bank->pcaTerms, 16);

    // A four-term set lowers the document and the bank to 4 terms and leaves one filter on the
    // main source.
    dialogs.QueueAnswer(Path("small.hrpca"));
    Command(ID_OPEN_HRIR);
    EXPECT_EQ(d.hrirStore.termCount, 4);
    EXPECT_EQ(d.pcaTerms, 4);
    EXPECT_EQ(View()->bank->pcaTerms, 4);
    ASSERT_EQ(View()->bank->filters.size(), 1u);
    EXPECT_EQ(View()->bank->filters[0]->source, &d.source);

    // A plain .hrir set turns PCA off (0 terms) and makes the store itself the active head model.
    dialogs.QueueAnswer(DataFile("kemar.hrir"));
    Command(ID_OPEN_HRIR);
    EXPECT_EQ(d.pcaTerms, 0);
    EXPECT_EQ(View()->bank->pcaTerms, 0);
    EXPECT_EQ(d.activeHeadModel, &d.hrirStore);
}

TEST_F(COrvantaDocTest, AFailedHrirLoadKeepsTheSetInUse)
{
    ASSERT_TRUE(OpenScene("[listener]\nhrir=" + DataFile("kemar.hrpca") + "\nnpca=8\n"));
    COrvantaDoc& d = *Doc();
    // The first record's address shows whether the store was rebuilt.
    const CHRIR* first = d.hrirStore.records.front().get();
    dialogs.QueueAnswer(Path("broken.HRPCA"));
    // The dialog only hands back the queued path, so writing the file after queuing it still
    // works.
    Write("broken.HRPCA", "SUBJECT,COEFF\r\ns,2,8,1\r\n");
    Command(ID_OPEN_HRIR);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Could not open/load '" + Path("broken.HRPCA") + "'"});
    // Only hrirPath takes the new name. The 32 terms, the records and the 8 terms used by the
    // document and the bank all stay as they were.
    EXPECT_EQ(d.hrirPath, Path("broken.HRPCA"));
    EXPECT_EQ(d.hrirStore.termCount, 32);
    EXPECT_EQ(d.hrirStore.records.front().get(), first);
    EXPECT_EQ(d.pcaTerms, 8);
    EXPECT_EQ(View()->bank->pcaTerms, 8);
}

TEST_F(COrvantaDocTest, CaptureToggles)
{
    // The Update pass fills ui: capture is unchecked and enabled at first, checked after one
    // command, and New() turns it off.
    CCmdUI ui(ID_AUDIO_CAPTURE);
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Update, &ui));
    EXPECT_EQ(ui.checked, 0);
    EXPECT_TRUE(ui.enabled);
    Command(ID_AUDIO_CAPTURE);
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Update, &ui));
    EXPECT_EQ(ui.checked, 1);
    EXPECT_TRUE(Doc()->capturing);
    ASSERT_NE(New(), nullptr);
    EXPECT_FALSE(Doc()->capturing);
}

TEST_F(COrvantaDocTest, SaveWithNothingCapturedWritesAnEmptyFile)
{
    // Nothing was captured, yet saving writes a two-channel file of zero samples without a
    // message. The save dialog has no owner.
    dialogs.QueueAnswer(Path("empty.wav"));
    Command(ID_SAVE_CAPTURED_AUDIO);
    const FileDialogRequest r = dialogs.Requests().at(0);
    EXPECT_FALSE(r.open);
    EXPECT_FALSE(r.hasOwner);
    EXPECT_EQ(r.flags, 6u);
    EXPECT_EQ(r.filter, "Audio Files (*.wav)|*.wav||");
    EXPECT_EQ(SoxInfo(Path("empty.wav"), "-s"), "0");
    EXPECT_EQ(SoxInfo(Path("empty.wav"), "-c"), "2");
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(COrvantaDocTest, CapturedStretchesAreSavedJoined)
{
    ASSERT_TRUE(OpenScene("[config]\nreflect=0,0,0\n[source]\nposition=none\nlevel=fix\naudio=" + Path("a.wav") + "\n"));
    std::vector<float> kept;
    // render fills one interleaved stereo block through the audio callback and appends it to kept
    // when keep is true.
    const auto render = [&](int frames, bool keep) {
        std::vector<float> block(2 * static_cast<std::size_t>(frames));
        ASSERT_EQ(RenderCallback(View(), block.data(), frames, 2), frames);
        if (keep)
            kept.insert(kept.end(), block.begin(), block.end());
    };
    // Capture runs for 300 + 896 frames, is off for 100 and runs again for 77. The file must hold
    // the 1273 kept frames joined together, without the 100 in between.
    Command(ID_AUDIO_CAPTURE);
    render(300, true);
    render(896, true);
    Command(ID_AUDIO_CAPTURE);
    render(100, false);
    Command(ID_AUDIO_CAPTURE);
    render(77, true);
    dialogs.QueueAnswer(Path("take.wav"));
    Command(ID_SAVE_CAPTURED_AUDIO);
    EXPECT_EQ(SoxInfo(Path("take.wav"), "-r"), "44100");
    EXPECT_EQ(SoxSamples(Path("take.wav")), kept);
    // The list stays: a second save writes the same frames again.
    dialogs.QueueAnswer(Path("again.wav"));
    Command(ID_SAVE_CAPTURED_AUDIO);
    EXPECT_EQ(SoxSamples(Path("again.wav")), kept);
}

// A take stopped at its bound is saved whole: the frames that came first, to the last.
TEST_F(COrvantaDocTest, ATakeStoppedAtItsBoundIsSavedWhole)
{
    ASSERT_TRUE(OpenScene("[config]\nreflect=0,0,0\n[source]\nposition=none\nlevel=fix\naudio=" + Path("a.wav") + "\n"));
    {
        // The list's own mutex is held around SetLimit, as around any other change to the list.
        std::lock_guard<std::mutex> hold(Doc()->captureList.lock);
        // With a bound of 1000 frames, the first two 400-frame blocks fit whole and 200 frames of
        // the third fill the bound. Capturing then turns itself off.
        Doc()->captureList.SetLimit(1000);
    }
    Command(ID_AUDIO_CAPTURE);
    std::vector<float> rendered;
    for (int i = 0; i < 3; ++i) {
        std::vector<float> block(800);
        ASSERT_EQ(RenderCallback(View(), block.data(), 400, 2), 400);
        rendered.insert(rendered.end(), block.begin(), block.end());
    }
    EXPECT_FALSE(Doc()->capturing);
    dialogs.QueueAnswer(Path("take.wav"));
    Command(ID_SAVE_CAPTURED_AUDIO);
    EXPECT_TRUE(messages.Texts().empty());
    // The file holds exactly the first 1000 stereo frames, that is 2000 samples: 400 + 400 + 200.
    EXPECT_EQ(SoxSamples(Path("take.wav")), std::vector<float>(rendered.begin(), rendered.begin() + 2000));
}

TEST_F(COrvantaDocTest, SaveFailureIsReported)
{
    // A folder that does not exist makes the write fail, and the path is reported in quotes.
    dialogs.QueueAnswer(Path("no/such/folder/take.wav"));
    Command(ID_SAVE_CAPTURED_AUDIO);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to save audio to '" + Path("no/such/folder/take.wav") + "'"});
}
} // namespace
} // namespace desktoptest
