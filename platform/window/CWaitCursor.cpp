/*
 * Pairs the application's BeginWaitCursor and EndWaitCursor with this object's lifetime.
 */
#include "platform/window/CWaitCursor.h"

#include "platform/window/CWinApp.h"

CWaitCursor::CWaitCursor()
{
    if (CWinApp* app = AfxGetApp())
        app->BeginWaitCursor();
}

CWaitCursor::~CWaitCursor()
{
    if (CWinApp* app = AfxGetApp())
        app->EndWaitCursor();
}
