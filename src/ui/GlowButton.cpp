#include "GlowButton.h"

#include "Dpi.h"
#include "Paint.h"

namespace ui {
namespace {

struct Look {
    COLORREF border, top0, top1, bottom0, bottom1, text;
    bool rounded = true;
};

// Upper and lower halves of the face each get their own gradient: the glass look of the
// Office 2007 blue theme.
constexpr Look NormalLook{RGB(0x8D, 0xB2, 0xE3), RGB(0xF5, 0xF9, 0xFE), RGB(0xE0, 0xEC, 0xFB),
                          RGB(0xCF, 0xE2, 0xF9), RGB(0xE6, 0xF0, 0xFD), RGB(0x15, 0x42, 0x8B)};
constexpr Look HotLook{RGB(0x3C, 0x7F, 0xD1), RGB(0xFF, 0xFF, 0xFF), RGB(0xE4, 0xF2, 0xFF),
                       RGB(0xA6, 0xD3, 0xFF), RGB(0xD4, 0xEE, 0xFF), RGB(0x15, 0x42, 0x8B)};
constexpr Look PressedLook{RGB(0x3F, 0x76, 0xBE), RGB(0xC2, 0xDA, 0xF5), RGB(0xAE, 0xCC, 0xF0),
                           RGB(0x93, 0xBC, 0xEC), RGB(0xB5, 0xD3, 0xF4), RGB(0x0B, 0x2E, 0x66)};
constexpr Look DisabledLook{RGB(0xB4, 0xC2, 0xD4), RGB(0xF2, 0xF5, 0xF9), RGB(0xEA, 0xEF, 0xF5),
                            RGB(0xE3, 0xE9, 0xF1), RGB(0xEC, 0xF0, 0xF6), RGB(0x8D, 0x9B, 0xAE)};

const Look& DesignLook(const GlowButtonState& state) noexcept {
    return state.disabled  ? DisabledLook
           : state.pressed ? PressedLook
           : state.hot     ? HotLook
                           : NormalLook;
}

// A flat face in the system's colours, as a contrast theme draws any push button.
Look SystemLook(const GlowButtonState& state) noexcept {
    const auto flat = [](int face, int text, int border) {
        const COLORREF f = GetSysColor(face);
        return Look{GetSysColor(border), f, f, f, f, GetSysColor(text), false};
    };
    if (state.disabled)
        return flat(COLOR_BTNFACE, COLOR_GRAYTEXT, COLOR_GRAYTEXT);
    if (state.pressed || state.hot)
        return flat(COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT);
    return flat(COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_BTNTEXT);
}

} // namespace

void GlowButton::Create(HWND parent, int id, const std::wstring& caption,
                        const Placement& placement) {
    font_ = placement.font;
    CreateControl(L"BUTTON", caption.c_str(), WS_TABSTOP | WS_GROUP | BS_OWNERDRAW, parent, id,
                  placement);
}

void GlowButton::SetFont(HFONT font) noexcept {
    font_ = font;
    SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void GlowButton::SetGlyph(const ImageList* glyph) noexcept {
    glyph_ = glyph;
    InvalidateRect(hwnd(), nullptr, TRUE);
}

GlowButtonState GlowButton::CurrentState() const noexcept {
    const auto buttonState = SendMessageW(hwnd(), BM_GETSTATE, 0, 0);
    return {hot_, (buttonState & BST_PUSHED) != 0, GetFocus() == hwnd(), !Enabled()};
}

void GlowButton::Paint(HDC dc, const RECT& bounds, const GlowButtonState& state) const {
    const UINT dpi = WindowDpi(hwnd());
    const Look look = palette_ && palette_->HighContrast() ? SystemLook(state) : DesignLook(state);

    // The form's colour shows at the rounded corners.
    FillRect(dc, &bounds,
             reinterpret_cast<HBRUSH>(SendMessageW(GetParent(hwnd()), WM_CTLCOLORBTN,
                                                   reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(hwnd()))));

    const int radius = look.rounded ? Scale(6, dpi) : 0;
    {
        const SavedDC saved(dc);
        const OwnedRegion face(CreateRoundRectRgn(bounds.left, bounds.top, bounds.right + 1,
                                                  bounds.bottom + 1, radius, radius));
        // Clip regions are in device units: follow the origin of a DC that a parent moved.
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        OffsetRgn(face.get(), origin.x, origin.y);
        ExtSelectClipRgn(dc, face.get(), RGN_AND);
        const int middle = (bounds.top + bounds.bottom) / 2;
        VerticalGradient(dc, {bounds.left, bounds.top, bounds.right, middle}, look.top0, look.top1);
        VerticalGradient(dc, {bounds.left, middle, bounds.right, bounds.bottom}, look.bottom0,
                         look.bottom1);
    }
    {
        const OwnedBrush border(CreateSolidBrush(look.border));
        const OwnedRegion outline(CreateRoundRectRgn(bounds.left, bounds.top, bounds.right,
                                                     bounds.bottom, radius, radius));
        FrameRgn(dc, outline.get(), border.get(), 1, 1);
    }

    // Glyph and caption are centred together.
    const std::wstring caption = Caption();
    const SelectGuard select(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SIZE textSize{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &textSize);
    const int glyphSize = glyph_ ? glyph_->ImageSize() : 0;
    const int gap = glyph_ ? Scale(6, dpi) : 0;
    const int offset = state.pressed ? 1 : 0;
    int x = (bounds.left + bounds.right - (glyphSize + gap + textSize.cx)) / 2 + offset;
    if (glyph_) {
        glyph_->Draw(0, dc, x, (bounds.top + bounds.bottom - glyphSize) / 2 + offset,
                     state.disabled);
        x += glyphSize + gap;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.text);
    RECT textBounds{x, bounds.top + offset, bounds.right, bounds.bottom + offset};
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &textBounds,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);

    if (state.focused && !(SendMessageW(hwnd(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        RECT focus = bounds;
        InflateRect(&focus, -Scale(3, dpi), -Scale(3, dpi));
        SetTextColor(dc, look.text);
        DrawFocusRect(dc, &focus);
    }
}

LRESULT GlowButton::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case Reflected(WM_DRAWITEM): {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        Paint(item->hDC, item->rcItem,
              {hot_, (item->itemState & ODS_SELECTED) != 0, (item->itemState & ODS_FOCUS) != 0,
               (item->itemState & ODS_DISABLED) != 0});
        return TRUE;
    }
    case WM_PRINTCLIENT: {
        RECT bounds;
        GetClientRect(hwnd(), &bounds);
        Paint(reinterpret_cast<HDC>(wParam), bounds, CurrentState());
        return 0;
    }
    case WM_GETDLGCODE:
        // An owner-drawn button is no push button to the dialog keyboard interface, which
        // then turns Return into an IDOK that nobody answers. Return on the focused button
        // presses it, as on any push button.
        if (const auto* key = reinterpret_cast<const MSG*>(lParam);
            key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            return Default(message, wParam, lParam) | DLGC_WANTMESSAGE;
        break;
    case WM_KEYDOWN:
        // Held down, Return repeats; Apply ends Explorer, so only the first press counts.
        if (wParam == VK_RETURN && !(lParam & (1 << 30)) && Enabled())
            SendMessageW(GetParent(hwnd()), WM_COMMAND,
                         MAKEWPARAM(GetDlgCtrlID(hwnd()), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd()));
        break;
    case WM_UPDATEUISTATE: {
        // The focus rectangle comes and goes with the keyboard cues. Windows repaints its own
        // buttons for that, but not every system repaints an owner-drawn one (Wine does not).
        const LRESULT result = Default(message, wParam, lParam);
        if (HIWORD(wParam) & UISF_HIDEFOCUS)
            InvalidateRect(hwnd(), nullptr, FALSE);
        return result;
    }
    case WM_MOUSEMOVE:
        if (!hot_) {
            hot_ = true;
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd(), 0};
            TrackMouseEvent(&track);
            InvalidateRect(hwnd(), nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        hot_ = false;
        InvalidateRect(hwnd(), nullptr, FALSE);
        break;
    default: break;
    }
    return Default(message, wParam, lParam);
}

} // namespace ui
