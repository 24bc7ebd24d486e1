#include "CQuorvelOneApp.h"

#include "AfxMessageBox.h"
#include "AfxSocketInit.h"
#include "CQuorvelOneDlg.h"
#include "Product.h"
#include "Trace.h"
#include "resource.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

CString g_currentDir;


static const char kMutexPrefix[] = "__KESTRELWOOD__";
static const char kDebugSwitch[] = "-D583";
static const char kNoLocalOnlySwitch[] = "-NOLOCALONLY";

CQuorvelOneApp::CQuorvelOneApp() = default;

CString CQuorvelOneApp::readSwitches(int argc, char** argv)
{
    CString lines;
    for (int i = 1; i < argc && argv[i]; ++i) {
        CString label;
        label.Format("%d番目の引数", i);
        CString line;
        line.Format("%s=%s\n", (const char*)label, argv[i]);
        lines += line;
        if (strcmp(argv[i], kDebugSwitch) == 0) {
            g_debugMode = 1;
            lines += "DEBUGMODE ON\n";
        }
        if (strcmp(argv[i], kNoLocalOnlySwitch) == 0) g_localOnly = 0;
    }
    return lines;
}

CString CQuorvelOneApp::folderOf(const char* programPath)
{
    if (!programPath) return CString();
    const char* last = nullptr;
    for (const char* p = programPath; *p; p = CharNextA(p)) {
        if (*p == '\\') last = p;
    }
    if (!last) return CString();
    return CString(programPath, (int)(last - programPath));
}

void CQuorvelOneApp::openStandardStreams()
{
    if (g_debugMode == 1) {
        AllocConsole();
        freopen("CONOUT$", "w", stdout);
        freopen("CONIN$", "r", stdin);
        setTraceEnabled(true);
    } else {
        // The Windows null device: nothing is written, no file is made.
        freopen("NUL", "w", stdout);
        freopen("NUL", "r", stdin);
        // The trace is not even formatted: under Wine a line written to the
        // null device from this windowed program blocks its thread for about
        // 2 ms, and the engine traces several lines for each packet.
        setTraceEnabled(false);
    }
}

BOOL CQuorvelOneApp::InitInstance()
{
    if (!AfxSocketInit()) {
        CString text;
        text.LoadString(IDP_SOCKETS_INIT_FAILED);
        AfxMessageBox(text);
        return FALSE;
    }
    initControlClasses();
    CWinApp::InitInstance();

    char mutexName[128];
    snprintf(mutexName, sizeof(mutexName), "%s%s", kMutexPrefix, TOLVANE_PRODUCT_TITLE);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (!mutex) return -1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxA(nullptr, "     既に起動されています.     ", "２重起動", MB_OK);
        return -1;
    }
    // The mutex stays open for the life of the process.

    // The scan's trace lines follow the streams' set-up, so that outside
    // debug mode they too go to the null device.
    CString switchLines = readSwitches(__argc, __argv);
    openStandardStreams();
    trace("%s", (const char*)switchLines);
    trace("********** Start QuorvelOne DEBUG MODE  *******\n");

    g_currentDir = folderOf(__argc > 0 ? __argv[0] : nullptr);
    if (!g_currentDir.IsEmpty()) SetCurrentDirectoryA(g_currentDir);
    trace("CurrentDir=%s", (const char*)g_currentDir);

    {
        CQuorvelOneDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        if (g_debugMode == 1) {
            FreeConsole();
            Sleep(1000);
        }
        m_pMainWnd = nullptr;
    }
    return FALSE;
}
