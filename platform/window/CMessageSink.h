#pragma once
#include "platform/window/WindowTypes.h"

#include <string>

// Message-box buttons and icons.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;

// Where message boxes go: a dialog (wx form), standard error (headless form), or a list that
// tests read (CRecordingMessageSink). The installed sink is process-wide; the headless one is
// installed from the start.
class CMessageSink
{
public:
    virtual ~CMessageSink() = default;

    // Shows the text with the buttons and icon of type; the button chosen (IDOK ...).
    virtual int Show(const std::string& text, UINT type, const std::string& caption) = 0;
    // False where nobody answers a question (the headless form answers each box at once): a
    // caller that must not be held decides by itself there.
    virtual bool CanAsk() const { return true; }

    static CMessageSink& Current();
    // Returns the sink installed before; null puts the headless sink back.
    static CMessageSink* Install(CMessageSink* sink);
};

// A message box with the application's name as caption, on the GUI thread.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);
// The text of string resource id.
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = 0);
