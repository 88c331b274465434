#include "platform/wx/RunWxApplication.h"

#include "platform/wx/CWxApp.h"

int RunWxApplication(CWinApp& app, int argc, char** argv)
{
    int status = 1;
    // wx owns the application object and deletes it when wxEntry ends.
    wxApp::SetInstance(new CWxApp(app, status));
    wxEntry(argc, argv);
    return status;
}
