/*
 * Tests the two message sinks and the file dialog front end without a display. The headless sink
 * prints each message as one line prefixed by the caption and returns a fixed answer for each
 * button set. A recording sink, while it lives, becomes the current sink, records text, type and
 * caption, and puts the previous sink back when destroyed. Recording file dialogs hand out queued
 * answers in order and keep every request, and with none installed a dialog cancels with a note on
 * standard error.
 */
#include "platform/window/CFileDialog.h"
#include "platform/window/CHeadlessMessageSink.h"
#include "platform/window/CRecordingFileDialogs.h"
#include "platform/window/CRecordingMessageSink.h"
#include "platform/window/StandardIds.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(MessageSink, HeadlessWritesOneLineToStandardErrorAndNeverBlocks)
{
    TestApp app;
    CHeadlessMessageSink sink;
    struct Case
    {
        std::string text;
        UINT type;
        int answer;
        std::string line;
    };
    // A trailing newline in the text is not doubled; the answers are OK for OK, No for yes/no, and
    // Cancel for OK/cancel and yes/no/cancel.
    for (const Case& c : {Case{"Orvanta: could not initialise core audio", MB_ICONEXCLAMATION, IDOK,
                               "tester: Orvanta: could not initialise core audio\n"},
                          Case{"could not load source signal from x.wav\n", MB_ICONEXCLAMATION, IDOK,
                               "tester: could not load source signal from x.wav\n"},
                          Case{"Save?", MB_YESNO, IDNO, "tester: Save?\n"},
                          Case{"Go on?", MB_OKCANCEL, IDCANCEL, "tester: Go on?\n"},
                          Case{"Save first?", MB_YESNOCANCEL, IDCANCEL, "tester: Save first?\n"}})
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(sink.Show(c.text, c.type, "tester"), c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    // Nobody answers: a caller that must not be held decides by itself.
    EXPECT_FALSE(sink.CanAsk());
    CRecordingMessageSink recording;
    // While the recording sink exists it is the current one, and it can ask.
    EXPECT_TRUE(CMessageSink::Current().CanAsk());
}

TEST(MessageSink, AfxMessageBoxReachesTheInstalledSinkWithTextAndIcon)
{
    TestApp app;
    app.resources.strings[100] = "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
    {
        CRecordingMessageSink messages;
        EXPECT_EQ(AfxMessageBox("Orvanta: no available audio capture devices!", MB_ICONEXCLAMATION), IDOK);
        // An integer argument is a string resource id, and with no type given the recorded type is
        // MB_OK.
        EXPECT_EQ(AfxMessageBox(100), IDOK);
        auto recorded = messages.Messages();
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[0].text, "Orvanta: no available audio capture devices!");
        EXPECT_EQ(recorded[0].type, MB_ICONEXCLAMATION);
        EXPECT_EQ(recorded[0].caption, "tester");
        EXPECT_EQ(recorded[1].text, app.resources.strings[100]);
        EXPECT_EQ(recorded[1].type, MB_OK);
    }
    // The recording sink put the headless one back.
    testing::internal::CaptureStderr();
    AfxMessageBox("after");
    // The caption is the same "tester" the recording sink saw.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tester: after\n");
}

TEST(FileDialogs, RequestsCarryFilterExtensionAndFlagsAndAnswersComeFromTheScript)
{
    TestApp app;
    CRecordingFileDialogs files;
    // Answers are used in order: the first dialog gets a path, and the second gets nullopt, which
    // comes back as cancel.
    files.QueueAnswer("/tmp/a.wav");
    files.QueueAnswer(std::nullopt);
    CFileDialog open(true, ".wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                     "Audio Files (*.wav)|*.wav||", nullptr);
    EXPECT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/tmp/a.wav");
    CFileDialog save(false, ".wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Audio Files (*.wav)|*.wav||");
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    // A cancelled dialog leaves the path name empty.
    EXPECT_EQ(save.GetPathName(), "");
    auto requests = files.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].open);
    // The flags reach the request as one mask, and the save request carries only its own two
    // flags.
    EXPECT_EQ(requests[0].flags, 0x1806u);
    EXPECT_EQ(requests[0].defaultExtension, ".wav");
    EXPECT_EQ(requests[0].filter, "Audio Files (*.wav)|*.wav||");
    EXPECT_FALSE(requests[1].open);
    EXPECT_EQ(requests[1].flags, 6u);
}

TEST(FileDialogs, HeadlessAnswersCancelWithANote)
{
    TestApp app;
    testing::internal::CaptureStderr();
    CFileDialog open(true, ".hrir", nullptr, OFN_FILEMUSTEXIST, "HRIR Files (*.hrir,*.hrpca)|*.hrir;*.hrpca||");
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    // The note names the dialog kind and the filter's description, the text before its first '|'.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tester: open dialog (HRIR Files (*.hrir,*.hrpca)) cancelled: no display\n");
}
}
