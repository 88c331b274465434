#pragma once

#include "platform/window/CWinApp.h"

// The handle of the application's main window, for the HTTP commands' messages: a null handle
// (messages go nowhere) while there is no application or no main window.
inline HWND MainWindow()
{
    const CWinApp* app = AfxGetApp();
    return app != nullptr ? app->GetMainWndHandle() : HWND();
}
