/*
 * Moves values between a dialog's control states and program variables, and checks them. Each DDX
 * routine that moves a value marks its control with PrepareCtrl. It then either writes the
 * variable as text into the control or, when saving, parses the control back into the variable;
 * DDV routines check only when saving. A failed parse or check shows an exclamation message and
 * throws DataExchangeFailure from Fail, which abandons the rest of DoDataExchange;
 * CDialog::UpdateData catches it and reads lastControl for the failing control.
 */
#include "platform/window/CDataExchange.h"

#include "platform/window/CDialog.h"
#include "platform/window/CMessageSink.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Fills the first %1 and the first %2; a message without %2 ignores the second argument.
std::string Replace(std::string text, const std::string& first, const std::string& second)
{
    size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, first);
    at = text.find("%2");
    if (at != std::string::npos)
        text.replace(at, 2, second);
    return text;
}

std::string FormatNumber(double value, int digits)
{
    char text[64];
    // The type's significant digits with %g drop trailing zeros: 2.50 prints as 2.5, and 1e20 as
    // 1e+20.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

bool OnlyBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return *text == '\0';
}

// Leading and trailing blanks allowed, nothing else around the number.
bool ParseInt(const std::string& text, int& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // Cleared so an ERANGE left by an earlier call is not taken for this one.
    errno = 0;
    long parsed = std::strtol(start, &end, 10);
    // Example: " 42 " parses, while "42x", "" and values beyond int fail, leaving value unchanged.
    if (end == start || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX || !OnlyBlanks(end))
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseDouble(const std::string& text, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(start, &end);
    // Infinities and NaN are no numbers a range check could hold.
    if (end == start || errno == ERANGE || !OnlyBlanks(end) || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

void FailWith(CDataExchange* dx, const std::string& message)
{
    // The message shows before the throw unwinds the exchange.
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    dx->Fail();
}
}

CDataExchange::CDataExchange(CDialog* dialog, bool saveAndValidate)
    : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate)
{
}

void CDataExchange::PrepareCtrl(int id)
{
    lastControl = id;
}

void CDataExchange::Fail()
{
    throw DataExchangeFailure();
}

void DDX_Control(CDataExchange* dx, int id, CComboBox& control)
{
    // Only binds the combo box; no value moves and PrepareCtrl is not called.
    control.Attach(dx->m_pDlgWnd, id);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    dx->PrepareCtrl(id);
    ControlState& state = dx->m_pDlgWnd->Control(id);
    if (!dx->m_bSaveAndValidate)
    {
        state.text = std::to_string(value);
        return;
    }
    if (!ParseInt(state.text, value))
        FailWith(dx, "Please enter an integer.");
}

void DDX_Text(CDataExchange* dx, int id, double& value)
{
    dx->PrepareCtrl(id);
    ControlState& state = dx->m_pDlgWnd->Control(id);
    if (!dx->m_bSaveAndValidate)
    {
        state.text = FormatNumber(value, DBL_DIG);
        return;
    }
    if (!ParseDouble(state.text, value))
        FailWith(dx, "Please enter a number.");
}

void DDX_Text(CDataExchange* dx, int id, float& value)
{
    dx->PrepareCtrl(id);
    ControlState& state = dx->m_pDlgWnd->Control(id);
    if (!dx->m_bSaveAndValidate)
    {
        state.text = FormatNumber(value, FLT_DIG);
        return;
    }
    double parsed = 0;
    // Parsed as double first, so 1e40 fails instead of becoming a float infinity.
    if (!ParseDouble(state.text, parsed) || parsed > FLT_MAX || parsed < -FLT_MAX)
        FailWith(dx, "Please enter a number.");
    value = static_cast<float>(parsed);
}

void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    dx->PrepareCtrl(id);
    ControlState& state = dx->m_pDlgWnd->Control(id);
    if (dx->m_bSaveAndValidate)
        value = state.text;
    else
        state.text = value;
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value)
{
    // The combo box's text is exchanged, not its list selection.
    DDX_Text(dx, id, value);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    dx->PrepareCtrl(id);
    ControlState& state = dx->m_pDlgWnd->Control(id);
    if (dx->m_bSaveAndValidate)
        value = state.check;
    else
        state.check = value;
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum)
{
    // Validators act only when saving; they check the value the preceding DDX call stored, and a
    // failure is charged to the control that call marked.
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(dx, Replace("Enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
}

void DDV_MinMaxFloat(CDataExchange* dx, float value, float minimum, float maximum)
{
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(dx, Replace("Enter a number between %1 and %2.", FormatNumber(minimum, FLT_DIG),
                             FormatNumber(maximum, FLT_DIG)));
}

void DDV_MinMaxDouble(CDataExchange* dx, double value, double minimum, double maximum)
{
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(dx, Replace("Enter a number between %1 and %2.", FormatNumber(minimum, DBL_DIG),
                             FormatNumber(maximum, DBL_DIG)));
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count)
{
    // Characters, not bytes: UTF-8 continuation bytes do not count.
    int characters = 0;
    // Example: "héllo" is six bytes but five characters, so a limit of 5 passes.
    for (unsigned char c : value)
        characters += (c & 0xC0) != 0x80;
    if (dx->m_bSaveAndValidate && characters > count)
        FailWith(dx, Replace("Enter no more than %1 characters.", std::to_string(count), ""));
}
