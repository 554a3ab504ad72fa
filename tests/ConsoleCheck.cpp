// Tells run-tests.cmd whether its window closes when it ends: "console_check" ends with exit
// code 0 when the console it runs in has no other program attached than the script's cmd, and
// its input is that console: the window Explorer opened for a double-click, which goes the
// moment the script ends. Any other answer is 1: a console someone typed into or PowerShell's
// (more programs attached, or the script's cmd is the one someone typed into, which the script
// tells from its own command line), or no console input at all, as in CI.
#include <windows.h>

int wmain() {
    DWORD attached[3]{};
    const DWORD count = GetConsoleProcessList(attached, 3);
    DWORD mode = 0;
    const bool keyboard = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
    // The script's cmd and this program.
    return count == 2 && keyboard ? 0 : 1;
}
