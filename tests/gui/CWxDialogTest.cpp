#include "platform/window/CDataExchange.h"
#include "platform/window/CDialog.h"
#include "platform/window/CMessageSink.h"
#include "platform/wx/CWxMessageBox.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/CSampleApp.h"
#include "tests/gui/support/CXSession.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

namespace
{
// The server's settings in small: an integer, a number and a text with the class library's checks.
class CSampleSettingsDlg : public CDialog
{
public:
    CSampleSettingsDlg() : CDialog(IDD_SAMPLE_SETTINGS) {}

    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1000, portno);
        DDV_MinMaxInt(dx, portno, 0, 32767);
        DDX_Text(dx, 1003, level);
        DDV_MinMaxFloat(dx, level, 0.0f, 100.0f);
        DDX_Text(dx, 1004, hrirname);
        DDV_MaxChars(dx, hrirname, 256);
        DDX_Check(dx, 1008, spherical);
    }

    int portno = 8080;
    float level = 80.0f;
    std::string hrirname;
    int spherical = 0;
};

wxDialog* ShownDialog(const wxString& title)
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window);
            dialog && dialog->IsShownOnScreen() && dialog->IsModal() && dialog->GetTitle() == title)
            return dialog;
    return nullptr;
}

CWxMessageBox* ShownMessage()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CWxMessageBox*>(window); box && box->IsShownOnScreen() && box->IsModal())
            return box;
    return nullptr;
}

wxTextCtrl* Edit(int id)
{
    return dynamic_cast<wxTextCtrl*>(ShownDialog("Sample Settings")->FindWindow(id));
}

// Whether a click lands on the window (a button): its top-level window is mapped on the X server,
// and it is where it was at the previous look, so that the layout that follows the showing has
// moved nothing since. Shown, a window may not be there yet; a click then hits what was.
bool ReadyToClick(wxWindow* window)
{
    static CXSession x;
    static wxRect seen;
    if (window == nullptr)
        return false;
    const wxRect now = window->GetScreenRect();
    const bool settled = now == seen;
    seen = now;
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window));
    return settled && top != nullptr && x.FindWindow(top->GetTitle().utf8_string()) != 0;
}

// A real click: the pointer moves onto the button and presses it (XTest).
void Click(wxWindow* button)
{
    wxUIActionSimulator mouse;
    const wxRect r = button->GetScreenRect();
    mouse.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    mouse.MouseClick();
}

// The OK button of the settings dialog is pressed with field id holding text; the range message
// appears over the dialog and is confirmed; the dialog stays, back on that field.
void FailingStep(CGuiScript& script, int id, const std::string& text, const std::string& message,
                 const std::string& picture)
{
    script
        .Then("enter " + text,
              [id, text] {
                  Edit(id)->SetValue(wxString::FromUTF8(text));
                  Click(ShownDialog("Sample Settings")->FindWindow(IDOK));
              })
        .Then("message for " + text, [] { return ShownMessage() != nullptr; },
              [message, picture] {
                  CWxMessageBox* box = ShownMessage();
                  EXPECT_EQ(box->GetText().utf8_string(), message);
                  EXPECT_EQ(box->GetTitle(), "sample");
                  EXPECT_EQ(box->GetParent(), ShownDialog("Sample Settings")) << "the box belongs to the dialog";
                  if (CanGrabScreen())
                      SaveScreenShot(GrabScreen().Crop(0, 0, 800, 600), picture);
                  box->EndModal(wxID_OK);
              })
        .Then("back on the field after " + text, [] { return ShownMessage() == nullptr; },
              [id, text] {
                  wxDialog* dialog = ShownDialog("Sample Settings");
                  ASSERT_NE(dialog, nullptr) << "the dialog closed";
                  EXPECT_EQ(wxWindow::FindFocus(), Edit(id));
                  long from = 0, to = 0;
                  Edit(id)->GetSelection(&from, &to);
                  EXPECT_EQ(from, 0);
                  EXPECT_EQ(to, static_cast<long>(wxString::FromUTF8(text).length())) << "the text is selected";
              });
}
}

// Each of the class library's three range messages shows over the dialog, which stays open on
// the failing field; once every value is in range OK closes it with the values exchanged.
TEST(CWxDialog, RangeMessagesKeepTheDialogOpenOnTheFailingField)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CSampleSettingsDlg dialog;
    int result = 0;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("open the dialog", [&] { return app.View()->paints > 0; }, [&] { result = dialog.DoModal(); })
        .Then("dialog shown",
              [] { return ShownDialog("Sample Settings") && ReadyToClick(ShownDialog("Sample Settings")->FindWindow(IDOK)); },
              [] {
                  EXPECT_EQ(Edit(1000)->GetValue(), "8080") << "values go to the fields first";
                  EXPECT_EQ(Edit(1003)->GetValue(), "80");
              });
    FailingStep(script, 1000, "40000", "Enter an integer between 0 and 32767.", "dialog-integer-range");
    script.Then("port in range", [] { Edit(1000)->SetValue("8000"); });
    FailingStep(script, 1003, "150.5", "Enter a number between 0 and 100.", "dialog-number-range");
    script.Then("level in range", [] { Edit(1003)->SetValue("50.25"); });
    FailingStep(script, 1004, std::string(257, 'x'), "Enter no more than 256 characters.", "dialog-text-length");
    script
        .Then("all in range",
              [] {
                  Edit(1004)->SetValue("set.hrir");
                  Click(ShownDialog("Sample Settings")->FindWindow(IDOK));
              })
        .Then("closed with OK", [&] { return result != 0; },
              [&] {
                  EXPECT_EQ(result, IDOK);
                  EXPECT_EQ(dialog.portno, 8000);
                  EXPECT_EQ(dialog.level, 50.25f);
                  EXPECT_EQ(dialog.hrirname, "set.hrir");
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// Escape and the close box answer Cancel and leave the members alone.
TEST(CWxDialog, CancelLeavesTheValues)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CSampleSettingsDlg dialog;
    int result = 0;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("open the dialog", [&] { return app.View()->paints > 0; }, [&] { result = dialog.DoModal(); })
        .Then("dialog shown",
              [] { return ShownDialog("Sample Settings") && ReadyToClick(ShownDialog("Sample Settings")->FindWindow(IDCANCEL)); },
              [] {
                  Edit(1000)->SetValue("1234");
                  Click(ShownDialog("Sample Settings")->FindWindow(IDCANCEL));
              })
        .Then("closed with Cancel", [&] { return result != 0; },
              [&] {
                  EXPECT_EQ(result, IDCANCEL);
                  EXPECT_EQ(dialog.portno, 8080);
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// A message box shows its text under the application's name with the icon and buttons of its
// type and answers the button clicked; a plain box has no icon.
TEST(CWxMessageSink, BoxesShowTextIconAndButtonsAndAnswerTheClick)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    int question = 0, plain = 0;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    auto iconOf = [](wxWindow* box) {
        for (wxWindow* child : box->GetChildren())
            if (dynamic_cast<wxStaticBitmap*>(child))
                return true;
        return false;
    };
    script.Then("ask", [&] { return app.View()->paints > 0; },
                [&] { question = AfxMessageBox("Really?", MB_YESNO | MB_ICONQUESTION); })
        .Then("question shown", [] { return ShownMessage() && ReadyToClick(ShownMessage()->FindWindow(wxID_NO)); },
              [&] {
                  CWxMessageBox* box = ShownMessage();
                  EXPECT_EQ(box->GetText(), "Really?");
                  EXPECT_EQ(box->GetTitle(), "sample");
                  EXPECT_TRUE(iconOf(box));
                  EXPECT_EQ(box->FindWindow(wxID_OK), nullptr);
                  ASSERT_NE(box->FindWindow(wxID_YES), nullptr);
                  Click(box->FindWindow(wxID_NO));
              })
        .Then("plain box", [&] { return question != 0; },
              [&] {
                  EXPECT_EQ(question, IDNO);
                  plain = AfxMessageBox("Changed settings will take effect after program restart");
              })
        .Then("plain shown", [] { return ShownMessage() && ReadyToClick(ShownMessage()->FindWindow(wxID_OK)); },
              [&] {
                  EXPECT_FALSE(iconOf(ShownMessage()));
                  Click(ShownMessage()->FindWindow(wxID_OK));
              })
        .Then("answered", [&] { return plain != 0; },
              [&] {
                  EXPECT_EQ(plain, IDOK);
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}
