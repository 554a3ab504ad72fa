#include "RadioGroup.h"

#include "Dpi.h"

#include <algorithm>

namespace ui {

void RadioGroup::Create(HWND parent, int groupId, int firstItemId, const std::wstring& caption,
                        const std::vector<std::wstring>& items, const Placement& placement) {
    parent_ = parent;
    firstItemId_ = firstItemId;
    font_ = placement.font;
    bounds_ = placement.bounds;
    group_ = WindowView(
        CreateChild(L"BUTTON", caption.c_str(), BS_GROUPBOX, parent, groupId, placement));
    // Each item made where it stays.
    const std::vector<RECT> places = ItemBounds(static_cast<int>(items.size()));
    HWND previous = group_.hwnd();
    for (size_t i = 0; i < items.size(); ++i) {
        const HWND item = MakeItem(items[i], static_cast<int>(i), places[i]);
        if (!item)
            continue;
        // A new child goes to the end of the tab order, which is mostly where it belongs.
        if (GetWindow(previous, GW_HWNDNEXT) != item)
            SetWindowPos(item, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        items_.emplace_back(item);
        previous = item;
    }
    UpdateTabStop();
}

void RadioGroup::SetFont(HFONT font) noexcept {
    font_ = font;
    SendMessageW(group_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (const WindowView& item : items_)
        SendMessageW(item.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

std::vector<RECT> RadioGroup::ItemBounds(int count) const {
    std::vector<RECT> places;
    if (count <= 0)
        return places;
    // Items share the space under the caption line evenly, as a one-column radio group does.
    const TEXTMETRICW metrics = FontMetrics(font_);
    const RECT& bounds = bounds_;
    const int height = bounds.bottom - bounds.top;
    const int usable = std::max(0, height - static_cast<int>(metrics.tmHeight) - 5);
    const int itemHeight = usable / count;
    const int top = bounds.top + static_cast<int>(metrics.tmHeight) + 1 + (usable % count) / 2;
    const int left = bounds.left + metrics.tmAveCharWidth + 3;
    for (int i = 0; i < count; ++i)
        places.push_back({left, top + i * itemHeight, bounds.right - metrics.tmAveCharWidth,
                          top + (i + 1) * itemHeight});
    return places;
}

void RadioGroup::Layout(const RECT& bounds) noexcept {
    bounds_ = bounds;
    group_.Move(bounds);
    const std::vector<RECT> places = ItemBounds(ItemCount());
    for (int i = 0; i < ItemCount(); ++i)
        Item(i).Move(places[static_cast<size_t>(i)]);
}

HWND RadioGroup::MakeItem(const std::wstring& text, int index, const RECT& bounds) const {
    // The first item opens the group the arrow keys move within.
    const HWND item =
        CreateChild(L"BUTTON", text.c_str(), BS_AUTORADIOBUTTON | (index == 0 ? WS_GROUP : 0),
                    parent_, firstItemId_ + index, {bounds, font_});
    if (item && !group_.Enabled())
        EnableWindow(item, FALSE);
    return item;
}

void RadioGroup::ClearItems() noexcept {
    for (const WindowView& item : items_) {
        SendMessageW(item.hwnd(), BM_SETCHECK, BST_UNCHECKED, 0);
        if (!updating_)
            ShowWindow(item.hwnd(), SW_HIDE);
    }
    spares_.insert(spares_.begin(), items_.begin(), items_.end());
    items_.clear();
}

void RadioGroup::AddItem(const std::wstring& text) {
    const int index = ItemCount();
    const int id = firstItemId_ + index;
    // The first item opens the group the arrow keys move within.
    const LONG_PTR group = index == 0 ? WS_GROUP : 0;
    HWND item = nullptr;
    if (!spares_.empty()) {
        item = spares_.front().hwnd();
        spares_.erase(spares_.begin());
        SetWindowTextW(item, text.c_str());
        // Every change below is a trip to the window manager; most find nothing to change.
        if (GetDlgCtrlID(item) != id)
            SetWindowLongPtrW(item, GWLP_ID, id);
        if (const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE); (style & WS_GROUP) != group)
            SetWindowLongPtrW(item, GWL_STYLE, (style & ~WS_GROUP) | group);
        if (reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0)) != font_)
            SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        if ((IsWindowEnabled(item) != FALSE) != group_.Enabled())
            EnableWindow(item, group_.Enabled() ? TRUE : FALSE);
    } else {
        item = MakeItem(text, index, {});
        if (!item)
            return;
    }
    // Keep the items together in the tab order, right after the group box or the last item.
    const HWND previous = items_.empty() ? group_.hwnd() : items_.back().hwnd();
    if (GetWindow(previous, GW_HWNDNEXT) != item || !IsWindowVisible(item))
        SetWindowPos(item, previous, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    items_.emplace_back(item);
    if (!updating_) {
        Layout(bounds_);
        UpdateTabStop();
    }
}

void RadioGroup::EndUpdate() noexcept {
    if (updating_ == 0 || --updating_ > 0)
        return;
    for (const WindowView& spare : spares_)
        ShowWindow(spare.hwnd(), SW_HIDE);
    Layout(bounds_);
    UpdateTabStop();
}

int RadioGroup::ItemIndex() const noexcept {
    for (int i = 0; i < ItemCount(); ++i)
        if (SendMessageW(Item(i).hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED)
            return i;
    return -1;
}

void RadioGroup::SetItemIndex(int index) noexcept {
    for (int i = 0; i < ItemCount(); ++i)
        SendMessageW(Item(i).hwnd(), BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
    UpdateTabStop();
}

bool RadioGroup::OwnsItem(int id) const noexcept {
    return id >= firstItemId_ && id < firstItemId_ + ItemCount();
}

void RadioGroup::SetEnabled(bool enabled) const noexcept {
    group_.SetEnabled(enabled);
    for (const WindowView& item : items_)
        item.SetEnabled(enabled);
}

void RadioGroup::UpdateTabStop() const noexcept {
    // Tab enters the group at the checked item, or at the first when none is checked.
    const int stop = std::max(ItemIndex(), 0);
    for (int i = 0; i < ItemCount(); ++i) {
        const HWND item = Item(i).hwnd();
        const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
        // Setting a style, even the one the item has, is a trip to the window manager.
        if (const LONG_PTR wanted = i == stop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
            wanted != style)
            SetWindowLongPtrW(item, GWL_STYLE, wanted);
    }
}

} // namespace ui
