#include "platform/window/CDC.h"
#include "platform/window/CRecordingCanvas.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/CSampleApp.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/window.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace
{
XFORM Rotation(double angle, int cx, int cy)
{
    const double c = std::cos(angle), s = std::sin(angle);
    XFORM t;
    t.eM11 = static_cast<float>(c);
    t.eM12 = static_cast<float>(s);
    t.eM21 = static_cast<float>(-s);
    t.eM22 = static_cast<float>(c);
    t.eDx = static_cast<float>(cx - cx * c + cy * s);
    t.eDy = static_cast<float>(cy - cy * c - cx * s);
    return t;
}

// A picture made the way the programs' views make theirs: off screen, clipped to a room, pens
// and brushes, a dotted circle, lines, a winding star, glyphs turned about their centres, then
// one blit.
void DrawScene(CDC& dc, const CRect& client)
{
    const int w = client.Width(), h = client.Height();
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&dc, w, h);
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.FillSolidRect(0, 0, w, h, RGB(128, 0, 0));
    memory.FillSolidRect(20, 20, w - 40, h - 40, RGB(0, 0, 0));
    CRgn room;
    room.CreateRectRgn(20, 20, w - 20, h - 20);
    memory.SelectClipRgn(&room);

    CPen dotted(PS_GEOMETRIC | PS_DOT, 2, RGB(64, 64, 64));
    CPen* oldPen = memory.SelectObject(&dotted);
    memory.SelectStockObject(NULL_BRUSH);
    memory.Ellipse(150, 60, 350, 260);

    CPen thick(PS_SOLID, 3, RGB(255, 255, 0));
    memory.SelectObject(&thick);
    memory.MoveTo(30, 300);
    memory.LineTo(200, 330);
    const CPoint zigzag[] = {{250, 300}, {290, 340}, {330, 290}, {370, 345}};
    memory.Polyline(zigzag, 4);

    CPen green(PS_SOLID, 1, RGB(64, 192, 64));
    CBrush greenBrush(RGB(64, 192, 64));
    memory.SelectObject(&green);
    CBrush* oldBrush = memory.SelectObject(&greenBrush);
    memory.Ellipse(40, 40, 81, 91);

    CPen blue(PS_SOLID, 1, RGB(0, 128, 192));
    CBrush blueBrush(RGB(200, 220, 255));
    memory.SelectObject(&blue);
    memory.SelectObject(&blueBrush);
    memory.Rectangle(100, 150, 161, 201);

    // A self-crossing star: winding fill leaves no hole in the middle.
    const CPoint star[] = {{460, 40}, {490, 140}, {400, 80}, {520, 80}, {430, 140}};
    CRgn starRegion;
    starRegion.CreatePolygonRgn(star, 5, WINDING);
    CBrush orange(RGB(192, 128, 0));
    memory.FillRgn(&starRegion, &orange);

    // A glyph turned by 30 degrees about its centre, then the transform reset.
    memory.SetGraphicsMode(GM_ADVANCED);
    memory.SetWorldTransform(Rotation(M_PI / 6, 460, 240));
    memory.SelectObject(&orange);
    CPen orangePen(PS_SOLID, 1, RGB(192, 128, 0));
    memory.SelectObject(&orangePen);
    memory.Rectangle(420, 215, 501, 266);
    const CPoint horn[] = {{460, 240}, {420, 200}, {500, 200}};
    CRgn hornRegion;
    hornRegion.CreatePolygonRgn(horn, 3, WINDING);
    memory.FillRgn(&hornRegion, memory.GetCurrentBrush());
    memory.ModifyWorldTransform(nullptr, MWT_IDENTITY);
    memory.SetGraphicsMode(GM_COMPATIBLE);

    // Clipped at the room's right edge.
    memory.Ellipse(w - 60, 300, w, 360);

    memory.SelectObject(oldPen);
    memory.SelectObject(oldBrush);
    dc.BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

std::uint32_t Rgb(COLORREF c)
{
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

struct Comparison
{
    int interior = 0;       // pixels whose 5 x 5 neighbourhood is one colour in the prediction
    int interiorWrong = 0;  // ... that differ on the screen
    int edge = 0;
    int edgeWrong = 0;      // edge pixels with another colour than predicted
    int foreign = 0;        // pixels with a colour the neighbourhood does not have (smoothing)
};

Comparison Compare(const CRecordingCanvas& expected, const CScreenShot& actual)
{
    Comparison result;
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x)
        {
            std::set<std::uint32_t> around;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (x + dx >= 0 && y + dy >= 0 && x + dx < actual.Width() && y + dy < actual.Height())
                        around.insert(Rgb(expected.Pixel(x + dx, y + dy)));
            const bool same = actual.Pixel(x, y) == Rgb(expected.Pixel(x, y));
            if (around.size() == 1)
            {
                ++result.interior;
                result.interiorWrong += same ? 0 : 1;
            }
            else
            {
                ++result.edge;
                result.edgeWrong += same ? 0 : 1;
            }
            result.foreign += around.count(actual.Pixel(x, y)) ? 0 : 1;
        }
    return result;
}

CScreenShot FromRecording(const CRecordingCanvas& canvas)
{
    CScreenShot shot(canvas.Width(), canvas.Height());
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            shot.SetPixel(x, y, Rgb(canvas.Pixel(x, y)));
    return shot;
}
}

// The same drawing through the wx canvas (on screen, read from Xvfb's screen file) and through
// the recording canvas: two pixels away from any edge every pixel is the predicted one; nearer,
// the two rasterisers may differ by a pixel (Cairo rounds sharp corners its own way) but use only
// the colours that meet there (no smoothing).
TEST(CWxCanvas, ShapesLandOnThePixelsTheRecordingCanvasPredicts)
{
    SKIP_WITHOUT_DISPLAY();
    if (!CanGrabScreen())
        GTEST_SKIP() << "needs Xvfb's screen file";
    CTemporaryHome home;
    CSampleApp app;
    app.draw = DrawScene;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script
        .Then("view painted",
              [&] { return WxWindowOf(app.View())->IsShownOnScreen() && app.View()->paints > 0; },
              [&] {
                  const CRect client = ClientOnScreen(WxWindowOf(app.View()));
                  ASSERT_GT(client.Width(), 540);
                  ASSERT_GT(client.Height(), 370);
                  const CScreenShot screen = GrabScreen().Crop(client.left, client.top, client.Width(), client.Height());
                  CRecordingCanvas expected(client.Width(), client.Height());
                  CDC dc(expected);
                  DrawScene(dc, CRect(0, 0, client.Width(), client.Height()));
                  SaveScreenShot(screen, "canvas-wx");
                  SaveScreenShot(FromRecording(expected), "canvas-recording");

                  const Comparison c = Compare(expected, screen);
                  EXPECT_GT(c.interior, client.Width() * client.Height() * 9 / 10);
                  EXPECT_EQ(c.interiorWrong, 0);
                  EXPECT_EQ(c.foreign, 0);
                  EXPECT_LT(c.edgeWrong, c.edge / 4) << c.edgeWrong << " of " << c.edge << " edge pixels differ";
                  std::printf("%d interior pixels, all as predicted; %d of %d near edges differ\n", c.interior,
                              c.edgeWrong, c.edge);
              })
        .Then("close", [&] { app.Frame()->SendMessage(WM_CLOSE); });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}
