/*
 * Shows the start-up box, or one standard-error line when the current form is headless, and pumps
 * the GUI once so the box paints before the long load. Close destroys the window only if Show
 * created it.
 */
#include "server/CInitDlg.h"

#include "platform/window/CGuiLoop.h"
#include "platform/window/CHeadlessForm.h"
#include "platform/window/CUiForm.h"
#include "platform/window/CWinApp.h"
#include "server/ServerIds.h"

#include <cstdio>

CInitDlg::CInitDlg() : CDialog(IDD_INIT)
{
}

void CInitDlg::Show()
{
    if (dynamic_cast<CHeadlessForm*>(&CUiForm::Current()) != nullptr) {
        std::fputs("OrvantaServer is initializing ... Please wait.\n", stderr);
        return;
    }
    created = Create(IDD_INIT);
    ShowWindow(SW_SHOW);
    PumpWaitingMessages();
}

void CInitDlg::Close()
{
    if (created)
        DestroyWindow();
    created = false;
}

bool PumpWaitingMessages()
{
    CGuiLoop* loop = CGuiLoop::Current();
    // Without a GUI loop there is nothing to pump, and the caller goes on.
    if (loop == nullptr)
        return true;
    if (!loop->PumpWaiting()) {
        PostQuitMessage(0);
        return false;
    }
    if (CWinApp* app = AfxGetApp())
        for (long count = 0; app->OnIdle(count); ++count) {
        }
    return true;
}
