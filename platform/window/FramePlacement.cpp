/*
 * Reads and writes a frame's placement as five integers in the application profile.
 */
#include "platform/window/FramePlacement.h"

#include "platform/window/CWinApp.h"
#include "platform/window/CWnd.h"

namespace
{
constexpr const char* kPosition = "position";
} // namespace

void RestoreFramePlacement(CWnd& frame)
{
    CWinApp* app = AfxGetApp();
    // The default of 1 means that a first run, with nothing saved, leaves placement to the
    // framework.
    if (app->GetProfileInt(kPosition, "maximised", 1) != 0)
        return;
    frame.MoveWindow(static_cast<int>(app->GetProfileInt(kPosition, "left", 50)),
                     static_cast<int>(app->GetProfileInt(kPosition, "top", 50)),
                     static_cast<int>(app->GetProfileInt(kPosition, "width", 700)),
                     static_cast<int>(app->GetProfileInt(kPosition, "height", 500)), false);
}

void SaveFramePlacement(const CWnd& frame)
{
    if (frame.IsIconic())
        return;
    CWinApp* app = AfxGetApp();
    // Only the flag is written; the old rectangle stays stored but is skipped on restore while the
    // flag is 1.
    if (frame.IsZoomed())
    {
        app->WriteProfileInt(kPosition, "maximised", 1);
        return;
    }
    CRect rect;
    frame.GetWindowRect(&rect);
    app->WriteProfileInt(kPosition, "maximised", 0);
    app->WriteProfileInt(kPosition, "left", rect.left);
    app->WriteProfileInt(kPosition, "top", rect.top);
    // Width and height come from the exclusive edges: left 50 and right 750 store width 700.
    app->WriteProfileInt(kPosition, "width", rect.Width());
    app->WriteProfileInt(kPosition, "height", rect.Height());
}
