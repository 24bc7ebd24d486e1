#include "CWinApp.h"

#include <commctrl.h>

#include <cstring>

static CWinApp* g_application = nullptr;

CWinApp::CWinApp()
{
    g_application = this;
}

CWinApp::~CWinApp()
{
    if (g_application == this) g_application = nullptr;
}

CWinApp* CWinApp::current()
{
    return g_application;
}

int CWinApp::run()
{
    // Only TRUE goes on to the message loop: FALSE or -1 end the program.
    if (InitInstance() != TRUE) return ExitInstance();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    ExitInstance();
    return (int)msg.wParam;
}

bool CWinApp::initControlClasses()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES | ICC_LINK_CLASS;
    return InitCommonControlsEx(&controls) != 0;
}

void CWinApp::setAppName(const char* name)
{
    lstrcpynA(m_appName, name ? name : "", sizeof(m_appName));
}

const char* CWinApp::appName()
{
    if (m_appName[0] == '\0') {
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
        if (length == 0 || length >= sizeof(path)) return m_appName;
        // The name after the last folder separator (a multibyte-aware search).
        const char* name = path;
        for (const char* p = path; *p; p = CharNextA(p)) {
            if (*p == '\\' || *p == '/') name = p + 1;
        }
        lstrcpynA(m_appName, name, sizeof(m_appName));
        char* dot = strrchr(m_appName, '.');
        if (dot && dot != m_appName) *dot = '\0';
    }
    return m_appName;
}
