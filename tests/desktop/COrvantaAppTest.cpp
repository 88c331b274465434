// The desktop program's start-up and exit: the document type, menus, toolbar, accelerators and
// prompts, the saved device names, selection of endpoints by name, the command line, dropped
// files, recent files, the About box and the failures that end the program.
#include "AppFixture.h"

#include "audio/StreamLoops.h"
#include "audio/WavFile.h"
#include "desktop/CommandIds.h"

#include "platform/window/CCmdUI.h"
#include "platform/window/CDialog.h"
#include "platform/window/CHeadlessWndPeer.h"
#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"

namespace desktoptest {
namespace {

const char* kScene = "[config]\nroom=5,4,3\n[listener]\nposition=2.5,2,1.5\n[source]\nposition=2.5,3,1.5\n";

class COrvantaAppTest : public AppFixture
{
};

TEST_F(COrvantaAppTest, StartsWithAnEmptyProfileOnTheDefaultEndpoints)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(messages.Texts().empty());
    ASSERT_NE(Frame(), nullptr);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(app->GetAppName(), "orvanta");
    EXPECT_EQ(app->GetAppID(), "orvanta.AppID.NoVersion");
    EXPECT_EQ(app->captureDeviceName, "");
    EXPECT_EQ(app->renderDeviceName, "");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->defaultCapture);
    EXPECT_EQ(app->devices.selectedRender, endpoints->defaultRender);
    EXPECT_TRUE(Frame()->IsWindowVisible());
    EXPECT_TRUE(static_cast<CHeadlessWndPeer*>(Frame()->GetPeer())->acceptsFiles);
    EXPECT_EQ(Frame()->GetTitle(), "Untitled - orvanta");

    CSingleDocTemplate* docTemplate = app->GetDocTemplate();
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::windowTitle), "orvanta");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::docName), "");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::fileNewName), "orvanta");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::filterName), "orvanta Files (*.ovn)");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::filterExt), ".ovn");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::regFileTypeId), "orvanta.Document");
    EXPECT_EQ(docTemplate->GetDocString(CSingleDocTemplate::regFileTypeName), "orvanta.Document");
    // The document type is registered with the shell at every start.
    EXPECT_TRUE(std::filesystem::exists(home + "/data/mime/packages/COrvantaAppTest.xml"));

    Stop();
    // The names read at start-up are written back at exit, empty as they were.
    const std::string profile = Profile();
    EXPECT_NE(profile.find("[settings]\ncapture=\nrender=\n"), std::string::npos) << profile;
}

// The menu, item by item, with mnemonics, accelerator names, the trailing blank and separators.
TEST_F(COrvantaAppTest, MenuHasTheProgramsItemsAndSeparators)
{
    ASSERT_TRUE(Start());
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, UINT>>>> expected = {
        {"&File",
         {{"&New\tCtrl+N", 57600},
          {"&Open Configuration\tCtrl+O", 57601},
          {"", 0},
          {"Open Audio", 32771},
          {"Open HRIR", 32772},
          {"", 0},
          {"&Save Captured Audio", 32786},
          {"", 0},
          {"Recent File", 57616},
          {"", 0},
          {"E&xit", 57665}}},
        {"&Audio",
         {{"&Play", 32773},
          {"P&ause", 32774},
          {"", 0},
          {"&Capture", 32785},
          {"", 0},
          {"&Direct path only", 32777},
          {"&First reflections", 32778},
          {"&Early reverberation ", 32788},
          {"&Late reverberation", 32779},
          {"", 0},
          {"De&vices", 32784}}},
        {"&View",
         {{"&HeadTracker", 32783}, {"HeadTracker Reset", 32787}, {"", 0}, {"&Toolbar", 59392}, {"&Status Bar", 59393}}},
        {"&Help", {{"&About orvanta...", 57664}}}};
    const std::vector<MenuPopup>& menu = Frame()->GetMenu();
    ASSERT_EQ(menu.size(), expected.size());
    for (std::size_t p = 0; p < menu.size(); ++p) {
        EXPECT_EQ(menu[p].text, expected[p].first);
        ASSERT_EQ(menu[p].items.size(), expected[p].second.size()) << menu[p].text;
        for (std::size_t i = 0; i < menu[p].items.size(); ++i) {
            EXPECT_EQ(menu[p].items[i].text, expected[p].second[i].first);
            EXPECT_EQ(menu[p].items[i].id, expected[p].second[i].second);
        }
    }
}

// Status-bar prompt, then the tooltip after a line feed.
TEST_F(COrvantaAppTest, CommandsHaveTheirPrompts)
{
    const std::pair<UINT, const char*> prompts[] = {
        {57600, "Create a new document\nNew"},
        {57601, "Open an existing document\nOpen"},
        {32771, "Open sample audio file\nOpen audio"},
        {32772, "Open Head-related Impulse Response\nOpen HRIR"},
        {57616, "Open this document"},
        {57665, "Quit the application; prompts to save documents\nExit"},
        {32773, "Replay audio\nReplay"},
        {32774, "Pause audio\nPause"},
        {32785, "Capture audio for Save\nCapture audio"},
        {32777, "Include direct path\nDirect path"},
        {32778, "Include first reflections\nFirst reflections"},
        {32788, "Include early room reverberation\nEarly reverberation"},
        {32779, "Include late room reverberation\nLate reverberation"},
        {32784, "Choose audio devices\nChoose devices"},
        {32783, "Enable Head Tracker\nHead Tracker"},
        {32787, "Reset Head Tracker to zero\nReset Head Tracker"},
        {59392, "Show or hide the toolbar\nToggle ToolBar"},
        {59393, "Show or hide the status bar\nToggle Status Bar"},
        {57664, "Display program information, version number and copyright\nAbout"},
        {59142, "AZ=-999"},
        {59143, "EL=-999"},
        {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    };
    COrvantaApp probe;
    for (const auto& [id, text] : prompts)
        EXPECT_EQ(probe.GetResources().LoadString(id), text) << id;
    EXPECT_EQ(probe.GetResources().LoadString(32786), "") << "Save Captured Audio has no prompt";
}

// The toolbar's buttons in order; Save, its button and Ctrl+S, and the editing and pane keys have
// no handler and stay disabled, so nothing writes over the scene file.
TEST_F(COrvantaAppTest, ToolbarAndAcceleratorsWithSaveDisabled)
{
    const std::string scene = Write("room.ovn", kScene);
    ASSERT_TRUE(Start({scene}));
    ASSERT_TRUE(Frame()->toolBar.IsCreated());
    EXPECT_EQ(Frame()->toolBar.GetButtons(),
              (std::vector<UINT>{57600, 57601, 57603, 0, 32773, 32774, 0, 32777, 32778, 32788, 32779}));
    const std::vector<Accelerator> expected = {
        {'N', FCONTROL, 57600},     {'O', FCONTROL, 57601},     {'S', FCONTROL, 57603},    {'Z', FCONTROL, 57643},
        {VK_BACK, FALT, 57643},     {'X', FCONTROL, 57635},     {VK_DELETE, FSHIFT, 57635}, {'C', FCONTROL, 57634},
        {VK_INSERT, FCONTROL, 57634}, {'V', FCONTROL, 57637},   {VK_INSERT, FSHIFT, 57637}, {VK_F6, 0, 57680},
        {VK_F6, FSHIFT, 57681}};
    const std::vector<Accelerator>& keys = Frame()->GetAccelerators();
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].key, expected[i].key) << i;
        EXPECT_EQ(keys[i].modifiers, expected[i].modifiers) << i;
        EXPECT_EQ(keys[i].id, expected[i].id) << i;
    }

    Frame()->UpdateCommandUI();
    for (UINT id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_NEXT_PANE,
                    ID_PREV_PANE}) {
        EXPECT_FALSE(Frame()->UpdateCommand(id).enabled) << id;
        EXPECT_FALSE(Frame()->ExecuteCommand(id)) << id;
    }
    Frame()->TranslateAccelerator('S', FCONTROL);
    EXPECT_FALSE(Frame()->GetCommandStates().at(ID_FILE_SAVE).enabled) << "the toolbar button";
    for (UINT id : {57600u, 57601u, 32771u, 32772u, 32786u, 32773u, 32785u, 32777u, 32778u, 32788u, 32779u, 32784u,
                    59392u, 59393u, 57664u, 57665u})
        EXPECT_TRUE(Frame()->UpdateCommand(id).enabled) << id;
    EXPECT_FALSE(Frame()->UpdateCommand(ID_AUDIO_PAUSE).enabled);
    Stop();
    std::ifstream in(scene);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kScene);
}

// Saved names select the last endpoint that matches without regard to case; names that match
// nothing leave the defaults. The names go back to the profile unchanged.
TEST_F(COrvantaAppTest, SavedDeviceNamesSelectTheEndpointsAtStart)
{
    SaveProfile("[settings]\ncapture=MIC A\nrender=nothing\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->captureDeviceName, "MIC A");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->capture[2]);
    EXPECT_EQ(app->devices.selectedRender, endpoints->defaultRender);
    Stop();
    EXPECT_NE(Profile().find("capture=MIC A\nrender=nothing\n"), std::string::npos) << Profile();
}

// Selection by name: case-insensitive, the last match wins, the name stored as the endpoint
// reports it; no match changes neither the selection nor the name.
TEST_F(COrvantaAppTest, SelectDeviceByName)
{
    // Names that differ only beyond ASCII are different names; case is folded beyond it too.
    endpoints->render.push_back(NamedEndpoint(eRender, L"Orv \u00dc \u00df \u65e5\u672c"));
    endpoints->render.push_back(NamedEndpoint(eRender, L"Orv \u00d6 \u00df \u65e5\u672c"));
    ASSERT_TRUE(Start());
    app->SelectCaptureDeviceByName("MIC a");
    EXPECT_EQ(app->captureDeviceName, "mic a");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->capture[2]);
    app->SelectCaptureDeviceByName("line in");
    EXPECT_EQ(app->captureDeviceName, "Line In");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->capture[1]);
    app->SelectCaptureDeviceByName("Line");
    app->SelectCaptureDeviceByName("");
    EXPECT_EQ(app->captureDeviceName, "Line In");
    EXPECT_EQ(app->devices.selectedCapture, endpoints->capture[1]);

    app->SelectRenderDeviceByName("HEADPHONES");
    EXPECT_EQ(app->renderDeviceName, "Headphones");
    EXPECT_EQ(app->devices.selectedRender, endpoints->render[1]);
    app->SelectRenderDeviceByName("Default");
    EXPECT_EQ(app->renderDeviceName, "Headphones");
    EXPECT_EQ(app->devices.selectedRender, endpoints->render[1]);
    app->SelectRenderDeviceByName("orv \xC3\xBC \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(app->renderDeviceName, "Orv \xC3\x9C \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(app->devices.selectedRender, endpoints->render[2]);
    app->SelectRenderDeviceByName("Orv ? ? ??");
    EXPECT_EQ(app->devices.selectedRender, endpoints->render[2]);
}

// Without a default capture endpoint the audio layer cannot start: the message, the end of the
// program, and the saved names kept (they were never read).
TEST_F(COrvantaAppTest, CoreAudioFailureEndsTheProgramAndKeepsTheSavedNames)
{
    SaveProfile("[settings]\ncapture=Mic A\nrender=Headphones\n");
    endpoints->defaultCapture = nullptr;
    EXPECT_FALSE(Start());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Orvanta: could not initialise core audio"});
    EXPECT_EQ(messages.Messages().at(0).type, MB_ICONEXCLAMATION);
    Stop();
    EXPECT_NE(Profile().find("capture=Mic A\nrender=Headphones\n"), std::string::npos) << Profile();
}

// The command line names a scene: it opens (and joins the recent files); one that cannot be
// opened ends the program after the reader's message.
TEST_F(COrvantaAppTest, CommandLineOpensTheScene)
{
    const std::string scene = Write("room.ovn", kScene);
    ASSERT_TRUE(Start({scene}));
    EXPECT_EQ(Doc()->GetPathName(), scene);
    EXPECT_EQ(Doc()->roomWidth, 5.0f);
    EXPECT_EQ(Frame()->GetTitle(), "room.ovn - orvanta");
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1", ""), scene);
    Stop();

    messages.Clear();
    EXPECT_FALSE(Start({home + "/missing.ovn"}));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find("missing.ovn"), std::string::npos) << messages.Texts()[0];
    EXPECT_EQ(app->GetMainWnd(), nullptr);
}

// A file dropped on the window opens as a scene.
TEST_F(COrvantaAppTest, DroppedFileOpensAsAScene)
{
    ASSERT_TRUE(Start());
    const std::string scene = Write("dropped.ovn", kScene);
    Frame()->OnDropFiles({scene});
    EXPECT_EQ(Doc()->GetPathName(), scene);
    EXPECT_EQ(Doc()->roomDepth, 4.0f);
}

// At its bound capture stops by itself, though the render thread goes on: the Capture item shows
// it off and the status bar says why.
TEST_F(COrvantaAppTest, CaptureStopsVisiblyAtItsBound)
{
    ASSERT_TRUE(Start());
    COrvantaDoc& doc = *Doc();
    {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        // By default, what one WAV file holds.
        EXPECT_EQ(doc.captureList.Limit(), kMaxWavFileFrames);
        doc.captureList.SetLimit(1000);
    }
    ASSERT_TRUE(doc.OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    std::vector<float> block(800);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RenderCallback(View(), block.data(), 400, 2), 400);
    EXPECT_FALSE(doc.capturing);
    // Reported by the list's own thread, shown by the GUI thread.
    const std::string text = "Capture stopped: the take fills a WAV file";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Frame()->statusBar.GetPaneText(0) != text && std::chrono::steady_clock::now() < end) {
        loop.PumpWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Frame()->statusBar.GetPaneText(0), text);
    CCmdUI ui(ID_AUDIO_CAPTURE);
    ASSERT_TRUE(doc.OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Update, &ui));
    EXPECT_EQ(ui.checked, 0);
    std::lock_guard<std::mutex> hold(doc.captureList.lock);
    EXPECT_EQ(doc.captureList.Frames(), 1000);
}

// Help > About runs dialog 100 modally, without a parent.
TEST_F(COrvantaAppTest, AboutBoxIsModal)
{
    ASSERT_TRUE(Start());
    std::vector<std::string> shown;
    form.modalHandler = [&](CDialog& dialog) {
        shown.push_back(dialog.GetTemplate().caption);
        EXPECT_EQ(dialog.GetTemplateId(), 100u);
        dialog.ClickButton(IDOK);
        return IDOK;
    };
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_APP_ABOUT));
    EXPECT_EQ(shown, std::vector<std::string>{"About orvanta"});
}

} // namespace
} // namespace desktoptest
