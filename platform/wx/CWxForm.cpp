/*
 * Creates the wx peer that fits each window kind and runs modal dialogs through the dialog peer. A
 * dialog with no parent is owned by the modal parent.
 */
#include "platform/wx/CWxForm.h"

#include "platform/window/CDialog.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CView.h"
#include "platform/wx/CWxDialogPeer.h"
#include "platform/wx/CWxFramePeer.h"
#include "platform/wx/CWxMessageSink.h"
#include "platform/wx/CWxViewPeer.h"

#include <wx/utils.h>

std::unique_ptr<CWndPeer> CWxForm::CreatePeer(CWnd& window, WindowKind kind, CWnd* parent)
{
    wxWindow* parentWindow = CWxWndPeer::WindowOf(parent);
    switch (kind)
    {
    case WindowKind::Frame:
        return std::make_unique<CWxFramePeer>(static_cast<CFrameWnd&>(window));
    case WindowKind::View:
        return std::make_unique<CWxViewPeer>(static_cast<CView&>(window), parentWindow);
    case WindowKind::Dialog:
        return std::make_unique<CWxDialogPeer>(static_cast<CDialog&>(window),
                                               parentWindow ? parentWindow : CWxMessageSink::ModalParent());
    }
    // A kind not listed gets no peer.
    return nullptr;
}

int CWxForm::RunModal(CDialog& dialog)
{
    if (auto* peer = dynamic_cast<CWxDialogPeer*>(dialog.GetPeer()))
        return peer->RunModal();
    // A dialog without a window yet gets one for this run.
    dialog.AttachPeer(CreatePeer(dialog, WindowKind::Dialog, nullptr));
    // CreatePeer for a dialog always makes a CWxDialogPeer, so this cast holds.
    auto* peer = static_cast<CWxDialogPeer*>(dialog.GetPeer());
    return peer->RunModal();
}

void CWxForm::SetWaitCursor(bool on)
{
    // wx counts busy calls that nest, so an off without a matching on is ignored.
    if (on)
        wxBeginBusyCursor();
    else if (wxIsBusy())
        wxEndBusyCursor();
}
