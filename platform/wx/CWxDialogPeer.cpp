/*
 * Builds a wxDialog from a CDialog's template, converting dialog units to pixels and making one
 * widget per control; controls with a non-negative id are kept in widgets by that id. ToWidget
 * copies one control's state from the dialog object into its widget, and FromWidgets copies every
 * widget back before a click is handed to the object. RunModal calls BeginModal, pushes every
 * state out and shows the dialog modally unless it has already ended. Button clicks and the close
 * box both go through Click, which ends the modal run or hides the window when the object reports
 * the dialog ended, and otherwise refreshes the widgets.
 */
#include "platform/wx/CWxDialogPeer.h"

#include "platform/window/CDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CWxDialogPeer::CWxDialogPeer(CDialog& dialog, wxWindow* parent) : CWxWndPeer(dialog), dialog(dialog)
{
    const DialogTemplate& form = dialog.GetTemplate();
    auto* wx = new wxDialog(parent, wxID_ANY, wxString::FromUTF8(form.caption));
    // Attach comes before Build, which reaches the wxDialog through Window().
    Attach(wx);
    // The template size is the client area, not the outer frame.
    wx->SetClientSize(wx->ConvertDialogToPixels(wxSize(form.width, form.height)));
    Build();
    wx->Bind(wxEVT_BUTTON, &CWxDialogPeer::OnButton, this);
    wx->Bind(wxEVT_CLOSE_WINDOW, &CWxDialogPeer::OnClose, this);
    // Escape clicks the Cancel button, or closes the dialog (IDCANCEL too) when it has none.
    wx->SetEscapeId(widgets.count(IDCANCEL) ? IDCANCEL : wxID_ANY);
    if (parent)
        wx->CentreOnParent();
}

wxDialog* CWxDialogPeer::Dialog() const
{
    return static_cast<wxDialog*>(Window());
}

void CWxDialogPeer::Build()
{
    wxDialog* wx = Dialog();
    for (const DialogControl& control : dialog.GetTemplate().controls)
    {
        const wxPoint position = wx->ConvertDialogToPixels(wxPoint(control.x, control.y));
        const wxSize size = wx->ConvertDialogToPixels(wxSize(control.width, control.height));
        const wxString text = wxString::FromUTF8(control.text);
        // Controls with a negative id get a wx id of their own and are never synchronised.
        const int id = control.id < 0 ? wxID_ANY : control.id;
        wxWindow* widget = nullptr;
        switch (control.kind)
        {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        {
            auto* button = new wxButton(wx, id, text, position, size);
            if (control.kind == ControlKind::DefPushButton)
                button->SetDefault();
            widget = button;
            break;
        }
        case ControlKind::Static:
            widget = new wxStaticText(wx, id, text, position, size);
            break;
        case ControlKind::GroupBox:
            widget = new wxStaticBox(wx, id, text, position, size);
            break;
        case ControlKind::Edit:
            // Created empty; ToWidget fills in the text when a run starts.
            widget = new wxTextCtrl(wx, id, wxString(), position, size);
            break;
        case ControlKind::ComboDropDown:
        case ControlKind::ComboDropDownList:
            // The template's height is that of the open list; the closed box keeps its own.
            widget = new wxComboBox(wx, id, wxString(), position, wxSize(size.x, -1), 0, nullptr,
                                    control.kind == ControlKind::ComboDropDownList ? wxCB_READONLY : wxCB_DROPDOWN);
            break;
        case ControlKind::CheckBox:
            widget = new wxCheckBox(wx, id, text, position, size);
            break;
        }
        if (control.id >= 0 && widget)
            widgets[control.id] = widget;
    }
}

void CWxDialogPeer::ControlChanged(int id)
{
    // Changes made after the window is gone are ignored.
    if (Window())
        ToWidget(id);
}

void CWxDialogPeer::ToWidget(int id)
{
    const auto found = widgets.find(id);
    if (found == widgets.end())
        return;
    const ControlState& state = dialog.Control(id);
    const wxString text = wxString::FromUTF8(state.text);
    if (auto* combo = dynamic_cast<wxComboBox*>(found->second))
    {
        wxArrayString items;
        for (const std::string& item : state.items)
            items.Add(wxString::FromUTF8(item));
        // The list is replaced only when its items differ.
        if (combo->GetStrings() != items)
            combo->Set(items);
        // A valid selection wins; otherwise an editable combo shows the text and a read-only one
        // shows nothing selected, e.g. selection -1 on a drop-down list.
        if (state.selection >= 0 && state.selection < static_cast<int>(items.size()))
            combo->SetSelection(state.selection);
        else if (!combo->HasFlag(wxCB_READONLY))
            combo->ChangeValue(text);
        else
            combo->SetSelection(wxNOT_FOUND);
    }
    else if (auto* edit = dynamic_cast<wxTextCtrl*>(found->second))
    {
        // ChangeValue sets the text without sending a text-changed event.
        if (edit->GetValue() != text)
            edit->ChangeValue(text);
    }
    else if (auto* check = dynamic_cast<wxCheckBox*>(found->second))
    {
        check->SetValue(state.check != 0);
    }
    else if (found->second->GetLabel() != text && !text.empty())
    {
        found->second->SetLabel(text);
    }
}

void CWxDialogPeer::FromWidgets()
{
    // Labels and buttons are not read back.
    for (const auto& [id, widget] : widgets)
    {
        ControlState& state = dialog.Control(id);
        if (auto* combo = dynamic_cast<wxComboBox*>(widget))
        {
            state.text = combo->GetValue().utf8_string();
            state.selection = combo->GetSelection();
        }
        else if (auto* edit = dynamic_cast<wxTextCtrl*>(widget))
        {
            state.text = edit->GetValue().utf8_string();
        }
        else if (auto* check = dynamic_cast<wxCheckBox*>(widget))
        {
            state.check = check->GetValue() ? 1 : 0;
        }
    }
}

int CWxDialogPeer::RunModal()
{
    wxDialog* wx = Dialog();
    // With no window the run counts as cancelled.
    if (!wx)
        return IDCANCEL;
    dialog.BeginModal();
    for (const auto& entry : widgets)
        ToWidget(entry.first);
    // A dialog already ended after BeginModal is never shown; its result is returned directly.
    if (!dialog.IsEnded())
        wx->ShowModal();
    return dialog.GetResult();
}

void CWxDialogPeer::Click(int id)
{
    wxDialog* wx = Dialog();
    if (!wx)
        return;
    FromWidgets();
    dialog.ClickButton(id);
    // The object's handling of the click may take the window away; then nothing more is done.
    if (!Window())
        return;
    if (dialog.IsEnded())
    {
        // A modeless dialog is hidden rather than ended.
        if (wx->IsModal())
            wx->EndModal(dialog.GetResult());
        else
            wx->Hide();
        return;
    }
    for (const auto& entry : widgets)
        ToWidget(entry.first);
    // A refused exchange: back to the control whose check failed.
    const auto failed = widgets.find(dialog.GetFailedControl());
    if (failed != widgets.end())
    {
        failed->second->SetFocus();
        if (auto* edit = dynamic_cast<wxTextCtrl*>(failed->second))
            edit->SelectAll();
    }
}

void CWxDialogPeer::OnButton(wxCommandEvent& event)
{
    // Ids not in widgets are skipped to wx's own handling.
    if (widgets.count(event.GetId()))
        Click(event.GetId());
    else
        event.Skip();
}

// The close box acts as a Cancel click; the event is not skipped, so wx's default close handling
// does not run and the dialog object decides.
void CWxDialogPeer::OnClose(wxCloseEvent&)
{
    Click(IDCANCEL);
}
