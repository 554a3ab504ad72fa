// Drawing helpers the painted controls share.
#pragma once

#include <windows.h>

namespace ui {

// A top-to-bottom gradient over `area`.
void VerticalGradient(HDC dc, const RECT& area, COLORREF from, COLORREF to) noexcept;
// A one-pixel line from (x0, y0) up to, not including, (x1, y1).
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) noexcept;

} // namespace ui
