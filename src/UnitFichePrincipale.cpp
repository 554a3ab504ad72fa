#include "UnitFichePrincipale.h"

#include "Utils.h"
#include "Variables.h"
#include "ui/Dpi.h"

#include "../res/resource.h"

#include <algorithm>
#include <array>

namespace {

constexpr wchar_t AdvancedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
constexpr wchar_t StartMenuValue[] = L"EnableStartMenu";
constexpr wchar_t ShellImage[] = L"explorer.exe";
constexpr wchar_t ProductName[] = L"Velnor Brimstad";

// The window as laid out at 96 dpi.
constexpr int ClientWidth = 476;
constexpr int ClientHeight = 119;
constexpr int ButtonHeight = 26;
constexpr int StatusBarHeight = 19;
// Between the bar's top edge and its text, its two lines; below the text, one pixel.
constexpr int BarTextMargin = 3;
constexpr int FontHeight = -11; // Tahoma 8 pt
constexpr int ImageSize = 16;
constexpr COLORREF Background = 15587527; // #C7D8ED
constexpr DWORD WindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD WindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

constexpr std::array<ui::SizedResource, 4> StatusStrips{
    {{16, IDB_STATUS16}, {20, IDB_STATUS20}, {24, IDB_STATUS24}, {32, IDB_STATUS32}}};
constexpr std::array<ui::SizedResource, 4> CheckGlyphs{
    {{16, IDB_CHECK16}, {20, IDB_CHECK20}, {24, IDB_CHECK24}, {32, IDB_CHECK32}}};

// Identity bar panels: user, computer, domain controller, and the rest of the bar.
enum Panel { UserPanel, ComputerPanel, DCPanel, FillerPanel };
// Images of the bar's strip; UserImageIndex gives the first two.
enum Image { DomainUserImage, LocalUserImage, ComputerImage, ServerImage };

} // namespace

StartMenuMode ReadStartMenuMode() {
    // Read-only, with narrower rights when a locked-down key refuses the usual ones.
    ui::OwnedKey key;
    constexpr std::array<REGSAM, 3> readRights{
        KEY_READ, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, KEY_QUERY_VALUE};
    for (const REGSAM access : readRights) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, AdvancedKey, 0, access, &opened) == ERROR_SUCCESS) {
            key.reset(opened);
            break;
        }
    }
    if (!key)
        return -1;

    // Zeroed, so a value shorter than four bytes leaves no stray bits in the result.
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.get(), StartMenuValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return -1;
    return static_cast<StartMenuMode>(value & 1);
}

DWORD WriteStartMenuMode(std::int32_t mode) {
    // The key belongs to the shell: when it is missing, nothing is created. Only the right the
    // write uses is asked for, so a key that allows setting a value but not full control is
    // written too.
    HKEY opened = nullptr;
    if (const LSTATUS status =
            RegOpenKeyExW(HKEY_CURRENT_USER, AdvancedKey, 0, KEY_SET_VALUE, &opened);
        status != ERROR_SUCCESS)
        return static_cast<DWORD>(status);
    const ui::OwnedKey key(opened);
    const DWORD value = static_cast<DWORD>(mode);
    return static_cast<DWORD>(RegSetValueExW(key.get(), StartMenuValue, 0, REG_DWORD,
                                             reinterpret_cast<const BYTE*>(&value), sizeof value));
}

std::wstring NotSavedMessage(bool french, DWORD error, const std::wstring& systemText) {
    std::wstring message =
        french ? L"Le choix n'a pas pu être enregistré ; Explorer n'a pas été redémarré."
               : L"The choice could not be saved, so Explorer was not restarted.";
    message += L"\n\n";
    if (!systemText.empty())
        message += systemText;
    else
        message += (french ? L"Erreur " : L"Error ") + Decimal(error);
    return message;
}

int IdentityBarHeight(int lineHeight, UINT dpi) noexcept {
    return std::max(ui::Scale(StatusBarHeight, dpi), lineHeight + BarTextMargin);
}

namespace {

// What a bar taller than its design adds to the window's height: nothing at the default
// text size.
int BarGrowth(UINT dpi, int barHeight) {
    return barHeight - ui::Scale(StatusBarHeight, dpi);
}

// The window's outer size at dpi, around its design client area and a bar of barHeight.
SIZE OuterSizeAt(UINT dpi, int barHeight) {
    return ui::OuterSize(ui::Scale(ClientWidth, dpi),
                         ui::Scale(ClientHeight, dpi) + BarGrowth(dpi, barHeight), WindowStyle,
                         WindowExStyle, dpi);
}

// The window's outer rectangle at dpi, centred on the primary screen's work area: the part that
// the taskbar and other docked bars leave free.
RECT CentredBounds(UINT dpi, int barHeight) {
    const SIZE outer = OuterSizeAt(dpi, barHeight);
    // Asked of the system's settings rather than of the monitor: both answer the same on
    // Windows, but only this one follows SPI_SETWORKAREA under Wine, where a test narrows it.
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        work = monitor.rcWork;
    }
    const LONG left = (work.left + work.right - outer.cx) / 2;
    const LONG top = (work.top + work.bottom - outer.cy) / 2;
    return {left, top, left + outer.cx, top + outer.cy};
}

// Top to bottom: the radio group takes what the button and the bar leave. A taller bar
// makes the window taller and leaves the rest where it was.
struct Bands {
    RECT group, button, bar;
};
Bands LayoutBands(UINT dpi, int barHeight) {
    const int width = ui::Scale(ClientWidth, dpi);
    const int bottom = ui::Scale(ClientHeight, dpi) + BarGrowth(dpi, barHeight);
    const int statusTop = bottom - barHeight;
    const int buttonTop = statusTop - ui::Scale(ButtonHeight, dpi);
    return {
        {0, 0, width, buttonTop}, {0, buttonTop, width, statusTop}, {0, statusTop, width, bottom}};
}

HICON LoadAppIcon(int size, UINT flags) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_BRIMSTAD),
                                         IMAGE_ICON, size, size, flags));
}

} // namespace

TFichePrincipale::TFichePrincipale(bool mainForm, const FormSystem& system)
    : Form(mainForm, system.highContrast), system_(system) {
    // Opened where it stays, at the size it keeps on a screen of the system's DPI. The class's
    // icons are the system's sizes, shared.
    const UINT dpi = ui::WindowDpi(nullptr);
    CreateForm({L"TFichePrincipale", WindowStyle, WindowExStyle, Background,
                CentredBounds(dpi, ui::Scale(StatusBarHeight, dpi)),
                LoadAppIcon(GetSystemMetrics(SM_CXICON), LR_SHARED),
                LoadAppIcon(GetSystemMetrics(SM_CXSMICON), LR_SHARED)},
               L"-");
}

// The window goes before the controls and fonts it uses.
TFichePrincipale::~TFichePrincipale() {
    DestroyNow();
}

void TFichePrincipale::Show(int showCommand) const noexcept {
    ShowWindow(hwnd(), showCommand);
    UpdateWindow(hwnd());
}

void TFichePrincipale::OnCreate() {
    const UINT dpi = ui::WindowDpi(hwnd());
    LoadForDpi(dpi);
    // A primary screen whose DPI is not the system's, or a text size the bar's design height
    // cannot hold: the window takes its size for them.
    const int barHeight = BarHeight(dpi);
    if (dpi != ui::WindowDpi(nullptr) || BarGrowth(dpi, barHeight) != 0)
        ui::WindowView(hwnd()).Move(CentredBounds(dpi, barHeight));

    const Bands bands = LayoutBands(dpi, barHeight);
    RGMenu.Create(hwnd(), IDC_GRP_MENU, IDC_RAD_MENU_FIRST, L" Type de menu ",
                  {L"Ecran d'accueil", L"Menu démarrer"}, {bands.group, font_.get()});
    btnAppliquer.Create(hwnd(), IDC_BTN_APPLIQUER, L"Appliquer (L'explorer Windows sera relancé)",
                        {bands.button, font_.get()});
    btnAppliquer.SetGlyph(&glyph_);
    btnAppliquer.SetPalette(&Colours());
    StatusBar.Create(hwnd(), IDC_SBR_STATUS,
                     {{20, true, DomainUserImage},
                      {20, true, ComputerImage},
                      {20, true, ServerImage},
                      {1042, false}},
                     {bands.bar, statusFont_.get()}, dpi);
    StatusBar.SetStyler(&AdvOfficeStatusBarOfficeStyler1);
    StatusBar.SetPalette(&Colours());
    StatusBar.SetImages(&ImageStatus);

    FormCreate();
}

void TFichePrincipale::LoadForDpi(UINT dpi) {
    statusSource_ = ui::SystemStatusFont();
    UseFonts(ui::CreateDesignFont(L"Tahoma", FontHeight, dpi),
             ui::CreateFontAtDpi(statusSource_, dpi));
    ImageStatus.LoadStrip(StatusStrips, ui::Scale(ImageSize, dpi));
    glyph_.LoadStrip(CheckGlyphs, ui::Scale(ImageSize, dpi));

    // The caption and the taskbar show the icon drawn for the DPI, not a scaled copy. The
    // class's icons serve for the system's DPI until the window has had icons of its own.
    const int size = ui::SystemMetric(SM_CXICON, dpi);
    const int smallSize = ui::SystemMetric(SM_CXSMICON, dpi);
    if (!icon_ && size == GetSystemMetrics(SM_CXICON) && smallSize == GetSystemMetrics(SM_CXSMICON))
        return;
    ui::OwnedIcon icon(LoadAppIcon(size, 0));
    ui::OwnedIcon smallIcon(LoadAppIcon(smallSize, 0));
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
    // Only now that the window no longer shows them do the old icons go.
    icon_ = std::move(icon);
    smallIcon_ = std::move(smallIcon);
}

void TFichePrincipale::UseFonts(ui::OwnedFont font, ui::OwnedFont statusFont) {
    // As with the icons: a control may paint or measure at any message, so it never holds a
    // font that is already deleted, not even while the window moves.
    if (font) {
        if (RGMenu.Group().hwnd())
            RGMenu.SetFont(font.get());
        if (btnAppliquer.hwnd())
            btnAppliquer.SetFont(font.get());
        font_ = std::move(font);
    }
    if (statusFont) {
        if (StatusBar.hwnd())
            StatusBar.SetFont(statusFont.get());
        statusFont_ = std::move(statusFont);
    }
}

int TFichePrincipale::BarHeight(UINT dpi) const noexcept {
    return IdentityBarHeight(ui::LineHeight(statusFont_.get()), dpi);
}

void TFichePrincipale::LayoutControls(UINT dpi) {
    const Bands bands = LayoutBands(dpi, BarHeight(dpi));
    RGMenu.Layout(bands.group);
    btnAppliquer.View().Move(bands.button);
    StatusBar.Layout(bands.bar, dpi);
}

bool TFichePrincipale::OnGetDpiScaledSize(UINT dpi, SIZE& size) {
    // The bar there may need another height than the design's: the status font tells.
    const ui::OwnedFont statusFont = ui::CreateStatusFont(dpi);
    size = OuterSizeAt(dpi, IdentityBarHeight(ui::LineHeight(statusFont.get()), dpi));
    return true;
}

void TFichePrincipale::OnDpiChanged(UINT dpi, const RECT& suggested) {
    // From Windows 10 1703 on, the suggested size is the one we answered to WM_GETDPISCALEDSIZE.
    // Before it, Windows asks nothing and scales the old outer size in proportion, which the
    // layout does not follow (8.1 to 1511 keep the frame at the system DPI, 1607 scales it but
    // not in proportion). So the position is Windows' and the size the layout's at the new DPI:
    // taken in one move, the window neither jumps nor bounces back across the monitors' edge.
    LoadForDpi(dpi);
    const SIZE outer = OuterSizeAt(dpi, BarHeight(dpi));
    ui::WindowView(hwnd()).Move(
        {suggested.left, suggested.top, suggested.left + outer.cx, suggested.top + outer.cy});
    LayoutControls(dpi);
}

void TFichePrincipale::OnSettingChange(UINT) {
    // The user changed the text size: the bar's font follows it, and the bar's height with it.
    // Which setting a text-size change names is not documented (SPI_SETNONCLIENTMETRICS, or
    // none for "Make text bigger"), so every change is looked at, and the font is made again
    // only when the system's status font is no longer the one the bar's was made from.
    const LOGFONTW system = ui::SystemStatusFont();
    if (ui::SameFont(system, statusSource_))
        return;
    const UINT dpi = ui::WindowDpi(hwnd());
    const int before = BarHeight(dpi);
    statusSource_ = system;
    UseFonts({}, ui::CreateFontAtDpi(statusSource_, dpi));
    // The window grows or shrinks at its bottom edge by what the bar does, where it stands.
    if (const int growth = BarHeight(dpi) - before; growth != 0) {
        RECT outer;
        GetWindowRect(hwnd(), &outer);
        outer.bottom += growth;
        ui::WindowView(hwnd()).Move(outer);
    }
    LayoutControls(dpi);
}

void TFichePrincipale::OnCommand(int id, int code) {
    if (id == IDC_BTN_APPLIQUER && code == BN_CLICKED)
        btnAppliquerClick();
    else if (RGMenu.OwnsItem(id) && code == BN_CLICKED)
        RGMenu.OnItemClicked();
}

void TFichePrincipale::FormCreate() {
    FrenchInterface = IsFrenchLanguageName(GetLocaleText(LOCALE_SABBREVLANGNAME));
    View().SetText(L":: " + std::wstring(ProductName) + L" :: [" + GetWindowsVersionText() + L"]");

    ComputerName = GetLocalComputerName();
    GetLogonUserName(NameSamCompatible, UserName);
    // The status is not looked at: with no domain controller, or no lookup on this system, the
    // name stays empty and the panel shows only its image.
    std::wstring dc;
    system_.domainController(L"", dc);
    DCName = dc;
    DCName = WithoutLeadingBackslashes(DCName);

    // Before the selection: switching the language refills the radio group's items.
    if (!FrenchInterface)
        LangueEN();

    const StartMenuMode mode = ReadStartMenuMode();
    RGMenu.SetItemIndex(mode);
    RGMenu.SetEnabled(mode >= 0);
    btnAppliquer.SetEnabled(mode >= 0);

    StatusBar.BeginUpdate();
    StatusBar.SetPanelText(UserPanel, UserName);
    StatusBar.SetPanelImage(UserPanel, UserImageIndex(UserName, ComputerName));
    StatusBar.SetPanelText(ComputerPanel, ComputerName);
    StatusBar.SetPanelText(DCPanel, DCName);
    StatusBar.SetHint(IdentityHint(UserName, ComputerName, DCName));
    StatusBar.EndUpdate();
}

void TFichePrincipale::LangueEN() {
    RGMenu.SetCaption(L" Menu type ");
    RGMenu.BeginUpdate();
    RGMenu.ClearItems();
    RGMenu.AddItem(L"Start screen");
    RGMenu.AddItem(L"Start menu");
    RGMenu.EndUpdate();
    btnAppliquer.SetCaption(L"Apply (Windows Explorer will restart)");
}

void TFichePrincipale::btnAppliquerClick() {
    const int index = RGMenu.ItemIndex();
    if (index < 0)
        return;
    // Ending the shell only makes sense when it comes back with the choice: after a write that
    // failed it would cost the user their folder windows for nothing, and look like success.
    if (const DWORD error = WriteStartMenuMode(index); error != ERROR_SUCCESS) {
        system_.messageBox(hwnd(),
                           NotSavedMessage(FrenchInterface, error, SystemErrorText(error)).c_str(),
                           ProductName, MB_OK | MB_ICONWARNING);
        // Ready for another try, once whatever kept the choice from being stored is fixed.
        SetFocus(btnAppliquer.hwnd());
        return;
    }
    const int result = TerminateProcessesByName(ShellImage, system_.terminate);
    // Windows NT brings its shell back by itself; older Windows needs it started again,
    // and only from the Windows directory, never from wherever the current folder is.
    if (result == 1 && system_.platform != VER_PLATFORM_WIN32_NT) {
        if (const std::wstring explorer = WindowsDirectoryFile(ShellImage); !explorer.empty())
            system_.run(explorer, ShellImage, false);
    }
}
