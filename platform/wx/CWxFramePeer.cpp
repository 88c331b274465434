/*
 * Builds the wx frame for a CFrameWnd and maps layer command ids to wx ids allocated above
 * wxID_HIGHEST, kept in both directions so menu, tool and accelerator events come back to
 * frame.ExecuteCommand. The menu bar is built once from the frame's menu, leaving a place for
 * recent files that FillRecentFiles refills whenever the list changes. The toolbar and status bar
 * are each built once, when ControlBarsChanged finds them created. CommandStatesChanged pushes
 * enabled, checked and text states onto menu items and tools; opening a popup asks the frame to
 * update that popup's commands. The close box becomes a WM_CLOSE to the frame.
 */
#include "platform/wx/CWxFramePeer.h"

#include "platform/window/CDC.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CStatusBar.h"
#include "platform/window/CToolBar.h"
#include "platform/window/CView.h"
#include "platform/window/CWinApp.h"
#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"
#include "platform/wx/CWxCanvas.h"
#include "platform/wx/WxKeys.h"

#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <set>

namespace
{
const CResources* Resources()
{
    CWinApp* app = AfxGetApp();
    return app ? &app->GetResources() : nullptr;
}

// The command's prompt: status-bar text, then after a line feed the tooltip.
std::pair<wxString, wxString> Prompt(UINT id)
{
    // "Open a file\nOpen" gives ("Open a file", "Open"); with no line feed the tooltip is empty,
    // and with no resources both parts are.
    const CResources* resources = Resources();
    const std::string prompt = resources ? resources->LoadString(id) : std::string();
    const size_t split = prompt.find('\n');
    if (split == std::string::npos)
        return {wxString::FromUTF8(prompt), wxString()};
    return {wxString::FromUTF8(prompt.substr(0, split)), wxString::FromUTF8(prompt.substr(split + 1))};
}

wxString RecentLabel(int index, const std::string& path)
{
    wxString escaped = wxString::FromUTF8(path);
    // Doubled so that an '&' in a path shows as it is; index 0 gives "&1 path", with the digit as
    // mnemonic.
    escaped.Replace("&", "&&");
    return wxString::Format("&%d %s", index + 1, escaped);
}

wxBitmap ButtonImage(const ToolBarResource& bar, UINT id)
{
    CWxCanvas canvas(bar.buttonWidth, bar.buttonHeight);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    // The button face first, then the resource's own drawing through a CDC over the same canvas.
    canvas.FillRect(CRect(0, 0, bar.buttonWidth, bar.buttonHeight), RGB(face.Red(), face.Green(), face.Blue()));
    if (bar.drawButton)
    {
        CDC dc(canvas);
        bar.drawButton(id, dc);
    }
    // The picture is copied out before the canvas goes away.
    return *canvas.Picture();
}

int Modifiers(unsigned flags)
{
    int modifiers = wxACCEL_NORMAL;
    if (flags & FCONTROL)
        modifiers |= wxACCEL_CTRL;
    if (flags & FSHIFT)
        modifiers |= wxACCEL_SHIFT;
    if (flags & FALT)
        modifiers |= wxACCEL_ALT;
    return modifiers;
}
}

CWxFramePeer::CWxFramePeer(CFrameWnd& frame) : CWxWndPeer(frame), frame(frame)
{
    // Top level, with no parent.
    auto* wx = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(frame.GetTitle()), wxPoint(50, 50), wxSize(700, 500));
    Attach(wx);
    wx->Bind(wxEVT_MENU, &CWxFramePeer::OnCommand, this);
    wx->Bind(wxEVT_MENU_OPEN, &CWxFramePeer::OnMenuOpen, this);
    wx->Bind(wxEVT_CLOSE_WINDOW, &CWxFramePeer::OnClose, this);
    BuildMenu();
}

wxFrame* CWxFramePeer::Frame() const
{
    return static_cast<wxFrame*>(Window());
}

// Each command keeps one wx id; new ones count up from wxID_HIGHEST + 1, so the first three
// commands get +1, +2 and +3.
int CWxFramePeer::MapId(UINT command)
{
    const auto found = wxIds.find(command);
    if (found != wxIds.end())
        return found->second;
    const int id = wxID_HIGHEST + 1 + static_cast<int>(wxIds.size());
    wxIds.emplace(command, id);
    commands.emplace(id, command);
    return id;
}

// Unlike MapId, allocates nothing: wxID_NONE for a command never placed in a menu, tool or
// accelerator.
int CWxFramePeer::WxId(UINT command) const
{
    const auto found = wxIds.find(command);
    return found == wxIds.end() ? wxID_NONE : found->second;
}

void CWxFramePeer::ShowWindow(int command)
{
    // Builds the menu if the frame had none when the peer was made.
    BuildMenu();
    CWxWndPeer::ShowWindow(command);
    // Keys go to the view.
    if (wxWindow* view = WindowOf(frame.GetActiveView()))
        view->SetFocus();
}

void CWxFramePeer::DestroyWindow()
{
    // The recent-files menu goes with the window's menu bar, so FillRecentFiles must not touch it
    // again.
    recentMenu = nullptr;
    CWxWndPeer::DestroyWindow();
}

void CWxFramePeer::BuildMenu()
{
    wxFrame* wx = Frame();
    // An empty menu leaves menuBuilt false, so a later call can still build it.
    if (menuBuilt || !wx || frame.GetMenu().empty())
        return;
    menuBuilt = true;
    std::set<UINT> inMenu;
    auto* bar = new wxMenuBar;
    for (const MenuPopup& popup : frame.GetMenu())
    {
        auto* menu = new wxMenu;
        for (const MenuItem& item : popup.items)
        {
            if (item.id == ID_SEPARATOR)
            {
                menu->AppendSeparator();
            }
            else if (item.id == ID_FILE_MRU_FILE1)
            {
                // The recent-files entry is not appended; FillRecentFiles inserts at this
                // position.
                recentMenu = menu;
                recentPosition = menu->GetMenuItemCount();
                recentPlaceholder = item.text;
            }
            else
            {
                // wx reads mnemonics ('&') and the accelerator after '\t' as the class library does.
                menu->Append(MapId(item.id), wxString::FromUTF8(item.text), Prompt(item.id).first);
                // Items with a tab carry their accelerator in the label, so they are kept out of
                // the table below.
                if (item.text.find('\t') != std::string::npos)
                    inMenu.insert(item.id);
            }
        }
        bar->Append(menu, wxString::FromUTF8(popup.text));
    }
    wx->SetMenuBar(bar);
    FillRecentFiles();

    // Accelerators that no menu item names in its text.
    std::vector<wxAcceleratorEntry> entries;
    for (const Accelerator& accelerator : frame.GetAccelerators())
        if (const int key = WxKeyFromVirtualKey(accelerator.key); key != 0 && !inMenu.count(accelerator.id))
            entries.emplace_back(Modifiers(accelerator.modifiers), key, MapId(accelerator.id));
    if (!entries.empty())
        wx->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void CWxFramePeer::FillRecentFiles()
{
    if (!recentMenu)
        return;
    // Removes the entries inserted last time, all at recentPosition, before inserting new ones.
    for (; recentCount > 0; --recentCount)
        recentMenu->Destroy(recentMenu->FindItemByPosition(recentPosition));
    CWinApp* app = AfxGetApp();
    const CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    const std::vector<std::string> files = list ? list->GetFiles() : std::vector<std::string>();
    const wxString prompt = Prompt(ID_FILE_MRU_FILE1).first;
    // With no recent file, the entry itself stands there, disabled.
    if (files.empty())
    {
        const int id = MapId(ID_FILE_MRU_FILE1);
        recentMenu->Insert(recentPosition, id, wxString::FromUTF8(recentPlaceholder), prompt);
        recentMenu->Enable(id, false);
        recentCount = 1;
        return;
    }
    // At most ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE4: six files give four entries.
    for (size_t i = 0; i < files.size() && i <= ID_FILE_MRU_FILE4 - ID_FILE_MRU_FILE1; ++i)
    {
        recentMenu->Insert(recentPosition + i, MapId(static_cast<UINT>(ID_FILE_MRU_FILE1 + i)),
                           RecentLabel(static_cast<int>(i), files[i]), prompt);
        ++recentCount;
    }
}

void CWxFramePeer::BuildToolBar()
{
    wxFrame* wx = Frame();
    CToolBar* toolBar = frame.GetToolBar();
    const CResources* resources = Resources();
    // Not marked built until the resource is found, so a missing resource can be tried again
    // later.
    if (toolBarBuilt || !wx || !toolBar || !toolBar->IsCreated() || !resources)
        return;
    const auto found = resources->toolBars.find(toolBar->GetResourceId());
    if (found == resources->toolBars.end())
        return;
    toolBarBuilt = true;
    const ToolBarResource& resource = found->second;
    wxToolBar* bar = wx->CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TOP);
    bar->SetToolBitmapSize(wxSize(resource.buttonWidth, resource.buttonHeight));
    for (UINT id : resource.buttons)
    {
        if (id == ID_SEPARATOR)
        {
            bar->AddSeparator();
            continue;
        }
        const auto [status, tip] = Prompt(id);
        // Check tools: a button shows pressed when its update handler checks it.
        bar->AddTool(MapId(id), wxString(), ButtonImage(resource, id), tip, wxITEM_CHECK);
        bar->SetToolLongHelp(MapId(id), status);
    }
    bar->Realize();
}

void CWxFramePeer::BuildStatusBar()
{
    wxFrame* wx = Frame();
    CStatusBar* statusBar = frame.GetStatusBar();
    if (statusBarBuilt || !wx || !statusBar || !statusBar->IsCreated() || statusBar->GetCount() == 0)
        return;
    statusBarBuilt = true;
    const int count = statusBar->GetCount();
    // No size grip: it would take its room from the last pane.
    wxStatusBar* bar = wx->CreateStatusBar(count, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE);
    std::vector<int> widths(static_cast<size_t>(count), -1);
    // Pane 0 keeps -1 and stretches; each other pane is as wide as its initial text plus 16
    // pixels, e.g. 40 becomes 56.
    for (int i = 1; i < count; ++i)
        widths[static_cast<size_t>(i)] =
            bar->GetTextExtent(wxString::FromUTF8(statusBar->GetPaneInitialText(i))).x + 16;
    bar->SetStatusWidths(count, widths.data());
    for (int i = 0; i < count; ++i)
        bar->SetStatusText(wxString::FromUTF8(statusBar->GetPaneText(i)), i);
}

void CWxFramePeer::ControlBarsChanged()
{
    wxFrame* wx = Frame();
    if (!wx)
        return;
    BuildMenu();
    BuildToolBar();
    BuildStatusBar();
    // Bars are hidden or shown each time, by the frame's current visibility.
    if (wxToolBar* bar = wx->GetToolBar())
        bar->Show(frame.GetToolBar() && frame.GetToolBar()->IsVisible());
    if (wxStatusBar* bar = wx->GetStatusBar())
        bar->Show(frame.GetStatusBar() && frame.GetStatusBar()->IsVisible());
    // A size event lays the frame out again around the bars.
    wx->SendSizeEvent();
}

// A wx item cannot change kind, so a plain item becomes a check item at the same position, keeping
// its label, help and enabled state.
void CWxFramePeer::MakeCheckable(wxMenu* menu, int id)
{
    const wxMenuItemList& items = menu->GetMenuItems();
    size_t position = 0;
    for (auto it = items.begin(); it != items.end(); ++it, ++position)
    {
        wxMenuItem* item = *it;
        if (item->GetId() != id)
            continue;
        if (item->IsCheckable())
            return;
        const wxString label = item->GetItemLabel(), help = item->GetHelp();
        const bool enabled = item->IsEnabled();
        menu->Destroy(item);
        menu->InsertCheckItem(position, id, label, help);
        menu->Enable(id, enabled);
        return;
    }
}

void CWxFramePeer::CommandStatesChanged()
{
    wxFrame* wx = Frame();
    if (!wx)
        return;
    BuildMenu();
    wxMenuBar* menuBar = wx->GetMenuBar();
    wxToolBar* toolBar = wx->GetToolBar();
    for (const auto& [id, ui] : frame.GetCommandStates())
    {
        const int wxId = WxId(id);
        if (wxId == wxID_NONE)
            continue;
        wxMenu* menu = nullptr;
        // Plain items become checkable only once checked; after that they stay checkable.
        if (menuBar && menuBar->FindItem(wxId, &menu))
        {
            if (ui.checked)
                MakeCheckable(menu, wxId);
            wxMenuItem* item = menuBar->FindItem(wxId);
            // Each state is compared first and set only when it differs.
            if (item->IsEnabled() != ui.enabled)
                item->Enable(ui.enabled);
            if (item->IsCheckable() && item->IsChecked() != (ui.checked != 0))
                item->Check(ui.checked != 0);
            if (ui.textChanged && item->GetItemLabel() != wxString::FromUTF8(ui.text))
                item->SetItemLabel(wxString::FromUTF8(ui.text));
        }
        if (toolBar && toolBar->FindById(wxId))
        {
            if (toolBar->GetToolEnabled(wxId) != ui.enabled)
                toolBar->EnableTool(wxId, ui.enabled);
            if (toolBar->GetToolState(wxId) != (ui.checked != 0))
                toolBar->ToggleTool(wxId, ui.checked != 0);
        }
    }
}

void CWxFramePeer::StatusPaneChanged(int index, bool immediate)
{
    wxFrame* wx = Frame();
    CStatusBar* statusBar = frame.GetStatusBar();
    wxStatusBar* bar = wx ? wx->GetStatusBar() : nullptr;
    // Pane indexes outside the wx bar are ignored.
    if (!bar || !statusBar || index < 0 || index >= bar->GetFieldsCount())
        return;
    bar->SetStatusText(wxString::FromUTF8(statusBar->GetPaneText(index)), index);
    // Update repaints now rather than at the next idle time.
    if (immediate)
        bar->Update();
}

void CWxFramePeer::RecentFilesChanged()
{
    if (Window())
        FillRecentFiles();
}

void CWxFramePeer::OnCommand(wxCommandEvent& event)
{
    const auto found = commands.find(event.GetId());
    // Ids the peer never allocated go on to wx; commands after the window is gone are ignored.
    if (found == commands.end())
        event.Skip();
    else if (Window())
        frame.ExecuteCommand(found->second);
}

void CWxFramePeer::OnMenuOpen(wxMenuEvent& event)
{
    // Skipped first so wx's own handling still runs.
    event.Skip();
    wxFrame* wx = Frame();
    wxMenuBar* bar = wx ? wx->GetMenuBar() : nullptr;
    if (!bar)
        return;
    // Only top-level popups match; the popup's index is what the frame updates.
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        if (bar->GetMenu(i) == event.GetMenu())
            frame.UpdateMenuCommandUI(static_cast<int>(i));
}

void CWxFramePeer::OnClose(wxCloseEvent& event)
{
    // The frame decides: its WM_CLOSE handler closes the document and destroys this window.
    if (event.CanVeto())
        event.Veto();
    if (Window())
        frame.SendMessage(WM_CLOSE);
}
