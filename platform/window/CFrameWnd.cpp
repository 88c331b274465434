/*
 * Implements the single-document frame. It makes its one view from a factory in OnCreate and
 * routes commands through the active view, its own maps and then the application. Update passes
 * store each command's CCmdUI in commandStates for menus, toolbar buttons and status panes, then
 * tell the peer once. Closing the template's own frame goes through the document template so the
 * document can refuse; any other frame just destroys its window. The constructor wires the View
 * menu's toolbar and status bar toggles to the frame's own handlers.
 */
#include "platform/window/CFrameWnd.h"

#include "platform/window/CDocument.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/CStatusBar.h"
#include "platform/window/CToolBar.h"
#include "platform/window/CUiForm.h"
#include "platform/window/CView.h"
#include "platform/window/CWinApp.h"
#include "platform/window/StandardIds.h"

CFrameWnd::CFrameWnd()
{
    // These ids are handled at the frame, which OnCmdMsg reaches only after the active view has
    // declined them.
    MapCommand(ID_VIEW_TOOLBAR, &CFrameWnd::OnToolBarToggle);
    MapCommandUpdate(ID_VIEW_TOOLBAR, &CFrameWnd::OnUpdateToolBarToggle);
    MapCommand(ID_VIEW_STATUS_BAR, &CFrameWnd::OnStatusBarToggle);
    MapCommandUpdate(ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateStatusBarToggle);
    MapMessage(WM_CLOSE, &CFrameWnd::OnCloseMessage);
}

CFrameWnd::~CFrameWnd()
{
    DestroyWindow();
}

bool CFrameWnd::PreCreateWindow(CREATESTRUCT&)
{
    return true;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT)
{
    // Without a factory the frame has no view; this is not an error.
    if (!viewFactory)
        return 0;
    view = viewFactory();
    if (!view)
        return -1;
    // The view's peer is made with this frame as parent, and the view is added to the document
    // given for it, if any. activeView is not set here.
    view->AttachPeer(CUiForm::Current().CreatePeer(*view, CUiForm::WindowKind::View, this));
    if (document)
        document->AddView(view.get());
    return 0;
}

void CFrameWnd::OnClose()
{
    // For the template's own frame the frame is not destroyed here. When MayCloseDocument returns
    // true, CloseAllDocuments does the teardown; when it returns false, nothing closes.
    if (CWinApp* app = AfxGetApp(); app && app->GetDocTemplate() && app->GetDocTemplate()->GetFrame() == this)
    {
        if (app->GetDocTemplate()->MayCloseDocument())
            app->CloseAllDocuments();
        return;
    }
    DestroyWindow();
}

LRESULT CFrameWnd::OnCloseMessage(WPARAM, LPARAM)
{
    OnClose();
    return 0;
}

void CFrameWnd::DestroyChildren()
{
    if (!view)
        return;
    // activeView is cleared before the owning pointer is reset, so command routing is not left
    // holding a freed view.
    view->DestroyWindow();
    activeView = nullptr;
    view.reset();
}

CDocument* CFrameWnd::GetActiveDocument() const
{
    return activeView ? activeView->GetDocument() : nullptr;
}

void CFrameWnd::ShowControlBar(CToolBar* bar, bool show, bool)
{
    if (!bar)
        return;
    bar->SetVisible(show);
    // The peer is used without a null check, so the frame's window must already exist.
    GetPeer()->ControlBarsChanged();
}

void CFrameWnd::ShowControlBar(CStatusBar* bar, bool show, bool)
{
    if (!bar)
        return;
    bar->SetVisible(show);
    GetPeer()->ControlBarsChanged();
}

void CFrameWnd::OnToolBarToggle()
{
    if (toolBar)
        ShowControlBar(toolBar, !toolBar->IsVisible(), false);
}

void CFrameWnd::OnUpdateToolBarToggle(CCmdUI* ui)
{
    // With no toolbar the item is disabled and unchecked; the && keeps IsVisible from being called
    // on null.
    ui->Enable(toolBar != nullptr);
    ui->SetCheck(toolBar && toolBar->IsVisible() ? 1 : 0);
}

void CFrameWnd::OnStatusBarToggle()
{
    if (statusBar)
        ShowControlBar(statusBar, !statusBar->IsVisible(), false);
}

void CFrameWnd::OnUpdateStatusBarToggle(CCmdUI* ui)
{
    ui->Enable(statusBar != nullptr);
    ui->SetCheck(statusBar && statusBar->IsVisible() ? 1 : 0);
}

bool CFrameWnd::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui)
{
    // The first target that handles the id wins: the active view (which may pass it on to its
    // document), then the frame's own maps, then the application.
    if (activeView && activeView->OnCmdMsg(id, code, ui))
        return true;
    if (DispatchOwn(id, code, ui))
        return true;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code, ui);
}

CCmdUI CFrameWnd::UpdateCommand(UINT id, bool disableIfNoHandler)
{
    CCmdUI ui(id);
    OnCmdMsg(id, CmdCode::Update, &ui);
    // Only when no update handler changed the enabled state, and disableIfNoHandler is set, does
    // HasCommand decide. A command that no target handles then comes out disabled.
    if (disableIfNoHandler && !ui.enableChanged)
        ui.enabled = OnCmdMsg(id, CmdCode::HasCommand, nullptr);
    return ui;
}

bool CFrameWnd::ExecuteCommand(UINT id)
{
    // Separators never run. Any other command runs only when its update pass leaves it enabled,
    // the same state that menus and buttons display.
    if (id == ID_SEPARATOR || !UpdateCommand(id, true).enabled)
        return false;
    return OnCmdMsg(id, CmdCode::Command, nullptr);
}

void CFrameWnd::UpdateMenuCommandUI(int popupIndex)
{
    if (popupIndex < 0 || popupIndex >= static_cast<int>(menu.size()))
        return;
    for (const MenuItem& item : menu[popupIndex].items)
    {
        if (item.id == ID_SEPARATOR)
            continue;
        // One MRU menu item stands for the whole recent-file list, so every id from
        // ID_FILE_MRU_FILE1 through ID_FILE_MRU_FILE4 gets its own state.
        if (item.id == ID_FILE_MRU_FILE1)
            for (UINT id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_FILE4; ++id)
                commandStates.insert_or_assign(id, UpdateCommand(id, true));
        else
            commandStates.insert_or_assign(item.id, UpdateCommand(item.id, true));
    }
    GetPeer()->CommandStatesChanged();
}

void CFrameWnd::UpdateCommandUI()
{
    // The pass ends with a call on the peer, so a destroyed frame is skipped entirely.
    if (IsDestroyed())
        return;
    for (int i = 0; i < static_cast<int>(menu.size()); ++i)
        UpdateMenuCommandUI(i);
    if (toolBar)
        for (UINT id : toolBar->GetButtons())
            if (id != ID_SEPARATOR)
                commandStates.insert_or_assign(id, UpdateCommand(id, true));
    if (statusBar)
        for (int i = 0; i < statusBar->GetCount(); ++i)
        {
            UINT id = statusBar->GetItemID(i);
            if (id == ID_SEPARATOR)
                continue;
            // Panes pass false: a pane with no handler stays enabled and keeps its current text.
            CCmdUI ui = UpdateCommand(id, false);
            // A disabled pane shows no text.
            std::string text = !ui.enabled ? std::string() : ui.textChanged ? ui.text : statusBar->GetPaneText(i);
            if (text != statusBar->GetPaneText(i))
                statusBar->SetPaneText(i, text, false);
            commandStates.insert_or_assign(id, ui);
        }
    GetPeer()->CommandStatesChanged();
}

bool CFrameWnd::TranslateAccelerator(unsigned key, unsigned modifiers)
{
    // The first accelerator whose key and modifiers both match is taken. It counts as handled even
    // when its command is disabled and did not run.
    for (const Accelerator& accelerator : accelerators)
        if (accelerator.key == key && accelerator.modifiers == modifiers)
        {
            ExecuteCommand(accelerator.id);
            return true;
        }
    return false;
}

std::string CFrameWnd::GetTitle() const
{
    CWinApp* app = AfxGetApp();
    std::string appTitle = app ? app->GetAppName() : std::string();
    // When the template's window-title string is non-empty, it replaces the application name.
    if (app && app->GetDocTemplate())
    {
        std::string windowTitle = app->GetDocTemplate()->GetDocString(CSingleDocTemplate::windowTitle);
        if (!windowTitle.empty())
            appTitle = windowTitle;
    }
    // The document given at creation takes priority over the active view's. A missing or untitled
    // document gives the application title alone; otherwise the result is "song.wav - Editor".
    CDocument* doc = document ? document : GetActiveDocument();
    if (!doc || doc->GetTitle().empty())
        return appTitle;
    return doc->GetTitle() + " - " + appTitle;
}

void CFrameWnd::OnUpdateFrameTitle()
{
    SetWindowText(GetTitle());
}

void CFrameWnd::OnDropFiles(const std::vector<std::string>& paths)
{
    CWinApp* app = AfxGetApp();
    // Without an application or a template the drop is ignored. MayReplaceDocument gets the path
    // only when one file is dropped, and null when several are.
    CSingleDocTemplate* docTemplate = app ? app->GetDocTemplate() : nullptr;
    // One question for the whole drop: each file replaces the one before.
    if (!docTemplate || paths.empty() || !docTemplate->MayReplaceDocument(paths.size() == 1 ? paths[0].c_str() : nullptr))
        return;
    // Paths are opened through the template in the order they were dropped.
    for (const std::string& path : paths)
        docTemplate->OpenDocumentFile(path.c_str());
}
