#pragma once
#include "platform/wx/CWxWndPeer.h"

#include <map>
#include <string>

class CFrameWnd;
class wxFrame;
class wxMenu;
class wxMenuEvent;
class wxCloseEvent;
class wxCommandEvent;

// A main frame on the display: a wx frame with the frame's menu (mnemonics, accelerators,
// separators, the recent files in place of their entry), toolbar (16 x 15 buttons the program
// draws) and status bar (message pane and indicator panes as wide as their initial texts).
// Picks, clicks and accelerators run the frame's commands; items follow the update pass; menu
// and toolbar prompts show in the message pane; closing the window sends WM_CLOSE.
class CWxFramePeer : public CWxWndPeer
{
public:
    // Made at the framework's default place, 50, 50, 700 x 500.
    explicit CWxFramePeer(CFrameWnd& frame);

    void ShowWindow(int command) override;
    void DestroyWindow() override;
    void CommandStatesChanged() override;
    void ControlBarsChanged() override;
    void StatusPaneChanged(int index, bool immediate) override;
    void RecentFilesChanged() override;

    wxFrame* Frame() const;
    // The wx id that stands for a command id (wx takes ids below 0x7FFF only); wxID_NONE for an
    // id the frame has not shown.
    int WxId(UINT command) const;

private:
    int MapId(UINT command);
    void BuildMenu();
    void BuildToolBar();
    void BuildStatusBar();
    void FillRecentFiles();
    // The menu item of id, made checkable so that it can show a check mark.
    void MakeCheckable(wxMenu* menu, int id);
    void OnCommand(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnClose(wxCloseEvent& event);

    CFrameWnd& frame;
    std::map<UINT, int> wxIds;
    std::map<int, UINT> commands;
    bool menuBuilt = false;
    bool toolBarBuilt = false;
    bool statusBarBuilt = false;
    // Where the recent files stand: their popup, the position of the first and how many items.
    wxMenu* recentMenu = nullptr;
    size_t recentPosition = 0;
    size_t recentCount = 0;
    std::string recentPlaceholder;
};
