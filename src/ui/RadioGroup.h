// A captioned group of radio buttons in one column: a real group box with real radio
// buttons as its siblings, so the dialog keyboard interface and screen readers know them.
#pragma once

#include "Window.h"

#include <string>
#include <vector>

namespace ui {

class RadioGroup {
public:
    void Create(HWND parent, int groupId, int firstItemId, const std::wstring& caption,
                const std::vector<std::wstring>& items, const Placement& placement);
    void SetFont(HFONT font) noexcept;
    void Layout(const RECT& bounds) noexcept;

    [[nodiscard]] std::wstring Caption() const { return group_.Text(); }
    void SetCaption(const std::wstring& caption) const noexcept { group_.SetText(caption); }

    // Cleared items keep their windows for the next items added: making and destroying
    // windows is what costs, not changing their texts.
    void ClearItems() noexcept;
    void AddItem(const std::wstring& text);
    // Items cleared and added between the two are laid out once, at the end; a window that
    // takes its old place again is neither hidden nor moved.
    void BeginUpdate() noexcept { ++updating_; }
    void EndUpdate() noexcept;
    [[nodiscard]] int ItemCount() const noexcept { return static_cast<int>(items_.size()); }
    [[nodiscard]] WindowView Item(int index) const noexcept {
        return items_.at(static_cast<size_t>(index));
    }

    // The checked item, or -1 when none is.
    [[nodiscard]] int ItemIndex() const noexcept;
    void SetItemIndex(int index) noexcept;
    // Keeps the Tab stop on the checked item after the user picked one.
    void OnItemClicked() noexcept { UpdateTabStop(); }
    [[nodiscard]] bool OwnsItem(int id) const noexcept;

    [[nodiscard]] bool Enabled() const noexcept { return group_.Enabled(); }
    void SetEnabled(bool enabled) const noexcept;
    [[nodiscard]] WindowView Group() const noexcept { return group_; }

private:
    // Where each of `count` items goes inside the group's bounds.
    [[nodiscard]] std::vector<RECT> ItemBounds(int count) const;
    [[nodiscard]] HWND MakeItem(const std::wstring& text, int index, const RECT& bounds) const;
    void UpdateTabStop() const noexcept;

    WindowView group_;
    std::vector<WindowView> items_;
    std::vector<WindowView> spares_; // hidden; the items cleared last come first, in order
    HWND parent_ = nullptr;
    HFONT font_ = nullptr;
    int firstItemId_ = 0;
    int updating_ = 0;
    RECT bounds_{};
};

} // namespace ui
