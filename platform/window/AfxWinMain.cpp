/*
 * Picks the display runner or a headless run, and runs headless: signals are blocked before any
 * thread starts, a watcher thread turns them into close requests on the loop's dispatcher, and
 * InitInstance, the loop and ExitInstance run on the calling thread before the watcher is stopped.
 */
#include "platform/window/AfxWinMain.h"

#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CWinApp.h"
#include "platform/window/CWnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace
{
bool WantsHeadless(int argc, char** argv)
{
    // An unset or empty DISPLAY and WAYLAND_DISPLAY both count as no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(x11 && *x11) && !(wayland && *wayland);
}
}

int AfxWinMain(int argc, char** argv, DisplayRunner display)
{
    CWinApp* app = AfxGetApp();
    if (!app)
    {
        std::fputs("no application object\n", stderr);
        return 1;
    }
    if (!display || WantsHeadless(argc, argv))
        return RunHeadless(*app, argc, argv);
    return display(*app, argc, argv);
}

int RunHeadless(CWinApp& app, int argc, char** argv)
{
    // SIGINT and SIGTERM are taken by a watcher thread (every thread made from here on inherits
    // the mask), which asks the GUI thread to close the main frame. SIGUSR1 ends the watcher.
    sigset_t signals, previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Blocked before the watcher starts so it inherits the mask; an unblocked SIGINT would
    // otherwise end the process instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    app.SetArguments(std::move(arguments));

    int status;
    {
        CHeadlessLoop loop([&app](long count) { return app.OnIdle(count); });
        std::thread watcher([&loop, &app, signals] {
            for (;;)
            {
                int signal = 0;
                if (sigwait(&signals, &signal) != 0 || signal == SIGUSR1)
                    return;
                // Posted so the close runs on the loop's thread; with no main window the loop
                // quits with status 0.
                loop.Dispatcher().Post([&app, &loop] {
                    if (CWnd* main = app.GetMainWnd())
                        main->SendMessage(WM_CLOSE);
                    else
                        loop.Quit(0);
                });
            }
        });

        if (!app.InitInstance())
        {
            app.CloseAllDocuments();
            app.ExitInstance();
            status = 1;
        }
        else
        {
            loop.Run();
            app.CloseAllDocuments();
            status = app.ExitInstance();
        }
        // The watcher's sigwait takes SIGUSR1 and returns; the join must finish before loop, which
        // it refers to, is destroyed.
        pthread_kill(watcher.native_handle(), SIGUSR1);
        watcher.join();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}
