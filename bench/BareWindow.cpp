// The yardsticks' window: the least a Win32 program of Brimstad's shape shows. Same flags, same
// manifest, about the same window and controls, so a yardstick takes the window's time plus
// whatever its entry does first.

#include "BareWindow.h"

#include <commctrl.h>

#include <memory>
#include <type_traits>

namespace {

// Lets OwnedFont return the GDI font with DeleteObject when the BareWindow holding it goes, which
// is after the message loop has ended.
struct FontDeleter {
    void operator()(HFONT font) const noexcept { DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// Layout at 96 dpi, about Brimstad's window.
constexpr int ClientWidth = 476;
constexpr int ClientHeight = 119;
constexpr int Margin = 8;
constexpr int ButtonWidth = 84;
constexpr int ButtonHeight = 25;
constexpr int RadioHeight = 20;
constexpr int RadioIndent = 12;
constexpr int RadioTop = 24;
// Worked at 96 dpi, the second radio's top is Margin + RadioTop + RadioSpacing = 8 + 24 + 28 = 60.
constexpr int RadioSpacing = 28;

// IdClose shares OnCommand's closing path with IDCANCEL, which IsDialogMessageW sends for Escape.
enum ControlId : int { IdGroup = 1000, IdFirstRadio = 1001, IdSecondRadio = 1002, IdClose = 1100 };

// Without a sizing frame the window keeps its size; AdjustWindowRectEx and CreateWindowExW must
// get the same styles, or the client area would not be the scaled design size.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Lets IsDialogMessageW move the focus among the child controls with Tab and the arrow keys.
constexpr DWORD WindowExStyle = WS_EX_CONTROLPARENT;

class BareWindow {
public:
    static constexpr const wchar_t* ClassName = L"BrimstadBenchBareDialog";

    explicit BareWindow(int dpi) noexcept : dpi_(dpi) {}

    // WM_NCCREATE brings the BareWindow pointer given to CreateWindowExW; any message before it
    // finds no pointer and goes to DefWindowProcW.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<BareWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        // Returning -1 makes CreateWindowExW fail, so RunBareWindow returns 1.
        case WM_CREATE: return self->OnCreate(window) ? 0 : -1;
        case WM_COMMAND: self->OnCommand(window, LOWORD(wParam)); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // MulDiv rounds to nearest: at 144 dpi, 476 becomes 714.
    [[nodiscard]] int Scale(int pixels) const noexcept { return MulDiv(pixels, dpi_, 96); }

private:
    // The chain stops at the first control that fails; without a font the controls are still made.
    bool OnCreate(HWND window) {
        // The font dialogs use, as Brimstad's controls would; without it they fall back to
        // the bitmap System font and the comparison would skip a real cost.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            font_.reset(CreateFontIndirectW(&metrics.lfMessageFont));

        // At 96 dpi: buttonLeft = 476 - 8 - 84 = 384, groupWidth = 368, groupHeight = 103,
        // radioWidth = 344.
        const int buttonLeft = ClientWidth - Margin - ButtonWidth;
        const int groupWidth = buttonLeft - 2 * Margin;
        const int groupHeight = ClientHeight - 2 * Margin;
        const int radioWidth = groupWidth - 2 * RadioIndent;
        return AddChild(window, WC_BUTTONW, L"Option", BS_GROUPBOX, IdGroup, Margin, Margin,
                        groupWidth, groupHeight) &&
               AddChild(window, WC_BUTTONW, L"First option",
                        BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, IdFirstRadio,
                        Margin + RadioIndent, Margin + RadioTop, radioWidth, RadioHeight) &&
               AddChild(window, WC_BUTTONW, L"Second option", BS_AUTORADIOBUTTON, IdSecondRadio,
                        Margin + RadioIndent, Margin + RadioTop + RadioSpacing, radioWidth,
                        RadioHeight) &&
               AddChild(window, WC_BUTTONW, L"Close", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP,
                        IdClose, buttonLeft, ClientHeight - Margin - ButtonHeight, ButtonWidth,
                        ButtonHeight) &&
               CheckRadioButton(window, IdFirstRadio, IdSecondRadio, IdFirstRadio);
    }

    // WM_CLOSE reaches DefWindowProcW, which destroys the window; WM_DESTROY then posts the quit
    // that ends the loop.
    void OnCommand(HWND window, int id) noexcept {
        if (id == IdClose || id == IDCANCEL)
            PostMessageW(window, WM_CLOSE, 0, 0);
    }

    // Takes 96-dpi coordinates and scales each; the font is set without redrawing, as the window
    // is not shown yet.
    bool AddChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                  int x, int y, int width, int height) const noexcept {
        HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, Scale(x),
                                     Scale(y), Scale(width), Scale(height), parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     GetModuleHandleW(nullptr), nullptr);
        if (child && font_)
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        return child != nullptr;
    }

    // Read once at construction; the layout is never redone for another DPI.
    int dpi_;
    OwnedFont font_;
};

// Falls back to 96 when there is no screen DC or it answers zero or less.
int ScreenDpi() noexcept {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

} // namespace

int RunBareWindow(HINSTANCE instance, const wchar_t* caption, int showCommand) {
    // Brimstad initialises the common controls before its first window; so must the yardstick,
    // or it would not pay for loading comctl32 version 6.
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = BareWindow::Proc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // System colour brushes are given as the colour index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = BareWindow::ClassName;
    if (!RegisterClassExW(&windowClass))
        return 1;

    // Lives on this frame through the loop; its address goes to Proc, and the loop ends only after
    // WM_DESTROY, so the window never outlives it.
    BareWindow bare(ScreenDpi());
    // The scaled client size, grown by AdjustWindowRectEx into the outer size CreateWindowExW
    // wants.
    RECT bounds{0, 0, bare.Scale(ClientWidth), bare.Scale(ClientHeight)};
    AdjustWindowRectEx(&bounds, WindowStyle, FALSE, WindowExStyle);
    HWND window = CreateWindowExW(WindowExStyle, BareWindow::ClassName, caption, WindowStyle,
                                  CW_USEDEFAULT, CW_USEDEFAULT, bounds.right - bounds.left,
                                  bounds.bottom - bounds.top, nullptr, nullptr, instance, &bare);
    if (!window)
        return 1;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    // Stops on WM_QUIT (0) and on an error (-1) alike.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // After the window is destroyed, leftover messages skip IsDialogMessageW.
        if (IsWindow(window) && IsDialogMessageW(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Holds the code given to PostQuitMessage, here 0.
    return static_cast<int>(message.wParam);
}
