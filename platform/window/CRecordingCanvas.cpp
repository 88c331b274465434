/*
 * Records each drawing call in a log shared by a canvas and every off-screen surface made from it,
 * stamping each op with the surface number, clip and transform in force. It then rasterises the
 * call into that surface's own pixel vector. Shapes are painted by testing pixel centres:
 * PaintWhere maps each centre in a bounding box back through the inverse transform and asks an
 * inside test (box, ellipse, segment distance or winding). Clip and transform must therefore be
 * set before the calls they should affect.
 */
#include "platform/window/CRecordingCanvas.h"

#include <algorithm>
#include <cmath>

struct CRecordingCanvas::Log
{
    std::vector<Op> ops;
    // Starts at 1 because surface 0 is the first canvas; CreateCompatible hands out the next
    // number.
    int surfaces = 1;
};

namespace
{
struct Mapping
{
    // Logical to surface and back.
    double m11, m12, m21, m22, dx, dy;
    double i11, i12, i21, i22;

    explicit Mapping(const XFORM& t)
        : m11(t.eM11), m12(t.eM12), m21(t.eM21), m22(t.eM22), dx(t.eDx), dy(t.eDy)
    {
        // A singular transform uses a determinant of 1, so the inverse stays finite.
        double det = m11 * m22 - m12 * m21;
        if (det == 0.0)
            det = 1.0;
        i11 = m22 / det;
        i12 = -m12 / det;
        i21 = -m21 / det;
        i22 = m11 / det;
    }
    void ToLogical(double sx, double sy, double& x, double& y) const
    {
        double ux = sx - dx;
        double uy = sy - dy;
        x = i11 * ux + i21 * uy;
        y = i12 * ux + i22 * uy;
    }
    CRect SurfaceBounds(double left, double top, double right, double bottom, double margin) const
    {
        // All four corners are mapped because a rotation or shear can make any of them the extreme
        // one. The result is widened by a pixel on each side. For example, box (0,0,10,5) with
        // unit scale, no offset and margin 0 gives (-1,-1,11,6), which PaintWhere later cuts to
        // the canvas.
        double xs[4] = {left - margin, right + margin, left - margin, right + margin};
        double ys[4] = {top - margin, top - margin, bottom + margin, bottom + margin};
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (int i = 0; i < 4; ++i)
        {
            double sx = m11 * xs[i] + m21 * ys[i] + dx;
            double sy = m12 * xs[i] + m22 * ys[i] + dy;
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
        return CRect(static_cast<int>(std::floor(minX)) - 1, static_cast<int>(std::floor(minY)) - 1,
                     static_cast<int>(std::ceil(maxX)) + 1, static_cast<int>(std::ceil(maxY)) + 1);
    }
};

bool InEllipse(double x, double y, double left, double top, double right, double bottom)
{
    double rx = (right - left) * 0.5;
    double ry = (bottom - top) * 0.5;
    // A box with no width or height contains nothing.
    if (rx <= 0 || ry <= 0)
        return false;
    double u = (x - (left + right) * 0.5) / rx;
    double v = (y - (top + bottom) * 0.5) / ry;
    return u * u + v * v <= 1.0;
}

bool InBox(double x, double y, double left, double top, double right, double bottom)
{
    // Half-open: the right and bottom edges are outside, so a box 10 wide covers centres 0.5 to
    // 9.5.
    return x >= left && x < right && y >= top && y < bottom;
}

double SegmentDistance(double x, double y, const CPoint& a, const CPoint& b)
{
    double vx = b.x - a.x;
    double vy = b.y - a.y;
    double length = vx * vx + vy * vy;
    // t is the projection onto the segment, clamped to its ends. A zero-length segment measures
    // from a.
    double t = length > 0 ? ((x - a.x) * vx + (y - a.y) * vy) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double px = a.x + t * vx - x;
    double py = a.y + t * vy - y;
    return std::sqrt(px * px + py * py);
}

// Non-zero winding number of the closed polygon around (x, y).
int Winding(double x, double y, const std::vector<CPoint>& points)
{
    int winding = 0;
    size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const CPoint& a = points[i];
        const CPoint& b = points[(i + 1) % n];
        if (a.y <= y)
        {
            // An edge rising in y that crosses the point's row adds one when the cross product
            // puts the point on its positive side. A falling edge subtracts one on the negative
            // side. Any non-zero sum counts as inside, so overlapping loops fill too.
            if (b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0)
                ++winding;
        }
        else if (b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0)
            --winding;
    }
    return winding;
}

bool DrawsOutline(const PenState& pen)
{
    // A PS_NULL pen draws no outline; every other style paints solid.
    return (pen.style & PS_STYLE_MASK) != PS_NULL;
}
}

CRecordingCanvas::CRecordingCanvas(int w, int h, COLORREF background)
    : CRecordingCanvas(w, h, background, std::make_shared<Log>(), 0)
{
}

CRecordingCanvas::CRecordingCanvas(int w, int h, COLORREF background, std::shared_ptr<Log> sharedLog, int id)
    : width(std::max(w, 0)), height(std::max(h, 0)), pixels(static_cast<size_t>(width) * height, background),
      log(std::move(sharedLog)), surface(id)
{
}

CRecordingCanvas::~CRecordingCanvas() = default;

std::unique_ptr<CCanvas> CRecordingCanvas::CreateCompatible(int w, int h)
{
    // Post-increment: the first off-screen surface gets 1.
    int id = log->surfaces++;
    // New surfaces start black, not in the parent's background.
    return std::unique_ptr<CCanvas>(new CRecordingCanvas(w, h, RGB(0, 0, 0), log, id));
}

void CRecordingCanvas::SetClip(const CRect* rect)
{
    clipped = rect != nullptr;
    // A null rect turns clipping off.
    clip = rect ? *rect : CRect();
}

void CRecordingCanvas::SetTransform(const XFORM& t)
{
    transform = t;
}

COLORREF CRecordingCanvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return pixels[static_cast<size_t>(y) * width + x];
}

const std::vector<CRecordingCanvas::Op>& CRecordingCanvas::Ops() const
{
    return log->ops;
}

void CRecordingCanvas::Record(Op op)
{
    op.surface = surface;
    op.clipped = clipped;
    op.clip = clip;
    op.transform = transform;
    // Every call is logged before painting, including calls that end up painting nothing.
    log->ops.push_back(std::move(op));
}

template <class Inside>
void CRecordingCanvas::PaintWhere(COLORREF colour, const Inside& inside, const CRect& bounds)
{
    // The bounds are cut to the raster first and then to the clip, so no pixel outside either is
    // written.
    CRect area(std::max(bounds.left, 0), std::max(bounds.top, 0), std::min(bounds.right, width),
               std::min(bounds.bottom, height));
    if (clipped)
        area = CRect(std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                     std::min(area.bottom, clip.bottom));
    Mapping mapping(transform);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
        {
            double lx, ly;
            // Each pixel is sampled at its centre, mapped back to logical coordinates for the
            // inside test.
            mapping.ToLogical(x + 0.5, y + 0.5, lx, ly);
            if (inside(lx, ly))
                pixels[static_cast<size_t>(y) * width + x] = colour;
        }
}

void CRecordingCanvas::FillRect(const CRect& rect, COLORREF colour)
{
    Op op;
    op.kind = OpKind::FillRect;
    op.rect = rect;
    op.colour = colour;
    Record(op);
    XFORM saved = transform;
    // The rect is tested and bounded in surface pixels directly. The transform is swapped for a
    // default XFORM while painting and restored afterwards, while the logged op keeps the one in
    // force.
    transform = XFORM();
    PaintWhere(colour, [&](double x, double y) { return InBox(x, y, rect.left, rect.top, rect.right, rect.bottom); },
               rect);
    transform = saved;
}

template <class Inside>
void CRecordingCanvas::PaintShape(OpKind kind, const CRect& box, const PenState& pen, const BrushState& brush,
                                  const Inside& inside)
{
    Op op;
    op.kind = kind;
    op.rect = box;
    op.pen = pen;
    op.brush = brush;
    Record(op);
    Mapping mapping(transform);
    CRect bounds = mapping.SurfaceBounds(box.left, box.top, box.right, box.bottom, 0);
    // The fill is painted first, so the outline ring lands on top of it.
    if (!brush.hollow)
        PaintWhere(brush.colour, [&](double x, double y) { return inside(x, y, box.left, box.top, box.right, box.bottom); },
                   bounds);
    if (DrawsOutline(pen))
    {
        double w = pen.width;
        PaintWhere(pen.colour,
                   [&](double x, double y) {
                       // The ring is the shape minus the same shape shrunk by the pen width on
                       // every side. For example, a rectangle (0,0,10,10) with width 2 colours
                       // centres with x or y in [0,2) or [8,10). Width 0 leaves no ring.
                       return inside(x, y, box.left, box.top, box.right, box.bottom) &&
                              !inside(x, y, box.left + w, box.top + w, box.right - w, box.bottom - w);
                   },
                   bounds);
    }
}

void CRecordingCanvas::Ellipse(const CRect& box, const PenState& pen, const BrushState& brush)
{
    PaintShape(OpKind::Ellipse, box, pen, brush, InEllipse);
}

void CRecordingCanvas::Rectangle(const CRect& box, const PenState& pen, const BrushState& brush)
{
    PaintShape(OpKind::Rectangle, box, pen, brush, InBox);
}

void CRecordingCanvas::Polyline(const std::vector<CPoint>& points, const PenState& pen)
{
    Op op;
    op.kind = OpKind::Polyline;
    op.points = points;
    op.pen = pen;
    Record(op);
    // Fewer than two points, or a null pen, paint nothing, though the op is still logged.
    if (!DrawsOutline(pen) || points.size() < 2)
        return;
    double half = pen.width * 0.5;
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const CPoint a = points[i];
        const CPoint b = points[i + 1];
        Mapping mapping(transform);
        // Each segment is a band of centres within half the pen width. For example, width 4 from
        // (0,0) to (10,0) covers centres up to 2 away. The bounds get one extra unit of margin
        // beyond that.
        CRect bounds = mapping.SurfaceBounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                             std::max(a.y, b.y), half + 1);
        PaintWhere(pen.colour, [&](double x, double y) { return SegmentDistance(x, y, a, b) <= half; }, bounds);
    }
}

void CRecordingCanvas::FillPolygon(const std::vector<CPoint>& points, const BrushState& brush)
{
    Op op;
    op.kind = OpKind::FillPolygon;
    op.points = points;
    op.brush = brush;
    Record(op);
    // Fewer than three points enclose no area.
    if (brush.hollow || points.size() < 3)
        return;
    int left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (const CPoint& p : points)
    {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    Mapping mapping(transform);
    // The bounding box of the points, mapped like any shape, limits the centres tested.
    PaintWhere(brush.colour, [&](double x, double y) { return Winding(x, y, points) != 0; },
               mapping.SurfaceBounds(left, top, right, bottom, 0));
}

void CRecordingCanvas::Blit(int x, int y, int w, int h, CCanvas& source, int sx, int sy)
{
    auto* from = dynamic_cast<CRecordingCanvas*>(&source);
    Op op;
    op.kind = OpKind::Blit;
    op.rect = CRect(x, y, x + w, y + h);
    // A source that is not a recording canvas is logged with source surface -1 and copies nothing.
    op.sourceSurface = from ? from->surface : -1;
    op.sourceOrigin = CPoint(sx, sy);
    Record(op);
    if (!from)
        return;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
        {
            // Pixels are copied one to one, ignoring the transform. Each must lie inside the
            // destination, its clip and the source, or it is skipped.
            int tx = x + column, ty = y + row;
            if (tx < 0 || ty < 0 || tx >= width || ty >= height)
                continue;
            if (clipped && !InBox(tx, ty, clip.left, clip.top, clip.right, clip.bottom))
                continue;
            int fx = sx + column, fy = sy + row;
            if (fx < 0 || fy < 0 || fx >= from->width || fy >= from->height)
                continue;
            pixels[static_cast<size_t>(ty) * width + tx] = from->pixels[static_cast<size_t>(fy) * from->width + fx];
        }
}
