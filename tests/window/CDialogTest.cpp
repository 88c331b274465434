/*
 * Tests dialog data exchange through a headless form. FormDialog binds an integer, a float, a
 * string, a check box and a combo to control ids. Each test sets a CHeadlessForm modalHandler that
 * plays the user: it reads and sets control text and clicks buttons. DoModal hands the dialog to
 * that handler. Afterwards the tests check what DoModal returned, which members changed and which
 * message boxes the recording sink caught. The fixture registers template 310 before any dialog is
 * built and puts the previously installed form back afterwards.
 */
#include "platform/window/CDataExchange.h"
#include "platform/window/CDialog.h"
#include "platform/window/CHeadlessForm.h"
#include "platform/window/CRecordingMessageSink.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A form dialog with the kinds of exchange the programs' settings dialog has.
class FormDialog : public CDialog
{
public:
    // Template 310 is the one the fixture registers. Mapping command 1005 means a click on that
    // button runs OnBrowse.
    FormDialog() : CDialog(310)
    {
        MapCommand(1005, &FormDialog::OnBrowse);
    }
    // Each DDX call is followed by the DDV check for the same member. The failure test expects the
    // failed control to be the one it just edited.
    void DoDataExchange(CDataExchange* dx) override
    {
        CDialog::DoDataExchange(dx);
        DDX_Text(dx, 1000, port);
        DDV_MinMaxInt(dx, port, 0, 32767);
        DDX_Control(dx, 1002, combo);
        DDX_Text(dx, 1003, level);
        DDV_MinMaxFloat(dx, level, 0.0f, 100.0f);
        DDX_Text(dx, 1004, name);
        DDV_MaxChars(dx, name, 256);
        DDX_Check(dx, 1008, check);
    }
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Two entries differ only in the case of their first letter, which the selection test uses
        // to show matching ignores case and stops at the first hit.
        for (const char* item : {"Default", "Speakers (USB)", "speakers (HDMI)", "Headphones"})
            combo.AddString(item);
        // An empty wanted string is a case the selection test expects to leave the combo with no
        // selection, -1.
        combo.SelectString(0, wanted);
        return true;
    }
    void OnBrowse() { SetDlgItemText(1004, "/data/kemar.hrir"); }

    // The dialog must open showing 8080 in control 1000, and a cancelled dialog must leave it
    // unchanged.
    int port = 8080;
    // 80.0f must be shown as "80", with no trailing zeros.
    float level = 80.0f;
    std::string name;
    int check = 0;
    std::string wanted;
    CComboBox combo;
};

class DialogTest : public testing::Test
{
protected:
    DialogTest()
    {
        // Dialog 310 must be in the resources before FormDialog is constructed. Its title
        // "Settings" is what GetWindowText and the no-display line report.
        app.resources.dialogs[310] = DialogTemplate{"Settings", 316, 263, "MS Shell Dlg", 8,
                                                    {{ControlKind::DefPushButton, 1, "OK", 100, 242, 50, 14},
                                                     {ControlKind::Edit, 1000, "", 91, 21, 65, 14}}};
        // Install returns the form it replaced, so the destructor can restore it and no test leaks
        // the headless form into the next.
        previous = CUiForm::Install(&form);
    }
    ~DialogTest() override { CUiForm::Install(previous); }

    TestApp app;
    CHeadlessForm form;
    CUiForm* previous;
    // Collects the message boxes raised during DoModal, which the tests read back from here.
    CRecordingMessageSink messages;
};

TEST_F(DialogTest, ValuesShowInTheControlsAndComeBackOnOK)
{
    FormDialog dialog;
    // IDOK already ended the dialog, so DoModal returns IDOK rather than this lambda's IDCANCEL.
    form.modalHandler = [](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(1000), "8080");
        EXPECT_EQ(d.GetDlgItemText(1003), "80"); // six significant digits
        // Surrounding spaces must be accepted: port reads back as 9000.
        d.SetDlgItemText(1000, " 9000 ");
        d.SetDlgItemText(1003, "72.25");
        d.Control(1008).check = 1;
        // Clicking 1005 runs OnBrowse, which fills control 1004. The exchange on OK then copies
        // that path into name.
        d.ClickButton(1005);
        d.ClickButton(IDOK);
        return IDCANCEL;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.port, 9000);
    EXPECT_FLOAT_EQ(dialog.level, 72.25f);
    EXPECT_EQ(dialog.name, "/data/kemar.hrir");
    EXPECT_EQ(dialog.check, 1);
    EXPECT_EQ(dialog.GetWindowText(), "Settings");
    // No check failed, so no message box was recorded.
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(DialogTest, AFailedCheckShowsTheClassLibraryMessageAndKeepsTheDialogOpenOnThatField)
{
    struct Case
    {
        int control;
        std::string text;
        std::string message;
    };
    // Each case breaks exactly one check: 40000 exceeds 32767, "12x" is not a whole integer, 100.5
    // exceeds 100, "nan" is not a number, and 257 characters exceed 256.
    for (const Case& c : {Case{1000, "40000", "Enter an integer between 0 and 32767."},
                          Case{1000, "12x", "Please enter an integer."},
                          Case{1003, "100.5", "Enter a number between 0 and 100."},
                          Case{1003, "nan", "Please enter a number."},
                          Case{1004, std::string(257, 'a'), "Enter no more than 256 characters."}})
    {
        // The sink lives in the fixture and spans all cases, so it is cleared to count one message
        // per case.
        messages.Clear();
        FormDialog dialog;
        form.modalHandler = [&](CDialog& d) {
            d.SetDlgItemText(c.control, c.text);
            d.ClickButton(IDOK);
            // A failed check keeps the dialog open and reports the control whose DDV failed.
            EXPECT_FALSE(d.IsEnded());
            EXPECT_EQ(d.GetFailedControl(), c.control);
            // Mended, OK closes it.
            d.SetDlgItemText(1000, "1");
            d.SetDlgItemText(1003, "1");
            d.SetDlgItemText(1004, "n");
            d.ClickButton(IDOK);
            return IDCANCEL;
        };
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.text;
        // Exactly one message is expected, because the second OK passes every check and adds none.
        ASSERT_EQ(messages.Messages().size(), 1u) << c.text;
        EXPECT_EQ(messages.Messages()[0].text, c.message);
        EXPECT_EQ(messages.Messages()[0].type, MB_ICONEXCLAMATION);
    }
}

TEST_F(DialogTest, CancelLeavesTheMembersAndHeadlessAnswersCancel)
{
    FormDialog dialog;
    form.modalHandler = [](CDialog& d) {
        d.SetDlgItemText(1000, "1");
        d.ClickButton(IDCANCEL);
        // This IDOK is ignored because the cancel click already ended the dialog.
        return IDOK;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Cancel skips the save direction of the exchange, so the "1" typed into the control never
    // reaches port.
    EXPECT_EQ(dialog.port, 8080);

    // With no handler the dialog cannot be shown. DoModal answers IDCANCEL and writes a line with
    // the dialog title to stderr.
    form.modalHandler = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tester: dialog \"Settings\" cancelled: no display\n");
}

TEST_F(DialogTest, ComboSelectStringIsACaseInsensitivePrefixSearchAfterTheStartThatWraps)
{
    struct Case
    {
        std::string wanted;
        int selection;
        std::string text;
    };
    // "speakers" matches "Speakers (USB)" at index 1 before index 2 despite case. "SPEAKERS (H"
    // needs the longer prefix to reach index 2. An empty string and "Mic" both leave no selection
    // and empty text.
    for (const Case& c : {Case{"speakers", 1, "Speakers (USB)"}, Case{"SPEAKERS (H", 2, "speakers (HDMI)"},
                          Case{"Default", 0, "Default"}, Case{"", -1, ""}, Case{"Mic", -1, ""}})
    {
        FormDialog dialog;
        dialog.wanted = c.wanted;
        // No clicks are made, so the combo state left by OnInitDialog is what gets checked.
        form.modalHandler = [](CDialog& d) { return d.IsEnded() ? d.GetResult() : IDCANCEL; };
        dialog.DoModal();
        EXPECT_EQ(dialog.combo.GetCurSel(), c.selection) << c.wanted;
        EXPECT_EQ(dialog.combo.GetWindowText(), c.text) << c.wanted;
    }
}
}
