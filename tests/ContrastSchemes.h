// The system colours of two contrast themes, like Windows' "High Contrast Black" and "High
// Contrast White". Wine cannot switch a contrast theme on, but it does take system colours:
// the window tests and the showcase program set these for as long as they need them.
#pragma once

#include <windows.h>

#include <array>
#include <utility>

namespace test {

struct ContrastScheme {
    const char* name;
    COLORREF window, windowText, face, faceText, highlight, highlightText, grayText;
    COLORREF caption, captionText, frame, desktop;
};

constexpr ContrastScheme HighContrastBlack{"black",
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0xFF, 0xFF, 0xFF),
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0xFF, 0xFF, 0x00),
                                           RGB(0x1A, 0xEB, 0xFF),
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0x3F, 0xF2, 0x3F),
                                           RGB(0x1A, 0xEB, 0xFF),
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0xFF, 0xFF, 0xFF),
                                           RGB(0x00, 0x00, 0x00)};
constexpr ContrastScheme HighContrastWhite{"white",
                                           RGB(0xFF, 0xFF, 0xFF),
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0xFF, 0xFF, 0xFF),
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0x37, 0x00, 0x6E),
                                           RGB(0xFF, 0xFF, 0xFF),
                                           RGB(0x60, 0x00, 0x00),
                                           RGB(0x37, 0x00, 0x6E),
                                           RGB(0xFF, 0xFF, 0xFF),
                                           RGB(0x00, 0x00, 0x00),
                                           RGB(0xFF, 0xFF, 0xFF)};

// Sets a scheme's system colours; the ones before come back when the object goes.
class SystemColours {
public:
    explicit SystemColours(const ContrastScheme& scheme) {
        const std::array<std::pair<int, COLORREF>, Count> colours{{
            {COLOR_WINDOW, scheme.window},
            {COLOR_WINDOWTEXT, scheme.windowText},
            {COLOR_BTNFACE, scheme.face},
            {COLOR_BTNTEXT, scheme.faceText},
            {COLOR_HIGHLIGHT, scheme.highlight},
            {COLOR_HIGHLIGHTTEXT, scheme.highlightText},
            {COLOR_GRAYTEXT, scheme.grayText},
            {COLOR_ACTIVECAPTION, scheme.caption},
            {COLOR_GRADIENTACTIVECAPTION, scheme.caption},
            {COLOR_CAPTIONTEXT, scheme.captionText},
            {COLOR_ACTIVEBORDER, scheme.frame},
            {COLOR_WINDOWFRAME, scheme.frame},
            {COLOR_BACKGROUND, scheme.desktop},
        }};
        std::array<COLORREF, Count> wanted{};
        for (size_t i = 0; i < Count; ++i) {
            indices_[i] = colours[i].first;
            wanted[i] = colours[i].second;
            saved_[i] = GetSysColor(indices_[i]);
        }
        SetSysColors(static_cast<int>(Count), indices_.data(), wanted.data());
    }
    SystemColours(const SystemColours&) = delete;
    SystemColours& operator=(const SystemColours&) = delete;
    ~SystemColours() { PutBack(); }
    // The colours from before; the object puts them back itself when it goes.
    void PutBack() const { SetSysColors(static_cast<int>(Count), indices_.data(), saved_.data()); }

private:
    static constexpr size_t Count = 13;
    std::array<int, Count> indices_{};
    std::array<COLORREF, Count> saved_{};
};

} // namespace test
