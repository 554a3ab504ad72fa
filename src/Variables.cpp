/*
 * Defines the shared values from Variables.h: false and empty.
 */
#include "Variables.h"

bool FrenchInterface = false;
std::wstring ComputerName;
std::wstring UserName;
std::wstring DCName;
