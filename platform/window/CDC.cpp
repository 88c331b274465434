/*
 * Maps pen, brush, region, bitmap and device-context calls onto a CCanvas. A CDC draws only while
 * it has a canvas, given at construction or taken from the selected bitmap; otherwise drawing
 * calls return false or do nothing. Selected pens and brushes are pointers the caller keeps alive;
 * selecting null restores the DC's own defaults. Graphics mode and world transform are stored in
 * the DC and pushed to the canvas by ApplyTransform whenever either changes or a bitmap is
 * selected.
 */
#include "platform/window/CDC.h"

bool CPen::CreatePen(int style, int width, COLORREF colour)
{
    state.style = style;
    // A zero or negative width becomes 1.
    state.width = width < 1 ? 1 : width;
    state.colour = colour;
    return true;
}

bool CBrush::CreateSolidBrush(COLORREF colour)
{
    state.hollow = false;
    state.colour = colour;
    return true;
}

CBrush* CBrush::Hollow()
{
    static CBrush hollow = [] {
        CBrush brush;
        brush.state.hollow = true;
        return brush;
    }();
    return &hollow;
}

bool CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    SetRectRgn(left, top, right, bottom);
    return true;
}

void CRgn::SetRectRgn(int left, int top, int right, int bottom)
{
    rect = CRect(left, top, right, bottom);
    // An empty polygon is what makes IsRect true, so any earlier polygon must be dropped.
    polygon.clear();
}

bool CRgn::CreatePolygonRgn(const CPoint* points, int count, int mode)
{
    // Canvases fill by the winding rule only.
    if (!points || count < 3 || mode != WINDING)
        return false;
    // The points are copied, so the caller's array need not outlive the region.
    polygon.assign(points, points + count);
    fillMode = mode;
    return true;
}

bool CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    if (!dc || !dc->GetCanvas() || width < 0 || height < 0)
        return false;
    canvas = dc->GetCanvas()->CreateCompatible(width, height);
    return canvas != nullptr;
}

bool CDC::CreateCompatibleDC(CDC* dc)
{
    // The DC has no surface until a bitmap is selected into it, so drawing before that returns
    // false.
    compatibleWith = dc;
    canvas = nullptr;
    return dc != nullptr;
}

CPen* CDC::SelectObject(CPen* newPen)
{
    CPen* old = pen;
    pen = newPen ? newPen : &defaultPen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* newBrush)
{
    CBrush* old = brush;
    brush = newBrush ? newBrush : &defaultBrush;
    return old;
}

CBitmap* CDC::SelectObject(CBitmap* newBitmap)
{
    CBitmap* old = bitmap;
    bitmap = newBitmap;
    // A new surface starts unclipped and takes this DC's mode and transform; a null bitmap leaves
    // the DC without a canvas.
    canvas = bitmap ? bitmap->GetCanvas() : nullptr;
    if (canvas)
    {
        canvas->SetClip(nullptr);
        ApplyTransform();
    }
    return old;
}

void CDC::SelectStockObject(int object)
{
    static CPen nullPen(PS_NULL, 1, 0);
    // Other ids are ignored, and the replaced object is not returned.
    if (object == NULL_BRUSH)
        brush = CBrush::Hollow();
    else if (object == NULL_PEN)
        pen = &nullPen;
}

int CDC::SelectClipRgn(CRgn* region)
{
    // Returns 0 without a canvas, 1 for no clip, and 2 when the region's rectangle becomes the
    // clip.
    if (!canvas)
        return 0;
    if (!region)
    {
        canvas->SetClip(nullptr);
        return 1;
    }
    CRect rect = region->GetRect();
    canvas->SetClip(&rect);
    return 2;
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour)
{
    // Width and height become right and bottom: (10, 20, 5, 5) fills from (10, 20) to (15, 25).
    FillSolidRect(CRect(x, y, x + width, y + height), colour);
}

void CDC::FillSolidRect(const CRect& rect, COLORREF colour)
{
    if (canvas)
        canvas->FillRect(rect, colour);
}

void CDC::FillRect(const CRect& rect, CBrush* fill)
{
    if (canvas && fill && !fill->State().hollow)
        canvas->FillRect(rect, fill->State().colour);
}

bool CDC::FillRgn(CRgn* region, CBrush* fill)
{
    if (!canvas || !region || !fill)
        return false;
    if (fill->State().hollow)
        return true;
    if (region->IsRect())
        canvas->FillRect(region->GetRect(), fill->State().colour);
    else
        canvas->FillPolygon(region->GetPolygon(), fill->State());
    return true;
}

bool CDC::Ellipse(int left, int top, int right, int bottom)
{
    if (!canvas)
        return false;
    // Pen and brush are never null here, since selecting null restores the defaults.
    canvas->Ellipse(CRect(left, top, right, bottom), pen->State(), brush->State());
    return true;
}

bool CDC::Rectangle(int left, int top, int right, int bottom)
{
    if (!canvas)
        return false;
    canvas->Rectangle(CRect(left, top, right, bottom), pen->State(), brush->State());
    return true;
}

CPoint CDC::MoveTo(int x, int y)
{
    CPoint old = position;
    position = CPoint(x, y);
    return old;
}

bool CDC::LineTo(int x, int y)
{
    if (!canvas)
        return false;
    // The current position moves to the end point, so successive LineTo calls chain.
    canvas->Polyline({position, CPoint(x, y)}, pen->State());
    position = CPoint(x, y);
    return true;
}

bool CDC::Polyline(const CPoint* points, int count)
{
    if (!canvas || !points || count < 2)
        return false;
    canvas->Polyline(std::vector<CPoint>(points, points + count), pen->State());
    return true;
}

bool CDC::Polygon(const CPoint* points, int count)
{
    if (!canvas || !points || count < 2)
        return false;
    std::vector<CPoint> outline(points, points + count);
    if (!brush->State().hollow)
        canvas->FillPolygon(outline, brush->State());
    // Repeating the first point closes the outline: A, B, C is stroked as A, B, C, A.
    outline.push_back(points[0]);
    canvas->Polyline(outline, pen->State());
    return true;
}

int CDC::SetGraphicsMode(int mode)
{
    int old = graphicsMode;
    graphicsMode = mode;
    // Leaving GM_ADVANCED sends the identity but keeps the stored transform for a later switch
    // back.
    ApplyTransform();
    return old;
}

bool CDC::SetWorldTransform(const XFORM& newTransform)
{
    if (graphicsMode != GM_ADVANCED)
        return false;
    transform = newTransform;
    ApplyTransform();
    return true;
}

bool CDC::ModifyWorldTransform(const XFORM*, DWORD mode)
{
    // Only a reset to identity is supported; the XFORM argument is ignored.
    if (mode != MWT_IDENTITY || graphicsMode != GM_ADVANCED)
        return false;
    transform = XFORM();
    ApplyTransform();
    return true;
}

void CDC::ApplyTransform()
{
    if (canvas)
        canvas->SetTransform(graphicsMode == GM_ADVANCED ? transform : XFORM());
}

bool CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD)
{
    // The raster-operation argument is ignored, so every blit is a plain copy.
    if (!canvas || !source || !source->canvas)
        return false;
    canvas->Blit(x, y, width, height, *source->canvas, sx, sy);
    return true;
}
