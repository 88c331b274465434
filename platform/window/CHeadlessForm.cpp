/*
 * Gives every window kind a headless peer and runs modal dialogs without a display. A dialog goes
 * either through the test's modalHandler or is reported on standard error and cancelled.
 */
#include "platform/window/CHeadlessForm.h"

#include "platform/window/CDialog.h"
#include "platform/window/CHeadlessWndPeer.h"
#include "platform/window/CWinApp.h"

#include <cstdio>

std::unique_ptr<CWndPeer> CHeadlessForm::CreatePeer(CWnd&, WindowKind, CWnd*)
{
    return std::make_unique<CHeadlessWndPeer>();
}

int CHeadlessForm::RunModal(CDialog& dialog)
{
    dialog.BeginModal();
    if (modalHandler)
    {
        int answer = modalHandler(dialog);
        // If the handler ended the dialog, for instance by clicking a button, the dialog's result
        // takes priority over the handler's return value.
        return dialog.IsEnded() ? dialog.GetResult() : answer;
    }
    std::string line;
    if (CWinApp* app = AfxGetApp())
        line = app->GetAppName() + ": ";
    line += "dialog \"" + dialog.GetTemplate().caption + "\" cancelled: no display\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return IDCANCEL;
}
