#pragma once

class CWinApp;

// The display runner for AfxWinMain: runs the application object on wxWidgets (GTK).
//     int main(int argc, char** argv) { return AfxWinMain(argc, argv, RunWxApplication); }
// Exit status: 1 when InitInstance fails (ExitInstance still runs), else ExitInstance's result.
int RunWxApplication(CWinApp& app, int argc, char** argv);
