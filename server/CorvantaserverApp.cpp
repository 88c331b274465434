/*
 * Starts the render server and holds its stored settings. InitInstance brings up sockets, OLE and
 * the document template, then reads the settings into the public fields, opens the audio device
 * manager and picks the render endpoint. Only then does ProcessShellCommand create the document,
 * whose constructor copies those fields and starts the HTTP listener; if that listener is not
 * running, the program ends at once. StoreSettings replaces the fields and writes them to the
 * profile section "settings". renderDeviceName is the one setting guarded by settingsLock, and
 * this file writes and reads it only while holding that lock.
 */
#include "server/CorvantaserverApp.h"

#include "audio/SceneRateRange.h"
#include "platform/Utf8Text.h"
#include "platform/window/AfxInit.h"
#include "platform/window/CCommandLineInfo.h"
#include "platform/window/CMessageSink.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/CWnd.h"
#include "platform/window/StandardIds.h"
#include "scene/SceneBounds.h"
#include "server/CMainFrame.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/FormatText.h"
#include "server/ServerIds.h"
#include "server/ServerResources.h"
#include "server/ServerSettings.h"

namespace {
const char* const kSettings = "settings";
constexpr int kDefaultRate = 44100;
constexpr float kDefaultLevel = 80.0f;
constexpr int kDefaultPort = 8080;
} // namespace

CorvantaserverApp* ServerApp()
{
    // Valid only because the one application object is a CorvantaserverApp; the cast is unchecked.
    return static_cast<CorvantaserverApp*>(AfxGetApp());
}

CorvantaserverApp::CorvantaserverApp()
{
    SetResources(&ServerResources());
    SetAppID("orvantaserver.AppID.NoVersion");
    // Menu commands routed to the handlers defined in CorvantaserverAppCommands.cpp.
    MapCommand(ID_APP_ABOUT, &CorvantaserverApp::OnAppAbout);
    MapCommand(ID_EDIT_SETTINGS, &CorvantaserverApp::OnSettings);
}

CorvantaserverApp::~CorvantaserverApp() = default;

bool CorvantaserverApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    // Each failure here shows a message and returns false, which ends start-up before any document
    // exists.
    if (!AfxSocketInit()) {
        AfxMessageBox(IDS_SOCKETS_INIT_FAILED);
        return false;
    }
    if (!AfxOleInit()) {
        AfxMessageBox(IDS_OLE_INIT_FAILED, MB_ICONEXCLAMATION);
        return false;
    }
    AfxEnableControlContainer();
    EnableTaskbarInteraction(false);
    SetRegistryKey("Orvanta");
    LoadStdProfileSettings(4);
    auto docTemplate = CSingleDocTemplate::Create<CorvantaserverDoc, CMainFrame, CorvantaserverView>(IDR_MAINFRAME);
    if (!docTemplate)
        return false;
    AddDocTemplate(std::move(docTemplate));

    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    EnableShellOpen();
    RegisterShellFileTypes(true);
    // Must come before ProcessShellCommand: the document's constructor copies srate, level, npca,
    // spherical, nullhead, reverb and hrirname from these fields, and its listener takes portno.
    ReadSettings();

    CoInitialize(nullptr);
    // A nonzero result ends start-up; having no render device at all only warns and goes on.
    if (devices.Initialize() != 0) {
        AfxMessageBox("Orvanta: could not initialise core audio", MB_ICONEXCLAMATION);
        return false;
    }
    if (devices.GetRenderDeviceCount() == 0)
        AfxMessageBox("Orvanta: no available audio render devices!", MB_ICONEXCLAMATION);
    // Needs both the wanted name from ReadSettings and the initialised device list.
    FindRenderDevice();

    if (!ProcessShellCommand(commandLine))
        return false;
    // A server that cannot listen on its port cannot be reached: it ends (the reason was shown).
    auto* doc = static_cast<CorvantaserverDoc*>(GetDocTemplate()->GetDocument());
    // doc is null when no document was made; a document that is not listening has already shown
    // why StartListener failed, so nothing more is said here.
    if (doc == nullptr || !doc->IsListening()) {
        CloseAllDocuments();
        return false;
    }
    CWnd* frame = GetMainWnd();
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    frame->DragAcceptFiles(true);
    return true;
}

int CorvantaserverApp::ExitInstance()
{
    CoUninitialize();
    AfxOleTerm(false);
    const int status = CWinApp::ExitInstance();
    return listenerFailed ? 1 : status;
}

void CorvantaserverApp::ReadSettings()
{
    srate = static_cast<int>(GetProfileInt(kSettings, "srate", kDefaultRate));
    // Any rate a scene may give is kept; only one that nothing can run at (a hand-edited 0, say)
    // is replaced, and the user is told.
    if (srate < kMinSceneRate || srate > kMaxSceneRate) {
        AfxMessageBox(FormatText("Mixer sampling rate %d Hz cannot be used, using %d Hz", srate, kDefaultRate),
                      MB_ICONEXCLAMATION);
        srate = kDefaultRate;
    }
    // A port beyond what a socket takes would wrap round to another one: it is replaced, and the
    // user told. 0 lets the system choose a free port.
    portno = static_cast<int>(GetProfileInt(kSettings, "portno", kDefaultPort));
    if (portno < 0 || portno > kMaxPort) {
        AfxMessageBox(FormatText("HTTP port %d cannot be used, using %d", portno, kDefaultPort), MB_ICONEXCLAMATION);
        portno = kDefaultPort;
    }
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        renderDeviceName = GetProfileString(kSettings, "render", "");
    }
    hrirname = GetProfileString(kSettings, "hrirname", "");
    spherical = static_cast<int>(GetProfileInt(kSettings, "spherical", 0));
    nullhead = static_cast<int>(GetProfileInt(kSettings, "nullhead", 0));
    // Reals are stored as integer thousandths: the default count 50 reads as 0.05 s, the header's
    // default reverberation time.
    reverb = FromThousandths(GetProfileInt(kSettings, "reverb", 50));
    // A level that no scene may give as its reference is replaced, and the user is told; a
    // hand-edited negative count is the negative level it names.
    level = SignedFromThousandths(GetProfileInt(kSettings, "level", 80000));
    if (!InBounds(level, -kMaxSceneLevel, kMaxSceneLevel)) {
        AfxMessageBox(FormatText("Mixer level %g dB cannot be used, using %g dB", static_cast<double>(level),
                                 static_cast<double>(kDefaultLevel)),
                      MB_ICONEXCLAMATION);
        level = kDefaultLevel;
    }
    npca = static_cast<int>(GetProfileInt(kSettings, "npca", 0));
    // Done last, since the limit depends on srate, which may just have been replaced; unlike
    // StoreSettings, no message is shown here.
    LimitReverbTime(reverb, srate);
}

void CorvantaserverApp::StoreSettings(int newPort, int newRate, const std::string& newRenderDevice,
                                      const std::string& newHrirName, int newSpherical, int newNullHead,
                                      float newReverb, float newLevel, int newPca)
{
    // The port and rate are not range-checked here; ReadSettings checks them when they are read at
    // the next start.
    portno = newPort;
    srate = newRate;
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        renderDeviceName = newRenderDevice;
    }
    hrirname = newHrirName;
    spherical = newSpherical;
    nullhead = newNullHead;
    reverb = newReverb;
    level = newLevel;
    npca = newPca;
    // Limited before the writes below, so the profile holds the limited value; the message appears
    // only when LimitReverbTime reports a change.
    if (LimitReverbTime(reverb, srate))
        AfxMessageBox("Reverberation time limited to maximum supported value", MB_ICONEXCLAMATION);
    // newRenderDevice is the value just stored in renderDeviceName, so the lock need not be taken
    // again to write it.
    WriteProfileString(kSettings, "render", newRenderDevice);
    WriteProfileInt(kSettings, "srate", srate);
    WriteProfileInt(kSettings, "portno", portno);
    WriteProfileString(kSettings, "hrirname", hrirname);
    WriteProfileInt(kSettings, "spherical", spherical);
    WriteProfileInt(kSettings, "nullhead", nullhead);
    // Example: 0.05 s is written as 50, and an 80 dB level as 80000.
    WriteProfileInt(kSettings, "reverb", static_cast<int>(ToThousandths(reverb)));
    WriteProfileInt(kSettings, "level", static_cast<int>(ToThousandths(level)));
    WriteProfileInt(kSettings, "npca", npca);
    AfxMessageBox("Changed settings will take effect after program restart", MB_OK);
}

void CorvantaserverApp::FindRenderDevice()
{
    const std::string wanted = RenderDeviceName();
    // Reset first, so a name that no endpoint matches leaves the default endpoint (-1).
    renderDeviceIndex = -1;
    const int count = devices.GetRenderDeviceCount();
    for (int i = 0; i < count; ++i) {
        // A zeroed 256-byte buffer for each endpoint; an endpoint whose name the manager does not
        // give is skipped.
        char name[256] = {};
        if (devices.GetRenderDeviceName(i, name) && EqualsNoCaseUtf8(name, wanted))
            renderDeviceIndex = i;
    }
    if (renderDeviceIndex == -1)
        AfxMessageBox(FormatText("Audio device '%s' not found, using default device", wanted.c_str()),
                      MB_ICONEXCLAMATION);
}

std::string CorvantaserverApp::RenderDeviceName() const
{
    // Returns a copy, so the caller holds no reference into the guarded string.
    std::lock_guard<std::mutex> hold(settingsLock);
    return renderDeviceName;
}
