// The settings dialog and Edit > Settings, driven without a display.
#include "ServerTestSupport.h"

#include "platform/window/CFileDialog.h"
#include "platform/window/CHeadlessForm.h"
#include "platform/window/CRecordingFileDialogs.h"
#include "platform/window/StandardIds.h"
#include "server/CConfigDlg.h"

using namespace servertest;

namespace {

// Installs a headless form whose modal dialogs the test drives.
struct DrivenForm : CHeadlessForm {
    // Install returns the form it replaces; the destructor puts that form back so the driven form
    // does not outlive the test.
    DrivenForm() { previous = CUiForm::Install(this); }
    ~DrivenForm() override { CUiForm::Install(previous); }
    CUiForm* previous;
};

// One failing try: a field, an out-of-range text for it and the warning that OK must show.
struct Entry {
    int id;
    std::string text;
    std::string message;
};

TEST(CConfigDlg, FieldsShowTheSettingsAndTheEndpointList)
{
    ServerFixture server;
    DrivenForm form;
    CorvantaserverApp& app = *server.app;
    // These are the values the dialog must show when it opens; the device name is written under
    // settingsLock, as the app's own readers take it.
    app.reverb = 1.473f;
    app.level = 80.0f;
    app.srate = 48000;
    {
        std::lock_guard<std::mutex> hold(app.settingsLock);
        app.renderDeviceName = "MEMORY";
    }
    app.hrirname = "/sets/kemar.hrir";
    app.spherical = 1;
    app.nullhead = 0;
    std::map<int, ControlState> shown;
    // Stands in for the user: copies every control's state as opened, then cancels.
    form.modalHandler = [&](CDialog& dialog) {
        shown = dialog.Controls();
        return IDCANCEL;
    };
    server.Frame()->ExecuteCommand(ID_EDIT_SETTINGS);
    EXPECT_EQ(shown[IDC_PORT].text, "0");
    EXPECT_EQ(shown[IDC_RATE].text, "48000");
    EXPECT_EQ(shown[IDC_LEVEL].text, "80");
    EXPECT_EQ(shown[IDC_REVERB].text, "1.473") << "six significant digits";
    EXPECT_EQ(shown[IDC_PCA].text, "0");
    EXPECT_EQ(shown[IDC_HRIR_FILE].text, "/sets/kemar.hrir");
    EXPECT_EQ(shown[IDC_SPHERICAL].check, 1);
    EXPECT_EQ(shown[IDC_NULL_HEAD].check, 0);
    // The dropdown lists only the memory endpoint, and the stored "MEMORY" selects it.
    EXPECT_EQ(shown[IDC_RENDER_DEVICE].items, std::vector<std::string>{"Memory endpoint"});
    EXPECT_EQ(shown[IDC_RENDER_DEVICE].selection, 0) << "case-insensitive prefix";
    EXPECT_EQ(shown[IDC_RENDER_DEVICE].text, "Memory endpoint");
    EXPECT_TRUE(server.messages->Texts().empty()) << "Cancel: nothing changes";
    EXPECT_EQ(app.srate, 48000);
}

TEST(CConfigDlg, TheTemplate)
{
    ServerFixture server;
    CConfigDlg dialog;
    // The template is read without showing the dialog, so no form needs installing.
    const DialogTemplate& t = dialog.GetTemplate();
    EXPECT_EQ(t.caption, "OrvantaServer Settings");
    EXPECT_EQ(t.width, 316);
    EXPECT_EQ(t.height, 263);
    std::vector<std::string> groups;
    for (const DialogControl& c : t.controls)
        if (c.kind == ControlKind::GroupBox)
            groups.push_back(c.text);
    EXPECT_EQ(groups, (std::vector<std::string>{"Web Server", "Audio Configuration", "Head-related Impulse Responses"}));
    // The index checks below depend on control order: of the 22 controls, the first is the default
    // button and the ninth the device combo box, editable so that a typed name can be kept.
    ASSERT_EQ(t.controls.size(), 22u);
    EXPECT_EQ(t.controls[8].kind, ControlKind::ComboDropDown) << "editable";
    EXPECT_EQ(t.controls[8].id, IDC_RENDER_DEVICE);
    EXPECT_EQ(t.controls[0].kind, ControlKind::DefPushButton);
}

// Each out-of-range value gives the class library's message and keeps the dialog open on its
// field; once all are in range OK closes it and the settings are stored.
TEST(CConfigDlg, RangeMessagesKeepTheDialogOpen)
{
    ServerFixture server;
    DrivenForm form;
    // Each entry is one value just past a bound; "80x" gets the not-an-integer message instead of
    // the range message.
    const std::vector<Entry> entries = {
        {IDC_PORT, "65536", "Enter an integer between 1 and 65535."},
        {IDC_PORT, "0", "Enter an integer between 1 and 65535."},
        {IDC_PORT, "-1", "Enter an integer between 1 and 65535."},
        {IDC_PORT, "80x", "Please enter an integer."},
        {IDC_RATE, "15999", "Enter an integer between 16000 and 48000."},
        {IDC_RATE, "48001", "Enter an integer between 16000 and 48000."},
        {IDC_LEVEL, "100.5", "Enter a number between 0 and 100."},
        {IDC_PCA, "17", "Enter an integer between 0 and 16."},
        {IDC_REVERB, "5.01", "Enter a number between 0 and 5."},
        {IDC_REVERB, "-0.1", "Enter a number between 0 and 5."},
        {IDC_HRIR_FILE, std::string(257, 'h'), "Enter no more than 256 characters."},
    };
    int attempts = 0;
    // Every field first gets an in-range value so that each OK fails only on the entry's own
    // field.
    form.modalHandler = [&](CDialog& dialog) {
        // Above 32767: any port a socket takes.
        dialog.SetDlgItemText(IDC_PORT, "40000");
        dialog.SetDlgItemText(IDC_RATE, "48000");
        dialog.SetDlgItemText(IDC_LEVEL, "75.5");
        dialog.SetDlgItemText(IDC_PCA, "8");
        dialog.SetDlgItemText(IDC_REVERB, "0.7");
        dialog.SetDlgItemText(IDC_HRIR_FILE, std::string(256, 'h'));
        // The device is typed into the combo's text directly, a name that is not among its items.
        dialog.Control(IDC_RENDER_DEVICE).text = "Some other device";
        for (const Entry& entry : entries) {
            SCOPED_TRACE(entry.text);
            // The good value is put back after the try so the next entry again starts from
            // all-valid fields.
            const std::string kept = dialog.GetDlgItemText(entry.id);
            dialog.SetDlgItemText(entry.id, entry.text);
            // Cleared so each try records only its own message, which must be exactly one.
            server.messages->Clear();
            dialog.ClickButton(IDOK);
            ++attempts;
            EXPECT_FALSE(dialog.IsEnded());
            // The failed control is the entry's field, where the dialog stays for correction.
            EXPECT_EQ(dialog.GetFailedControl(), entry.id);
            const std::vector<CRecordingMessageSink::Message> shown = server.messages->Messages();
            EXPECT_EQ(shown.size(), 1u);
            if (!shown.empty()) {
                EXPECT_EQ(shown[0].text, entry.message);
                EXPECT_EQ(shown[0].type, MB_ICONEXCLAMATION);
            }
            dialog.SetDlgItemText(entry.id, kept);
        }
        server.messages->Clear();
        // With every field valid, OK now ends the dialog; the clear leaves the restart note as the
        // only message.
        dialog.ClickButton(IDOK);
        EXPECT_TRUE(dialog.IsEnded());
        return IDOK;
    };
    server.Frame()->ExecuteCommand(ID_EDIT_SETTINGS);
    // Each entry was tried exactly once before the final OK.
    EXPECT_EQ(attempts, static_cast<int>(entries.size()));
    const CorvantaserverApp& app = *server.app;
    EXPECT_EQ(app.portno, 40000);
    EXPECT_EQ(app.srate, 48000);
    EXPECT_EQ(app.level, 75.5f);
    EXPECT_EQ(app.npca, 8);
    EXPECT_EQ(app.reverb, 0.7f);
    EXPECT_EQ(app.RenderDeviceName(), "Some other device") << "a typed name is kept";
    EXPECT_EQ(app.hrirname, std::string(256, 'h'));
    ASSERT_EQ(server.messages->Messages().size(), 1u);
    EXPECT_EQ(server.messages->Messages()[0].text, "Changed settings will take effect after program restart");
    EXPECT_EQ(server.messages->Messages()[0].type, MB_OK) << "no icon";
    EXPECT_EQ(app.GetProfileString("settings", "render", ""), "Some other device");
    EXPECT_EQ(app.GetProfileInt("settings", "portno", 0), 40000u);
    // The profile stores the level as an integer in thousandths: 75.5 becomes 75500.
    EXPECT_EQ(app.GetProfileInt("settings", "level", 0), 75500u);
    // The next New already takes the new rate and level.
    server.app->OpenDocumentFile(nullptr);
    EXPECT_EQ(server.Doc()->mixer_rate, 48000);
    EXPECT_EQ(server.Doc()->mixer_level, 75.5f);
}

// 5 s at 16000 Hz is more than the late response holds: limited with a message, then the
// restart note.
TEST(CConfigDlg, ReverberationLimitedWithAMessage)
{
    ServerFixture server;
    DrivenForm form;
    form.modalHandler = [&](CDialog& dialog) {
        // The fixture's port 0 (any free one) is not a port to choose.
        dialog.SetDlgItemText(IDC_PORT, "8080");
        // At 16000 Hz a 5 s reverberation is more than the late response holds, so saving limits
        // it.
        dialog.SetDlgItemText(IDC_RATE, "16000");
        dialog.SetDlgItemText(IDC_REVERB, "5");
        dialog.ClickButton(IDOK);
        return IDOK;
    };
    server.messages->Clear();
    server.Frame()->ExecuteCommand(ID_EDIT_SETTINGS);
    const std::vector<CRecordingMessageSink::Message> shown = server.messages->Messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Reverberation time limited to maximum supported value");
    EXPECT_EQ(shown[0].type, MB_ICONEXCLAMATION);
    EXPECT_EQ(shown[1].text, "Changed settings will take effect after program restart");
    EXPECT_EQ(shown[1].type, MB_OK);
    // The limited value is 4062 thousandths of a second, computed the same way in float so the
    // comparison is exact.
    EXPECT_EQ(server.app->reverb, static_cast<float>(4062 * 0.001));
    EXPECT_EQ(server.app->srate, 16000);
}

TEST(CConfigDlg, CancelChangesNothing)
{
    ServerFixture server;
    DrivenForm form;
    form.modalHandler = [&](CDialog& dialog) {
        // A changed field followed by Cancel must store nothing.
        dialog.SetDlgItemText(IDC_RATE, "16000");
        dialog.ClickButton(IDCANCEL);
        return IDCANCEL;
    };
    server.messages->Clear();
    server.Frame()->ExecuteCommand(ID_EDIT_SETTINGS);
    EXPECT_TRUE(server.messages->Texts().empty());
    // 44100 is the rate the app already had, and the "none" default shows that no srate key was
    // written to the profile.
    EXPECT_EQ(server.app->srate, 44100);
    EXPECT_EQ(server.app->GetProfileString("settings", "srate", "none"), "none");
}

TEST(CConfigDlg, BrowsePutsTheChosenFileInTheField)
{
    ServerFixture server;
    DrivenForm form;
    CRecordingFileDialogs files;
    // Answers are used in order: the first Browse gets a path and the second a cancel.
    files.QueueAnswer(std::string("/sets/kemar.hrpca"));
    files.QueueAnswer(std::nullopt);
    std::string afterChoice;
    std::string afterCancel;
    form.modalHandler = [&](CDialog& dialog) {
        dialog.SetDlgItemText(IDC_PORT, "8080");
        dialog.ClickButton(IDC_BROWSE);
        afterChoice = dialog.GetDlgItemText(IDC_HRIR_FILE);
        dialog.ClickButton(IDC_BROWSE);
        afterCancel = dialog.GetDlgItemText(IDC_HRIR_FILE);
        dialog.ClickButton(IDOK);
        return IDOK;
    };
    server.Frame()->ExecuteCommand(ID_EDIT_SETTINGS);
    EXPECT_EQ(afterChoice, "/sets/kemar.hrpca");
    // A cancelled Browse leaves the field as the previous choice set it.
    EXPECT_EQ(afterCancel, "/sets/kemar.hrpca");
    EXPECT_EQ(server.app->hrirname, "/sets/kemar.hrpca");
    ASSERT_EQ(files.Requests().size(), 2u);
    // Only the first request is checked; both Browse clicks ask for the same kind of open dialog.
    const FileDialogRequest request = files.Requests()[0];
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.defaultExtension, ".hrir");
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(request.filter, "HRIR Files (*.hrir;*.hrpca)|*.hrir;*.hrpca|All Files (*.*)|*.*||");
    EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    // The file dialog has an owner window.
    EXPECT_TRUE(request.hasOwner);
}

TEST(CorvantaserverApp, MenuAndAbout)
{
    ServerFixture server;
    DrivenForm form;
    std::string caption;
    form.modalHandler = [&](CDialog& dialog) {
        caption = dialog.GetTemplate().caption;
        dialog.ClickButton(IDOK);
        return IDOK;
    };
    CMainFrame* frame = server.Frame();
    // About is enabled and opens the dialog whose caption is recorded by the handler.
    EXPECT_TRUE(frame->UpdateCommand(ID_APP_ABOUT).enabled);
    frame->ExecuteCommand(ID_APP_ABOUT);
    EXPECT_EQ(caption, "About orvantaserver");
    // Save would write over the scene: no handler, disabled.
    EXPECT_FALSE(frame->UpdateCommand(ID_FILE_SAVE).enabled);
    EXPECT_FALSE(frame->UpdateCommand(ID_FILE_SAVE_AS).enabled);
    EXPECT_TRUE(frame->UpdateCommand(ID_EDIT_SETTINGS).enabled);
    // The main menu has four popups; Edit is the second and the About item heads the fourth.
    const std::vector<MenuPopup>& menu = server.app->GetResources().menus.at(IDR_MAINFRAME);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[1].text, "&Edit");
    EXPECT_EQ(menu[1].items[0].text, "&Settings");
    EXPECT_EQ(menu[3].items[0].text, "&About orvantaserver...");
    // The command's string holds the status-bar text and the tooltip, separated by a newline.
    EXPECT_EQ(server.app->GetResources().LoadString(ID_EDIT_SETTINGS), "Edit Server Settings\nSettings");
    const CSingleDocTemplate* docTemplate = server.app->GetDocTemplate();
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::filterName), "OrvantaServer Files (*.ovn)");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::filterExt), ".ovn");
}

} // namespace
