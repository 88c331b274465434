/*
 * Sets up the desktop program. The constructor registers the resources and the About command.
 * InitInstance initialises common controls, OLE, the document template and the audio endpoints. It
 * reads the saved endpoint names from the "settings" profile section before the command line
 * creates the document and view, then shows the frame. ExitInstance writes the names back only if
 * they were read. The two Select…ByName methods match a name against every endpoint.
 */
#include "desktop/COrvantaApp.h"

#include "desktop/CAboutDlg.h"
#include "desktop/CMainFrame.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "desktop/OrvantaResources.h"

#include "platform/window/AfxInit.h"
#include "platform/window/CCommandLineInfo.h"
#include "platform/window/CMessageSink.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"
#include "platform/Utf8Text.h"

namespace {
constexpr const char* kSettings = "settings";
} // namespace

COrvantaApp::COrvantaApp()
{
    SetResources(&OrvantaResources());
    SetAppID("orvanta.AppID.NoVersion");
    MapCommand(ID_APP_ABOUT, &COrvantaApp::OnAppAbout);
}

bool COrvantaApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    // If OLE cannot start, the user is told and start-up fails.
    if (!AfxOleInit()) {
        AfxMessageBox(IDP_OLE_INIT_FAILED);
        return false;
    }
    AfxEnableControlContainer();
    EnableTaskbarInteraction(false);
    SetRegistryKey("Vezodero");
    LoadStdProfileSettings(4);
    AddDocTemplate(CSingleDocTemplate::Create<COrvantaDoc, CMainFrame, COrvantaView>(IDR_MAINFRAME));

    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    EnableShellOpen();
    RegisterShellFileTypes(true);
    CoInitialize(nullptr);
    // A nonzero result from the device manager ends start-up before any name is read.
    if (devices.Initialize() != 0) {
        AfxMessageBox("Orvanta: could not initialise core audio", MB_ICONEXCLAMATION);
        return false;
    }
    // Before the command line is processed: the view selects the endpoints by these names.
    captureDeviceName = GetProfileString(kSettings, "capture", "");
    renderDeviceName = GetProfileString(kSettings, "render", "");
    // Set only after both reads. An exit that comes before this point therefore leaves the stored
    // names untouched instead of writing empty strings over them.
    deviceNamesRead = true;
    // Creates the document and the main frame. If this fails, the frame is never shown.
    if (!ProcessShellCommand(commandLine))
        return false;
    CWnd* frame = GetMainWnd();
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    frame->DragAcceptFiles(true);
    return true;
}

int COrvantaApp::ExitInstance()
{
    AfxOleTerm(false);
    CoUninitialize();
    // Skipped when start-up stopped before the names were read.
    if (deviceNamesRead) {
        WriteProfileString(kSettings, "capture", captureDeviceName);
        WriteProfileString(kSettings, "render", renderDeviceName);
    }
    return CWinApp::ExitInstance();
}

void COrvantaApp::OnAppAbout()
{
    CAboutDlg about;
    about.DoModal();
}

void COrvantaApp::SelectCaptureDeviceByName(const std::string& name)
{
    const int n = devices.captureDevices != nullptr ? devices.captureDevices->GetCount() : 0;
    int match = -1;
    // The scan goes on after a match, so the last equal name wins. For example, "usb mic" matches
    // "USB Mic", and the stored name takes the endpoint's own spelling, "USB Mic".
    for (int i = 0; i < n; ++i) {
        char friendly[256] = {};
        // Endpoints whose name cannot be read are skipped.
        if (devices.GetCaptureDeviceName(i, friendly) && EqualsNoCaseUtf8(friendly, name)) {
            captureDeviceName = friendly;
            match = i;
        }
    }
    // With no match, neither the selection nor the stored name changes.
    if (match >= 0)
        devices.SelectCaptureDevice(match);
}

void COrvantaApp::SelectRenderDeviceByName(const std::string& name)
{
    const int n = devices.renderDevices != nullptr ? devices.renderDevices->GetCount() : 0;
    int match = -1;
    for (int i = 0; i < n; ++i) {
        char friendly[256] = {};
        if (devices.GetRenderDeviceName(i, friendly) && EqualsNoCaseUtf8(friendly, name)) {
            renderDeviceName = friendly;
            match = i;
        }
    }
    if (match >= 0)
        devices.SelectRenderDevice(match);
}

COrvantaApp* OrvantaApp()
{
    // Null when the running application is not a COrvantaApp.
    return dynamic_cast<COrvantaApp*>(AfxGetApp());
}
