#pragma once
#include <memory>

class CDialog;
class CWnd;
class CWndPeer;

// The form the window objects take on: the display (wx) or headless. It gives each window its
// peer and runs modal dialogs; message boxes and file dialogs have their own services
// (CMessageSink, CFileDialogService). Process-wide; the headless form is current from the start.
class CUiForm
{
public:
    enum class WindowKind
    {
        Frame,
        View,
        Dialog
    };

    virtual ~CUiForm() = default;

    virtual std::unique_ptr<CWndPeer> CreatePeer(CWnd& window, WindowKind kind, CWnd* parent) = 0;
    // Runs the dialog modally; its result (IDOK, IDCANCEL ...).
    virtual int RunModal(CDialog& dialog) = 0;
    virtual void SetWaitCursor(bool on) = 0;

    static CUiForm& Current();
    // Returns the form installed before; null puts the headless one back.
    static CUiForm* Install(CUiForm* form);
};
