#pragma once
#include "platform/window/CUiForm.h"

#include <functional>

// Windows without a display: each gets a CHeadlessWndPeer. A modal dialog runs OnInitDialog and
// then the test's modal handler when one is set (it may set controls and click buttons, or
// run a nested loop); without one it notes the dialog on standard error and answers IDCANCEL.
class CHeadlessForm : public CUiForm
{
public:
    std::unique_ptr<CWndPeer> CreatePeer(CWnd& window, WindowKind kind, CWnd* parent) override;
    int RunModal(CDialog& dialog) override;
    void SetWaitCursor(bool) override {}

    // The result of the handler, or the dialog's result when it ended it.
    std::function<int(CDialog&)> modalHandler;
};
