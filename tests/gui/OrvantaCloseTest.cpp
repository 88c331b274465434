// The desktop program on wx, closed with captured audio that no save has written: the window's
// close button asks in a real message box with Yes, No and Cancel; Cancel (a real click) keeps
// the window and the capture, and File > Exit asks again, where No ends the program.
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "desktop/CommandIds.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CMessageSink.h"
#include "platform/window/StandardIds.h"
#include "platform/wx/CWxFramePeer.h"
#include "platform/wx/CWxMessageBox.h"
#include "platform/wx/RunWxApplication.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
// Starts the script only once the base InitInstance succeeded, so that a main window and document
// exist for the steps to use.
class CTestApp : public COrvantaApp
{
public:
    bool InitInstance() override
    {
        const bool ok = COrvantaApp::InitInstance();
        if (ok && started)
            started();
        return ok;
    }
    CFrameWnd* Frame() const { return static_cast<CFrameWnd*>(GetMainWnd()); }
    wxFrame* WxFrame() const { return static_cast<wxFrame*>(WxWindowOf(Frame())); }
    COrvantaDoc* Doc() const { return static_cast<COrvantaDoc*>(Frame()->GetActiveDocument()); }
    // Maps a program command to the wx id the frame's peer gave it, so a test can send the menu
    // event wx would send.
    int Id(UINT command) const { return static_cast<CWxFramePeer*>(Frame()->GetPeer())->WxId(command); }

    std::function<void()> started;
};

// Unlike a plain modal check, this also requires the box to be on screen, so that a simulated
// click lands on it.
CWxMessageBox* ShownMessage()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CWxMessageBox*>(window); box && box->IsShownOnScreen() && box->IsModal())
            return box;
    return nullptr;
}

// Moves the system pointer to the centre of the window's screen rectangle and clicks, going
// through the toolkit as a person's click would.
void Click(wxWindow* window)
{
    wxUIActionSimulator mouse;
    const wxRect r = window->GetScreenRect();
    mouse.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    mouse.MouseClick();
}

// Reads the frame count while holding the list's own lock.
long long Captured(const COrvantaDoc& doc)
{
    std::lock_guard<std::mutex> hold(doc.captureList.lock);
    return doc.captureList.Frames();
}
}

TEST(OrvantaClose, AsksAboutAnUnsavedCaptureAndStaysOnCancel)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    const std::string scene = home.path + "/room.ovn";
    // A minimal scene the program opens from argv below.
    std::ofstream(scene) << "[config]\nroom=5,4,3\n[listener]\nposition=2.5,2,1.5\n[source]\nposition=2.5,3,1.5\n";
    CTestApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    // Adds a step that waits for a visible box, checks its text, type, title, parent and three
    // buttons, then clicks the given button.
    const auto question = [&](const char* step, int button) {
        script.Then(step, [] { return ShownMessage() != nullptr; },
                    [&app, button] {
                        CWxMessageBox* box = ShownMessage();
                        EXPECT_EQ(box->GetText().utf8_string(), "Save the captured audio before closing?");
                        EXPECT_EQ(box->GetType(), MB_YESNOCANCEL | MB_ICONQUESTION);
                        EXPECT_EQ(box->GetTitle(), "orvanta");
                        EXPECT_EQ(box->GetParent(), app.WxFrame());
                        for (const int id : {wxID_YES, wxID_NO, wxID_CANCEL})
                            ASSERT_NE(box->FindWindow(id), nullptr) << id;
                        // Captures the Cancel question once, if the screen can be grabbed.
                        if (CanGrabScreen() && button == wxID_CANCEL)
                            SaveScreenShot(GrabScreen().Crop(0, 0, 1024, 768), "orvanta-close-unsaved-capture");
                        Click(box->FindWindow(button));
                    });
    };
    long long frames = 0;
    script
        .Then("frame settled",
              [&] {
                  // Settled once the frame is shown and its command states have been filled in.
                  return app.WxFrame() && app.WxFrame()->IsShownOnScreen() && !app.Frame()->GetCommandStates().empty();
              },
              [&] {
                  // Turns capture on before rendering, so the rendered block is recorded.
                  app.Frame()->ExecuteCommand(ID_AUDIO_CAPTURE);
                  std::vector<float> block(2 * 4410);
                  // Renders 4410 stereo frames into an interleaved buffer of 2 × 4410 floats; the
                  // callback returns the frame count, and all 4410 must appear in the capture.
                  ASSERT_EQ(COrvantaView::RenderCallback(static_cast<COrvantaView*>(app.Frame()->GetActiveView()), block.data(), 4410, 2), 4410);
                  frames = Captured(*app.Doc());
                  ASSERT_EQ(frames, 4410);
                  // The window manager's close: wx asks the frame, which asks the document.
                  app.WxFrame()->Close();
              });
    // Cancel must keep both the window and the captured frames, as the next step checks.
    question("asked at the close button", wxID_CANCEL);
    script
        .Then("still open", [] { return ShownMessage() == nullptr; },
              [&] {
                  ASSERT_NE(app.Frame(), nullptr);
                  EXPECT_TRUE(app.WxFrame()->IsShownOnScreen());
                  EXPECT_EQ(Captured(*app.Doc()), frames) << "the capture is kept";
                  // Sends the menu event straight to the frame's handler instead of opening the
                  // menu.
                  wxCommandEvent exit(wxEVT_MENU, app.Id(ID_APP_EXIT));
                  app.WxFrame()->GetEventHandler()->ProcessEvent(exit);
              });
    // No closes without saving, and RunWxApplication returns.
    question("asked at File > Exit", wxID_NO);
    char program[] = "orvanta";
    std::string path = scene;
    // argv holds mutable char buffers with a null at the end, as a main would receive them; argc
    // is 2.
    char* argv[] = {program, path.data(), nullptr};
    EXPECT_EQ(RunWxApplication(app, 2, argv), 0);
    EXPECT_TRUE(script.Finished());
}
