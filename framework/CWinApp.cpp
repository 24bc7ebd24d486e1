/*
 * Implements the application object. Its constructor registers it as the current one, which
 * AfxWinMain and the help command reach through current(). run() calls InitInstance, pumps
 * messages through the replaceable g_getMessage until WM_QUIT, and always ends with ExitInstance.
 * The help file and the application name both come from the program file's path.
 */
#include "CWinApp.h"

#include "CWnd.h"

#include "Trace.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

static CWinApp* g_application = nullptr;

MessageGetter g_getMessage = &GetMessageA;

CWinApp::CWinApp()
{
    g_application = this;
}

CWinApp::~CWinApp()
{
    // An object that is no longer the current one leaves the pointer alone.
    if (g_application == this) g_application = nullptr;
}

CWinApp* CWinApp::current()
{
    return g_application;
}

int AfxWinMain()
{
    CWinApp* app = CWinApp::current();
    return app ? app->run() : -1;
}

int CWinApp::run()
{
    // Only TRUE goes on to the message loop: FALSE or -1 end the program.
    if (InitInstance() != TRUE) return ExitInstance();
    // The exit code is WM_QUIT's wParam; ExitInstance's return value is dropped on this path.
    int code = pumpMessages();
    ExitInstance();
    return code;
}

int CWinApp::pumpMessages()
{
    MSG msg;
    for (;;) {
        BOOL got = g_getMessage(&msg, nullptr, 0, 0);
        if (got == 0) return (int)msg.wParam;  // WM_QUIT
        if (got == -1) {
            // One message could not be taken; the ones behind it still can.
            trace("CWinApp::pumpMessages():GetMessage failed error=%lu\n", GetLastError());
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool CWinApp::OnCommand(UINT id)
{
    if (id != ID_HELP) return false;
    OnHelp();
    return true;
}

void CWinApp::OnHelp()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A length of zero means failure and a full buffer means a cut path; in either case no help is
    // opened.
    if (length == 0 || length >= sizeof(path)) return;
    char* folderEnd = path;
    // CharNextA steps over double-byte characters, so a trail byte that equals a backslash is
    // never taken for the separator.
    for (char* p = path; *p; p = CharNextA(p)) {
        if (*p == '\\') folderEnd = p + 1;
    }
    *folderEnd = '\0';
    char file[MAX_PATH];
    int written = snprintf(file, sizeof(file), "%s%s.chm", path, appName());
    if (written <= 0 || written >= (int)sizeof(file)) return;
    if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) {
        trace("CWinApp::OnHelp():no help file %s\n", file);
        return;
    }
    ShellExecuteA(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, "open", file, nullptr, nullptr,
                  SW_SHOWNORMAL);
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
    // The name is derived once and kept; a name set to empty is derived again on the next call.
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
        // Only the last dot is cut, so "tool.v2.exe" gives "tool.v2"; a name whose only dot comes
        // first is kept whole.
        if (dot && dot != m_appName) *dot = '\0';
    }
    return m_appName;
}
