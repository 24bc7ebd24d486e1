#include "CWinApp.h"

#include <commctrl.h>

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
