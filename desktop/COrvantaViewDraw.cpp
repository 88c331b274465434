// COrvantaView's floor plan: the room, the circuit of the main source, the sources and the
// listener, painted off screen and copied in one blit so that repaints do not flicker.
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "platform/window/TurnAbout.h"

#include <cmath>

namespace {
// A glyph size in pixels, rounded and made odd so that the glyph has a centre pixel.
int OddPixels(double pixelsPerMetre, double metres)
{
    // The low bit is forced on after rounding, so an even count grows by one. At 100 pixels per
    // metre, 0.145 m gives 14.5 + 0.5 = 15, which stays 15, and 0.2 m gives 20 | 1 = 21. Callers
    // then extend the glyph by size / 2 on each side of the centre.
    return static_cast<int>(pixelsPerMetre * metres + 0.5) | 1;
}

// Only height decides, and the test is strict. A glyph at exactly the listener's height counts as
// not lower, so it is painted after the listener and lies over it.
bool IsLower(const CPosition& pose, const CPosition& listener)
{
    return pose.z < listener.z;
}
} // namespace

// OnDraw stores pixelsPerMetre, originX and originY in members before any glyph is drawn.
// DrawListener and DrawSource read these members, so they give right positions only after this
// method has set them for the current client size.
void COrvantaView::OnDraw(CDC* dc)
{
    COrvantaDoc* doc = GetDocument();
    if (doc == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    if (w <= 0 || h <= 0)
        return;

    CDC memDC;
    memDC.CreateCompatibleDC(dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, w, h);
    CBitmap* oldBitmap = memDC.SelectObject(&bitmap);
    // The maroon fill is what stays visible as the margin around the room.
    memDC.FillSolidRect(0, 0, w, h, RGB(128, 0, 0));

    const double width = doc->roomWidth;
    const double depth = doc->roomDepth;
    // The room is fitted into the client area less 20 pixels, using the smaller of the two scales.
    // Take a 620 x 420 window and a 10 x 5 m room: 600 / 10 gives 60, and 400 is not below 300, so
    // 60 stays. With a depth of 8 m, 480 exceeds 400, so the scale becomes 50.
    pixelsPerMetre = (w - 20) / width;
    if ((h - 20) < pixelsPerMetre * depth)
        pixelsPerMetre = (h - 20) / depth;
    // A window of 20 pixels or less, or a room without width or depth, leaves no floor to draw.
    if (!(width > 0.0 && depth > 0.0 && std::isfinite(pixelsPerMetre) && pixelsPerMetre > 0.0)) {
        // The zero scale and the margin-only blit still replace the window's contents. The old
        // bitmap is put back before memDC and bitmap go out of scope.
        pixelsPerMetre = 0.0;
        dc->BitBlt(0, 0, w, h, &memDC, 0, 0, SRCCOPY);
        memDC.SelectObject(oldBitmap);
        return;
    }
    // The room is centred. In the 620 x 420 example at 60 pixels per metre, originX is (620 - 600)
    // / 2 = 10 and originY is (420 - 300) / 2 = 60.
    originX = static_cast<int>((w - width * pixelsPerMetre) * 0.5);
    originY = static_cast<int>((h - depth * pixelsPerMetre) * 0.5);

    // The margins are symmetric, so the room spans from the origin to the window size minus the
    // origin on each axis.
    memDC.FillSolidRect(originX, originY, w - 2 * originX, h - 2 * originY, RGB(0, 0, 0));
    // Clipping to the room keeps a circuit or glyph that reaches past a wall from painting over
    // the margin. The member region is reset to the new bounds on each paint.
    clipRegion.SetRectRgn(originX, originY, w - originX, h - originY);
    memDC.SelectClipRgn(&clipRegion);

    const CPosition& listener = doc->listener;
    const CPosition& source = doc->source.position;
    // circuitPen outlives every glyph's local pen. Each glyph step reselects it, so a pen that
    // still exists is always selected when the glyph's locals are destroyed.
    CPen circuitPen(PS_GEOMETRIC | PS_DOT, 2, RGB(64, 64, 64));
    CPen* oldPen = memDC.SelectObject(&circuitPen);
    memDC.SelectStockObject(NULL_BRUSH);
    const double lx = listener.x;
    const double ly = listener.y;
    if (doc->circuit == 1) {
        const int cx = static_cast<int>(originX + pixelsPerMetre * lx);
        // Metres grow upward while pixels grow downward, so y is measured up from the room's
        // bottom edge at h - originY.
        const int cy = static_cast<int>((h - originY) - pixelsPerMetre * ly);
        const double dx = source.x - lx;
        const double dy = source.y - ly;
        // The radius is the listener-to-source distance in the floor plane. For dx = 3 and dy = 4
        // at 60 pixels per metre, it is 5 m, giving 300 pixels.
        const int r = static_cast<int>(pixelsPerMetre * std::sqrt(dx * dx + dy * dy) + 0.5);
        memDC.Ellipse(cx - r, cy - r, cx + r, cy + r);
    } else if (doc->circuit == 2) {
        // The vertical circle seen from above: a line through the listener.
        const double d = source.DistanceTo(listener.x, listener.y, listener.z);
        // The segment is centred on the listener and is 2d long, where d is the full 3D distance.
        // It runs along (-sin t, cos t) in metres, with t the azimuth that
        // source.RelativeDirection(listener) gives.
        const double t = source.RelativeDirection(listener).azimuth;
        memDC.MoveTo(static_cast<int>((lx - d * std::sin(t)) * pixelsPerMetre + originX),
                     static_cast<int>((h - originY) - (ly + d * std::cos(t)) * pixelsPerMetre));
        memDC.LineTo(static_cast<int>((lx + d * std::sin(t)) * pixelsPerMetre + originX),
                     static_cast<int>((h - originY) - (ly - d * std::cos(t)) * pixelsPerMetre));
    }

    // Glyphs below the listener's head lie under it, the others over it.
    const auto drawSource = [&](const CPosition& pose, COLORREF colour) {
        // The pen and brush live only for this call. The old brush and circuitPen are selected
        // back before the lambda returns, so neither object is still selected when it is
        // destroyed.
        CPen pen(PS_SOLID, 1, colour);
        CBrush brush(colour);
        memDC.SelectObject(&pen);
        CBrush* oldBrush = memDC.SelectObject(&brush);
        DrawSource(pose.x, pose.y, pose.direction.azimuth, &memDC);
        memDC.SelectObject(oldBrush);
        memDC.SelectObject(&circuitPen);
    };
    const COLORREF mainColour = RGB(0, 128, 192);
    const COLORREF noiseColour = RGB(192, 128, 0);
    // This is the first of two passes, covering sources below the listener. They are painted
    // before the listener so that the listener glyph covers them.
    if (IsLower(source, listener))
        drawSource(source, mainColour);
    for (const CAudioSource* noise : doc->noiseSources) {
        if (IsLower(noise->position, listener))
            drawSource(noise->position, noiseColour);
    }
    {
        // The listener always goes between the two passes, drawn in green with the same
        // select-and-restore order as drawSource.
        CPen pen(PS_SOLID, 1, RGB(64, 192, 64));
        CBrush brush(RGB(64, 192, 64));
        memDC.SelectObject(&pen);
        CBrush* oldBrush = memDC.SelectObject(&brush);
        DrawListener(listener.x, listener.y, listener.direction.azimuth, &memDC);
        memDC.SelectObject(oldBrush);
        memDC.SelectObject(&circuitPen);
    }
    // The second pass repeats the same tests negated, so each source is painted exactly once.
    if (!IsLower(source, listener))
        drawSource(source, mainColour);
    for (const CAudioSource* noise : doc->noiseSources) {
        if (!IsLower(noise->position, listener))
            drawSource(noise->position, noiseColour);
    }

    // The whole frame reaches the window in this one copy. The pen, clip and bitmap are then
    // restored so memDC no longer holds any object when the locals are destroyed.
    dc->BitBlt(0, 0, w, h, &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(oldPen);
    memDC.SelectClipRgn(nullptr);
    memDC.SelectObject(oldBitmap);
}

// The head is an ellipse 0.145 m wide and 0.2 m deep, with a nose triangle reaching 0.023 m beyond
// its front edge. The shapes are laid out unrotated with the front toward smaller y. The world
// transform from TurnAbout then turns them by the azimuth about the glyph's centre. Identity and
// GM_COMPATIBLE are restored at the end, so the next glyph or the blit starts from an unturned DC.
void COrvantaView::DrawListener(double x, double y, double azimuth, CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const int h = client.Height();
    const int cx = static_cast<int>(originX + 0.5 + pixelsPerMetre * x);
    const int cy = static_cast<int>(h + 0.5 - originY - pixelsPerMetre * y);
    const int wd = OddPixels(pixelsPerMetre, 0.145);
    const int ht = OddPixels(pixelsPerMetre, 0.2);
    const int nose = static_cast<int>(pixelsPerMetre * 0.023 + 0.5);

    dc->SetGraphicsMode(GM_ADVANCED);
    dc->SetWorldTransform(TurnAbout(cx, cy, azimuth));
    dc->Ellipse(cx - wd / 2, cy - ht / 2, cx + wd / 2, cy + ht / 2);
    const CPoint triangle[3] = {{cx - wd / 2, cy}, {cx, cy - ht / 2 - nose}, {cx + wd / 2, cy}};
    CRgn region;
    region.CreatePolygonRgn(triangle, 3, WINDING);
    // The triangle is filled with whatever brush the caller selected. This is why OnDraw selects
    // the colour brush before the call.
    dc->FillRgn(&region, dc->GetCurrentBrush());
    dc->ModifyWorldTransform(nullptr, MWT_IDENTITY);
    dc->SetGraphicsMode(GM_COMPATIBLE);
}

// The speaker is a box 0.15 m wide and 0.12 m deep, drawn unrotated with its front toward smaller
// y. The DC is turned, drawn on and restored the same way as in DrawListener.
void COrvantaView::DrawSource(double x, double y, double azimuth, CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const int h = client.Height();
    const int cx = static_cast<int>(originX + 0.5 + pixelsPerMetre * x);
    const int cy = static_cast<int>(h + 0.5 - originY - pixelsPerMetre * y);
    const int wd = OddPixels(pixelsPerMetre, 0.15);
    const int ht = OddPixels(pixelsPerMetre, 0.12);
    const int horn = static_cast<int>(pixelsPerMetre * 0.05 + 0.5);

    dc->SetGraphicsMode(GM_ADVANCED);
    dc->SetWorldTransform(TurnAbout(cx, cy, azimuth));
    dc->Rectangle(cx - wd / 2, cy - ht / 2, cx + wd / 2, cy + ht / 2);
    // A horn that opens forward.
    const CPoint triangle[3] = {
        {cx, cy}, {cx - wd / 2, cy - ht / 2 - horn}, {cx + wd / 2, cy - ht / 2 - horn}};
    CRgn region;
    region.CreatePolygonRgn(triangle, 3, WINDING);
    dc->FillRgn(&region, dc->GetCurrentBrush());
    dc->ModifyWorldTransform(nullptr, MWT_IDENTITY);
    dc->SetGraphicsMode(GM_COMPATIBLE);
}

// Returning true without erasing is deliberate: OnDraw's blit covers every client pixel, so an
// erase would only show as a flash.
bool COrvantaView::OnEraseBkgnd(CDC*)
{
    return true;
}
