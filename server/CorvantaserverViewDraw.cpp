#include "server/CorvantaserverView.h"

#include "platform/window/TurnAbout.h"
#include "server/CorvantaserverDoc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr COLORREF kBackground = RGB(128, 0, 0);
constexpr COLORREF kRoom = RGB(0, 0, 0);
constexpr COLORREF kSourceColour = RGB(192, 128, 0);
constexpr COLORREF kListenerColour = RGB(64, 192, 64);

// Where a source is drawn, copied from its slot.
struct SourceMark {
    bool present = false;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double azimuth = 0.0;
};

// A pixel coordinate, truncated toward zero; far-off points stay far off instead of wrapping.
int Pixel(double v)
{
    constexpr double kFar = 1.0e7;
    if (!(v > -kFar))
        return -static_cast<int>(kFar);
    return static_cast<int>(std::min(v, kFar));
}
} // namespace

// The floor plan, drawn off screen and copied in one blit: the room, the sources below the
// listener's height, the listener, then the other sources over it.
void CorvantaserverView::OnDraw(CDC* dc)
{
    CorvantaserverDoc* doc = GetDocument();
    if (doc == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    CDC memDC;
    memDC.CreateCompatibleDC(dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, w, h);
    CBitmap* oldBitmap = memDC.SelectObject(&bitmap);
    memDC.FillSolidRect(0, 0, w, h, kBackground);

    double width;
    double depth;
    CPosition listener;
    {
        // HTTP requests change these meanwhile: one consistent copy.
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        width = doc->room_width;
        depth = doc->room_depth;
        listener = doc->listener;
    }
    // A room without width or depth, or a window without room for one, leaves the background.
    double scale = width > 0.0 ? (w - 20) / width : std::numeric_limits<double>::infinity();
    if (depth > 0.0 && (h - 20) < scale * depth)
        scale = (h - 20) / depth;
    if (scale > 0.0 && std::isfinite(scale)) {
        pixelsPerMetre = scale;
        originX = Pixel((w - width * pixelsPerMetre) * 0.5);
        originY = Pixel((h - depth * pixelsPerMetre) * 0.5);
        memDC.FillSolidRect(originX, originY, w - 2 * originX, h - 2 * originY, kRoom);
        clipRegion.SetRectRgn(originX, originY, w - originX, h - originY);
        memDC.SelectClipRgn(&clipRegion);

        SourceMark marks[CorvantaserverDoc::kMaxSources];
        {
            std::lock_guard<std::mutex> hold(doc->sourceLock);
            for (int i = 0; i < CorvantaserverDoc::kMaxSources; ++i) {
                if (const CAudioSource* source = doc->sources[i]) {
                    const CPosition& at = source->position;
                    marks[i] = {true, at.x, at.y, at.z, at.direction.azimuth};
                }
            }
        }
        const int playing = playingMask;
        CPen sourcePen(PS_SOLID, 1, kSourceColour);
        CBrush sourceBrush(kSourceColour);
        CPen* oldPen = memDC.SelectObject(&sourcePen);
        CBrush* oldBrush = memDC.GetCurrentBrush();
        const auto drawSources = [&](bool below) {
            memDC.SelectObject(&sourcePen);
            for (int i = 0; i < CorvantaserverDoc::kMaxSources; ++i) {
                const SourceMark& mark = marks[i];
                if (!mark.present || (mark.z < listener.z) != below)
                    continue;
                if (((static_cast<unsigned>(playing) >> i) & 1u) != 0)
                    memDC.SelectObject(&sourceBrush);
                else
                    memDC.SelectStockObject(NULL_BRUSH);
                DrawSource(mark.x, mark.y, mark.azimuth, &memDC);
            }
        };
        drawSources(true);
        CPen listenerPen(PS_SOLID, 1, kListenerColour);
        CBrush listenerBrush(kListenerColour);
        memDC.SelectObject(&listenerPen);
        memDC.SelectObject(&listenerBrush);
        DrawListener(listener.x, listener.y, listener.direction.azimuth, &memDC);
        drawSources(false);
        memDC.SelectObject(oldPen);
        memDC.SelectObject(oldBrush);
        memDC.SelectClipRgn(nullptr);
    }
    dc->BitBlt(0, 0, w, h, &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(oldBitmap);
}

// A loudspeaker outline at (x, y) metres, its horn turned by azimuth radians: a box with a
// horn opening forward, drawn with the pen and filled with the brush selected in dc.
void CorvantaserverView::DrawSource(double x, double y, double azimuth, CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const double s = pixelsPerMetre;
    const int cx = Pixel(originX + 0.5 + s * x);
    const int cy = Pixel(client.Height() + 0.5 - originY - s * y);
    const int bw = Pixel(s * 0.15 + 0.5) | 1;
    const int bh = Pixel(s * 0.12 + 0.5) | 1;
    const int t = Pixel(s * 0.05 + 0.5);
    const int hw = bw / 2;
    const int hh = bh / 2;
    const int q = bw / 4;
    const int xl = cx - hw;
    const int xr = cx + hw;
    const int yb = cy + hh;
    const int yt = cy - hh;
    const int yh = yt - t;
    const CPoint outline[9] = {{xl, yb}, {xr, yb}, {xr, yt}, {cx + q, yt}, {xr, yh},
                               {xl, yh}, {cx - q, yt}, {xl, yt}, {xl, yb}};

    dc->SetGraphicsMode(GM_ADVANCED);
    dc->SetWorldTransform(TurnAbout(cx, cy, azimuth));
    dc->Polyline(outline, 9);
    CRgn region;
    region.CreatePolygonRgn(outline, 9, WINDING);
    dc->FillRgn(&region, dc->GetCurrentBrush());
    dc->ModifyWorldTransform(nullptr, MWT_IDENTITY);
    dc->SetGraphicsMode(GM_COMPATIBLE);
}

// The listener's head seen from above, its nose turned by azimuth radians, drawn with the pen
// and brush selected in dc.
void CorvantaserverView::DrawListener(double x, double y, double azimuth, CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const double s = pixelsPerMetre;
    const int cx = Pixel(originX + 0.5 + s * x);
    const int cy = Pixel(client.Height() + 0.5 - originY - s * y);
    const int wd = Pixel(s * 0.145 + 0.5) | 1;
    const int ht = Pixel(s * 0.2 + 0.5) | 1;
    const int n = Pixel(s * 0.023 + 0.5);

    dc->SetGraphicsMode(GM_ADVANCED);
    dc->SetWorldTransform(TurnAbout(cx, cy, azimuth));
    dc->Ellipse(cx - wd / 2, cy - ht / 2, cx + wd / 2, cy + ht / 2);
    const CPoint nose[3] = {{cx - wd / 2, cy}, {cx, cy - ht / 2 - n}, {cx + wd / 2, cy}};
    CRgn region;
    region.CreatePolygonRgn(nose, 3, WINDING);
    dc->FillRgn(&region, dc->GetCurrentBrush());
    dc->ModifyWorldTransform(nullptr, MWT_IDENTITY);
    dc->SetGraphicsMode(GM_COMPATIBLE);
}
