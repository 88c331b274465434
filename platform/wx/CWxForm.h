#pragma once
#include "platform/window/CUiForm.h"

// The layer's windows on the display: frames, views and dialogs get wx peers, modal dialogs run
// wx's modal loop (the dispatcher and timers keep being served), the wait cursor is wx's busy
// cursor.
class CWxForm : public CUiForm
{
public:
    std::unique_ptr<CWndPeer> CreatePeer(CWnd& window, WindowKind kind, CWnd* parent) override;
    int RunModal(CDialog& dialog) override;
    void SetWaitCursor(bool on) override;
};
