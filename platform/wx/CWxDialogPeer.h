#pragma once
#include "platform/wx/CWxWndPeer.h"

#include <map>

class CDialog;
class wxCloseEvent;
class wxCommandEvent;
class wxDialog;

// A dialog on the display, built from its template: positions and sizes in dialog units (from
// the dialog font, as the class library measures them), the controls in tab order. The control
// values live in the dialog object; the peer copies them to the widgets when the object changes
// them and back before every button click. A click that the dialog's data exchange refuses
// leaves the dialog open with the failing control focused and its text selected.
class CWxDialogPeer : public CWxWndPeer
{
public:
    CWxDialogPeer(CDialog& dialog, wxWindow* parent);

    void ControlChanged(int controlId) override;

    // Runs the dialog modally (OnInitDialog first); its result.
    int RunModal();

    wxDialog* Dialog() const;

private:
    void Build();
    void ToWidget(int id);
    void FromWidgets();
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    // A click on button id as the dialog object takes it; ends a modal run when it ended.
    void Click(int id);

    CDialog& dialog;
    std::map<int, wxWindow*> widgets;
};
