// Closing the program, or replacing its scene, with captured audio that no save has written: it
// asks, as an editor asks about an unsaved file, to save it, discard it or stay, by the window's
// close button, File > Exit, New and Open alike; without anyone to ask it closes and says what it
// dropped.
#include "AppFixture.h"
#include "SoxRead.h"

#include "desktop/CommandIds.h"
#include "platform/window/CRecordingFileDialogs.h"
#include "platform/window/StandardIds.h"

#include <functional>
#include <optional>

namespace desktoptest {
namespace {

const std::string kQuestion = "Save the captured audio before closing?";

class CloseWithCapture : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(Start());
    }

    void Command(UINT id) { ASSERT_TRUE(Doc()->OnCmdMsg(id, CmdCode::Command, nullptr)); }

    // Renders frames with capture on, as the render thread would.
    void Capture(int frames)
    {
        if (!Doc()->capturing)
            Command(ID_AUDIO_CAPTURE);
        std::vector<float> block(2 * static_cast<std::size_t>(frames));
        ASSERT_EQ(COrvantaView::RenderCallback(View(), block.data(), frames, 2), frames);
    }

    long long Captured() const
    {
        std::lock_guard<std::mutex> hold(Doc()->captureList.lock);
        return Doc()->captureList.Frames();
    }

    // The window's close button, or File > Exit (which posts the same close).
    void Close(bool byExit)
    {
        if (!byExit) {
            Frame()->SendMessage(WM_CLOSE);
            return;
        }
        ASSERT_TRUE(Frame()->ExecuteCommand(ID_APP_EXIT));
        loop.PumpWaiting();
    }

    bool Closed() const { return app->GetDocTemplate()->GetDocument() == nullptr && app->GetMainWnd() == nullptr; }

    CRecordingFileDialogs dialogs;
};

TEST_F(CloseWithCapture, EachAnswerOfTheQuestion)
{
    struct Case {
        const char* name;
        int answer;
        // The save dialog's answer after Yes (std::nullopt: Cancel); the path is in the home.
        std::optional<std::string> saveAs;
        bool closed;
        bool saved;
    };
    const Case cases[] = {
        {"Cancel: stays open", IDCANCEL, std::nullopt, false, false},
        {"No: closes without saving", IDNO, std::nullopt, true, false},
        {"Yes: saves, then closes", IDYES, "take.wav", true, true},
        {"Yes, the save dialog cancelled: stays open", IDYES, std::nullopt, false, false},
        {"Yes, the file cannot be written: stays open", IDYES, "no/such/folder/take.wav", false, false},
    };
    for (const bool byExit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byExit ? ", File > Exit" : ", close button"));
            if (app == nullptr) {
                ASSERT_TRUE(Start());
            }
            const std::string path = c.saveAs ? home + "/" + *c.saveAs : std::string();
            Capture(700);
            const long long frames = Captured();
            messages.Clear();
            messages.SetAnswer(c.answer);
            if (c.answer == IDYES)
                dialogs.QueueAnswer(c.saveAs ? std::optional<std::string>(path) : std::nullopt);
            Close(byExit);

            std::vector<std::string> said{kQuestion};
            if (c.saveAs && !c.saved)
                said.push_back("Unable to save audio to '" + path + "'");
            EXPECT_EQ(messages.Texts(), said);
            ASSERT_EQ(messages.Messages().at(0).type, MB_YESNOCANCEL | MB_ICONQUESTION);
            EXPECT_EQ(Closed(), c.closed);
            if (!c.closed) {
                EXPECT_EQ(Captured(), frames) << "the capture is kept";
            }
            if (c.saved) {
                EXPECT_EQ(SoxInfo(path, "-s"), std::to_string(frames));
            }
            if (c.closed)
                Stop();
        }
    }
}

// Nothing to lose, nothing asked: no capture, capture on with no frames yet, a capture saved.
// Frames captured after the save are asked about again.
TEST_F(CloseWithCapture, AsksOnlyAboutFramesNoSaveHasWritten)
{
    Command(ID_AUDIO_CAPTURE);
    EXPECT_FALSE(Doc()->IsModified());
    Capture(300);
    EXPECT_TRUE(Doc()->IsModified());
    dialogs.QueueAnswer(home + "/first.wav");
    Command(ID_SAVE_CAPTURED_AUDIO);
    EXPECT_FALSE(Doc()->IsModified());
    Capture(200);
    messages.SetAnswer(IDCANCEL);
    Frame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{kQuestion});
    ASSERT_FALSE(Closed());

    dialogs.QueueAnswer(home + "/second.wav");
    Command(ID_SAVE_CAPTURED_AUDIO);
    EXPECT_EQ(SoxInfo(home + "/second.wav", "-s"), "500");
    messages.Clear();
    Frame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_TRUE(Closed());
}

// New and Open (by the file dialog, the recent files or a file dropped on the window) replace the
// scene and its capture: they ask first, as a close does. Cancel keeps both, and the recent file
// stays in its list; No discards the capture and goes on.
TEST_F(CloseWithCapture, NewAndOpenAskFirst)
{
    const std::string scene = Write("room.ovn", "[config]\nroom=5,4,3\n[listener]\nposition=2.5,2,1.5\n");
    ASSERT_NE(app->OpenDocumentFile(scene.c_str()), nullptr);
    struct Way {
        const char* name;
        std::function<void()> run;
        bool opens;
    };
    const Way ways[] = {
        {"File > New", [&] { Frame()->ExecuteCommand(ID_FILE_NEW); }, false},
        {"File > Open",
         [&] {
             dialogs.QueueAnswer(scene);
             Frame()->ExecuteCommand(ID_FILE_OPEN);
         },
         true},
        {"a recent file", [&] { Frame()->ExecuteCommand(ID_FILE_MRU_FILE1); }, true},
        {"a dropped file", [&] { Frame()->OnDropFiles({scene}); }, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NE(app->GetDocTemplate()->OpenDocumentFile(nullptr), nullptr);
        Capture(300);
        messages.Clear();
        messages.SetAnswer(IDCANCEL);
        way.run();
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{kQuestion});
        EXPECT_EQ(Captured(), 300) << "the capture is kept";
        EXPECT_EQ(Doc()->GetPathName(), "");
        ASSERT_EQ(app->GetRecentFileList()->GetFiles().size(), 1u);

        messages.Clear();
        messages.SetAnswer(IDNO);
        way.run();
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{kQuestion});
        EXPECT_EQ(Captured(), 0);
        EXPECT_EQ(Doc()->GetPathName(), way.opens ? scene : "");
        EXPECT_EQ(app->GetRecentFileList()->GetFiles(), std::vector<std::string>{scene});
    }
    messages.Clear();
    Frame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_TRUE(Closed());
}

// Without a display nobody answers: a close (SIGTERM in the program) is never held; the capture
// is dropped, and standard error says so.
TEST_F(CloseWithCapture, HeadlessClosesAndSaysTheCaptureWasNotSaved)
{
    Capture(300);
    CMessageSink* recording = CMessageSink::Install(nullptr);
    testing::internal::CaptureStderr();
    Frame()->SendMessage(WM_CLOSE);
    const std::string errors = testing::internal::GetCapturedStderr();
    CMessageSink::Install(recording);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(errors, "orvanta: The captured audio was not saved\n");
    EXPECT_TRUE(dialogs.Requests().empty());
}

} // namespace
} // namespace desktoptest
