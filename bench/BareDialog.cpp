// The benchmark's first yardstick: the bare window and nothing before it, so the difference in
// start-up time is all that Brimstad adds, its required system work included.

#include "BareWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return RunBareWindow(instance, L"Bare dialog", showCommand);
}
