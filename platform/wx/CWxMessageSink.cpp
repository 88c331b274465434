#include "platform/wx/CWxMessageSink.h"

#include "platform/window/CGuiDispatcher.h"
#include "platform/window/StandardIds.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

namespace
{
long StyleOf(UINT type)
{
    long style = wxCENTRE;
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        style |= wxOK | wxCANCEL;
        break;
    case MB_YESNO:
        style |= wxYES_NO;
        break;
    default:
        style |= wxOK;
        break;
    }
    switch (type & MB_ICONMASK)
    {
    case MB_ICONHAND:
        return style | wxICON_ERROR;
    case MB_ICONQUESTION:
        return style | wxICON_QUESTION;
    case MB_ICONEXCLAMATION:
        return style | wxICON_EXCLAMATION;
    case MB_ICONASTERISK:
        return style | wxICON_INFORMATION;
    default:
        return style | wxICON_NONE;
    }
}

int ResultOf(int wxResult)
{
    switch (wxResult)
    {
    case wxID_OK:
        return IDOK;
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}
}

int CWxMessageSink::Show(const std::string& text, UINT type, const std::string& caption)
{
    if (!wxIsMainThread())
    {
        int result = IDCANCEL;
        if (CGuiDispatcher* dispatcher = CGuiDispatcher::Current())
            dispatcher->Call([&] { result = Show(text, type, caption); });
        return result;
    }
    wxGenericMessageDialog dialog(ModalParent(), wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                  StyleOf(type));
    return ResultOf(dialog.ShowModal());
}

wxWindow* CWxMessageSink::ModalParent()
{
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if (auto* dialog = dynamic_cast<wxDialog*>(*it); dialog && dialog->IsModal() && dialog->IsShown())
            return dialog;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}
