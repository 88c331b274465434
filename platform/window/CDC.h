#pragma once
#include "platform/window/CCanvas.h"

#include <memory>
#include <vector>

class CDC;

class CPen
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    bool CreatePen(int style, int width, COLORREF colour);
    const PenState& State() const { return state; }

private:
    PenState state;
};

class CBrush
{
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    bool CreateSolidBrush(COLORREF colour);
    const BrushState& State() const { return state; }
    static CBrush* Hollow();

private:
    BrushState state;
};

constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// A region: a rectangle (clipping) or a polygon (filled with FillRgn).
class CRgn
{
public:
    bool CreateRectRgn(int left, int top, int right, int bottom);
    void SetRectRgn(int left, int top, int right, int bottom);
    bool CreatePolygonRgn(const CPoint* points, int count, int fillMode);
    bool IsRect() const { return polygon.empty(); }
    const CRect& GetRect() const { return rect; }
    const std::vector<CPoint>& GetPolygon() const { return polygon; }
    int GetFillMode() const { return fillMode; }

private:
    CRect rect;
    std::vector<CPoint> polygon;
    int fillMode = WINDING;
};

// An off-screen picture, made compatible with a DC's surface.
class CBitmap
{
public:
    bool CreateCompatibleBitmap(CDC* dc, int width, int height);
    CCanvas* GetCanvas() const { return canvas.get(); }

private:
    std::unique_ptr<CCanvas> canvas;
};

// Stock objects.
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int NULL_PEN = 8;

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;
constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD SRCCOPY = 0x00CC0020;

// A device context over a canvas, as the class library's: selected pen and brush, current
// position, clip region, graphics mode and world transform. Off screen, then one blit:
//     CDC memDC; memDC.CreateCompatibleDC(dc);
//     CBitmap bitmap; bitmap.CreateCompatibleBitmap(dc, w, h);
//     CBitmap* old = memDC.SelectObject(&bitmap);
//     ... draw into memDC ...
//     dc->BitBlt(0, 0, w, h, &memDC, 0, 0, SRCCOPY);
//     memDC.SelectObject(old);
// The world transform applies to shapes and polygon regions, not to FillSolidRect and clipping,
// and only in the advanced graphics mode.
class CDC
{
public:
    CDC() = default;
    explicit CDC(CCanvas& canvas) : canvas(&canvas) {}

    bool CreateCompatibleDC(CDC* dc);
    CCanvas* GetCanvas() const { return canvas; }

    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CBitmap* SelectObject(CBitmap* bitmap);
    // NULL_BRUSH or NULL_PEN; returns nothing useful to restore from.
    void SelectStockObject(int object);
    CBrush* GetCurrentBrush() const { return brush; }
    CPen* GetCurrentPen() const { return pen; }

    // Region null: no clipping.
    int SelectClipRgn(CRgn* region);
    void FillSolidRect(int x, int y, int width, int height, COLORREF colour);
    void FillSolidRect(const CRect& rect, COLORREF colour);
    void FillRect(const CRect& rect, CBrush* fill);
    bool FillRgn(CRgn* region, CBrush* fill);

    bool Ellipse(int left, int top, int right, int bottom);
    bool Rectangle(int left, int top, int right, int bottom);
    CPoint MoveTo(int x, int y);
    bool LineTo(int x, int y);
    bool Polyline(const CPoint* points, int count);
    bool Polygon(const CPoint* points, int count);

    int SetGraphicsMode(int mode);
    int GetGraphicsMode() const { return graphicsMode; }
    bool SetWorldTransform(const XFORM& transform);
    bool ModifyWorldTransform(const XFORM* transform, DWORD mode);

    bool BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);

private:
    void ApplyTransform();

    CCanvas* canvas = nullptr;
    CDC* compatibleWith = nullptr;
    CBitmap* bitmap = nullptr;
    CPen defaultPen;
    CBrush defaultBrush;
    CPen* pen = &defaultPen;
    CBrush* brush = &defaultBrush;
    CPoint position;
    int graphicsMode = GM_COMPATIBLE;
    XFORM transform;
};
