#pragma once
#include <functional>

class CWinApp;

// Runs the application object in a form with a display: given by the display layer (wx).
using DisplayRunner = int (*)(CWinApp& app, int argc, char** argv);

// The program's entry, called from main():
//     int main(int argc, char** argv) { return AfxWinMain(argc, argv, RunWxApplication); }
// It runs headless (RunHeadless) when "--headless" is on the command line, when neither
// DISPLAY nor WAYLAND_DISPLAY is set, or when no display runner is given; otherwise the display
// runner. Exit status: non-zero when InitInstance failed, else ExitInstance's result.
int AfxWinMain(int argc, char** argv, DisplayRunner display = nullptr);

// The headless run: message boxes to standard error, file dialogs and modal dialogs answer
// Cancel, the dispatcher and timers on a CHeadlessLoop. SIGINT and SIGTERM close the main
// frame (document closed, ExitInstance run) and end the loop.
int RunHeadless(CWinApp& app, int argc, char** argv);
