// The view's floor plan on the recording canvas: scale and centring, the circuit, the glyphs with
// their sizes, colours and turns, the order of drawing, and windows and rooms too small to draw.
#include "DesktopFixture.h"

#include "platform/window/CDC.h"
#include "platform/window/CRecordingCanvas.h"

#include <cmath>
#include <numbers>

namespace desktoptest {
namespace {

using Op = CRecordingCanvas::Op;
using OpKind = CRecordingCanvas::OpKind;

constexpr COLORREF kBackground = RGB(128, 0, 0);
constexpr COLORREF kFloor = RGB(0, 0, 0);
constexpr COLORREF kListener = RGB(64, 192, 64);
constexpr COLORREF kMainSource = RGB(0, 128, 192);
constexpr COLORREF kNoiseSource = RGB(192, 128, 0);
constexpr COLORREF kCircuit = RGB(64, 64, 64);

class COrvantaViewDrawTest : public DesktopFixture
{
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        ASSERT_NE(New(), nullptr);
    }

    // A client area of w x h pixels, painted on a canvas of its size.
    std::unique_ptr<CRecordingCanvas> Paint(int w, int h)
    {
        View()->MoveWindow(0, 0, w, h, false);
        auto canvas = std::make_unique<CRecordingCanvas>(std::max(w, 1), std::max(h, 1), RGB(255, 255, 255));
        CDC dc(*canvas);
        View()->OnDraw(&dc);
        return canvas;
    }

    // The room of w x d metres with the listener in the middle facing +y, the main source 1 m
    // ahead of it and both at height 1.5 m.
    void Scene(float w, float d)
    {
        COrvantaDoc* doc = Doc();
        doc->roomWidth = w;
        doc->roomDepth = d;
        doc->roomHeight = 3.0f;
        doc->listener = CPosition(w / 2, d / 2, 1.5f);
        doc->source.position = CPosition(w / 2, d / 2 + 1.0f, 1.5f);
        doc->source.position.PointAtPosition(doc->listener);
    }

    std::vector<Op> OpsOf(const CRecordingCanvas& canvas, OpKind kind) const
    {
        std::vector<Op> found;
        for (const Op& op : canvas.Ops())
            if (op.kind == kind)
                found.push_back(op);
        return found;
    }

    // A glyph drawn straight on a canvas at 100 pixels per metre, with the origin at the corner.
    std::unique_ptr<CRecordingCanvas> Glyph(bool listener, double azimuth)
    {
        View()->MoveWindow(0, 0, 200, 200, false);
        View()->originX = 0;
        View()->originY = 0;
        View()->pixelsPerMetre = 100.0;
        auto canvas = std::make_unique<CRecordingCanvas>(200, 200, kFloor);
        CDC dc(*canvas);
        CPen pen(PS_SOLID, 1, kListener);
        CBrush brush(kListener);
        dc.SelectObject(&pen);
        dc.SelectObject(&brush);
        if (listener)
            View()->DrawListener(1.0, 1.0, azimuth, &dc);
        else
            View()->DrawSource(1.0, 1.0, azimuth, &dc);
        EXPECT_EQ(dc.GetGraphicsMode(), GM_COMPATIBLE) << "the transform is undone";
        return canvas;
    }
};

// A 0.145 m x 0.2 m head at 100 pixels per metre: an ellipse 15 x 21 pixels (both odd, about the
// centre pixel) and a nose of 2 pixels beyond its top.
TEST_F(COrvantaViewDrawTest, ListenerGlyphHasTheHeadsSizeAndNose)
{
    const auto canvas = Glyph(true, 0.0);
    const auto ellipses = OpsOf(*canvas, OpKind::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    // Centre (100, 100): x = 0 + 0.5 + 100 x 1, y = 200 + 0.5 - 0 - 100 x 1.
    EXPECT_EQ(ellipses[0].rect, CRect(100 - 7, 100 - 10, 100 + 7, 100 + 10));
    EXPECT_EQ(ellipses[0].rect.Width() + 1, 15);
    EXPECT_EQ(ellipses[0].rect.Height() + 1, 21);
    const auto noses = OpsOf(*canvas, OpKind::FillPolygon);
    ASSERT_EQ(noses.size(), 1u);
    EXPECT_EQ(noses[0].points, (std::vector<CPoint>{{93, 100}, {100, 100 - 10 - 2}, {107, 100}}));
    EXPECT_EQ(noses[0].brush.colour, kListener);
    EXPECT_EQ(canvas->Pixel(100, 100), kListener);
    EXPECT_EQ(canvas->Pixel(100, 90), kListener) << "the nose joins the head at its top";
    EXPECT_EQ(canvas->Pixel(100, 111), kFloor) << "the apex is a point";
    EXPECT_EQ(canvas->Pixel(110, 100), kFloor);
}

// The source: a box 15 x 13 pixels and a horn of 5 pixels that opens forward.
TEST_F(COrvantaViewDrawTest, SourceGlyphIsABoxWithAHornOpeningForward)
{
    const auto canvas = Glyph(false, 0.0);
    const auto boxes = OpsOf(*canvas, OpKind::Rectangle);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rect, CRect(100 - 7, 100 - 6, 100 + 7, 100 + 6));
    EXPECT_EQ(boxes[0].rect.Width() + 1, 15);
    EXPECT_EQ(boxes[0].rect.Height() + 1, 13);
    const auto horns = OpsOf(*canvas, OpKind::FillPolygon);
    ASSERT_EQ(horns.size(), 1u);
    EXPECT_EQ(horns[0].points, (std::vector<CPoint>{{100, 100}, {93, 100 - 6 - 5}, {107, 100 - 6 - 5}}));
    EXPECT_EQ(canvas->Pixel(105, 90), kListener) << "the horn is wide at its front";
    EXPECT_EQ(canvas->Pixel(94, 105), kListener);
}

// Azimuth 0 faces up the screen; positive azimuths turn clockwise about the glyph's centre.
TEST_F(COrvantaViewDrawTest, GlyphsTurnClockwiseWithTheAzimuth)
{
    const struct {
        double azimuth;
        CPoint nose;   // a pixel of the nose only
        CPoint behind; // the same distance to the other side: background
    } cases[] = {
        {0.0, {100, 89}, {100, 111}},
        {std::numbers::pi / 2, {110, 100}, {88, 100}},
        {-std::numbers::pi / 2, {89, 100}, {111, 100}},
        {std::numbers::pi, {100, 110}, {100, 88}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.azimuth);
        const auto canvas = Glyph(true, c.azimuth);
        EXPECT_EQ(canvas->Pixel(c.nose.x, c.nose.y), kListener);
        EXPECT_EQ(canvas->Pixel(c.behind.x, c.behind.y), kFloor);
        const auto noses = OpsOf(*canvas, OpKind::FillPolygon);
        ASSERT_EQ(noses.size(), 1u);
        EXPECT_FLOAT_EQ(noses[0].transform.eM11, static_cast<float>(std::cos(c.azimuth)));
        EXPECT_FLOAT_EQ(noses[0].transform.eM12, static_cast<float>(std::sin(c.azimuth)));
    }
}

// The room fills the window less 10 pixels on each side along its tighter dimension and is
// centred along the other; the floor is black, all else maroon, and drawing is clipped to it.
TEST_F(COrvantaViewDrawTest, RoomIsScaledAndCentred)
{
    const struct {
        float width, depth;
        int w, h;
        double scale;
        CRect floor;
    } cases[] = {
        // Wide window: the depth sets the scale, the room is centred across.
        {5.0f, 4.0f, 700, 500, 120.0, CRect(50, 10, 650, 490)},
        // Tall window: the width sets the scale, the room is centred up and down.
        {5.0f, 4.0f, 300, 600, 56.0, CRect(10, 188, 290, 412)},
        // 3.3 x 2.2 m in 641 x 380: 621 / 3.3 = 188.18..., 2.2 x that > 360; the origin truncated
        // from 50.5.
        {3.3f, 2.2f, 641, 380, 360.0 / 2.2f, CRect(50, 10, 641 - 50, 370)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Scene(c.width, c.depth);
        const auto canvas = Paint(c.w, c.h);
        EXPECT_DOUBLE_EQ(View()->pixelsPerMetre, c.scale);
        EXPECT_EQ(View()->originX, c.floor.left);
        EXPECT_EQ(View()->originY, c.floor.top);
        EXPECT_GE(std::min(c.floor.left, c.floor.top), 10);
        EXPECT_EQ(canvas->Pixel(c.floor.left - 1, c.floor.top), kBackground);
        EXPECT_EQ(canvas->Pixel(c.floor.left, c.floor.top), kFloor);
        EXPECT_EQ(canvas->Pixel(c.floor.right - 1, c.floor.bottom - 1), kFloor);
        EXPECT_EQ(canvas->Pixel(c.floor.right, c.floor.bottom - 1), kBackground);
        EXPECT_EQ(canvas->Pixel(c.floor.right - 1, c.floor.bottom), kBackground);
        EXPECT_EQ(View()->clipRegion.GetRect(), c.floor);
        for (const Op& op : canvas->Ops()) {
            if (op.kind == OpKind::Ellipse || op.kind == OpKind::Rectangle || op.kind == OpKind::FillPolygon) {
                EXPECT_TRUE(op.clipped);
                EXPECT_EQ(op.clip, c.floor);
            }
        }
        // Painted off screen, then one copy of the whole client area.
        const auto blits = OpsOf(*canvas, OpKind::Blit);
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ(blits[0].surface, 0);
        EXPECT_EQ(blits[0].rect, CRect(0, 0, c.w, c.h));
    }
}

// Circuit 1: a dotted grey circle about the listener through the main source; the listener and
// the source at their places in their colours.
TEST_F(COrvantaViewDrawTest, HorizontalCircuitAndGlyphsLandAtTheirPixels)
{
    Scene(5.0f, 4.0f);
    Doc()->circuit = 1;
    const auto canvas = Paint(700, 500);
    // Listener (2.5, 2), scale 120, origin (50, 10): (350, 250); the source 1 m up: (350, 130).
    const auto circles = OpsOf(*canvas, OpKind::Ellipse);
    ASSERT_GE(circles.size(), 2u);
    EXPECT_EQ(circles[0].rect, CRect(350 - 120, 250 - 120, 350 + 120, 250 + 120));
    EXPECT_EQ(circles[0].pen.style, PS_GEOMETRIC | PS_DOT);
    EXPECT_EQ(circles[0].pen.width, 2);
    EXPECT_EQ(circles[0].pen.colour, kCircuit);
    EXPECT_TRUE(circles[0].brush.hollow);
    EXPECT_EQ(canvas->Pixel(350 - 120, 250), kCircuit);
    EXPECT_EQ(canvas->Pixel(350, 250), kListener);
    EXPECT_EQ(canvas->Pixel(350, 250 - 10), kListener);
    // The source faces the listener: its horn points down the screen.
    EXPECT_EQ(canvas->Pixel(350, 130), kMainSource);
    EXPECT_EQ(canvas->Pixel(350 + 5, 130 + 9), kMainSource);
    EXPECT_EQ(canvas->Pixel(350 + 5, 130 - 9), kFloor);
    EXPECT_EQ(canvas->Pixel(350 + 60, 250 - 60), kFloor) << "inside the circle nothing else";
}

// Circuit 2: the vertical circle seen from above, a line through the listener along the
// direction in which the source sees it.
TEST_F(COrvantaViewDrawTest, VerticalCircuitIsALineThroughTheListener)
{
    Scene(5.0f, 4.0f);
    Doc()->circuit = 2;
    const auto canvas = Paint(700, 500);
    const auto lines = OpsOf(*canvas, OpKind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // d = 1 m; the source faces the listener, so it sees it straight ahead (t = 0): from 1 m
    // above the listener on the screen to 1 m below.
    ASSERT_EQ(lines[0].points.size(), 2u);
    EXPECT_EQ(lines[0].points[0], CPoint(350, 130));
    EXPECT_EQ(lines[0].points[1], CPoint(350, 370));
    EXPECT_EQ(lines[0].pen.style, PS_GEOMETRIC | PS_DOT);
    EXPECT_EQ(canvas->Pixel(350, 300), kCircuit);

    Doc()->circuit = 0;
    const auto none = Paint(700, 500);
    EXPECT_TRUE(OpsOf(*none, OpKind::Polyline).empty());
    EXPECT_EQ(OpsOf(*none, OpKind::Ellipse).size(), 1u) << "the listener alone";
}

// Sources below the listener's head are drawn before it (under it), the others after it.
TEST_F(COrvantaViewDrawTest, SourcesBelowTheHeadLieUnderIt)
{
    Scene(5.0f, 4.0f);
    Doc()->circuit = 0;
    auto* low = new CAudioSource();
    low->position = CPosition(2.5f, 2.0f, 1.0f);
    auto* high = new CAudioSource();
    high->position = CPosition(2.5f, 2.0f, 1.5f);
    Doc()->noiseSources = {low, high};
    Doc()->source.position = CPosition(2.5f, 2.05f, 0.5f);
    const auto canvas = Paint(700, 500);
    std::vector<COLORREF> order;
    for (const Op& op : canvas->Ops())
        if (op.kind == OpKind::Ellipse || op.kind == OpKind::Rectangle)
            order.push_back(op.brush.colour);
    EXPECT_EQ(order, (std::vector<COLORREF>{kMainSource, kNoiseSource, kListener, kNoiseSource}));
    EXPECT_EQ(canvas->Pixel(350, 250), kNoiseSource) << "the source at head height covers it";
}

// Windows of 20 pixels or less and rooms without width or depth leave only the background.
TEST_F(COrvantaViewDrawTest, TinyWindowsAndEmptyRoomsDrawWithoutFailing)
{
    const struct {
        float width, depth;
        int w, h;
    } cases[] = {
        {5, 4, 20, 20}, {5, 4, 10, 300}, {5, 4, 300, 15}, {5, 4, 1, 1}, {5, 4, 21, 21},
        {0, 4, 700, 500}, {5, 0, 700, 500}, {0, 0, 700, 500}, {-1, 4, 700, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth << " m in " << c.w << " x " << c.h);
        Scene(c.width, c.depth);
        const auto canvas = Paint(c.w, c.h);
        EXPECT_EQ(canvas->Pixel(0, 0), kBackground);
        EXPECT_EQ(OpsOf(*canvas, OpKind::Blit).size(), 1u);
    }
    View()->MoveWindow(0, 0, 0, 0, false);
    CRecordingCanvas empty(1, 1);
    CDC dc(empty);
    View()->OnDraw(&dc);
    EXPECT_TRUE(empty.Ops().empty());
}

} // namespace
} // namespace desktoptest
