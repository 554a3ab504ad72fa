// A push button with a soft light-blue glow and a small glyph beside its caption. It stays
// a real BUTTON (owner-drawn), so keyboard, focus and accessibility work as for any button.
// Under a contrast theme it is a plain face in the system's button colours.
#pragma once

#include "ImageList.h"
#include "Palette.h"
#include "Window.h"

namespace ui {

struct GlowButtonState {
    bool hot = false;
    bool pressed = false;
    bool focused = false;
    bool disabled = false;
};

class GlowButton : public Control {
public:
    void Create(HWND parent, int id, const std::wstring& caption, const Placement& placement);
    void SetFont(HFONT font) noexcept;
    void SetGlyph(const ImageList* glyph) noexcept;
    void SetPalette(const Palette* palette) noexcept { palette_ = palette; }

    [[nodiscard]] std::wstring Caption() const { return View().Text(); }
    void SetCaption(const std::wstring& caption) const noexcept { View().SetText(caption); }
    [[nodiscard]] bool Enabled() const noexcept { return View().Enabled(); }
    void SetEnabled(bool enabled) const noexcept { View().SetEnabled(enabled); }

    // All of the button's drawing: from WM_DRAWITEM, WM_PRINTCLIENT, or a test's memory DC.
    void Paint(HDC dc, const RECT& bounds, const GlowButtonState& state) const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    [[nodiscard]] GlowButtonState CurrentState() const noexcept;

    HFONT font_ = nullptr;
    const ImageList* glyph_ = nullptr;
    const Palette* palette_ = nullptr;
    bool hot_ = false;
};

} // namespace ui
