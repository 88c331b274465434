/*
 * Builds a modal message box from a Windows-style box type. The icon bits choose an art-provider
 * icon and the type bits choose a standard button set. Each button ends the modal run with its own
 * wx id, which the caller reads back from ShowModal.
 */
#include "platform/wx/CWxMessageBox.h"

#include "platform/window/CMessageSink.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{
wxArtID IconOf(UINT type)
{
    // Only the icon bits count here; a type with none of these four icons, such as MB_OK alone,
    // gives an empty id, so no bitmap is added.
    switch (type & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return wxART_ERROR;
    case MB_ICONQUESTION:
        return wxART_QUESTION;
    case MB_ICONEXCLAMATION:
        return wxART_WARNING;
    case MB_ICONASTERISK:
        return wxART_INFORMATION;
    default:
        return wxArtID();
    }
}
}

CWxMessageBox::CWxMessageBox(wxWindow* parent, const wxString& message, const wxString& caption, UINT boxType)
    : wxDialog(parent, wxID_ANY, caption), text(message), type(boxType)
{
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    if (const wxArtID icon = IconOf(type); !icon.empty())
        body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX)), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, 10);
    body->Add(new wxStaticText(this, wxID_ANY, text), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);

    long buttons = wxOK;
    int escape = wxID_OK;
    // Any other button type, MB_OK included, keeps OK alone, and Escape then ends the box as OK.
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        buttons = wxOK | wxCANCEL;
        escape = wxID_CANCEL;
        break;
    case MB_YESNO:
        buttons = wxYES_NO;
        // Yes and No have no Cancel button, so Escape is given no button to stand for.
        escape = wxID_NONE;
        break;
    case MB_YESNOCANCEL:
        buttons = wxYES_NO | wxCANCEL;
        escape = wxID_CANCEL;
        break;
    default:
        break;
    }
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND);
    all->Add(CreateSeparatedButtonSizer(buttons), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(all);
    SetEscapeId(escape);
    SetAffirmativeId(buttons & wxYES ? wxID_YES : wxID_OK);
    // Every button, No included, ends the modal run with its own id, for example wxID_NO.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
    CentreOnParent();
}
