#pragma once
#include "platform/window/CCmdTarget.h"
#include "platform/window/CWndPeer.h"

#include <memory>
#include <string>
#include <vector>

class CDC;

// A window, display-free: its state and input handlers live here, what the display does lives
// in its peer (see CUiForm). Input arrives as calls of the virtual handlers, on the GUI thread.
class CWnd : public CCmdTarget
{
public:
    CWnd();
    ~CWnd() override;

    void Invalidate(bool erase = true);
    void UpdateWindow();
    void GetClientRect(CRect* rect) const;
    void GetWindowRect(CRect* rect) const;
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void ShowWindow(int command);
    bool IsWindowVisible() const;
    bool IsIconic() const;
    bool IsZoomed() const;
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void DragAcceptFiles(bool accept = true);
    // OnDestroy, then the child windows, then the display window; once. The object stays.
    void DestroyWindow();
    bool IsDestroyed() const { return destroyed; }

    // The default processing of an input message: nothing.
    LRESULT Default() { return 0; }

    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnChar(UINT key, UINT repeat, UINT flags);
    virtual bool OnMouseWheel(UINT flags, short delta, CPoint point);
    virtual void OnDropFiles(const std::vector<std::string>& paths);
    // Before the window goes away, while it is still whole.
    virtual void OnDestroy();

    // The display side; a headless peer when none was attached.
    CWndPeer* GetPeer() const;
    void AttachPeer(std::unique_ptr<CWndPeer> newPeer);

protected:
    virtual void DestroyChildren() {}

    std::string windowText;

private:
    mutable std::unique_ptr<CWndPeer> peer;
    bool destroyed = false;
};
