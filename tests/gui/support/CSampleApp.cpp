/*
 * Builds the sample program's resources and its view, frame and app. InitInstance registers a
 * document template for resource id 128, which loads the menu, accelerators and toolbar of that
 * id; the view writes what it receives into the app's `events` list and draws through the app's
 * `draw` callback.
 */
#include "tests/gui/support/CSampleApp.h"

#include "platform/window/CCommandLineInfo.h"
#include "platform/window/CDC.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"

namespace
{
CSampleApp& App()
{
    // Valid only while the running application is a CSampleApp.
    return *static_cast<CSampleApp*>(AfxGetApp());
}

void DrawButton(UINT id, CDC& dc)
{
    // Each toolbar button gets a 10x11 filled rectangle at (3,2) inside its 16x15 cell: red for
    // Play, green for Pause, blue for the rest.
    const COLORREF colour = id == ID_SAMPLE_PLAY ? RGB(255, 0, 0) : id == ID_SAMPLE_PAUSE ? RGB(0, 255, 0) : RGB(0, 0, 255);
    dc.FillSolidRect(3, 2, 10, 11, colour);
}

class CSampleDoc : public CDocument
{
};
}

CResources SampleResources()
{
    CResources r;
    r.strings[AFX_IDS_APP_TITLE] = "sample";
    r.strings[AFX_IDS_IDLEMESSAGE] = "Ready";
    // The document template's newline-separated fields for id 128, including the .ovn filter and
    // extension.
    r.strings[128] = "sample\n\nsample\nsample Files (*.ovn)\n.ovn\nsample.Document\nsample.Document";
    r.strings[ID_FILE_NEW] = "Create a new document\nNew";
    r.strings[ID_FILE_OPEN] = "Open an existing document\nOpen";
    r.strings[ID_FILE_MRU_FILE1] = "Open this document";
    r.strings[ID_SAMPLE_PLAY] = "Replay audio\nReplay";
    r.strings[ID_SAMPLE_PAUSE] = "Pause audio\nPause";
    r.strings[ID_SAMPLE_DIRECT] = "Include direct path\nDirect path";
    r.strings[ID_SAMPLE_AZIMUTH_PANE] = "AZ=-999";
    r.strings[ID_SAMPLE_ELEVATION_PANE] = "EL=-999";
    r.menus[128] = {
        MenuPopup{"&File",
                  {{"&New\tCtrl+N", ID_FILE_NEW},
                   {"&Open Configuration\tCtrl+O", ID_FILE_OPEN},
                   {"", ID_SEPARATOR},
                   {"Recent File", ID_FILE_MRU_FILE1},
                   {"", ID_SEPARATOR},
                   {"E&xit", ID_APP_EXIT}}},
        MenuPopup{"&Audio",
                  {{"&Play", ID_SAMPLE_PLAY},
                   {"P&ause", ID_SAMPLE_PAUSE},
                   {"", ID_SEPARATOR},
                   {"&Direct path only", ID_SAMPLE_DIRECT},
                   {"&Settings", ID_SAMPLE_SETTINGS}}},
        MenuPopup{"&View", {{"&Toolbar", ID_VIEW_TOOLBAR}, {"&Status Bar", ID_VIEW_STATUS_BAR}}},
        MenuPopup{"&Help", {{"&About sample...", ID_APP_ABOUT}}}};
    // Ctrl+N, Ctrl+O and Ctrl+S, Alt+Backspace for undo, and F6 with no modifier.
    r.accelerators[128] = {{'N', FCONTROL, ID_FILE_NEW},
                           {'O', FCONTROL, ID_FILE_OPEN},
                           {'S', FCONTROL, ID_FILE_SAVE},
                           {VK_BACK, FALT, ID_EDIT_UNDO},
                           {VK_F6, 0, ID_NEXT_PANE}};
    // Three buttons and one separator, each 16 wide and 15 high, all drawn by DrawButton.
    r.toolBars[128] = ToolBarResource{16, 15, {ID_SAMPLE_PLAY, ID_SAMPLE_PAUSE, ID_SEPARATOR, ID_SAMPLE_DIRECT},
                                      DrawButton};
    // Positions and sizes are in dialog units.
    r.dialogs[IDD_SAMPLE_ABOUT] = DialogTemplate{
        "About sample", 170, 62, "MS Shell Dlg", 8,
        {{ControlKind::Static, -1, "sample, Version 1.0", 42, 14, 114, 8},
         {ControlKind::DefPushButton, IDOK, "OK", 113, 41, 50, 14}}};
    r.dialogs[IDD_SAMPLE_SETTINGS] = DialogTemplate{
        "Sample Settings", 200, 110, "MS Shell Dlg", 8,
        {{ControlKind::DefPushButton, IDOK, "OK", 40, 90, 50, 14},
         {ControlKind::PushButton, IDCANCEL, "Cancel", 106, 90, 50, 14},
         {ControlKind::Static, -1, "HTTP Port Number:", 8, 10, 73, 8},
         {ControlKind::Edit, 1000, "", 90, 8, 65, 14},
         {ControlKind::Static, -1, "Mixer Level:", 8, 32, 73, 8},
         {ControlKind::Edit, 1003, "", 90, 30, 65, 14},
         {ControlKind::Static, -1, "HRIR File:", 8, 54, 73, 8},
         {ControlKind::Edit, 1004, "", 90, 52, 100, 14},
         {ControlKind::CheckBox, 1008, "Spherical Head Model", 8, 72, 100, 10}}};
    return r;
}

void CSampleView::OnDraw(CDC* dc)
{
    // Counts every paint, so tests can tell whether the view has been redrawn.
    ++paints;
    CRect client;
    GetClientRect(&client);
    if (App().draw)
        App().draw(*dc, client);
}

void CSampleView::OnKeyDown(UINT key, UINT, UINT)
{
    // A key arrives as its virtual-key number, e.g. "key 65" for A.
    App().events.push_back("key " + std::to_string(key));
}

void CSampleView::OnChar(UINT key, UINT, UINT)
{
    App().events.push_back("char " + std::to_string(key));
}

bool CSampleView::OnMouseWheel(UINT, short delta, CPoint)
{
    App().events.push_back("wheel " + std::to_string(delta));
    // True marks the wheel event as handled.
    return true;
}

int CSampleFrame::OnCreate(LPCREATESTRUCT cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    // Returning -1 from any step makes the frame's creation fail.
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY)
        || !toolBar.LoadToolBar(128))
        return -1;
    // The first indicator, ID_SEPARATOR, is the message pane; the other two are the azimuth and
    // elevation panes.
    static const UINT indicators[] = {ID_SEPARATOR, ID_SAMPLE_AZIMUTH_PANE, ID_SAMPLE_ELEVATION_PANE};
    if (!statusBar.Create(this) || !statusBar.SetIndicators(indicators, 3))
        return -1;
    return 0;
}

CSampleApp::CSampleApp()
{
    // The resources must be set before anything loads a menu, toolbar or string from them.
    SetResources(&resources);
    MapCommand(ID_SAMPLE_PLAY, &CSampleApp::OnPlay);
    MapCommand(ID_SAMPLE_PAUSE, &CSampleApp::OnPause);
    MapCommand(ID_SAMPLE_DIRECT, &CSampleApp::OnDirect);
    // The update handler checks or clears Direct path, in the menu and on the toolbar, from
    // `directPath`, which OnDirect flips between 1 and 0.
    MapCommandUpdate(ID_SAMPLE_DIRECT, &CSampleApp::OnUpdateDirect);
}

bool CSampleApp::InitInstance()
{
    SetRegistryKey("OrvantaTest");
    // Sets the profile's key and keeps up to four recent files.
    LoadStdProfileSettings(4);
    AddDocTemplate(CSingleDocTemplate::Create<CSampleDoc, CSampleFrame, CSampleView>(128));
    CCommandLineInfo info;
    // With a default command-line info this creates the frame and view; false ends start-up before
    // the frame is moved.
    if (!ProcessShellCommand(info))
        return false;
    // A fixed place and size, so screen positions in the tests repeat from run to run.
    Frame()->MoveWindow(20, 20, 700, 500, true);
    if (started)
        started();
    return true;
}

CSampleView* CSampleApp::View() const
{
    // Null before the frame exists.
    return Frame() ? static_cast<CSampleView*>(Frame()->GetActiveView()) : nullptr;
}
