#include "Window.h"

#include "Dpi.h"

namespace ui {

std::wstring WindowView::Text() const {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window_)), L'\0');
    const int copied = GetWindowTextW(window_, text.data(), static_cast<int>(text.size() + 1));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void WindowView::Move(const RECT& bounds) const noexcept {
    // Reading where a window is costs nothing; moving it, even to where it is, does.
    RECT current;
    GetWindowRect(window_, &current);
    if (const HWND parent = GetAncestor(window_, GA_PARENT); parent != GetDesktopWindow())
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&current), 2);
    if (EqualRect(&current, &bounds))
        return;
    SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

Control::~Control() {
    Unhook();
}

HWND Control::CreateControl(const wchar_t* className, const wchar_t* text, DWORD style, HWND parent,
                            int id, const Placement& placement) {
    Unhook();
    window_ = CreateChild(className, text, style, parent, id, placement);
    if (window_)
        SetWindowSubclass(window_, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return window_;
}

HWND CreateChild(const wchar_t* className, const wchar_t* text, DWORD style, HWND parent, int id,
                 const Placement& placement) {
    const RECT& r = placement.bounds;
    const HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left,
                                       r.top, r.right - r.left, r.bottom - r.top, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       GetModuleHandleW(nullptr), nullptr);
    if (child && placement.font)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(placement.font), FALSE);
    return child;
}

LRESULT Control::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return Default(message, wParam, lParam);
}

LRESULT Control::Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return DefSubclassProc(window_, message, wParam, lParam);
}

void Control::Unhook() noexcept {
    if (window_ && IsWindow(window_))
        RemoveWindowSubclass(window_, SubclassProc, 0);
    window_ = nullptr;
}

LRESULT CALLBACK Control::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR self) {
    auto* control = reinterpret_cast<Control*>(self);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, SubclassProc, 0);
        control->window_ = nullptr;
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return control->OnMessage(message, wParam, lParam);
}

Form::~Form() {
    if (window_) {
        // Detach first: the derived part of this object is already gone.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ForgetWindowDpi(window_);
        DestroyWindow(window_);
    }
}

void Form::DestroyNow() noexcept {
    if (window_)
        DestroyWindow(window_);
}

void Form::CreateForm(const FormStyle& style, const std::wstring& caption) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    palette_.SetDesignBackground(style.background);
    palette_.Refresh();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExW(instance, style.className, &windowClass)) {
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = style.icon;
        windowClass.hIconSm = style.smallIcon;
        windowClass.lpszClassName = style.className;
        RegisterClassExW(&windowClass);
    }
    const RECT& r = style.bounds;
    CreateWindowExW(style.exStyle, style.className, caption.c_str(), style.style, r.left, r.top,
                    r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, this);
    // As a dialog starts: focus rectangles show once the keyboard is used, not for a mouse user.
    if (window_)
        SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
}

void Form::OnDpiChanged(UINT, const RECT& suggested) {
    WindowView(window_).Move(suggested);
}

LRESULT Form::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && lParam == 0) {
            // Esc, through the dialog keyboard interface.
            PostMessageW(window_, WM_CLOSE, 0, 0);
            return 0;
        }
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType != ODT_MENU)
            return SendMessageW(item->hwndItem, Reflected(message), wParam, lParam);
        break;
    }
    case WM_CTLCOLORSTATIC: {
        // Group boxes and radio buttons sit on the form's own colour.
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, palette_.Background());
        SetTextColor(dc, palette_.Text());
        return reinterpret_cast<LRESULT>(palette_.BackgroundBrush());
    }
    case WM_CTLCOLORBTN: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, palette_.ButtonText());
        return reinterpret_cast<LRESULT>(palette_.ButtonBrush());
    }
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, palette_.BackgroundBrush());
        return 1;
    }
    case WM_SYSCOLORCHANGE:
        // Top-level windows pass this on: common controls refresh their cached colours.
        for (HWND child = GetWindow(window_, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, message, wParam, lParam);
        [[fallthrough]];
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
        // A contrast theme may have come or gone: everything paints again in the new colours.
        palette_.Refresh();
        if (message == WM_SETTINGCHANGE)
            OnSettingChange(static_cast<UINT>(wParam));
        RedrawWindow(window_, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        break;
    case WM_ACTIVATE:
        // As a dialog does: the focus returns to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            focus_ = GetFocus();
        } else {
            HWND target = IsWindow(focus_) && IsChild(window_, focus_)
                              ? focus_
                              : GetNextDlgTabItem(window_, nullptr, FALSE);
            SetFocus(target ? target : window_);
        }
        return 0;
    case WM_GETDPISCALEDSIZE:
        return OnGetDpiScaledSize(static_cast<UINT>(wParam), *reinterpret_cast<SIZE*>(lParam))
                   ? TRUE
                   : FALSE;
    case WM_DPICHANGED:
        // Kept before anything is re-laid or painted at the new DPI.
        KeepWindowDpi(window_, HIWORD(wParam));
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK Form::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        EnableNonClientScaling(window);
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
    case WM_CREATE: form->OnCreate(); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_NCDESTROY:
        ForgetWindowDpi(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->window_ = nullptr;
        if (form->mainForm_)
            PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    default: return form->OnMessage(message, wParam, lParam);
    }
}

void DispatchMessageFor(HWND mainForm, MSG& message) {
    if (IsWindow(mainForm) && IsDialogMessageW(mainForm, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int RunMessageLoop(HWND mainForm) {
    // Without its window (Windows refused to make it) nothing would ever end the loop.
    if (!mainForm)
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageFor(mainForm, message);
    return static_cast<int>(message.wParam);
}

} // namespace ui
