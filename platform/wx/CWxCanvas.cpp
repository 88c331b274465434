/*
 * Draws onto either an off-screen 24-bit bitmap or a window's paint DC through one
 * wxGraphicsContext, with smoothing and interpolation off. Context opens that context on the first
 * drawing call and applies the stored clip and transform to it. SetClip and SetTransform store
 * their state and also push it into a context that is already open. FillRect and Blit draw in
 * surface pixels by switching to the identity transform for that one call and restoring it after.
 * Picture closes the context so the bitmap holds every operation; the next drawing call opens a
 * fresh one.
 */
#include "platform/wx/CWxCanvas.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>

namespace
{
wxColour Colour(COLORREF c)
{
    return wxColour(static_cast<unsigned char>(GetRValue(c)), static_cast<unsigned char>(GetGValue(c)),
                    static_cast<unsigned char>(GetBValue(c)));
}

bool Draws(const PenState& pen)
{
    // A zero or negative width draws nothing, as a null pen does.
    return (pen.style & PS_STYLE_MASK) != PS_NULL && pen.width > 0;
}

// A pen covers the centres within half its width of the outline: round at the ends and corners
// of lines, square at a rectangle's corners; a dotted pen every other pixel along it.
wxGraphicsPen MakePen(wxGraphicsContext& gc, const PenState& pen, bool sharpCorners = false)
{
    static const wxDash dots[] = {1, 1};
    wxGraphicsPenInfo info(Colour(pen.colour), pen.width);
    // Mitre joins keep a rectangle's corners square; lines and ellipses get round joins.
    info.Cap(wxCAP_ROUND).Join(sharpCorners ? wxJOIN_MITER : wxJOIN_ROUND);
    if ((pen.style & PS_STYLE_MASK) == PS_DOT)
        info.Style(wxPENSTYLE_USER_DASH).Dashes(2, dots).Cap(wxCAP_BUTT);
    return gc.CreatePen(info);
}
}

// The size is clamped so a zero or negative request still gives a real bitmap, e.g. (0, 5) gives 1
// x 5. The bitmap reads the clamped members, which are declared before it and so are already set.
CWxCanvas::CWxCanvas(int width, int height)
    : width(std::max(width, 1)), height(std::max(height, 1)),
      bitmap(std::make_unique<wxBitmap>(this->width, this->height, 24))
{
}

// No bitmap and no clamping; the DC must outlive this canvas.
CWxCanvas::CWxCanvas(wxWindowDC& dc, int width, int height) : width(width), height(height), windowDc(&dc)
{
}

CWxCanvas::~CWxCanvas()
{
    // Lets go of the bitmap held by the memory DC before the members are destroyed.
    EndDrawing();
}

std::unique_ptr<CCanvas> CWxCanvas::CreateCompatible(int w, int h)
{
    // Always off screen, even when this canvas is over a window.
    return std::make_unique<CWxCanvas>(w, h);
}

// A new context starts with the identity transform, so the clip is applied before UseTransform and
// stays in surface pixels, as SetClip keeps it.
wxGraphicsContext& CWxCanvas::Context()
{
    if (!gc)
    {
        if (bitmap)
        {
            memory = std::make_unique<wxMemoryDC>(*bitmap);
            gc.reset(wxGraphicsContext::Create(*memory));
        }
        else
        {
            gc.reset(wxGraphicsContext::Create(*windowDc));
        }
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
        gc->SetInterpolationQuality(wxINTERPOLATION_NONE);
        if (clipped)
            gc->Clip(clip.left, clip.top, clip.Width(), clip.Height());
        UseTransform(*gc);
    }
    return *gc;
}

void CWxCanvas::EndDrawing()
{
    // The context goes first, since it draws into the memory DC; deselecting the bitmap afterwards
    // leaves it holding the finished picture.
    gc.reset();
    if (memory)
    {
        memory->SelectObject(wxNullBitmap);
        memory.reset();
    }
}

const wxBitmap* CWxCanvas::Picture()
{
    if (!bitmap)
        return nullptr;
    EndDrawing();
    return bitmap.get();
}

void CWxCanvas::UseIdentity(wxGraphicsContext& context)
{
    context.SetTransform(context.CreateMatrix());
}

void CWxCanvas::UseTransform(wxGraphicsContext& context)
{
    context.SetTransform(context.CreateMatrix(transform.eM11, transform.eM12, transform.eM21, transform.eM22,
                                              transform.eDx, transform.eDy));
}

void CWxCanvas::SetClip(const CRect* rect)
{
    // The clip is stored even with no context open; Context applies it when it opens one.
    clipped = rect != nullptr;
    if (rect)
        clip = *rect;
    if (!gc)
        return;
    // The clip is in surface pixels, whatever the transform.
    gc->ResetClip();
    if (clipped)
    {
        // Clip is read in the current transform, so the identity is set around it.
        UseIdentity(*gc);
        gc->Clip(clip.left, clip.top, clip.Width(), clip.Height());
        UseTransform(*gc);
    }
}

void CWxCanvas::SetTransform(const XFORM& newTransform)
{
    transform = newTransform;
    if (gc)
        UseTransform(*gc);
}

void CWxCanvas::FillRect(const CRect& rect, COLORREF colour)
{
    // Empty or inverted rectangles draw nothing.
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    wxGraphicsContext& context = Context();
    // Ignores the transform and has no pen, so CRect(0, 0, 4, 3) fills exactly 4 x 3 surface
    // pixels.
    UseIdentity(context);
    context.SetPen(wxNullGraphicsPen);
    context.SetBrush(context.CreateBrush(wxBrush(Colour(colour))));
    context.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
    UseTransform(context);
}

void CWxCanvas::Shape(bool ellipse, const CRect& box, const PenState& pen, const BrushState& brush)
{
    if (box.Width() <= 0 || box.Height() <= 0)
        return;
    wxGraphicsContext& context = Context();
    // The box shrunk by inset on each side; an empty path when nothing is left.
    auto outline = [&](double inset) {
        wxGraphicsPath path = context.CreatePath();
        const double w = box.Width() - 2 * inset, h = box.Height() - 2 * inset;
        if (w > 0 && h > 0)
        {
            if (ellipse)
                path.AddEllipse(box.left + inset, box.top + inset, w, h);
            else
                path.AddRectangle(box.left + inset, box.top + inset, w, h);
        }
        return path;
    };
    if (!brush.hollow)
    {
        context.SetBrush(context.CreateBrush(wxBrush(Colour(brush.colour))));
        context.FillPath(outline(0), wxWINDING_RULE);
    }
    // The pen runs inside the box, so the shape covers [left, right) x [top, bottom).
    if (Draws(pen))
    {
        context.SetPen(MakePen(context, pen, !ellipse));
        // Stroked at half the pen width inside: box (0, 0, 10, 10) with pen 2 puts the path at
        // 1..9, and the stroke covers 0..10.
        context.StrokePath(outline(pen.width / 2.0));
    }
}

void CWxCanvas::Ellipse(const CRect& box, const PenState& pen, const BrushState& brush)
{
    Shape(true, box, pen, brush);
}

void CWxCanvas::Rectangle(const CRect& box, const PenState& pen, const BrushState& brush)
{
    Shape(false, box, pen, brush);
}

void CWxCanvas::Polyline(const std::vector<CPoint>& points, const PenState& pen)
{
    // Needs at least two points; the line is not closed.
    if (points.size() < 2 || !Draws(pen))
        return;
    wxGraphicsContext& context = Context();
    wxGraphicsPath path = context.CreatePath();
    path.MoveToPoint(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.AddLineToPoint(points[i].x, points[i].y);
    context.SetPen(MakePen(context, pen));
    context.StrokePath(path);
}

void CWxCanvas::FillPolygon(const std::vector<CPoint>& points, const BrushState& brush)
{
    // Needs at least three points; the winding rule also fills regions where the outline crosses
    // itself.
    if (points.size() < 3 || brush.hollow)
        return;
    wxGraphicsContext& context = Context();
    wxGraphicsPath path = context.CreatePath();
    path.MoveToPoint(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.AddLineToPoint(points[i].x, points[i].y);
    path.CloseSubpath();
    context.SetBrush(context.CreateBrush(wxBrush(Colour(brush.colour))));
    context.FillPath(path, wxWINDING_RULE);
}

void CWxCanvas::Blit(int x, int y, int w, int h, CCanvas& source, int sx, int sy)
{
    auto* from = dynamic_cast<CWxCanvas*>(&source);
    // Canvases of another kind and the canvas itself are not copied.
    if (!from || from == this)
        return;
    const wxBitmap* picture = from->Picture();
    if (!picture)
        return;
    // Only the part of the source that exists is copied.
    const wxRect part = wxRect(sx, sy, w, h).Intersect(wxRect(0, 0, picture->GetWidth(), picture->GetHeight()));
    if (part.IsEmpty())
        return;
    // The whole picture is used as it is, skipping the copy that GetSubBitmap makes.
    const wxBitmap piece = part == wxRect(0, 0, picture->GetWidth(), picture->GetHeight())
                               ? *picture
                               : picture->GetSubBitmap(part);
    wxGraphicsContext& context = Context();
    UseIdentity(context);
    // The destination moves with any clipped-off start: sx = -2 on a 6 x 4 source gives part (0,
    // 0, 6, 4), drawn at x + 2.
    context.DrawBitmap(piece, x + part.x - sx, y + part.y - sy, part.width, part.height);
    UseTransform(context);
}
