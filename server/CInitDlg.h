#pragma once

#include "platform/window/CDialog.h"

// The box shown while the document loads its head model at start-up. Without a display its text
// goes to standard error as one line.
class CInitDlg : public CDialog
{
public:
    CInitDlg();
    // Shows the box and lets it paint.
    void Show();
    void Close();

private:
    bool created = false;
};

// Runs the GUI thread's waiting work and then the application's idle steps; false once the
// program was asked to quit.
bool PumpWaitingMessages();
