/*
 * Keeps a frame's status bar panes: Create links the bar into the frame, SetIndicators builds the
 * pane list from string resources, and SetPaneText changes one text. After each change the frame's
 * peer is told to redraw.
 */
#include "platform/window/CStatusBar.h"

#include "platform/window/CFrameWnd.h"
#include "platform/window/CWinApp.h"
#include "platform/window/StandardIds.h"

CStatusBar::~CStatusBar()
{
    // Unhooks only while the frame still points at this bar.
    if (frame && frame->statusBar == this)
        frame->statusBar = nullptr;
}

bool CStatusBar::Create(CFrameWnd* parent, DWORD style, UINT)
{
    if (!parent)
        return false;
    frame = parent;
    // Visible when the style has the bit CToolBar.h names WS_VISIBLE, which the default style
    // includes.
    visible = (style & 0x10000000) != 0;
    parent->statusBar = this;
    parent->GetPeer()->ControlBarsChanged();
    return true;
}

bool CStatusBar::SetIndicators(const UINT* indicatorIds, int count)
{
    CWinApp* app = AfxGetApp();
    if (!frame || !app || count < 0)
        return false;
    // Texts are gathered in temporaries, so a missing string returns false with the old panes
    // intact; ID_SEPARATOR panes start with the idle message.
    std::vector<UINT> newIds(indicatorIds, indicatorIds + count);
    std::vector<std::string> newTexts;
    for (UINT id : newIds)
    {
        if (id == ID_SEPARATOR)
        {
            newTexts.push_back(app->GetResources().LoadString(AFX_IDS_IDLEMESSAGE));
            continue;
        }
        auto it = app->GetResources().strings.find(id);
        if (it == app->GetResources().strings.end())
            return false;
        newTexts.push_back(it->second);
    }
    ids = std::move(newIds);
    initialTexts = newTexts;
    texts = std::move(newTexts);
    frame->GetPeer()->ControlBarsChanged();
    return true;
}

bool CStatusBar::SetPaneText(int index, const std::string& text, bool immediate)
{
    if (index < 0 || index >= GetCount())
        return false;
    texts[index] = text;
    if (frame)
        frame->GetPeer()->StatusPaneChanged(index, immediate);
    return true;
}

std::string CStatusBar::GetPaneText(int index) const
{
    if (index < 0 || index >= GetCount())
        return {};
    return texts[index];
}
