/*
 * Shows a CWxMessageBox modally and turns the wx id of the chosen button into the layer's ID
 * result. A call from another thread is handed to the GUI thread through the current dispatcher.
 */
#include "platform/wx/CWxMessageSink.h"

#include "platform/window/CGuiDispatcher.h"
#include "platform/window/StandardIds.h"
#include "platform/wx/CWxMessageBox.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

namespace
{
int ResultOf(int wxResult)
{
    // Closing the box any other way, or any button id not listed here, answers IDCANCEL.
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
        // With no dispatcher installed, nothing is shown and the answer stays IDCANCEL.
        if (CGuiDispatcher* dispatcher = CGuiDispatcher::Current())
            dispatcher->Call([&] { result = Show(text, type, caption); });
        return result;
    }
    CWxMessageBox box(ModalParent(), wxString::FromUTF8(text), wxString::FromUTF8(caption), type);
    return ResultOf(box.ShowModal());
}

wxWindow* CWxMessageSink::ModalParent()
{
    // The list is searched from its end, so the shown modal dialog found last wins over any found
    // earlier.
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if (auto* dialog = dynamic_cast<wxDialog*>(*it); dialog && dialog->IsModal() && dialog->IsShown())
            return dialog;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}
