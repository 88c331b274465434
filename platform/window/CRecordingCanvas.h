#pragma once
#include "platform/window/CCanvas.h"

#include <memory>
#include <string>
#include <vector>

// A canvas for tests: keeps every operation (with the clip and transform in force) and paints
// a plain RGB raster by pixel centres, without smoothing: a pixel belongs to a shape when its
// centre lies inside it (after the transform). Outlines of ellipses and rectangles take the
// pen's width inside the shape; a line covers the centres within half the pen's width of it.
// Dotted pens paint like solid ones (Ops() keeps their style). Off-screen surfaces it makes
// share its operation log.
class CRecordingCanvas : public CCanvas
{
public:
    enum class OpKind
    {
        FillRect,
        Ellipse,
        Rectangle,
        Polyline,
        FillPolygon,
        Blit
    };

    struct Op
    {
        OpKind kind = OpKind::FillRect;
        int surface = 0; // 0: this canvas; 1, 2, ...: off-screen surfaces in order made
        CRect rect;      // FillRect, Ellipse, Rectangle; Blit: destination
        std::vector<CPoint> points;
        PenState pen;
        BrushState brush;
        COLORREF colour = 0;
        bool clipped = false;
        CRect clip;
        XFORM transform;
        int sourceSurface = 0; // Blit
        CPoint sourceOrigin;   // Blit
    };

    CRecordingCanvas(int width, int height, COLORREF background = RGB(255, 255, 255));
    ~CRecordingCanvas() override;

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

    COLORREF Pixel(int x, int y) const;
    // Every operation on this canvas and the surfaces made from it, in order.
    const std::vector<Op>& Ops() const;

private:
    struct Log;
    CRecordingCanvas(int width, int height, COLORREF background, std::shared_ptr<Log> log, int surface);
    void Record(Op op);
    template <class Inside>
    void PaintWhere(COLORREF colour, const Inside& inside, const CRect& bounds);
    // A filled and outlined shape of box whose points inside(x, y, left, top, right, bottom) tells.
    template <class Inside>
    void PaintShape(OpKind kind, const CRect& box, const PenState& pen, const BrushState& brush,
                    const Inside& inside);

    int width;
    int height;
    std::vector<COLORREF> pixels;
    std::shared_ptr<Log> log;
    int surface;
    bool clipped = false;
    CRect clip;
    XFORM transform;
};
