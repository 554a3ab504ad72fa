// The main window: the choice between the Start screen and the Start menu, the Apply
// command, and the identity bar.
#pragma once

#include "ui/GlowButton.h"
#include "ui/ImageList.h"
#include "ui/OfficeStatusBar.h"
#include "ui/RadioGroup.h"
#include "ui/Window.h"

#include "Utils.h"

#include <cstdint>

// -1: the setting cannot be read; 0: the Start screen; 1: the Start menu. It is also the
// index of the matching item of the window's radio group.
using StartMenuMode = std::int32_t;

[[nodiscard]] StartMenuMode ReadStartMenuMode();
// 0 when the choice is stored; otherwise the system's error code, from opening the key or from
// the write.
[[nodiscard]] DWORD WriteStartMenuMode(std::int32_t mode);

// What Apply tells the user when the choice could not be stored, in the interface's language:
// why nothing was restarted, then Windows' own text for the error (its number when there is
// none).
[[nodiscard]] std::wstring NotSavedMessage(bool french, DWORD error,
                                           const std::wstring& systemText);

// The identity bar's height at dpi, for a status font whose lines are lineHeight pixels high:
// its design height, or more when the user's text size needs it.
[[nodiscard]] int IdentityBarHeight(int lineHeight, UINT dpi) noexcept;

using MessageBoxShower = int(WINAPI*)(HWND owner, const wchar_t* text, const wchar_t* caption,
                                      UINT type);

// What the window asks of the system and does to it. The program takes the system's own; a
// test puts stand-ins in place, so that Apply ends only the processes that test started.
struct FormSystem {
    ui::ContrastQuery highContrast = ui::SystemHighContrast;
    DomainControllerLookup domainController = GetDomainControllerName;
    ProcessTerminator terminate = TerminateProcessById;
    DWORD platform = Win32Platform();
    CommandRunner run = RunCommandLine;
    MessageBoxShower messageBox = MessageBoxW;
};

class TFichePrincipale final : public ui::Form {
public:
    // A main form ends the message loop when it is closed.
    explicit TFichePrincipale(bool mainForm = false, const FormSystem& system = {});
    ~TFichePrincipale() override;

    void Show(int showCommand) const noexcept;
    // What the window asks of the system and does to it: the system's own, or a test's.
    [[nodiscard]] const FormSystem& System() const noexcept { return system_; }

    void FormCreate();
    void LangueEN();
    void btnAppliquerClick();

    ui::RadioGroup RGMenu;
    ui::ImageList ImageStatus;
    ui::OfficeStatusBar StatusBar;
    ui::OfficeStatusBarStyler AdvOfficeStatusBarOfficeStyler1;
    ui::GlowButton btnAppliquer;

private:
    void OnCreate() override;
    void OnCommand(int id, int code) override;
    void OnDpiChanged(UINT dpi, const RECT& suggested) override;
    bool OnGetDpiScaledSize(UINT dpi, SIZE& size) override;
    void OnSettingChange(UINT setting) override;
    // What depends on the DPI: fonts, images and the window's icons.
    void LoadForDpi(UINT dpi);
    // Hands new fonts (null: the same) to the controls, then lets the old ones go.
    void UseFonts(ui::OwnedFont font, ui::OwnedFont statusFont);
    [[nodiscard]] int BarHeight(UINT dpi) const noexcept;
    void LayoutControls(UINT dpi);

    FormSystem system_;
    ui::ImageList glyph_;
    ui::OwnedFont font_;
    ui::OwnedFont statusFont_;
    LOGFONTW statusSource_{}; // the system's status font that statusFont_ was made from
    ui::OwnedIcon icon_;
    ui::OwnedIcon smallIcon_;
};
