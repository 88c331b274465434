/*
 * Tests CRecordingCanvas, a pixel canvas that also records each drawing operation, driven through
 * CDC. It covers fills, clip regions, an off-screen surface blitted to the screen, ellipses and
 * rectangles drawn with a pen and a brush or hollow, polygon regions under a world transform, and
 * lines and polylines. Each test checks a few pixels and, where useful, the recorded operation's
 * surface, clip, pen, brush or transform.
 */
#include "platform/window/CDC.h"
#include "platform/window/CRecordingCanvas.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr COLORREF red = RGB(128, 0, 0);
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF green = RGB(64, 192, 64);
constexpr COLORREF white = RGB(255, 255, 255);

// Draws off screen and copies it in one blit, as the views do.
class OffScreen
{
public:
    // The memory DC is made compatible with the screen and given its own bitmap. The previously
    // selected bitmap is kept so Blit can select it back. Until Blit, drawing on memory changes
    // only that bitmap.
    OffScreen(CRecordingCanvas& canvas, int w, int h) : screen(canvas)
    {
        memory.CreateCompatibleDC(&screen);
        bitmap.CreateCompatibleBitmap(&screen, w, h);
        old = memory.SelectObject(&bitmap);
        width = w;
        height = h;
    }
    void Blit()
    {
        // Copies the whole off-screen area to the same place on screen as one recorded Blit.
        screen.BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    CDC screen;
    CDC memory;
    CBitmap bitmap;
    CBitmap* old;
    int width, height;
};

TEST(RecordingCanvas, FillClipAndOneBlit)
{
    CRecordingCanvas canvas(40, 30);
    OffScreen off(canvas, 40, 30);
    // These three fills and the blit are the four recorded operations. The fills are on surface 1,
    // the memory bitmap, and the screen is surface 0.
    off.memory.FillSolidRect(0, 0, 40, 30, red);
    off.memory.FillSolidRect(10, 10, 20, 10, black);
    CRgn clip;
    // The clip covers x 10 to 29 and y 10 to 19, right and bottom exclusive, as green at (29, 19)
    // and red at (30, 19) show.
    clip.CreateRectRgn(10, 10, 30, 20);
    off.memory.SelectClipRgn(&clip);
    off.memory.FillSolidRect(0, 0, 40, 30, green); // clipped to the room
    // White is the canvas's background when none is given.
    EXPECT_EQ(canvas.Pixel(15, 15), white);         // nothing on screen before the blit
    off.Blit();
    EXPECT_EQ(canvas.Pixel(9, 15), red);
    EXPECT_EQ(canvas.Pixel(10, 10), green);
    EXPECT_EQ(canvas.Pixel(29, 19), green);
    EXPECT_EQ(canvas.Pixel(30, 19), red);
    const auto& ops = canvas.Ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].surface, 1);
    EXPECT_TRUE(ops[2].clipped);
    EXPECT_EQ(ops[2].clip, CRect(10, 10, 30, 20));
    EXPECT_EQ(ops[3].kind, CRecordingCanvas::OpKind::Blit);
    EXPECT_EQ(ops[3].surface, 0);
    EXPECT_EQ(ops[3].sourceSurface, 1);
}

TEST(RecordingCanvas, EllipseAndRectangleWithPenAndBrushOrHollow)
{
    // The third argument sets the background, black here.
    CRecordingCanvas canvas(40, 40, black);
    CDC dc(canvas);
    CPen pen(PS_SOLID, 1, white);
    CBrush brush(green);
    dc.SelectObject(&pen);
    dc.SelectObject(&brush);
    dc.Ellipse(5, 5, 20, 26); // 15 x 21, as a listener glyph at 100 pixels per metre
    EXPECT_EQ(canvas.Pixel(12, 15), green); // inside
    EXPECT_EQ(canvas.Pixel(12, 5), white);  // top of the outline
    EXPECT_EQ(canvas.Pixel(5, 5), black);   // corner of the box, outside the ellipse
    EXPECT_EQ(canvas.Pixel(12, 26), black); // bottom is exclusive

    // With the null brush the interior is left as it was, and the op records the brush as hollow.
    dc.SelectStockObject(NULL_BRUSH);
    // Right and bottom are exclusive here too: the outline runs from 22 to 36 across and 22 to 34
    // down.
    dc.Rectangle(22, 22, 37, 35);
    EXPECT_EQ(canvas.Pixel(22, 22), white);
    EXPECT_EQ(canvas.Pixel(36, 34), white);
    EXPECT_EQ(canvas.Pixel(29, 28), black); // hollow
    EXPECT_EQ(canvas.Pixel(37, 35), black);
    EXPECT_TRUE(canvas.Ops().back().brush.hollow);
}

TEST(RecordingCanvas, PolygonRegionFillsByWindingAndTurnsWithTheWorldTransform)
{
    CRecordingCanvas canvas(60, 60, black);
    CDC dc(canvas);
    CBrush brush(green);
    dc.SelectObject(&brush);
    // A triangle pointing up from (30, 30), turned by 90 degrees about (30, 30): points right.
    double a = M_PI / 2;
    int cx = 30, cy = 30;
    XFORM turn;
    turn.eM11 = static_cast<float>(std::cos(a));
    turn.eM12 = static_cast<float>(std::sin(a));
    turn.eM21 = static_cast<float>(-std::sin(a));
    turn.eM22 = static_cast<float>(std::cos(a));
    turn.eDx = static_cast<float>(cx - cx * std::cos(a) + cy * std::sin(a));
    turn.eDy = static_cast<float>(cy - cy * std::cos(a) - cx * std::sin(a));
    // World transforms are refused until GM_ADVANCED is set, so this first call returns false.
    EXPECT_FALSE(dc.SetWorldTransform(turn)); // not in the compatible mode
    dc.SetGraphicsMode(GM_ADVANCED);
    EXPECT_TRUE(dc.SetWorldTransform(turn));
    CPoint nose[3] = {{20, 30}, {30, 10}, {40, 30}};
    CRgn region;
    ASSERT_TRUE(region.CreatePolygonRgn(nose, 3, WINDING));
    dc.FillRgn(&region, dc.GetCurrentBrush());
    // The transform is reset and the mode restored after the fill. The recorded op keeps the
    // transform that was in force when it drew.
    dc.ModifyWorldTransform(nullptr, MWT_IDENTITY);
    dc.SetGraphicsMode(GM_COMPATIBLE);
    EXPECT_EQ(canvas.Pixel(45, 30), green); // turned: right of the centre
    EXPECT_EQ(canvas.Pixel(30, 15), black); // not above it
    EXPECT_EQ(canvas.Pixel(28, 30), black); // behind the base, now vertical at x = 30
    EXPECT_EQ(canvas.Ops().back().transform.eM11, turn.eM11);

    // A self-overlapping star: the winding rule fills its centre too.
    CRecordingCanvas star(60, 60, black);
    CDC sdc(star);
    sdc.SelectObject(&brush);
    // These five points trace a star whose centre is enclosed twice, so the winding rule fills it.
    // Creating the same region with ALTERNATE is expected to return false.
    CPoint points[5] = {{30, 5}, {45, 55}, {5, 22}, {55, 22}, {15, 55}};
    CRgn starRegion;
    starRegion.CreatePolygonRgn(points, 5, WINDING);
    sdc.FillRgn(&starRegion, &brush);
    EXPECT_EQ(star.Pixel(30, 32), green);
    CRgn alternate;
    EXPECT_FALSE(alternate.CreatePolygonRgn(points, 5, ALTERNATE));
}

TEST(RecordingCanvas, LinesAndPolylinesWithTheirPen)
{
    CRecordingCanvas canvas(30, 30, black);
    CDC dc(canvas);
    // A 2-pixel geometric pen along y = 10 must colour row 9 at x = 15 but leave row 12 black.
    CPen dotted(PS_GEOMETRIC | PS_DOT, 2, RGB(64, 64, 64));
    dc.SelectObject(&dotted);
    dc.MoveTo(5, 10);
    dc.LineTo(25, 10);
    EXPECT_EQ(canvas.Pixel(15, 9), RGB(64, 64, 64));
    EXPECT_EQ(canvas.Pixel(15, 12), black);
    EXPECT_EQ(canvas.Ops().back().pen.style, PS_GEOMETRIC | PS_DOT);
    // The recorded op keeps the pen style and both end points of the line.
    EXPECT_EQ(canvas.Ops().back().points, (std::vector<CPoint>{{5, 10}, {25, 10}}));
    CPen pen(PS_SOLID, 1, white);
    dc.SelectObject(&pen);
    CPoint outline[3] = {{5, 20}, {15, 20}, {15, 28}};
    // Polyline draws both segments with the newly selected 1-pixel white pen, without closing the
    // shape.
    dc.Polyline(outline, 3);
    EXPECT_EQ(canvas.Pixel(10, 19), white);
    EXPECT_EQ(canvas.Pixel(14, 24), white);
}
}
