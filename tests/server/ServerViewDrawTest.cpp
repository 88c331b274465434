// The server view's floor plan against the recording canvas.
#include "ServerTestSupport.h"

#include "platform/window/CDC.h"
#include "platform/window/CRecordingCanvas.h"

#include <algorithm>
#include <cmath>

using namespace servertest;

namespace {

using Op = CRecordingCanvas::Op;
using OpKind = CRecordingCanvas::OpKind;

constexpr COLORREF kBackground = RGB(128, 0, 0);
constexpr COLORREF kRoom = RGB(0, 0, 0);
constexpr COLORREF kSource = RGB(192, 128, 0);
constexpr COLORREF kListener = RGB(64, 192, 64);
constexpr double kPi = 3.141592653589793;

class ServerViewDrawTest : public ::testing::Test
{
protected:
    // A 4 x 3 m room in a 420 x 320 client area: 100 pixels per metre, the room at (10, 10).
    void SetUp() override { Resize(420, 320); }

    void Resize(int width, int height)
    {
        server.View()->MoveWindow(0, 0, width, height, false);
        canvas = std::make_unique<CRecordingCanvas>(width, height, RGB(255, 255, 255));
    }

    void Draw()
    {
        CDC dc(*canvas);
        server.View()->OnDraw(&dc);
    }

    CAudioSource* Source(int slot, float x, float y, float z, float azimuth = 0.0f)
    {
        CAudioSource* source = server.AddSource(slot, Tone(1000, 25), {}, true, x, y, z);
        source->position.direction.Set(azimuth, 0.0f);
        return source;
    }

    // The drawing ops on the off-screen surface of the given kind.
    std::vector<Op> Ops(OpKind kind) const
    {
        std::vector<Op> found;
        for (const Op& op : canvas->Ops())
            if (op.kind == kind)
                found.push_back(op);
        return found;
    }

    ServerFixture server;
    std::unique_ptr<CRecordingCanvas> canvas;
};

TEST_F(ServerViewDrawTest, TheRoomIsScaledAndCentredOnTheBackground)
{
    Draw();
    CorvantaserverView* view = server.View();
    EXPECT_EQ(view->pixelsPerMetre, 100.0);
    EXPECT_EQ(view->originX, 10);
    EXPECT_EQ(view->originY, 10);
    EXPECT_EQ(canvas->Pixel(9, 100), kBackground);
    EXPECT_EQ(canvas->Pixel(10, 10), kRoom);
    EXPECT_EQ(canvas->Pixel(409, 309), kRoom);
    EXPECT_EQ(canvas->Pixel(410, 309), kBackground);
    EXPECT_EQ(canvas->Pixel(409, 310), kBackground);
    // Drawn off screen, copied in one blit.
    const Op& last = canvas->Ops().back();
    EXPECT_EQ(last.kind, OpKind::Blit);
    EXPECT_EQ(last.surface, 0);
    EXPECT_EQ(last.rect, CRect(0, 0, 420, 320));
    for (std::size_t i = 0; i + 1 < canvas->Ops().size(); ++i)
        EXPECT_NE(canvas->Ops()[i].surface, 0);

    // A wide window takes its scale from the depth and centres the room across.
    Resize(820, 320);
    Draw();
    EXPECT_EQ(view->pixelsPerMetre, 100.0);
    EXPECT_EQ(view->originX, 210);
    EXPECT_EQ(view->originY, 10);
}

// The nine points of the outline, at 100 pixels per metre: a 15 x 13 box, a horn 5 deep whose
// base is 2 x 3 pixels either side of the centre.
TEST_F(ServerViewDrawTest, SourceOutlineHasItsNinePoints)
{
    Source(0, 1.0f, 1.0f, 1.25f);
    Draw();
    const std::vector<Op> lines = Ops(OpKind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    const int cx = 110, cy = 210;
    const std::vector<CPoint> expected = {{cx - 7, cy + 6}, {cx + 7, cy + 6}, {cx + 7, cy - 6},
                                          {cx + 3, cy - 6}, {cx + 7, cy - 11}, {cx - 7, cy - 11},
                                          {cx - 3, cy - 6}, {cx - 7, cy - 6}, {cx - 7, cy + 6}};
    EXPECT_EQ(lines[0].points, expected);
    EXPECT_EQ(lines[0].pen.colour, kSource);
    EXPECT_EQ(lines[0].pen.width, 1);
    EXPECT_TRUE(lines[0].clipped);
    EXPECT_EQ(lines[0].clip, CRect(10, 10, 410, 310));
    EXPECT_EQ(lines[0].transform.eM11, 1.0f);
    EXPECT_EQ(lines[0].transform.eDx, 0.0f);
    // The transform ends with the glyph.
    const Op& blit = canvas->Ops().back();
    EXPECT_EQ(blit.transform.eM11, 1.0f);
    EXPECT_EQ(blit.transform.eM21, 0.0f);
}

TEST_F(ServerViewDrawTest, FilledWhilePlayingHollowOtherwise)
{
    Source(0, 1.0f, 1.0f, 1.25f);
    Source(1, 3.0f, 1.0f, 1.25f);
    server.View()->playingMask = 0x1;
    Draw();
    // Playing: box and horn filled; the other only outlined.
    EXPECT_EQ(canvas->Pixel(110, 210), kSource);
    EXPECT_EQ(canvas->Pixel(110, 202), kSource) << "the horn";
    EXPECT_EQ(canvas->Pixel(310, 210), kRoom);
    EXPECT_EQ(canvas->Pixel(310, 202), kRoom);
    EXPECT_EQ(canvas->Pixel(310, 216), kSource) << "the outline";
    EXPECT_EQ(canvas->Pixel(303, 210), kSource);
    const std::vector<Op> fills = Ops(OpKind::FillPolygon);
    const auto filled = std::count_if(fills.begin(), fills.end(), [](const Op& op) {
        return !op.brush.hollow && op.brush.colour == kSource;
    });
    EXPECT_EQ(filled, 1);

    server.View()->playingMask = 0x2;
    Draw();
    EXPECT_EQ(canvas->Pixel(110, 210), kRoom);
    EXPECT_EQ(canvas->Pixel(310, 210), kSource);
}

// Azimuth 0 points the horn up the screen, pi/2 to the right.
TEST_F(ServerViewDrawTest, TheHornTurnsWithTheAzimuth)
{
    Source(0, 1.0f, 1.0f, 1.25f, static_cast<float>(kPi / 2));
    server.View()->playingMask = 0x1;
    Draw();
    const int cx = 110, cy = 210;
    EXPECT_EQ(canvas->Pixel(cx + 9, cy), kSource) << "horn to the right";
    EXPECT_EQ(canvas->Pixel(cx, cy - 9), kRoom);
    EXPECT_EQ(canvas->Pixel(cx - 9, cy), kRoom);
    const Op line = Ops(OpKind::Polyline).front();
    EXPECT_NEAR(line.transform.eM11, 0.0f, 1e-6);
    EXPECT_EQ(line.transform.eM12, 1.0f);
    EXPECT_EQ(line.transform.eM21, -1.0f);
    EXPECT_NEAR(line.transform.eDx, cx + cy, 1e-3);
    EXPECT_NEAR(line.transform.eDy, cy - cx, 1e-3);
}

// The listener: a 15 x 21 head with a 2-pixel nose, green, at its position.
TEST_F(ServerViewDrawTest, ListenerGlyph)
{
    Draw();
    const std::vector<Op> heads = Ops(OpKind::Ellipse);
    ASSERT_EQ(heads.size(), 1u);
    // The default listener stands at (2.0, 1.5): pixel (210, 160).
    EXPECT_EQ(heads[0].rect, CRect(203, 150, 217, 170));
    EXPECT_EQ(heads[0].brush.colour, kListener);
    EXPECT_FALSE(heads[0].brush.hollow);
    EXPECT_EQ(heads[0].pen.colour, kListener);
    const std::vector<Op> noses = Ops(OpKind::FillPolygon);
    ASSERT_EQ(noses.size(), 1u);
    EXPECT_EQ(noses[0].points, (std::vector<CPoint>{{203, 160}, {210, 148}, {217, 160}}));
    EXPECT_EQ(canvas->Pixel(210, 160), kListener);
}

// Sources below the listener's head are drawn before it, the others after.
TEST_F(ServerViewDrawTest, SourcesBelowTheListenerLieUnderIt)
{
    Source(0, 1.0f, 1.0f, 2.0f);
    Source(3, 3.0f, 1.0f, 1.0f);
    Source(5, 3.0f, 2.0f, 1.25f);
    Draw();
    std::vector<int> order; // x pixel of each glyph in drawing order; the listener as 0
    for (const Op& op : canvas->Ops()) {
        if (op.kind == OpKind::Polyline)
            order.push_back(op.points[0].x + 7);
        else if (op.kind == OpKind::Ellipse)
            order.push_back(0);
    }
    EXPECT_EQ(order, (std::vector<int>{310, 0, 110, 310}));
    EXPECT_EQ(Ops(OpKind::Polyline)[2].points[0].y, 116);
}

TEST_F(ServerViewDrawTest, ThirtyTwoSourcesAreDrawn)
{
    for (int i = 0; i < 32; ++i)
        Source(i, 0.5f + 0.1f * i, 0.5f + 0.05f * i, 1.0f + 0.02f * i);
    server.View()->playingMask = static_cast<int>(0xAAAAAAAAu);
    Draw();
    EXPECT_EQ(Ops(OpKind::Polyline).size(), 32u);
}

// Tiny windows and rooms without width or depth draw the background, and never fail.
TEST_F(ServerViewDrawTest, TinyWindowsAndEmptyRoomsDrawTheBackground)
{
    Source(0, 1.0f, 1.0f, 1.0f);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{20, 20}, {1, 1}, {15, 400}, {400, 12}}) {
        Resize(w, h);
        Draw();
        EXPECT_EQ(canvas->Pixel(0, 0), kBackground);
        EXPECT_EQ(canvas->Pixel(w - 1, h - 1), kBackground);
    }
    Resize(420, 320);
    CorvantaserverDoc& doc = *server.Doc();
    doc.room_width = 0.0f;
    doc.room_depth = 0.0f;
    Draw();
    EXPECT_EQ(canvas->Pixel(210, 160), kBackground);
    // Width without depth: the room is a line across, the glyphs clipped to it.
    doc.room_width = 6.0f;
    Draw();
    EXPECT_EQ(server.View()->pixelsPerMetre, 400.0 / 6.0);
    EXPECT_EQ(canvas->Pixel(5, 160), kBackground);
}

TEST_F(ServerViewDrawTest, NothingWithoutADocument)
{
    CorvantaserverView view;
    CDC dc(*canvas);
    view.OnDraw(&dc);
    EXPECT_TRUE(canvas->Ops().empty());
}

} // namespace
