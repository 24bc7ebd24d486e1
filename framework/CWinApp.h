#pragma once
#include <windows.h>

class CWnd;

// The application object: one per program, made as a static object. Its
// InitInstance prepares the program (and may run the main dialog modally);
// run() calls it from WinMain and, only when it returns TRUE, pumps
// messages until WM_QUIT; any other value (FALSE, -1) ends the program.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    static CWinApp* current();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    int run();

    // Registers the common-control classes the program's dialogs use: the
    // Windows 95 classes and the link control (SysLink).
    static bool initControlClasses();

    // The application name: the caption of AfxMessageBox. The program
    // file's name without folder and extension unless set.
    const char* appName();
    void setAppName(const char* name);

    CWnd* m_pMainWnd = nullptr;

private:
    char m_appName[MAX_PATH] = {0};
};
