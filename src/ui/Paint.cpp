#include "Paint.h"

#include "Handles.h"

namespace ui {
namespace {

TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) noexcept {
    return {x,
            y,
            static_cast<COLOR16>(GetRValue(colour) << 8),
            static_cast<COLOR16>(GetGValue(colour) << 8),
            static_cast<COLOR16>(GetBValue(colour) << 8),
            0xFF00};
}

} // namespace

void VerticalGradient(HDC dc, const RECT& area, COLORREF from, COLORREF to) noexcept {
    TRIVERTEX vertices[2]{Vertex(area.left, area.top, from), Vertex(area.right, area.bottom, to)};
    GRADIENT_RECT rectangle{0, 1};
    // The gdi32 export, not msimg32.dll's: that one is no known DLL and would be searched for
    // beside the executable.
    GdiGradientFill(dc, vertices, 2, &rectangle, 1, GRADIENT_FILL_RECT_V);
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) noexcept {
    // The DC's own pen takes any colour: no pen made and destroyed for each line.
    const SelectGuard select(dc, GetStockObject(DC_PEN));
    const COLORREF previous = SetDCPenColor(dc, colour);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SetDCPenColor(dc, previous);
}

} // namespace ui
