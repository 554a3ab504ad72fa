#include "Palette.h"

namespace ui {

bool SystemHighContrast() noexcept {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void Palette::SetDesignBackground(COLORREF colour) {
    design_ = colour;
    designBrush_.reset(CreateSolidBrush(colour));
}

void Palette::Refresh() noexcept {
    highContrast_ = query_ && query_();
}

// The system's own brushes (GetSysColorBrush) belong to the system and follow its colours.
COLORREF Palette::Background() const noexcept {
    return highContrast_ ? GetSysColor(COLOR_WINDOW) : design_;
}

HBRUSH Palette::BackgroundBrush() const noexcept {
    return highContrast_ ? GetSysColorBrush(COLOR_WINDOW) : designBrush_.get();
}

COLORREF Palette::Text() const noexcept {
    return GetSysColor(COLOR_WINDOWTEXT);
}

HBRUSH Palette::ButtonBrush() const noexcept {
    return highContrast_ ? GetSysColorBrush(COLOR_BTNFACE) : designBrush_.get();
}

COLORREF Palette::ButtonText() const noexcept {
    return GetSysColor(COLOR_BTNTEXT);
}

} // namespace ui
