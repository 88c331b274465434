#pragma once
#include <stdexcept>
#include <string>

class CComboBox;
class CDialog;

// Dialog data exchange in the class library's form. Save (m_bSaveAndValidate) reads the
// controls into the members and checks them; a failed check shows the class library's message
// ("Enter an integer between %1 and %2.", "Enter a number between %1 and %2.", "Enter no more
// than %1 characters.", "Please enter an integer.", "Please enter a number.") and fails the
// exchange, which leaves the dialog open on that control.
class CDataExchange
{
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate);

    // Marks the control the next checks concern.
    void PrepareCtrl(int id);
    // Ends the exchange as failed (the message was shown).
    [[noreturn]] void Fail();

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
    int lastControl = 0;
};

// Thrown by Fail; caught by UpdateData.
struct DataExchangeFailure : std::runtime_error
{
    DataExchangeFailure() : std::runtime_error("data exchange failed") {}
};

void DDX_Control(CDataExchange* dx, int id, CComboBox& control);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
void DDV_MinMaxFloat(CDataExchange* dx, float value, float minimum, float maximum);
void DDV_MinMaxDouble(CDataExchange* dx, double value, double minimum, double maximum);
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);
