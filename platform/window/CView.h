#pragma once
#include "platform/window/CWnd.h"

class CDC;
class CDocument;

// A view of a document, inside a frame. Commands reach the view first, then its document.
class CView : public CWnd
{
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return document; }

    // Paints the whole client area; the display calls it with a canvas over the window, tests
    // with a recording canvas.
    virtual void OnDraw(CDC* dc) = 0;
    // After each New and successful Open: the base runs OnUpdate(nullptr, 0).
    virtual void OnInitialUpdate();
    // The base invalidates the whole client area.
    virtual void OnUpdate(CView* sender, LPARAM hint);
    // Erasing the background before OnDraw; the base erases (returns false).
    virtual bool OnEraseBkgnd(CDC* dc);

    bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;

private:
    friend class CDocument;
    friend class CFrameWnd;
    CDocument* document = nullptr;
};
