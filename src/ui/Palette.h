// The colours a form and its controls paint with. Normally the form's own design colours;
// while a contrast theme is on, only the system's colours, so that every text keeps the
// contrast the user chose. Themed radio buttons and group boxes draw their text in the
// theme's colour whatever we paint behind them, which is why nothing of ours may stay.
#pragma once

#include "Handles.h"

namespace ui {

// Is a contrast theme on? The form asks at start-up and whenever Windows says a setting or
// the colours changed; tests give the form an answer of their own.
using ContrastQuery = bool (*)() noexcept;
[[nodiscard]] bool SystemHighContrast() noexcept;

class Palette {
public:
    explicit Palette(ContrastQuery query = SystemHighContrast) noexcept : query_(query) {}
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    // The form's own background, used while no contrast theme is on.
    void SetDesignBackground(COLORREF colour);
    // Asks again whether a contrast theme is on.
    void Refresh() noexcept;

    [[nodiscard]] bool HighContrast() const noexcept { return highContrast_; }
    // The form's background and the text drawn straight on it (group box, radio buttons).
    [[nodiscard]] COLORREF Background() const noexcept;
    [[nodiscard]] HBRUSH BackgroundBrush() const noexcept;
    [[nodiscard]] COLORREF Text() const noexcept;
    // What buttons sit on: the form's colour, or the system's button face.
    [[nodiscard]] HBRUSH ButtonBrush() const noexcept;
    [[nodiscard]] COLORREF ButtonText() const noexcept;

private:
    ContrastQuery query_;
    bool highContrast_ = false;
    COLORREF design_ = 0;
    OwnedBrush designBrush_;
};

} // namespace ui
