#pragma once
#include "platform/window/CWndPeer.h"

// A window without a display: keeps its rectangle, visibility and title, counts repaint
// requests. Frames start at the framework's default place, 50, 50, 700 x 500; views fill them.
class CHeadlessWndPeer : public CWndPeer
{
public:
    explicit CHeadlessWndPeer(CRect windowRect = CRect(50, 50, 750, 550));

    void Invalidate(bool erase) override;
    void UpdateWindow() override {}
    CRect GetClientRect() const override;
    CRect GetWindowRect() const override { return windowRect; }
    void MoveWindow(const CRect& rect, bool repaint) override;
    void ShowWindow(int command) override;
    bool IsVisible() const override { return visible; }
    bool IsIconic() const override { return iconic; }
    bool IsZoomed() const override { return zoomed; }
    void SetWindowText(const std::string&) override {}
    void DragAcceptFiles(bool accept) override { acceptsFiles = accept; }
    void DestroyWindow() override {}

    int invalidations = 0;
    bool acceptsFiles = false;

private:
    CRect windowRect;
    bool visible = false;
    bool iconic = false;
    bool zoomed = false;
};
