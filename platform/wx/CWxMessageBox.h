#pragma once
#include "platform/window/WindowTypes.h"

#include <wx/dialog.h>

// A message box as a wx dialog: the icon of the type (none, error, question, warning,
// information), the text, and its buttons (OK; OK and Cancel; Yes and No; Yes, No and Cancel).
// The modal result is the wx id of the button chosen; Escape is Cancel, or OK when that is the
// only button.
class CWxMessageBox : public wxDialog
{
public:
    CWxMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, UINT type);

    const wxString& GetText() const { return text; }
    UINT GetType() const { return type; }

private:
    wxString text;
    UINT type;
};
