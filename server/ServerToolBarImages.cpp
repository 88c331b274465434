/*
 * Draws each toolbar button's picture into a device context, with one case per command id, from
 * filled rectangles, polylines, ellipses and outlined pages; an id with no case draws nothing.
 * Page and Lines select a pen or brush, draw, and select the previous object back before theirs
 * goes out of scope.
 */
#include "server/ServerToolBarImages.h"

#include "platform/window/CDC.h"
#include "platform/window/StandardIds.h"

namespace {
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kPaper = RGB(255, 255, 255);

// A page with its outline; the top right corner folded.
void Page(CDC& dc, int left, int top, int right, int bottom)
{
    CPen pen(PS_SOLID, 1, kInk);
    CBrush paper(kPaper);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&paper);
    // Six points, the last repeating the first so that the polyline closes; the third point cuts
    // the corner diagonally 3 pixels in from the top right. The region is filled before the
    // outline is drawn, so the ink stays on top.
    const CPoint outline[6] = {{left, top}, {right - 3, top}, {right, top + 3}, {right, bottom}, {left, bottom}, {left, top}};
    CRgn sheet;
    sheet.CreatePolygonRgn(outline, 6, WINDING);
    dc.FillRgn(&sheet, &paper);
    dc.Polyline(outline, 6);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void Lines(CDC& dc, const CPoint* points, int count, COLORREF colour, int width = 1)
{
    CPen pen(PS_SOLID, width, colour);
    CPen* old = dc.SelectObject(&pen);
    dc.Polyline(points, count);
    dc.SelectObject(old);
}
} // namespace

void DrawServerToolBarButton(UINT id, CDC& dc)
{
    switch (id) {
    case ID_FILE_NEW:
        Page(dc, 3, 1, 12, 14);
        break;
    case ID_FILE_OPEN: {
        dc.FillSolidRect(1, 4, 6, 2, RGB(192, 160, 0));
        dc.FillSolidRect(1, 6, 13, 7, RGB(255, 208, 0));
        const CPoint edge[5] = {{1, 4}, {1, 12}, {13, 12}, {13, 6}, {7, 6}};
        Lines(dc, edge, 5, kInk);
        break;
    }
    case ID_FILE_SAVE:
        dc.FillSolidRect(2, 1, 12, 13, RGB(0, 64, 128));
        dc.FillSolidRect(4, 2, 8, 5, kPaper);
        dc.FillSolidRect(5, 9, 6, 4, RGB(192, 192, 192));
        break;
    case ID_EDIT_CUT: {
        const CPoint blades[3] = {{4, 1}, {8, 8}, {12, 1}};
        Lines(dc, blades, 3, kInk);
        CPen pen(PS_SOLID, 1, kInk);
        CPen* old = dc.SelectObject(&pen);
        // A null brush leaves the two ellipses as rings, unfilled inside.
        dc.SelectStockObject(NULL_BRUSH);
        dc.Ellipse(3, 9, 8, 14);
        dc.Ellipse(9, 9, 14, 14);
        dc.SelectObject(old);
        break;
    }
    case ID_EDIT_COPY:
        Page(dc, 1, 1, 9, 10);
        // Drawn second, this page covers part of the first one.
        Page(dc, 6, 4, 14, 14);
        break;
    case ID_EDIT_PASTE:
        dc.FillSolidRect(2, 2, 10, 12, RGB(160, 96, 32));
        dc.FillSolidRect(5, 1, 4, 3, RGB(128, 128, 128));
        Page(dc, 7, 6, 14, 14);
        break;
    case ID_APP_ABOUT: {
        const CPoint mark[7] = {{5, 4}, {6, 2}, {10, 2}, {11, 4}, {11, 6}, {8, 8}, {8, 10}};
        Lines(dc, mark, 7, RGB(0, 0, 160), 2);
        dc.FillSolidRect(7, 12, 2, 2, RGB(0, 0, 160));
        break;
    }
    default:
        break;
    }
}
