#include "platform/wx/CWxApp.h"

#include "platform/window/CGuiLoop.h"
#include "platform/window/CWinApp.h"
#include "platform/window/CWnd.h"
#include "platform/window/NumericLocale.h"
#include "platform/wx/CWxLoop.h"

#include <csignal>
#include <cstdio>

namespace
{
void PrintAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                 const wxString& message)
{
    std::fprintf(stderr, "wx assertion failed: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(function.utf8_str()), static_cast<const char*>(condition.utf8_str()),
                 static_cast<const char*>(message.utf8_str()));
}
}

CWxApp::CWxApp(CWinApp& app, int& status) : app(app), status(status)
{
}

CWxApp::~CWxApp() = default;

void CWxApp::Install()
{
    previousForm = CUiForm::Install(&form);
    previousMessages = CMessageSink::Install(&messages);
    previousFiles = CFileDialogService::Install(&files);
    loop = std::make_unique<CWxLoop>([this](long count) { return app.OnIdle(count); });
    installed = true;
}

bool CWxApp::OnInit()
{
    // GTK set the locale from the environment; numbers in files keep '.'.
    KeepNumericLocaleC();
    wxSetAssertHandler(PrintAssert);
    SetAppName(wxString::FromUTF8(app.GetAppName()));
    // The layer ends the loop (the frame's close), not the last window going away.
    SetExitOnFrameDelete(false);
    Install();
    SetSignalHandler(SIGINT, OnSignal);
    SetSignalHandler(SIGTERM, OnSignal);
    if (app.InitInstance())
        return true;
    Finish();
    status = 1;
    return false;
}

int CWxApp::OnRun()
{
    loop->Run();
    return 0;
}

int CWxApp::OnExit()
{
    status = Finish();
    return wxApp::OnExit();
}

int CWxApp::Finish()
{
    // A loop ended without the frame's close still closes the document (after frame and view).
    app.CloseAllDocuments();
    const int result = app.ExitInstance();
    if (installed)
    {
        loop.reset();
        CFileDialogService::Install(previousFiles);
        CMessageSink::Install(previousMessages);
        CUiForm::Install(previousForm);
        installed = false;
    }
    return result;
}

void CWxApp::OnSignal(int)
{
    // Runs on the GUI thread, from the event loop.
    if (CWnd* main = AfxGetMainWnd())
        main->SendMessage(WM_CLOSE);
    else if (CGuiLoop* current = CGuiLoop::Current())
        current->Quit(0);
}
