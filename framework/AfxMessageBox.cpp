/*
 * Shows a message box through a replaceable function pointer. The box is owned by the active
 * window, or else by the main window while it exists, and is captioned with the application name.
 */
#include "AfxMessageBox.h"

#include "CWinApp.h"
#include "CWnd.h"

MessageBoxShower g_messageBoxShower = &MessageBoxA;

int AfxMessageBox(const char* text, UINT type)
{
    HWND owner = GetActiveWindow();
    CWinApp* app = CWinApp::current();
    if (!owner && app && app->m_pMainWnd && IsWindow(app->m_pMainWnd->m_hWnd)) {
        owner = app->m_pMainWnd->m_hWnd;
    }
    const char* caption = app ? app->appName() : "";
    return g_messageBoxShower(owner, text ? text : "", caption, type);
}
