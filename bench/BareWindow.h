// The window both yardsticks show: Brimstad's size, a group of two radio buttons and a push button.
#pragma once

#include <windows.h>

// Initialises the common controls, shows the window and runs its message loop until it closes;
// the process's exit code.
int RunBareWindow(HINSTANCE instance, const wchar_t* caption, int showCommand);
