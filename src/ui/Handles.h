// One owner per handle. Each alias names the value that means "nothing owned" for its
// kind of handle, so a failed call and a closed handle look the same to the owner.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <utility>

namespace ui {

template <typename Handle, auto Close, std::intptr_t Invalid = 0> class Owned {
public:
    Owned() noexcept = default;
    explicit Owned(Handle handle) noexcept : handle_(handle) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Owned() { reset(); }

    [[nodiscard]] Handle get() const noexcept { return handle_; }
    [[nodiscard]] explicit operator bool() const noexcept { return handle_ != invalid(); }

    Handle release() noexcept { return std::exchange(handle_, invalid()); }
    void reset(Handle handle = invalid()) noexcept {
        if (Handle old = std::exchange(handle_, handle); old != invalid())
            Close(old);
    }

private:
    static Handle invalid() noexcept { return reinterpret_cast<Handle>(Invalid); }
    Handle handle_ = invalid();
};

inline void CloseKey(HKEY key) noexcept {
    RegCloseKey(key);
}
inline void CloseKernelHandle(HANDLE handle) noexcept {
    CloseHandle(handle);
}
inline void UnloadModule(HMODULE module) noexcept {
    FreeLibrary(module);
}
inline void DestroyIconHandle(HICON icon) noexcept {
    DestroyIcon(icon);
}
inline void DestroyImageList(HIMAGELIST list) noexcept {
    ImageList_Destroy(list);
}
inline void FreeLocalMemory(HLOCAL memory) noexcept {
    LocalFree(memory);
}
inline void DeleteMemoryDC(HDC dc) noexcept {
    DeleteDC(dc);
}
template <typename Gdi> void DeleteGdiObject(Gdi object) noexcept {
    DeleteObject(object);
}

using OwnedKey = Owned<HKEY, CloseKey>;
// OpenProcess and CreateProcessW report failure with null ...
using OwnedHandle = Owned<HANDLE, CloseKernelHandle>;
// ... a toolhelp snapshot with INVALID_HANDLE_VALUE.
using OwnedSnapshot = Owned<HANDLE, CloseKernelHandle, -1>;
using OwnedModule = Owned<HMODULE, UnloadModule>;
// What the system allocates for the caller to free (FormatMessageW, the SDDL conversions).
using OwnedLocal = Owned<HLOCAL, FreeLocalMemory>;
using OwnedIcon = Owned<HICON, DestroyIconHandle>;
using OwnedImageList = Owned<HIMAGELIST, DestroyImageList>;
using OwnedFont = Owned<HFONT, DeleteGdiObject<HFONT>>;
using OwnedBrush = Owned<HBRUSH, DeleteGdiObject<HBRUSH>>;
using OwnedBitmap = Owned<HBITMAP, DeleteGdiObject<HBITMAP>>;
using OwnedRegion = Owned<HRGN, DeleteGdiObject<HRGN>>;
// CreateCompatibleDC(nullptr): where text is measured. A font measures in it as it draws on the
// screen, and making one needs no trip to the window manager, as a window's DC does.
using OwnedMemoryDC = Owned<HDC, DeleteMemoryDC>;

// Puts the previously selected object back when the guard ends.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// Restores a DC's clipping and other state when the guard ends.
class SavedDC {
public:
    explicit SavedDC(HDC dc) noexcept : dc_(dc), saved_(SaveDC(dc)) {}
    SavedDC(const SavedDC&) = delete;
    SavedDC& operator=(const SavedDC&) = delete;
    ~SavedDC() { RestoreDC(dc_, saved_); }

private:
    HDC dc_;
    int saved_;
};

class PaintGuard {
public:
    explicit PaintGuard(HWND window) noexcept : window_(window) { BeginPaint(window_, &paint_); }
    PaintGuard(const PaintGuard&) = delete;
    PaintGuard& operator=(const PaintGuard&) = delete;
    ~PaintGuard() { EndPaint(window_, &paint_); }
    [[nodiscard]] HDC dc() const noexcept { return paint_.hdc; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

class WindowDC {
public:
    explicit WindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC() { ReleaseDC(window_, dc_); }
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

} // namespace ui
