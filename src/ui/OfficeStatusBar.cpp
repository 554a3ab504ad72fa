/*
 * Draws a status bar of panels on top of a common-controls status window, which keeps each panel's
 * text and its part edges. Create scales each panel's design width to the DPI. Relayout measures
 * the panels marked for auto-size, sends the running right edges as parts and repaints. Paint
 * draws the gradient, separators, images and text itself. Relayout is held back while updating_ is
 * above zero, and EndUpdate runs it once the count falls back to zero. The tooltip is made only on
 * the first mouse move, and only when there is a hint.
 */
#include "OfficeStatusBar.h"

#include "Dpi.h"
#include "Paint.h"

#include <windowsx.h>

#include <algorithm>

namespace ui {
namespace {

// Design pixels at 96 dpi, scaled with Scale before use.
constexpr int ImageSlot = 16;
constexpr int PanelMargin = 12;
constexpr int MinimumPanelWidth = 20;
constexpr int TextPadding = 4; // before the image, between image and text, after the text

// Used when no styler has been given and no contrast theme is on.
const OfficeStatusBarStyler DefaultStyler{};

// No gradient and no highlights: the face, the text and the lines in the system's colours.
OfficeStatusBarStyler SystemStyler() noexcept {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    return {text, face, face, face, face, text};
}

} // namespace

// At 144 dpi, 50 pixels of text with an image gives 50 + 24 + 18 = 92. At 96 dpi, empty text with
// no image gives 0 + 12, which the minimum raises to 20.
int AutoPanelWidth(int textWidth, bool hasImage, UINT dpi) noexcept {
    const int width = textWidth + (hasImage ? Scale(ImageSlot, dpi) : 0) + Scale(PanelMargin, dpi);
    return std::max(width, Scale(MinimumPanelWidth, dpi));
}

void OfficeStatusBar::Create(HWND parent, int id, std::vector<StatusPanel> panels,
                             const Placement& placement, UINT dpi) {
    panels_ = std::move(panels);
    dpi_ = dpi;
    font_ = placement.font;
    widths_.clear();
    for (const StatusPanel& panel : panels_)
        widths_.push_back(Scale(panel.designWidth, dpi));
    // The bar is placed by the form, not glued to the parent's bottom edge by itself.
    CreateControl(STATUSCLASSNAMEW, L"", CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, parent,
                  id, placement);
    // Sends the first parts, so the status window knows the panels before it paints for the first
    // time.
    Relayout();
}

void OfficeStatusBar::CreateTooltip() noexcept {
    // A top-level window costs a few milliseconds to make: not while the program starts, but
    // when someone first points at the bar.
    const HWND parent = GetParent(hwnd());
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!tooltip_)
        return;
    SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the bar's own window, and TTF_SUBCLASS lets the tooltip see the bar's
    // mouse messages without them being relayed.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = parent;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd());
    // Points at hint_'s own buffer. SetHint fills hint_ again and then tells the tooltip about the
    // new text.
    tool.lpszText = hint_.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void OfficeStatusBar::SetImages(const ImageList* images) noexcept {
    images_ = images;
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void OfficeStatusBar::SetFont(HFONT font) noexcept {
    font_ = font;
    SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (tooltip_)
        SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The old dpi_ must still be in place when the widths are converted: at 96 to 144 dpi, a width of
// 100 becomes 150.
void OfficeStatusBar::Layout(const RECT& bounds, UINT dpi) noexcept {
    // Panels that keep a width scale with the DPI; panels with text measure it again.
    for (int& width : widths_)
        width = MulDiv(width, static_cast<int>(dpi), static_cast<int>(dpi_));
    dpi_ = dpi;
    View().Move(bounds);
    Relayout();
}

void OfficeStatusBar::SetPanelText(int index, const std::wstring& text) {
    const auto i = static_cast<size_t>(index);
    // at() throws on a bad index before the status window is touched.
    panels_.at(i).text = text;
    SendMessageW(hwnd(), SB_SETTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.c_str()));
    Relayout();
}

void OfficeStatusBar::SetPanelImage(int index, int image) {
    panels_.at(static_cast<size_t>(index)).image = image;
    Relayout();
}

void OfficeStatusBar::EndUpdate() noexcept {
    // Calls nest, so only the outermost end lays out again. A call made when the count is already
    // zero changes nothing.
    if (updating_ > 0 && --updating_ == 0)
        Relayout();
}

void OfficeStatusBar::SetHint(const std::wstring& hint) {
    hint_ = hint;
    // Before the tooltip exists, only the text is kept, and CreateTooltip picks it up from hint_
    // later.
    if (!tooltip_)
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = GetParent(hwnd());
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd());
    tool.lpszText = hint_.data();
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void OfficeStatusBar::Relayout() noexcept {
    // Without a window there is nothing to send parts to. Create calls this again once the control
    // exists.
    if (updating_ > 0 || !hwnd())
        return;
    {
        // One DC for every panel. A panel whose text is empty keeps the width it has.
        const OwnedMemoryDC dc(CreateCompatibleDC(nullptr));
        const SelectGuard select(dc.get(), font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        for (size_t i = 0; i < panels_.size(); ++i) {
            const StatusPanel& panel = panels_[i];
            if (!panel.autoSize || panel.text.empty())
                continue;
            SIZE size{};
            GetTextExtentPoint32W(dc.get(), panel.text.c_str(), static_cast<int>(panel.text.size()),
                                  &size);
            widths_[i] = AutoPanelWidth(size.cx, panel.image >= 0, dpi_);
        }
    }
    // Parts are given as right edges: widths 100, 60 and 80 become 100, 160 and 240.
    std::vector<int> rightEdges;
    int right = 0;
    for (const int width : widths_)
        rightEdges.push_back(right += width);
    SendMessageW(hwnd(), SB_SETPARTS, rightEdges.size(),
                 reinterpret_cast<LPARAM>(rightEdges.data()));
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void OfficeStatusBar::Paint(HDC dc, const RECT& bounds) const {
    const bool flat = palette_ && palette_->HighContrast();
    const OfficeStatusBarStyler style = flat ? SystemStyler() : styler_ ? *styler_ : DefaultStyler;
    // The lighter upper band takes two fifths of the height: with a bar 25 pixels high, the bands
    // meet at top + 10.
    const int middle = bounds.top + (bounds.bottom - bounds.top) * 2 / 5;
    VerticalGradient(dc, {bounds.left, bounds.top, bounds.right, middle}, style.top, style.middle);
    VerticalGradient(dc, {bounds.left, middle, bounds.right, bounds.bottom}, style.middle,
                     style.bottom);
    Line(dc, bounds.left, bounds.top, bounds.right, bounds.top, style.border);
    // The highlight line sits under the border line and is left out under a contrast theme.
    if (!flat)
        Line(dc, bounds.left, bounds.top + 1, bounds.right, bounds.top + 1, style.highlight);

    const SelectGuard select(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, style.text);
    const int padding = Scale(TextPadding, dpi_);
    const int slot = Scale(ImageSlot, dpi_);
    int left = bounds.left;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const int right = left + widths_[i];
        if (i > 0) {
            // An etched separator at the left edge of every panel but the first.
            Line(dc, left - 1, bounds.top + 3, left - 1, bounds.bottom - 2, style.border);
            if (!flat)
                Line(dc, left, bounds.top + 3, left, bounds.bottom - 2, style.highlight);
        }
        int x = left + padding;
        const StatusPanel& panel = panels_[i];
        if (panel.image >= 0 && images_) {
            const int size = images_->ImageSize();
            // The image is centred in its slot. Vertically it is centred in the space below the
            // top border line, which is why the top is counted from top + 1.
            images_->Draw(panel.image, dc, x + (slot - size) / 2,
                          (bounds.top + 1 + bounds.bottom - size) / 2);
            x += slot;
        }
        // Half a padding is kept on each side of the text. A text too long for its panel ends in
        // an ellipsis.
        RECT textBounds{x + padding / 2, bounds.top + 1, right - padding / 2, bounds.bottom};
        DrawTextW(dc, panel.text.c_str(), static_cast<int>(panel.text.size()), &textBounds,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
        left = right;
    }
}

LRESULT OfficeStatusBar::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        const PaintGuard paint(hwnd());
        RECT bounds;
        GetClientRect(hwnd(), &bounds);
        Paint(paint.dc(), bounds);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT bounds;
        GetClientRect(hwnd(), &bounds);
        Paint(reinterpret_cast<HDC>(wParam), bounds);
        return 0;
    }
    // Paint covers the whole client area, so skipping the erase spares the bar from flickering.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE:
        if (!tooltip_ && !hint_.empty()) {
            CreateTooltip();
            // The tooltip watches the bar from now on; this first move it has to be told.
            MSG move{hwnd(), message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
            const DWORD position = GetMessagePos();
            move.pt = {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
            SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
        }
        return Default(message, wParam, lParam);
    default: return Default(message, wParam, lParam);
    }
}

} // namespace ui
