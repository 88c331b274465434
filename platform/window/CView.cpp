/*
 * Base view: an update invalidates everything, and commands it does not handle pass on to its
 * document.
 */
#include "platform/window/CView.h"

#include "platform/window/CDocument.h"

CView::CView() = default;

CView::~CView()
{
    // Unregisters so the document no longer lists a destroyed view.
    if (document)
        document->RemoveView(this);
}

void CView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0);
}

void CView::OnUpdate(CView*, LPARAM)
{
    Invalidate(true);
}

bool CView::OnEraseBkgnd(CDC*)
{
    return false;
}

bool CView::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui)
{
    if (DispatchOwn(id, code, ui))
        return true;
    return document && document->OnCmdMsg(id, code, ui);
}
