#pragma once
#include "platform/wx/CWxFileDialogs.h"
#include "platform/wx/CWxForm.h"
#include "platform/wx/CWxMessageSink.h"

#include <wx/app.h>

#include <memory>

class CWinApp;
class CWxLoop;

// The wx application that runs a layer application object: once GTK is up it puts LC_NUMERIC
// back to "C", installs the wx form, message boxes, file dialogs and the GUI loop, then runs
// InitInstance, the loop and ExitInstance. SIGINT and SIGTERM close the main frame as the
// window's close box does. wx's own assertion failures go to standard error, not to a dialog.
class CWxApp : public wxApp
{
public:
    // status receives the program's exit status.
    CWxApp(CWinApp& app, int& status);
    ~CWxApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

private:
    void Install();
    // Closes what is left open, runs ExitInstance and takes the services back.
    int Finish();
    static void OnSignal(int signal);

    CWinApp& app;
    int& status;
    CWxForm form;
    CWxMessageSink messages;
    CWxFileDialogs files;
    std::unique_ptr<CWxLoop> loop;
    CUiForm* previousForm = nullptr;
    CMessageSink* previousMessages = nullptr;
    CFileDialogService* previousFiles = nullptr;
    bool installed = false;
};
