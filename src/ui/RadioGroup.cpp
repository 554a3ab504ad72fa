#include "RadioGroup.h"

#include <algorithm>

namespace ui {

void RadioGroup::Create(HWND parent, int groupId, int firstItemId, const std::wstring& caption,
                        const std::vector<std::wstring>& items) {
    parent_ = parent;
    firstItemId_ = firstItemId;
    group_ = WindowView(CreateWindowExW(0, L"BUTTON", caption.c_str(),
                                        WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 0, 0, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(groupId)),
                                        GetModuleHandleW(nullptr), nullptr));
    for (const std::wstring& item : items)
        AddItem(item);
}

void RadioGroup::SetFont(HFONT font) noexcept {
    font_ = font;
    SendMessageW(group_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (const WindowView& item : items_)
        SendMessageW(item.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void RadioGroup::Layout(const RECT& bounds) noexcept {
    bounds_ = bounds;
    group_.Move(bounds);
    if (items_.empty())
        return;

    // Items share the space under the caption line evenly, as a one-column radio group does.
    TEXTMETRICW metrics{};
    {
        const WindowDC dc(group_.hwnd());
        const SelectGuard select(dc.get(), font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        GetTextMetricsW(dc.get(), &metrics);
    }
    const int count = ItemCount();
    const int height = bounds.bottom - bounds.top;
    const int usable = std::max(0, height - static_cast<int>(metrics.tmHeight) - 5);
    const int itemHeight = usable / count;
    const int top = bounds.top + static_cast<int>(metrics.tmHeight) + 1 + (usable % count) / 2;
    const int left = bounds.left + metrics.tmAveCharWidth + 3;
    for (int i = 0; i < count; ++i) {
        const RECT itemBounds{left, top + i * itemHeight, bounds.right - metrics.tmAveCharWidth,
                              top + (i + 1) * itemHeight};
        Item(i).Move(itemBounds);
    }
}

void RadioGroup::ClearItems() noexcept {
    for (const WindowView& item : items_) {
        SendMessageW(item.hwnd(), BM_SETCHECK, BST_UNCHECKED, 0);
        ShowWindow(item.hwnd(), SW_HIDE);
    }
    spares_.insert(spares_.begin(), items_.begin(), items_.end());
    items_.clear();
}

void RadioGroup::AddItem(const std::wstring& text) {
    const int id = firstItemId_ + ItemCount();
    // The first item opens the group the arrow keys move within.
    const DWORD group = items_.empty() ? WS_GROUP : 0;
    HWND item = nullptr;
    if (!spares_.empty()) {
        item = spares_.front().hwnd();
        spares_.erase(spares_.begin());
        SetWindowTextW(item, text.c_str());
        SetWindowLongPtrW(item, GWLP_ID, id);
        const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
        SetWindowLongPtrW(item, GWL_STYLE, (style & ~WS_GROUP) | group);
    } else {
        item = CreateWindowExW(0, L"BUTTON", text.c_str(),
                               WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | group, 0, 0, 0, 0,
                               parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
        if (!item)
            return;
    }
    if (font_)
        SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Keep the items together in the tab order, right after the group box or the last item.
    const HWND previous = items_.empty() ? group_.hwnd() : items_.back().hwnd();
    SetWindowPos(item, previous, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    EnableWindow(item, group_.Enabled() ? TRUE : FALSE);
    items_.emplace_back(item);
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
        SetWindowLongPtrW(item, GWL_STYLE,
                          i == stop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
    }
}

} // namespace ui
