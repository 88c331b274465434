#pragma once
#include "platform/window/WindowTypes.h"

#include <string>
#include <vector>

class CFrameWnd;

// A frame's status bar: the message pane (index 0, ID_SEPARATOR) and indicator panes whose
// initial text (and so width) is the string resource of their id; update handlers set the text.
class CStatusBar
{
public:
    CStatusBar() = default;
    ~CStatusBar();
    CStatusBar(const CStatusBar&) = delete;
    CStatusBar& operator=(const CStatusBar&) = delete;

    bool Create(CFrameWnd* parent, DWORD style = 0x50008000, UINT id = 0xE801);
    bool SetIndicators(const UINT* ids, int count);
    // immediate: repaint at once rather than at the next paint.
    bool SetPaneText(int index, const std::string& text, bool immediate = true);
    std::string GetPaneText(int index) const;
    int GetCount() const { return static_cast<int>(ids.size()); }
    UINT GetItemID(int index) const { return ids.at(index); }
    // The pane's initial text: its width in characters.
    const std::string& GetPaneInitialText(int index) const { return initialTexts.at(index); }

    bool IsCreated() const { return frame != nullptr; }
    bool IsVisible() const { return visible; }
    void SetVisible(bool show) { visible = show; }

private:
    CFrameWnd* frame = nullptr;
    std::vector<UINT> ids;
    std::vector<std::string> texts;
    std::vector<std::string> initialTexts;
    bool visible = false;
};
