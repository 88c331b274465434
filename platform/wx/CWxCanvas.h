#pragma once
#include "platform/window/CCanvas.h"

#include <memory>

class wxBitmap;
class wxGraphicsContext;
class wxMemoryDC;
class wxWindowDC;

// The canvas on the display: wxGraphicsContext (Cairo) without smoothing, so shapes cover the
// pixels whose centres they contain, as the recording canvas paints them. Either an off-screen
// bitmap or a window's paint DC (for the one blit that ends a paint).
class CWxCanvas : public CCanvas
{
public:
    // Off screen, width x height pixels (at least 1 x 1), black.
    CWxCanvas(int width, int height);
    // Over a paint DC of a width x height client area; lives within the paint handler.
    CWxCanvas(wxWindowDC& dc, int width, int height);
    ~CWxCanvas() override;
    CWxCanvas(const CWxCanvas&) = delete;
    CWxCanvas& operator=(const CWxCanvas&) = delete;

    std::unique_ptr<CCanvas> CreateCompatible(int width, int height) override;
    int Width() const override { return width; }
    int Height() const override { return height; }

    void SetClip(const CRect* rect) override;
    void SetTransform(const XFORM& transform) override;

    void FillRect(const CRect& rect, COLORREF colour) override;
    void Ellipse(const CRect& box, const PenState& pen, const BrushState& brush) override;
    void Rectangle(const CRect& box, const PenState& pen, const BrushState& brush) override;
    void Polyline(const std::vector<CPoint>& points, const PenState& pen) override;
    void FillPolygon(const std::vector<CPoint>& points, const BrushState& brush) override;
    void Blit(int x, int y, int width, int height, CCanvas& source, int sx, int sy) override;

    // The off-screen picture as drawn so far; null over a window.
    const wxBitmap* Picture();

private:
    // The drawing context, opened on first use with the clip and transform in force.
    wxGraphicsContext& Context();
    // Closes the context of an off-screen canvas so that its bitmap holds every operation.
    void EndDrawing();
    void UseIdentity(wxGraphicsContext& gc);
    void UseTransform(wxGraphicsContext& gc);
    void Shape(bool ellipse, const CRect& box, const PenState& pen, const BrushState& brush);

    int width;
    int height;
    std::unique_ptr<wxBitmap> bitmap;
    std::unique_ptr<wxMemoryDC> memory;
    wxWindowDC* windowDc = nullptr;
    std::unique_ptr<wxGraphicsContext> gc;
    bool clipped = false;
    CRect clip;
    XFORM transform;
};
