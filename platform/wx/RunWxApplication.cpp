#include "platform/wx/RunWxApplication.h"

#include "platform/window/CWinApp.h"
#include "platform/wx/CWxApp.h"

int RunWxApplication(CWinApp& app, int argc, char** argv)
{
    // Before GTK takes its own options out of argv.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    app.SetArguments(std::move(arguments));

    int status = 1;
    // wx owns the application object and deletes it when wxEntry ends.
    wxApp::SetInstance(new CWxApp(app, status));
    wxEntry(argc, argv);
    return status;
}
