// What a person does in the main window and what they see of it: keys and mouse buttons as
// the hardware sends them, through the program's own dialog loop, the real pointer, focus
// across activations, and what the controls draw, compared pixel by pixel.
#include "WindowTestSupport.h"
#include "Utils.h"
#include "Variables.h"

#include "../res/resource.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

using test::Canvas;
using test::KeyStroke;
using test::MainWindow;
using test::Pump;
using test::PumpDialog;
using test::SafeSystem;
using test::SleeperProcess;

// A key as the keyboard sends it: WM_KEYDOWN, then WM_KEYUP, to the window with the focus,
// handled by the program's dialog loop. Posted to this process's own window, never to the
// foreground, so no key can reach another program.
void Type(HWND form, WORD key, KeyStroke stroke = KeyStroke::DownAndUp, bool repeat = false) {
    const LPARAM scanCode = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    constexpr LPARAM wasDown = LPARAM{1} << 30;
    constexpr LPARAM released = LPARAM{1} << 31;
    if (stroke != KeyStroke::Up) {
        PostMessageW(GetFocus(), WM_KEYDOWN, key, 1 | scanCode | (repeat ? wasDown : 0));
        PumpDialog(form);
    }
    if (stroke != KeyStroke::Down) {
        PostMessageW(GetFocus(), WM_KEYUP, key, 1 | scanCode | wasDown | released);
        PumpDialog(form);
    }
}

// A mouse message at a point of the control's client area, as the mouse sends it, with the
// left button held down or not.
constexpr WPARAM Held = MK_LBUTTON;
constexpr WPARAM Free = 0;
void Mouse(HWND form, HWND control, UINT message, POINT at, WPARAM buttons) {
    PostMessageW(control, message, buttons, MAKELPARAM(at.x, at.y));
    PumpDialog(form);
}

POINT Centre(HWND control) {
    RECT client;
    GetClientRect(control, &client);
    return {client.right / 2, client.bottom / 2};
}

// A click: the button goes down and comes up over the control.
void Click(HWND form, HWND control) {
    Mouse(form, control, WM_LBUTTONDOWN, Centre(control), Held);
    Mouse(form, control, WM_LBUTTONUP, Centre(control), Free);
}

// The real pointer moved to a point of a control (of the screen without one), in two steps as
// a hand moves it.
void PointAt(HWND form, HWND control, POINT at) {
    POINT screen = at;
    if (control)
        ClientToScreen(control, &screen);
    SetCursorPos(screen.x - 2, screen.y);
    PumpDialog(form, 30);
    SetCursorPos(screen.x, screen.y);
    PumpDialog(form, 30);
}

// What a control shows on the screen now, as it painted itself: nothing is redrawn for the grab.
void Grab(HWND control, const Canvas& canvas) {
    const ui::WindowDC screen(control);
    const RECT bounds = canvas.Bounds();
    BitBlt(canvas.dc(), 0, 0, bounds.right, bounds.bottom, screen.get(), 0, 0, SRCCOPY);
}

// A memory DC of its own, deleted when it goes.
class MemoryDC {
public:
    MemoryDC() noexcept : dc_(CreateCompatibleDC(nullptr)) {}
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    ~MemoryDC() { DeleteDC(dc_); }
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// A canvas's pixels, read at memory speed.
class Pixels {
public:
    explicit Pixels(const Canvas& canvas) : width_(canvas.Bounds().right) {
        const int height = canvas.Bounds().bottom;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, width_, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        const MemoryDC dc;
        const ui::OwnedBitmap copy(
            CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!bits) {
            ADD_FAILURE() << "no memory for a copy of " << width_ << "x" << height << " pixels";
            return;
        }
        const ui::SelectGuard select(dc.get(), copy.get());
        BitBlt(dc.get(), 0, 0, width_, height, canvas.dc(), 0, 0, SRCCOPY);
        GdiFlush();
        const auto* first = static_cast<const DWORD*>(bits);
        bgra_.assign(first, first + static_cast<size_t>(width_) * static_cast<size_t>(height));
    }
    [[nodiscard]] int Width() const noexcept { return width_; }
    // The colour at (x, y) as 0xRRGGBB.
    [[nodiscard]] DWORD At(int x, int y) const {
        return bgra_.at(static_cast<size_t>(y * width_ + x)) & 0xFFFFFF;
    }

private:
    int width_;
    std::vector<DWORD> bgra_;
};

// How many pixels of `area` differ between two canvases.
int Differences(const Canvas& a, const Canvas& b, const RECT& area) {
    const Pixels first(a);
    const Pixels second(b);
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += first.At(x, y) != second.At(x, y) ? 1 : 0;
    return count;
}

// The button's face left and right of its glyph and caption, which sit in the middle: its
// look, border and focus rectangle, without the text, whose edges a screen may smooth
// differently from memory.
std::array<RECT, 2> FaceSides(const RECT& bounds) {
    const int side = bounds.right / 8;
    return {{{0, 0, side, bounds.bottom}, {bounds.right - side, 0, bounds.right, bounds.bottom}}};
}

int FaceDifferences(const Canvas& a, const Canvas& b) {
    int count = 0;
    for (const RECT& side : FaceSides(a.Bounds()))
        count += Differences(a, b, side);
    return count;
}

// Windows keeps each window's keyboard cues (its UI state) and hands every change down to the
// children. Wine keeps none: it answers WM_QUERYUISTATE with 0 and drops WM_CHANGEUISTATE. Under
// Wine this stand-in does for the form and its controls what Windows documents: a change asked
// of the top-level window becomes WM_UPDATEUISTATE, which each window records, reacts to (a
// button repaints) and passes to its children. On Windows it stays out of the way.
class UiStateStandIn {
public:
    explicit UiStateStandIn(HWND form) {
        if (!test::UnderWine())
            return;
        windows_.push_back(form);
        for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            windows_.push_back(child);
        for (const HWND window : windows_) {
            flags_[window] = 0;
            SetWindowSubclass(window, Proc, Id, reinterpret_cast<DWORD_PTR>(&flags_));
        }
    }
    UiStateStandIn(const UiStateStandIn&) = delete;
    UiStateStandIn& operator=(const UiStateStandIn&) = delete;
    ~UiStateStandIn() {
        for (const HWND window : windows_)
            if (IsWindow(window))
                RemoveWindowSubclass(window, Proc, Id);
    }

private:
    static constexpr UINT_PTR Id = 0x5549;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data) {
        auto& all = *reinterpret_cast<std::map<HWND, WORD>*>(data);
        WORD& flags = all[window];
        switch (message) {
        case WM_CHANGEUISTATE:
            if (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)
                return SendMessageW(GetParent(window), message, wParam, lParam);
            SendMessageW(window, WM_UPDATEUISTATE, wParam, lParam);
            return 0;
        case WM_UPDATEUISTATE: {
            const auto bits = static_cast<WORD>(HIWORD(wParam));
            if (LOWORD(wParam) == UIS_SET)
                flags = static_cast<WORD>(flags | bits);
            else if (LOWORD(wParam) == UIS_CLEAR)
                flags = static_cast<WORD>(flags & ~bits);
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            for (HWND child = GetWindow(window, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                SendMessageW(child, message, wParam, lParam);
            return result;
        }
        case WM_QUERYUISTATE: return flags;
        default: return DefSubclassProc(window, message, wParam, lParam);
        }
    }

    std::vector<HWND> windows_;
    std::map<HWND, WORD> flags_;
};

// The window, shown and in front, with the Start screen stored.
class Interaction : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        SetDword(0);
        // Away from where the window opens: resting over Apply, the user's pointer would make
        // it hot and change every look a test compares.
        pointer_.emplace();
        test::PointerKept::MoveAway();
        form_.emplace(false, SafeSystem());
        form_->Show(SW_SHOW);
        if (!test::TakeForeground(Form()))
            GTEST_SKIP() << test::ForegroundRefused;
        PumpDialog(Form());
    }
    void TearDown() override {
        ReleaseCapture();
        form_.reset();
        pointer_.reset();
        MainWindow::TearDown();
    }
    [[nodiscard]] HWND Form() const noexcept { return form_->hwnd(); }
    [[nodiscard]] HWND Item(int index) const noexcept { return form_->RGMenu.Item(index).hwnd(); }
    [[nodiscard]] HWND Button() const noexcept { return form_->btnAppliquer.hwnd(); }
    [[nodiscard]] HWND Bar() const noexcept { return form_->StatusBar.hwnd(); }
    void Focus(HWND control) const {
        SetFocus(control);
        PumpDialog(Form());
        ASSERT_EQ(GetFocus(), control);
    }
    // Keyboard cues (focus rectangles) on or off, as Windows switches them for the window.
    void KeyboardCues(bool on) const {
        SendMessageW(Form(), WM_CHANGEUISTATE, MAKEWPARAM(on ? UIS_CLEAR : UIS_SET, UISF_HIDEFOCUS),
                     0);
        PumpDialog(Form());
    }
    // Apply's look in a state, painted into memory.
    void PaintButton(const Canvas& canvas, const ui::GlowButtonState& state) const {
        form_->btnAppliquer.Paint(canvas.dc(), canvas.Bounds(), state);
    }
    [[nodiscard]] RECT ButtonBounds() const {
        RECT bounds;
        GetClientRect(Button(), &bounds);
        return bounds;
    }

    std::optional<test::PointerKept> pointer_;
    std::optional<TFichePrincipale> form_;
};

TEST_F(Interaction, ArrowKeysMoveOnlyBetweenTheTwoItems) {
    const struct {
        const char* name;
        int from;
        WORD key;
        int to;
    } cases[] = {
        {"down from the first", 0, VK_DOWN, 1},    {"down from the second", 1, VK_DOWN, 0},
        {"up from the first", 0, VK_UP, 1},        {"up from the second", 1, VK_UP, 0},
        {"right from the second", 1, VK_RIGHT, 0}, {"left from the first", 0, VK_LEFT, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Focus(Item(c.from));
        Type(Form(), c.key);
        EXPECT_EQ(GetFocus(), Item(c.to));
        // The item the arrow lands on is the one checked.
        EXPECT_EQ(form_->RGMenu.ItemIndex(), c.to);
    }
    // Many presses in a row never leave the pair.
    for (int i = 0; i < 6; ++i) {
        Type(Form(), i % 3 == 0 ? VK_UP : VK_DOWN);
        EXPECT_TRUE(GetFocus() == Item(0) || GetFocus() == Item(1)) << "press " << i;
    }
    // Apply is a group of its own: on it, the arrows go nowhere, least of all into the bar.
    Focus(Button());
    for (const WORD key : {VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT}) {
        Type(Form(), key);
        EXPECT_EQ(GetFocus(), Button()) << "key " << key;
    }
}

// The presses of Apply: each one asks to end every explorer.exe, the test's own stand-in
// among them. The stand-in is refused and stays, so every press counts it again.
DWORD countedShell = 0;
int presses = 0;
BOOL CountPresses(DWORD processId) noexcept {
    presses += processId == countedShell ? 1 : 0;
    return FALSE;
}

class Presses : public Interaction {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        shell_.emplace(test::MakeTempFolder(L"counted-shell"), L"explorer.exe");
        ASSERT_TRUE(shell_->Started());
        countedShell = shell_->Id();
        presses = 0;
        SetDword(0);
        FormSystem system = SafeSystem();
        system.terminate = CountPresses;
        form_.emplace(false, system);
        form_->Show(SW_SHOW);
        if (!test::TakeForeground(Form()))
            GTEST_SKIP() << test::ForegroundRefused;
        PumpDialog(Form());
        Click(Form(), Item(1));
        ASSERT_EQ(form_->RGMenu.ItemIndex(), 1);
    }
    void TearDown() override {
        Interaction::TearDown();
        countedShell = 0;
    }
    std::optional<SleeperProcess> shell_;
};

TEST_F(Presses, SpaceOnApplyPressesItOnceWhenTheKeyComesUp) {
    Focus(Button());
    Type(Form(), VK_SPACE, KeyStroke::Down);
    EXPECT_EQ(presses, 0) << "pressed before the key came up";
    // Held down, the key repeats; it is still the same press.
    for (int repeat = 0; repeat < 4; ++repeat)
        Type(Form(), VK_SPACE, KeyStroke::Down, true);
    EXPECT_EQ(presses, 0);
    // Held, the button shows its pressed look, as under the mouse.
    const RECT bounds = ButtonBounds();
    const Canvas pressed(bounds.right, bounds.bottom);
    const Canvas screen(bounds.right, bounds.bottom);
    PaintButton(pressed, {.pressed = true, .focused = true});
    UpdateWindow(Button());
    Grab(Button(), screen);
    EXPECT_EQ(FaceDifferences(screen, pressed), 0);
    Type(Form(), VK_SPACE, KeyStroke::Up);
    EXPECT_EQ(presses, 1);
    // Released and pressed again: a second press, and only one.
    Type(Form(), VK_SPACE);
    EXPECT_EQ(presses, 2);
}

TEST_F(Presses, AClickPressesApplyOnceAndADoubleClickToo) {
    Click(Form(), Button());
    EXPECT_EQ(presses, 1);
    // The second click of a double click comes as WM_LBUTTONDBLCLK: Apply is not pressed
    // again while the shell it ended is coming back.
    presses = 0;
    Mouse(Form(), Button(), WM_LBUTTONDOWN, Centre(Button()), Held);
    Mouse(Form(), Button(), WM_LBUTTONUP, Centre(Button()), Free);
    Mouse(Form(), Button(), WM_LBUTTONDBLCLK, Centre(Button()), Held);
    Mouse(Form(), Button(), WM_LBUTTONUP, Centre(Button()), Free);
    EXPECT_EQ(presses, 1);
}

TEST_F(Presses, AMousePressReleasedOffApplyPressesNothing) {
    // The user changes their mind: down on Apply, then away from it before letting go.
    Mouse(Form(), Button(), WM_LBUTTONDOWN, Centre(Button()), Held);
    const RECT bounds = ButtonBounds();
    const POINT away{bounds.right / 2, -bounds.bottom};
    Mouse(Form(), Button(), WM_MOUSEMOVE, away, Held);
    Mouse(Form(), Button(), WM_LBUTTONUP, away, Free);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_F(Interaction, TabFromApplyComesBackAtTheCheckedItem) {
    // Clicked with the mouse, either item, the first one included, and in either order.
    for (const int clicked : {1, 0, 0, 1}) {
        SCOPED_TRACE(clicked);
        Click(Form(), Item(clicked));
        ASSERT_EQ(form_->RGMenu.ItemIndex(), clicked);
        EXPECT_EQ(GetFocus(), Item(clicked));
        Type(Form(), VK_TAB);
        EXPECT_EQ(GetFocus(), Button());
        Type(Form(), VK_TAB);
        EXPECT_EQ(GetFocus(), Item(clicked));
    }
}

// A window of the test's own that can take the activation from the form.
class OtherWindow {
public:
    OtherWindow() noexcept
        : window_(CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"other",
                                  WS_POPUP | WS_VISIBLE | WS_CAPTION, 10, 10, 200, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;
    ~OtherWindow() {
        if (window_)
            DestroyWindow(window_);
    }
    [[nodiscard]] HWND hwnd() const noexcept { return window_; }

private:
    HWND window_;
};

TEST_F(Interaction, FocusComesBackToTheControlThatHadItAfterAnotherWindow) {
    // Another window of this test takes the activation, as Alt+Tab gives it to another
    // program, then the form gets it back.
    const OtherWindow other;
    ASSERT_NE(other.hwnd(), nullptr);
    for (const HWND target : {Button(), Item(1), Item(0)}) {
        SCOPED_TRACE(GetDlgCtrlID(target));
        Focus(target);
        if (!test::TakeForeground(other.hwnd()))
            GTEST_SKIP() << "Windows keeps another program in front";
        PumpDialog(Form());
        EXPECT_NE(GetFocus(), target);
        ASSERT_TRUE(test::TakeForeground(Form()));
        PumpDialog(Form());
        EXPECT_EQ(GetFocus(), target);
    }
}

TEST_F(Interaction, ApplyGlowsWhileThePointerIsOverItAndStopsWhenItLeaves) {
    const test::PointerKept pointer;
    Focus(Item(0));
    const RECT bounds = ButtonBounds();
    const Canvas normal(bounds.right, bounds.bottom);
    const Canvas hot(bounds.right, bounds.bottom);
    PaintButton(normal, {});
    PaintButton(hot, {.hot = true});
    ASSERT_GT(FaceDifferences(normal, hot), 100);

    const Canvas screen(bounds.right, bounds.bottom);
    const auto seen = [&](const Canvas& expected) {
        // The pointer's messages come in their own time, later on a busy machine.
        for (int waited = 0; waited < 10000; waited += 50) {
            PumpDialog(Form(), 50);
            Grab(Button(), screen);
            if (FaceDifferences(screen, expected) == 0)
                return true;
        }
        return false;
    };
    // Away to the radio group, inside the window, then out of the window altogether: either
    // way only the leave tells the button.
    RECT window;
    GetWindowRect(Form(), &window);
    const POINT outside{window.left - 20, window.top - 20};
    for (const bool outOfTheWindow : {false, true}) {
        SCOPED_TRACE(outOfTheWindow ? "out of the window" : "to the radio group");
        PointAt(Form(), Button(), Centre(Button()));
        if (!test::PointerOver(Button()))
            GTEST_SKIP() << test::PointerRefused;
        EXPECT_TRUE(seen(hot)) << FaceDifferences(screen, hot) << " pixels differ from hot";
        if (outOfTheWindow)
            PointAt(Form(), nullptr, outside);
        else
            PointAt(Form(), Item(0), Centre(Item(0)));
        EXPECT_TRUE(seen(normal)) << FaceDifferences(screen, normal)
                                  << " pixels differ from the normal look";
    }
}

TEST_F(Interaction, PressedWithTheMouseApplyShowsItsPressedLook) {
    const test::PointerKept pointer;
    const RECT bounds = ButtonBounds();
    // The pointer over it, so the button is hot too, then the button goes down.
    PointAt(Form(), Button(), Centre(Button()));
    if (!test::PointerOver(Button()))
        GTEST_SKIP() << test::PointerRefused;
    Mouse(Form(), Button(), WM_LBUTTONDOWN, Centre(Button()), Held);
    PumpDialog(Form(), 100);

    // The press gave it the focus; whether that shows is the keyboard cues' business.
    const bool focused = GetFocus() == Button();
    const Canvas pressed(bounds.right, bounds.bottom);
    const Canvas hot(bounds.right, bounds.bottom);
    PaintButton(pressed, {.pressed = true, .focused = focused});
    PaintButton(hot, {.hot = true, .focused = focused});
    ASSERT_GT(FaceDifferences(pressed, hot), 100);
    const Canvas screen(bounds.right, bounds.bottom);
    Grab(Button(), screen);
    EXPECT_EQ(FaceDifferences(screen, pressed), 0);
    // Let go off the button: nothing is pressed.
    Mouse(Form(), Button(), WM_MOUSEMOVE, {bounds.right / 2, -bounds.bottom}, Held);
    Mouse(Form(), Button(), WM_LBUTTONUP, {bounds.right / 2, -bounds.bottom}, Free);
}

TEST_F(Interaction, ApplyShowsItsFocusRectangleOnlyWithKeyboardCues) {
    const UiStateStandIn uiState(Form());
    const RECT bounds = ButtonBounds();
    const Canvas plain(bounds.right, bounds.bottom);
    PaintButton(plain, {});
    const Canvas screen(bounds.right, bounds.bottom);
    const auto show = [&] {
        // What the button painted by itself when told, without a redraw forced by the test.
        UpdateWindow(Button());
        PumpDialog(Form(), 30);
        Grab(Button(), screen);
        return FaceDifferences(screen, plain);
    };
    KeyboardCues(false);
    if ((SendMessageW(Button(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0)
        GTEST_SKIP() << "the user's setting shows keyboard cues at all times";
    Focus(Button());
    EXPECT_EQ(show(), 0) << "a focus rectangle while keyboard cues are off";

    // The keyboard is used: Tab round to Apply. Windows' dialog loop switches the cues on at
    // the Tab; Wine's does not, so there the test switches them as Windows would.
    Focus(Item(0));
    Type(Form(), VK_TAB);
    ASSERT_EQ(GetFocus(), Button());
    if (test::UnderWine())
        KeyboardCues(true);
    EXPECT_FALSE(SendMessageW(Button(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
    // A dotted rectangle inside the border: at least its two sides within the face's edges.
    EXPECT_GT(show(), bounds.bottom - 8) << "no focus rectangle with keyboard cues on";

    // And off again, as Windows turns them off for the window.
    KeyboardCues(false);
    EXPECT_EQ(show(), 0) << "the focus rectangle stayed after the cues went off";
    KeyboardCues(true);
    EXPECT_GT(show(), bounds.bottom - 8);
}

// One picture of a strip in the program's resources, as its pixels: straight alpha, row by row.
struct Picture {
    int size = 0;
    std::vector<DWORD> bgra;
    [[nodiscard]] DWORD At(int x, int y) const {
        return bgra.at(static_cast<size_t>(y * size + x));
    }
};

Picture StripPicture(int resource, int index) {
    const ui::OwnedBitmap strip(
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    DIBSECTION dib{};
    if (!strip || GetObjectW(strip.get(), sizeof dib, &dib) != sizeof dib ||
        dib.dsBm.bmBitsPixel != 32 || !dib.dsBm.bmBits) {
        ADD_FAILURE() << "strip " << resource << " is no 32-bit bitmap";
        return {};
    }
    Picture picture{dib.dsBm.bmHeight, {}};
    const auto* bits = static_cast<const BYTE*>(dib.dsBm.bmBits);
    const bool bottomUp = dib.dsBmih.biHeight > 0;
    for (int y = 0; y < picture.size; ++y) {
        const auto* row = reinterpret_cast<const DWORD*>(
            bits + static_cast<size_t>(bottomUp ? picture.size - 1 - y : y) *
                       static_cast<size_t>(dib.dsBm.bmWidthBytes));
        picture.bgra.insert(picture.bgra.end(), row + index * picture.size,
                            row + (index + 1) * picture.size);
    }
    return picture;
}

// How many pixels of `picture`, drawn at (left, top) of `drawn`, are not what it shows there
// over the background `under(x, y)`: the background alone where the picture is transparent (no
// box around it), the picture's colour where it is opaque, the two blended in between.
template <typename Background>
int Mismatches(const Pixels& drawn, const Picture& picture, int left, int top, Background under) {
    int wrong = 0;
    for (int y = 0; y < picture.size; ++y)
        for (int x = 0; x < picture.size; ++x) {
            const DWORD source = picture.At(x, y);
            const DWORD alpha = source >> 24;
            const DWORD back = under(left + x, top + y);
            const DWORD seen = drawn.At(left + x, top + y);
            const int tolerance = alpha == 0 ? 0 : 3;
            for (const int shift : {0, 8, 16}) {
                const auto channel = [shift](DWORD colour) {
                    return static_cast<int>((colour >> shift) & 0xFF);
                };
                const int expected =
                    static_cast<int>((static_cast<DWORD>(channel(source)) * alpha +
                                      static_cast<DWORD>(channel(back)) * (255 - alpha) + 127) /
                                     255);
                if (std::abs(channel(seen) - expected) > tolerance) {
                    ++wrong;
                    break;
                }
            }
        }
    return wrong;
}

struct Found {
    int mismatches = INT_MAX;
    POINT at{};
};

// Where in `area` the picture is drawn best; none drawn wrongly there when it is drawn right.
template <typename Background>
Found FindPicture(const Pixels& drawn, const Picture& picture, const RECT& area, Background under) {
    Found best;
    for (int top = area.top; top + picture.size <= area.bottom; ++top)
        for (int left = area.left; left + picture.size <= area.right; ++left) {
            const int wrong = Mismatches(drawn, picture, left, top, under);
            if (wrong < best.mismatches)
                best = {wrong, {left, top}};
        }
    return best;
}

int TransparentPixels(const Picture& picture) {
    return static_cast<int>(std::count_if(picture.bgra.begin(), picture.bgra.end(),
                                          [](DWORD pixel) { return (pixel >> 24) == 0; }));
}

// Windows moves the window to a monitor of `dpi`, as in a drag across monitors.
void MoveToDpi(HWND form, UINT dpi) {
    SIZE size{};
    SendMessageW(form, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&size));
    RECT suggested{10, 10, 10 + size.cx, 10 + size.cy};
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    Pump();
}

// The pictures of the bar's strips, by what they show, in the order the strips hold them.
enum InStrip { DomainUserPicture, LocalUserPicture, ComputerPicture, ServerPicture };
struct Strip {
    UINT dpi;
    int size, status, check;
};
constexpr Strip Strips[] = {{96, 16, IDB_STATUS16, IDB_CHECK16},
                            {120, 20, IDB_STATUS20, IDB_CHECK20},
                            {144, 24, IDB_STATUS24, IDB_CHECK24},
                            {192, 32, IDB_STATUS32, IDB_CHECK32}};

TEST_F(Interaction, EachPanelShowsItsOwnPictureWithItsTransparencyAtEverySize) {
    // A local account (its name holds the computer's) has the local user's picture.
    const int userPicture =
        UserName.find(ComputerName) != std::wstring::npos ? LocalUserPicture : DomainUserPicture;
    const struct {
        const char* name;
        int panel, picture;
    } panels[] = {{"user", 0, userPicture},
                  {"computer", 1, ComputerPicture},
                  {"domain controller", 2, ServerPicture}};
    for (const Strip& strip : Strips) {
        SCOPED_TRACE(strip.size);
        MoveToDpi(Form(), strip.dpi);
        RECT bounds;
        GetClientRect(Bar(), &bounds);
        const Canvas canvas(bounds.right, bounds.bottom);
        form_->StatusBar.Paint(canvas.dc(), canvas.Bounds());
        const Pixels drawn(canvas);
        // The bar's background is a vertical gradient: the empty end of the last panel has the
        // colours of every bare stretch of bar. Only the etched separators between panels, two
        // columns at each edge, are not bare.
        std::vector<int> edges;
        for (int panel = 0, edge = 0; panel < 3; ++panel)
            edges.push_back(edge += form_->StatusBar.PanelWidth(panel));
        const auto under = [&drawn, &edges](int x, int y) {
            const bool separator = std::any_of(
                edges.begin(), edges.end(), [x](int edge) { return x == edge - 1 || x == edge; });
            return drawn.At(separator ? x : drawn.Width() - 5, y);
        };
        int left = 0;
        for (const auto& panel : panels) {
            SCOPED_TRACE(panel.name);
            const Picture picture = StripPicture(strip.status, panel.picture);
            ASSERT_EQ(picture.size, strip.size);
            ASSERT_GT(TransparentPixels(picture), strip.size);
            const int right = left + form_->StatusBar.PanelWidth(panel.panel);
            const Found found = FindPicture(drawn, picture, {left, 0, right, bounds.bottom}, under);
            EXPECT_EQ(found.mismatches, 0) << "best at " << found.at.x << "," << found.at.y;
            // Each picture is unlike the others: none of the other pictures is there.
            for (const int other :
                 {LocalUserPicture, DomainUserPicture, ComputerPicture, ServerPicture}) {
                if (other == panel.picture)
                    continue;
                EXPECT_GT(FindPicture(drawn, StripPicture(strip.status, other),
                                      {left, 0, right, bounds.bottom}, under)
                              .mismatches,
                          0)
                    << "picture " << other;
            }
            left = right;
        }
    }
}

TEST_F(Interaction, ApplyShowsItsCheckMarkWithItsTransparencyAtEverySize) {
    for (const Strip& strip : Strips) {
        SCOPED_TRACE(strip.size);
        MoveToDpi(Form(), strip.dpi);
        const RECT bounds = ButtonBounds();
        const Canvas canvas(bounds.right, bounds.bottom);
        PaintButton(canvas, {});
        const Pixels drawn(canvas);
        // The face is a vertical gradient: its colours at the left, away from glyph and text.
        const auto under = [&drawn](int, int y) { return drawn.At(drawn.Width() / 8, y); };
        const Picture check = StripPicture(strip.check, 0);
        ASSERT_EQ(check.size, strip.size);
        ASSERT_GT(TransparentPixels(check), strip.size);
        const Found found = FindPicture(drawn, check, bounds, under);
        EXPECT_EQ(found.mismatches, 0) << "best at " << found.at.x << "," << found.at.y;
    }
}

TEST_F(MainWindow, UnavailableApplyShowsItsCheckMarkGreyed) {
    // No stored setting: Apply is disabled, and so is its picture.
    const TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    ASSERT_FALSE(form.btnAppliquer.Enabled());
    RECT bounds;
    GetClientRect(form.btnAppliquer.hwnd(), &bounds);
    // Where the picture is, found in full colour in the enabled look.
    const Canvas enabled(bounds.right, bounds.bottom);
    form.btnAppliquer.Paint(enabled.dc(), enabled.Bounds(), {});
    const Pixels colour(enabled);
    // The button's pictures come at the size of the bar's.
    const Strip* strip =
        std::find_if(std::begin(Strips), std::end(Strips),
                     [&form](const Strip& s) { return s.size == form.ImageStatus.ImageSize(); });
    ASSERT_NE(strip, std::end(Strips));
    const Picture check = StripPicture(strip->check, 0);
    const Found found = FindPicture(
        colour, check, bounds, [&colour](int, int y) { return colour.At(colour.Width() / 8, y); });
    ASSERT_EQ(found.mismatches, 0);
    // The disabled button as the screen shows it.
    const Canvas screen(bounds.right, bounds.bottom);
    RedrawWindow(form.btnAppliquer.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Grab(form.btnAppliquer.hwnd(), screen);
    const Pixels greyed(screen);
    // How far a colour is from grey: its strongest channel less its weakest.
    const auto saturation = [](DWORD colour) {
        const int r = static_cast<int>(colour >> 16 & 0xFF);
        const int g = static_cast<int>(colour >> 8 & 0xFF);
        const int b = static_cast<int>(colour & 0xFF);
        return std::max({r, g, b}) - std::min({r, g, b});
    };
    int inFullColour = 0;
    int strongest = 0;
    int strongestInColour = 0;
    for (int y = 0; y < check.size; ++y)
        for (int x = 0; x < check.size; ++x)
            if ((check.At(x, y) >> 24) == 255) {
                const DWORD shown = greyed.At(found.at.x + x, found.at.y + y);
                const DWORD full = colour.At(found.at.x + x, found.at.y + y);
                inFullColour += shown == full ? 1 : 0;
                strongest = std::max(strongest, saturation(shown));
                strongestInColour = std::max(strongestInColour, saturation(full));
            }
    // Faded: none of the mark's opaque pixels is drawn as the enabled button draws it.
    EXPECT_EQ(inFullColour, 0);
    if (test::UnderWine())
        GTEST_SKIP() << "Wine's image lists fade a picture but do not desaturate it "
                        "(ILS_SATURATE): the grey is for Windows to show";
    // And grey: a coloured mark keeps no more colour than the disabled face's bluish tint.
    ASSERT_GT(strongestInColour, 60);
    EXPECT_LE(strongest, 24);
}

// The bounding box of the pixels of `area` where two canvases differ: the ink of what one has
// and the other has not. Empty when they are the same.
RECT InkBetween(const Canvas& with, const Canvas& without, const RECT& area) {
    const Pixels a(with);
    const Pixels b(without);
    RECT ink{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (a.At(x, y) != b.At(x, y))
                ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y),
                       std::max<LONG>(ink.right, x + 1), std::max<LONG>(ink.bottom, y + 1)};
    return ink.left == INT_MAX ? RECT{} : ink;
}

// The ink of `text` written in `font` by TextOutW, which never takes '&' for a prefix.
RECT TextInk(HFONT font, const std::wstring& text) {
    const Canvas blank(600, 100);
    const Canvas written(600, 100);
    for (const Canvas* canvas : {&blank, &written}) {
        const RECT bounds = canvas->Bounds();
        FillRect(canvas->dc(), &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    const ui::SelectGuard select(written.dc(), font);
    SetBkMode(written.dc(), TRANSPARENT);
    SetTextColor(written.dc(), RGB(0, 0, 0));
    TextOutW(written.dc(), 10, 10, text.c_str(), static_cast<int>(text.size()));
    return InkBetween(written, blank, blank.Bounds());
}

TEST_F(MainWindow, NamesWithAnAmpersandShowItAndUnderlineNothing) {
    const test::PointerKept pointer;
    SetDword(1);
    FormSystem system = SafeSystem();
    system.domainController = [](const std::wstring&, std::wstring& text) -> DWORD {
        text = L"\\\\R&D-DC";
        return ERROR_SUCCESS;
    };
    TFichePrincipale form(false, system);
    form.Show(SW_SHOW);
    if (!test::TakeForeground(form.hwnd()))
        GTEST_SKIP() << test::ForegroundRefused;
    PumpDialog(form.hwnd());
    const HWND bar = form.StatusBar.hwnd();
    // The domain controller's comes from the lookup; the user's and the computer's names,
    // which Windows gives, are put in the same bar.
    const std::wstring user = L"R&D\\Jo & Al";
    const std::wstring computer = L"A&B-PC";
    form.StatusBar.SetPanelText(0, user);
    form.StatusBar.SetPanelText(1, computer);
    const struct {
        const char* name;
        int panel;
        std::wstring text;
    } names[] = {{"user", 0, user}, {"computer", 1, computer}, {"domain controller", 2, L"R&D-DC"}};
    RECT bounds;
    GetClientRect(bar, &bounds);
    int left = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name.name);
        ASSERT_EQ(test::PanelText(bar, name.panel), name.text);
        const int right = left + form.StatusBar.PanelWidth(name.panel);
        // What the panel's text adds to the bar: a panel without text keeps its width.
        const Canvas with(bounds.right, bounds.bottom);
        const Canvas without(bounds.right, bounds.bottom);
        form.StatusBar.Paint(with.dc(), with.Bounds());
        form.StatusBar.SetPanelText(name.panel, L"");
        form.StatusBar.Paint(without.dc(), without.Bounds());
        form.StatusBar.SetPanelText(name.panel, name.text);
        const RECT ink = InkBetween(with, without, {left, 0, right, bounds.bottom});
        // As wide as the whole name with its '&', and no taller: nothing underlined below.
        const RECT expected = TextInk(test::FontOf(bar), name.text);
        EXPECT_NEAR(ink.right - ink.left, expected.right - expected.left, 1);
        EXPECT_NEAR(ink.bottom - ink.top, expected.bottom - expected.top, 1);
        left = right;
    }

    // The hint names them all the same way, shown when the pointer rests on the bar.
    form.StatusBar.SetHint(IdentityHint(user, computer, L"R&D-DC"));
    const std::optional<HWND> hint = test::HoverForHint(form);
    if (!hint)
        GTEST_SKIP() << test::PointerRefused;
    const HWND tooltip = *hint;
    ASSERT_TRUE(tooltip && IsWindowVisible(tooltip));
    RECT tip;
    GetClientRect(tooltip, &tip);
    const Canvas shown(tip.right, tip.bottom);
    const Canvas empty(tip.right, tip.bottom);
    Grab(tooltip, shown);
    // The tooltip's own background without its text: its column left of the text spread over
    // every column (a visual style may shade it from top to bottom). Its frame is left out.
    StretchBlt(empty.dc(), 0, 0, tip.right, tip.bottom, shown.dc(), 3, 0, 1, tip.bottom, SRCCOPY);
    RECT inside = tip;
    InflateRect(&inside, -3, -3);
    const RECT ink = InkBetween(shown, empty, inside);
    const RECT expected = TextInk(test::FontOf(tooltip), form.StatusBar.Hint());
    EXPECT_NEAR(ink.right - ink.left, expected.right - expected.left, 1);
    EXPECT_NEAR(ink.bottom - ink.top, expected.bottom - expected.top, 1);
}

// The primary screen's work area, narrowed for a test as docked app bars narrow it (a taskbar
// at the bottom, another bar at the left), and put back when the object goes, on every path,
// a console stop included. Every maximized window of the desktop follows it meanwhile.
class NarrowedWorkArea {
public:
    NarrowedWorkArea() {
        saved_ = SystemParametersInfoW(SPI_GETWORKAREA, 0, &original_, 0) != FALSE;
    }
    NarrowedWorkArea(const NarrowedWorkArea&) = delete;
    NarrowedWorkArea& operator=(const NarrowedWorkArea&) = delete;
    ~NarrowedWorkArea() {
        if (changed_ && !SystemParametersInfoW(SPI_SETWORKAREA, 0, &original_, 0))
            ADD_FAILURE() << "the work area could not be put back: error " << GetLastError();
    }
    // The narrowed area, or nothing when Windows refuses it.
    std::optional<RECT> Narrow() {
        if (!saved_)
            return std::nullopt;
        RECT narrowed{original_.left + 240, original_.top, original_.right, original_.bottom - 90};
        onStop_.emplace([original = original_]() mutable {
            SystemParametersInfoW(SPI_SETWORKAREA, 0, &original, 0);
        });
        changed_ = true;
        RECT now{};
        if (!SystemParametersInfoW(SPI_SETWORKAREA, 0, &narrowed, 0) ||
            !SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0) || !EqualRect(&now, &narrowed))
            return std::nullopt;
        return narrowed;
    }

private:
    RECT original_{};
    bool saved_ = false;
    bool changed_ = false;
    std::optional<test::PutBackOnStop> onStop_;
};

TEST_F(MainWindow, OpensCentredOnTheWorkAreaNotTheWholeScreen) {
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    NarrowedWorkArea workArea;
    const std::optional<RECT> area = workArea.Narrow();
    if (!area)
        GTEST_SKIP() << "Windows does not let the work area be narrowed here";
    const TFichePrincipale form(false, SafeSystem());
    RECT outer;
    GetWindowRect(form.hwnd(), &outer);
    EXPECT_NEAR(outer.left - area->left, area->right - outer.right, 1);
    EXPECT_NEAR(outer.top - area->top, area->bottom - outer.bottom, 1);
}

} // namespace
