#pragma once
#include <windows.h>

// The program's message box: captioned with the application name
// (CWinApp::m_appName), owned by the active window of this thread or else
// the application's main window, with the given MB_* buttons and icon.
// Returns the button pressed (IDOK, IDYES, ...).
int AfxMessageBox(const char* text, UINT type = MB_OK);

// How the box is shown: MessageBoxA's form. Tests put a recorder here that
// answers without showing a window.
typedef int(WINAPI* MessageBoxShower)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
extern MessageBoxShower g_messageBoxShower;
