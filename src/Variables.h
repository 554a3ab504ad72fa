// Values the whole program shares, each set once while the main window starts up.
#pragma once

#include <string>

extern bool FrenchInterface;
extern std::wstring ComputerName;
extern std::wstring UserName;
extern std::wstring DCName;
