// A status bar of image-and-text panels in the Office 2007 blue ("Luna") look, with one hint
// for the whole bar. It stays a real common-controls status bar holding the panel texts, so
// screen readers read them; only the drawing is ours. Under a contrast theme it is flat, in
// the system's colours.
#pragma once

#include "ImageList.h"
#include "Palette.h"
#include "Window.h"

#include <string>
#include <vector>

namespace ui {

// How the bar looks; shared by every bar that names it.
struct OfficeStatusBarStyler {
    COLORREF border = RGB(0x56, 0x7D, 0xB0);
    COLORREF top = RGB(0xE3, 0xEE, 0xFC);
    COLORREF middle = RGB(0xCF, 0xE0, 0xF7);
    COLORREF bottom = RGB(0xC1, 0xD6, 0xF2);
    COLORREF highlight = RGB(0xFF, 0xFF, 0xFF);
    COLORREF text = RGB(0x15, 0x42, 0x8B);
};

struct StatusPanel {
    int designWidth; // pixels at 96 dpi
    bool autoSize;   // grows or shrinks to its text
    int image = -1;  // index in the bar's image list, or -1
    std::wstring text{};
};

// A self-sizing panel's width: its text, its image's slot when it has one, and a margin,
// never narrower than its design width allows.
[[nodiscard]] int AutoPanelWidth(int textWidth, bool hasImage, UINT dpi) noexcept;

class OfficeStatusBar : public Control {
public:
    void Create(HWND parent, int id, std::vector<StatusPanel> panels, const Placement& placement,
                UINT dpi);
    void SetStyler(const OfficeStatusBarStyler* styler) noexcept { styler_ = styler; }
    void SetPalette(const Palette* palette) noexcept { palette_ = palette; }
    void SetImages(const ImageList* images) noexcept;
    void SetFont(HFONT font) noexcept;
    // Places the bar and rescales the panels to the window's DPI.
    void Layout(const RECT& bounds, UINT dpi) noexcept;

    [[nodiscard]] const StatusPanel& Panel(int index) const {
        return panels_.at(static_cast<size_t>(index));
    }
    [[nodiscard]] int PanelWidth(int index) const { return widths_.at(static_cast<size_t>(index)); }
    void SetPanelText(int index, const std::wstring& text);
    void SetPanelImage(int index, int image);
    // Changes between the two lay the bar out once, at the end.
    void BeginUpdate() noexcept { ++updating_; }
    void EndUpdate() noexcept;

    [[nodiscard]] const std::wstring& Hint() const noexcept { return hint_; }
    void SetHint(const std::wstring& hint);
    // The window that shows the hint; it is made when the pointer first comes over the bar.
    [[nodiscard]] HWND Tooltip() const noexcept { return tooltip_; }

    // All of the bar's drawing: from WM_PAINT, WM_PRINTCLIENT, or a test's memory DC.
    void Paint(HDC dc, const RECT& bounds) const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CreateTooltip() noexcept;
    // Fits the self-sizing panels to their texts and sets the bar's parts, unless updating.
    void Relayout() noexcept;

    std::vector<StatusPanel> panels_;
    std::vector<int> widths_;
    const OfficeStatusBarStyler* styler_ = nullptr;
    const Palette* palette_ = nullptr;
    const ImageList* images_ = nullptr;
    HFONT font_ = nullptr;
    HWND tooltip_ = nullptr; // owned by the form window, which destroys it
    std::wstring hint_;
    UINT dpi_ = 96;
    int updating_ = 0;
};

} // namespace ui
