#pragma once
#include "platform/window/WindowTypes.h"

#include <vector>

class CFrameWnd;

// Toolbar styles, accepted and kept; the display form reads them.
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD CBRS_TOP = 0x2000;
constexpr DWORD CBRS_BOTTOM = 0x8000;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0040;

// A frame's toolbar: the buttons of a toolbar resource, following their commands' update
// handlers. Shown at the top; View > Toolbar shows and hides it.
class CToolBar
{
public:
    CToolBar() = default;
    ~CToolBar();
    CToolBar(const CToolBar&) = delete;
    CToolBar& operator=(const CToolBar&) = delete;

    bool CreateEx(CFrameWnd* parent, DWORD controlStyle = TBSTYLE_FLAT,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect borders = CRect(),
                  UINT id = 0xE800);
    // False when the resource does not exist.
    bool LoadToolBar(UINT resourceId);

    bool IsCreated() const { return frame != nullptr; }
    UINT GetResourceId() const { return resourceId; }
    const std::vector<UINT>& GetButtons() const { return buttons; }
    bool IsVisible() const { return visible; }
    void SetVisible(bool show) { visible = show; }
    DWORD GetStyle() const { return style; }

private:
    CFrameWnd* frame = nullptr;
    UINT resourceId = 0;
    std::vector<UINT> buttons;
    DWORD style = 0;
    bool visible = false;
};
