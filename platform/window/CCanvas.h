#pragma once
#include "platform/window/WindowTypes.h"

#include <memory>
#include <vector>

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;
constexpr int PS_STYLE_MASK = 0x0000000F;
constexpr int PS_GEOMETRIC = 0x00010000;

// World transform: device x = eM11 x + eM21 y + eDx, device y = eM12 x + eM22 y + eDy.
struct XFORM
{
    float eM11 = 1.0f;
    float eM12 = 0.0f;
    float eM21 = 0.0f;
    float eM22 = 1.0f;
    float eDx = 0.0f;
    float eDy = 0.0f;
};

struct PenState
{
    int style = PS_SOLID; // PS_SOLID, PS_DOT or PS_NULL, with PS_GEOMETRIC
    int width = 1;
    COLORREF colour = 0;
};

struct BrushState
{
    bool hollow = false;
    COLORREF colour = RGB(255, 255, 255);
};

// A drawing surface under CDC: a window on the display (wx form), an off-screen bitmap, or a
// recording surface for tests. Coordinates are logical pixels; the transform maps them to the
// surface; the clip rectangle is in surface pixels and applies to everything but Blit's source.
class CCanvas
{
public:
    virtual ~CCanvas() = default;

    // An off-screen surface of the same kind.
    virtual std::unique_ptr<CCanvas> CreateCompatible(int width, int height) = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    virtual void SetClip(const CRect* rect) = 0; // null: none
    virtual void SetTransform(const XFORM& transform) = 0;

    // Fills exactly the pixels of rect (right and bottom exclusive), untransformed.
    virtual void FillRect(const CRect& rect, COLORREF colour) = 0;
    // Outline with the pen, interior with the brush; the shape fills [left, right) x [top, bottom).
    virtual void Ellipse(const CRect& box, const PenState& pen, const BrushState& brush) = 0;
    virtual void Rectangle(const CRect& box, const PenState& pen, const BrushState& brush) = 0;
    virtual void Polyline(const std::vector<CPoint>& points, const PenState& pen) = 0;
    // Interior only, non-zero winding rule.
    virtual void FillPolygon(const std::vector<CPoint>& points, const BrushState& brush) = 0;
    // Copies source's pixels [sx, sx + width) x [sy, sy + height) to (x, y).
    virtual void Blit(int x, int y, int width, int height, CCanvas& source, int sx, int sy) = 0;
};
