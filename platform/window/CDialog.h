#pragma once
#include "platform/window/CWnd.h"
#include "platform/window/Resources.h"
#include "platform/window/StandardIds.h"

#include <map>
#include <string>
#include <vector>

class CDataExchange;

// The value of one control of a dialog, held in the dialog object: the display form copies it
// to and from its widgets; tests set it directly.
struct ControlState
{
    std::string text;               // edit text, combo box text, button caption
    int check = 0;                  // check boxes
    std::vector<std::string> items; // combo box list
    int selection = -1;             // combo box list selection
};

// A dialog from a dialog template (CResources::dialogs), modal (DoModal) or modeless
// (Create). Button clicks arrive as commands (IDOK -> OnOK, IDCANCEL -> OnCancel, others
// through MapCommand). Data exchange follows the class library: OnOK runs UpdateData(TRUE),
// which runs DoDataExchange; a failed check shows the class library's message, keeps the
// dialog open and marks the control (GetFailedControl).
class CDialog : public CWnd
{
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // The installed form runs it (wx: a modal dialog; headless: IDCANCEL at once).
    virtual int DoModal();
    // Modeless: made but not shown until ShowWindow; DestroyWindow ends it.
    bool Create(UINT templateId, CWnd* parent = nullptr);

    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);
    // False when a check failed (the message was shown).
    bool UpdateData(bool saveAndValidate = true);

    // A button: IDOK, IDCANCEL or a mapped command.
    void ClickButton(int id);

    UINT GetTemplateId() const { return templateId; }
    const DialogTemplate& GetTemplate() const;
    ControlState& Control(int id);
    const std::map<int, ControlState>& Controls() const { return controls; }
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id);
    int GetFailedControl() const { return failedControl; }
    bool IsEnded() const { return ended; }
    int GetResult() const { return result; }
    // Called by the form when a modal run starts: clears the result, runs OnInitDialog.
    void BeginModal();

private:
    friend class CDataExchange;
    UINT templateId;
    CWnd* parent;
    std::map<int, ControlState> controls;
    int failedControl = 0;
    bool ended = false;
    int result = 0;
};

// A combo box bound to a dialog control (DDX_Control).
class CComboBox
{
public:
    void Attach(CDialog* dialog, int id);
    int AddString(const std::string& text);
    // The platform's search: from the item after start (start -1: from the top), wrapping,
    // the first item that begins with text without regard to case; selects it; CB_ERR (-1) when
    // none, leaving the selection as it was. An empty text names no item: it is the prefix of
    // every one, and a dialog given no saved name would otherwise pick the first.
    int SelectString(int start, const std::string& text);
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetCount() const;
    std::string GetLBText(int index) const;
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    void ResetContent();

private:
    ControlState& State() const;
    CDialog* dialog = nullptr;
    int id = -1;
};

constexpr int CB_ERR = -1;
