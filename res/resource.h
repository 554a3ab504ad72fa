// Resource and control identifiers, shared by Brimstad.rc and the code.
#pragma once

// Resources
#define IDI_BRIMSTAD 1
#define IDB_CHECK16 100
#define IDB_CHECK20 101
#define IDB_CHECK24 102
#define IDB_CHECK32 103
#define IDB_STATUS16 200
#define IDB_STATUS20 201
#define IDB_STATUS24 202
#define IDB_STATUS32 203

// Controls of the main window, in tab order. IDOK (1) and IDCANCEL (2) stay free for the
// dialog keyboard interface.
#define IDC_GRP_MENU 1000
#define IDC_RAD_MENU_FIRST 1001
#define IDC_BTN_APPLIQUER 1100
#define IDC_SBR_STATUS 1200
