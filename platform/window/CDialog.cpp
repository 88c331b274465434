/*
 * Implements dialogs whose control values live in a map of ControlState inside the dialog, and a
 * combo box that works on one entry of that map. Construction seeds control texts and the caption
 * from the application's template for the id, or from an empty one. DoModal hands the dialog to
 * the current form; OK runs a validating UpdateData and ends the dialog only if it passes. Setters
 * report changed controls to the peer through ControlChanged so the display can follow.
 */
#include "platform/window/CDialog.h"

#include "platform/window/CDataExchange.h"
#include "platform/window/CUiForm.h"
#include "platform/window/CWinApp.h"
#include "platform/Utf8Text.h"

namespace
{
const DialogTemplate& EmptyTemplate()
{
    static const DialogTemplate empty;
    return empty;
}

// Item texts are UTF-8: "ü" finds "Über ...".
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return StartsWithNoCaseUtf8(text, prefix);
}
}

CDialog::CDialog(UINT id, CWnd* owner) : templateId(id), parent(owner)
{
    for (const DialogControl& control : GetTemplate().controls)
        if (control.id >= 0)
            controls[control.id].text = control.text;
    windowText = GetTemplate().caption;
}

CDialog::~CDialog() = default;

const DialogTemplate& CDialog::GetTemplate() const
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return EmptyTemplate();
    // An unknown template id also gives the empty template.
    auto it = app->GetResources().dialogs.find(templateId);
    return it == app->GetResources().dialogs.end() ? EmptyTemplate() : it->second;
}

int CDialog::DoModal()
{
    return CUiForm::Current().RunModal(*this);
}

void CDialog::BeginModal()
{
    // Resets a previous run's outcome so one dialog object can run modally again.
    ended = false;
    result = 0;
    failedControl = 0;
    OnInitDialog();
}

bool CDialog::Create(UINT id, CWnd* owner)
{
    templateId = id;
    parent = owner;
    // Unlike DoModal, the peer is made here and OnInitDialog runs at once.
    AttachPeer(CUiForm::Current().CreatePeer(*this, CUiForm::WindowKind::Dialog, owner));
    OnInitDialog();
    return true;
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    // A failed check returns before EndDialog, keeping the dialog open.
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int dialogResult)
{
    ended = true;
    result = dialogResult;
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try
    {
        // A failure throws out partway, so members exchanged before the failing control keep their
        // new values.
        DoDataExchange(&dx);
    }
    catch (const DataExchangeFailure&)
    {
        failedControl = dx.lastControl;
        GetPeer()->ControlChanged(failedControl);
        return false;
    }
    failedControl = 0;
    // After loading, every known control is reported so the widgets show the new values.
    if (!saveAndValidate)
        for (const auto& entry : controls)
            GetPeer()->ControlChanged(entry.first);
    return true;
}

void CDialog::ClickButton(int id)
{
    // A command mapped for the id takes precedence over the default OK and Cancel handling.
    if (DispatchOwn(static_cast<UINT>(id), CmdCode::Command, nullptr))
        return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

ControlState& CDialog::Control(int id)
{
    // operator[] creates a default state for an unknown id.
    return controls[id];
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    controls[id].text = text;
    GetPeer()->ControlChanged(id);
}

std::string CDialog::GetDlgItemText(int id)
{
    return controls[id].text;
}

void CComboBox::Attach(CDialog* owner, int controlId)
{
    dialog = owner;
    id = controlId;
}

ControlState& CComboBox::State() const
{
    // Unattached combo boxes all share this one static state.
    static ControlState detached;
    return dialog ? dialog->Control(id) : detached;
}

int CComboBox::AddString(const std::string& text)
{
    State().items.push_back(text);
    if (dialog)
        dialog->GetPeer()->ControlChanged(id);
    return static_cast<int>(State().items.size()) - 1;
}

int CComboBox::SelectString(int start, const std::string& text)
{
    ControlState& state = State();
    if (text.empty())
        return CB_ERR;
    int count = static_cast<int>(state.items.size());
    for (int step = 1; step <= count; ++step)
    {
        // With 4 items and start 2, the order is 3, 0, 1, 2; start -1 gives 0 to 3. With no items
        // the loop never runs, so there is no modulo by zero.
        int index = ((start < 0 ? -1 : start) + step) % count;
        if (StartsWithNoCase(state.items[index], text))
        {
            SetCurSel(index);
            return index;
        }
    }
    return CB_ERR;
}

int CComboBox::GetCurSel() const
{
    return State().selection;
}

int CComboBox::SetCurSel(int index)
{
    ControlState& state = State();
    // An out-of-range index, -1 included, clears selection and text and returns CB_ERR.
    if (index < 0 || index >= static_cast<int>(state.items.size()))
    {
        state.selection = -1;
        state.text.clear();
        if (dialog)
            dialog->GetPeer()->ControlChanged(id);
        return CB_ERR;
    }
    state.selection = index;
    state.text = state.items[index];
    if (dialog)
        dialog->GetPeer()->ControlChanged(id);
    return index;
}

int CComboBox::GetCount() const
{
    return static_cast<int>(State().items.size());
}

std::string CComboBox::GetLBText(int index) const
{
    const ControlState& state = State();
    return index >= 0 && index < static_cast<int>(state.items.size()) ? state.items[index] : std::string();
}

std::string CComboBox::GetWindowText() const
{
    return State().text;
}

void CComboBox::ResetContent()
{
    ControlState& state = State();
    state.items.clear();
    state.selection = -1;
    state.text.clear();
    if (dialog)
        dialog->GetPeer()->ControlChanged(id);
}
