// The small window layer: a non-owning view of a window, subclassed child controls,
// and the top-level form with its message dispatch and message loop.
#pragma once

#include "Handles.h"
#include "Palette.h"

#include <string>

namespace ui {

// Text and state of any window, without owning it.
class WindowView {
public:
    WindowView() noexcept = default;
    explicit WindowView(HWND window) noexcept : window_(window) {}

    [[nodiscard]] HWND hwnd() const noexcept { return window_; }
    [[nodiscard]] std::wstring Text() const;
    void SetText(const std::wstring& text) const noexcept { SetWindowTextW(window_, text.c_str()); }
    [[nodiscard]] bool Enabled() const noexcept { return IsWindowEnabled(window_) != FALSE; }
    void SetEnabled(bool enabled) const noexcept { EnableWindow(window_, enabled ? TRUE : FALSE); }
    void Move(const RECT& bounds) const noexcept;

private:
    HWND window_ = nullptr;
};

// Messages a form sends back to the control they concern, so that each control draws itself.
constexpr UINT Reflected(UINT message) noexcept {
    return WM_APP + message;
}

// Where a control goes and the font it uses. Made in place, a control is not moved and given
// its font right after, which costs about as much as making it.
struct Placement {
    RECT bounds{};
    HFONT font = nullptr;
};

// A visible child window made in place, with its font.
HWND CreateChild(const wchar_t* className, const wchar_t* text, DWORD style, HWND parent, int id,
                 const Placement& placement);

// A child control whose messages pass through this object first. The subclass is removed
// when the object goes, even if the window outlives it.
class Control {
public:
    Control() noexcept = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    [[nodiscard]] WindowView View() const noexcept { return WindowView(window_); }
    [[nodiscard]] HWND hwnd() const noexcept { return window_; }

protected:
    // Creates the control window and routes its messages to OnMessage.
    HWND CreateControl(const wchar_t* className, const wchar_t* text, DWORD style, HWND parent,
                       int id, const Placement& placement);
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    void Unhook() noexcept;

    HWND window_ = nullptr;
};

struct FormStyle {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
    COLORREF background; // while no contrast theme is on
    RECT bounds;         // the outer rectangle to open at
    HICON icon;          // the class's icons: shared resource icons, not owned
    HICON smallIcon;
};

// A top-level window. The derived form creates its controls in OnCreate; the window is
// destroyed with the object, and a main form ends the message loop when it goes.
class Form {
public:
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    [[nodiscard]] HWND hwnd() const noexcept { return window_; }
    [[nodiscard]] WindowView View() const noexcept { return WindowView(window_); }
    [[nodiscard]] const Palette& Colours() const noexcept { return palette_; }

protected:
    Form(bool mainForm, ContrastQuery contrast) noexcept
        : mainForm_(mainForm), palette_(contrast) {}
    void CreateForm(const FormStyle& style, const std::wstring& caption);
    // For a derived form's destructor: the window goes while the controls it uses still exist.
    void DestroyNow() noexcept;

    virtual void OnCreate() = 0;
    virtual void OnCommand(int /*id*/, int /*code*/) {}
    virtual void OnDpiChanged(UINT /*dpi*/, const RECT& suggested);
    // The outer size the window wants at another DPI, asked before Windows moves it there.
    virtual bool OnGetDpiScaledSize(UINT /*dpi*/, SIZE& /*size*/) { return false; }
    // A system setting changed; the palette has already been read again.
    virtual void OnSettingChange(UINT /*setting*/) {}
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND focus_ = nullptr; // the control to give the focus back to on activation
    bool mainForm_;
    Palette palette_;
};

// Hands one message to its window, through the dialog keyboard interface of `mainForm`
// (Tab, arrows, Esc, Return on a button).
void DispatchMessageFor(HWND mainForm, MSG& message);
// Runs until the main form is closed; at once, with 1, when there is none.
int RunMessageLoop(HWND mainForm);

} // namespace ui
