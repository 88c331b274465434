#pragma once
#include "platform/window/CMessageSink.h"

class wxWindow;

// Message boxes as modal wx dialogs (CWxMessageBox) over the window in front (a modal dialog,
// else the main frame). They run wx's modal loop, so the dispatcher and timers go on, and a test
// finds and closes them like any other dialog. From another thread the box is shown on the GUI
// thread and the caller waits.
class CWxMessageSink : public CMessageSink
{
public:
    int Show(const std::string& text, UINT type, const std::string& caption) override;

    // The window a new modal box belongs to: the last shown modal dialog, else the application's
    // top window; null when there is none.
    static wxWindow* ModalParent();
};
