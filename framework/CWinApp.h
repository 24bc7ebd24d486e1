#pragma once
#include <windows.h>

class CWnd;

// The framework's help command id.
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

// The program's entry: runs the application object (CWinApp::run). The
// executable links tolvane_winmain, whose WinMain calls it.
int AfxWinMain();

// How the framework's message loops (CWinApp::pumpMessages and the modal
// loop of CDialog) take a message: GetMessageA's form. Tests put a failing
// one here.
typedef BOOL(WINAPI* MessageGetter)(LPMSG msg, HWND window, UINT first, UINT last);
extern MessageGetter g_getMessage;

// The application object: one per program, made as a static object. Its
// InitInstance prepares the program (and may run the main dialog modally);
// run() calls it from the program's entry (AfxWinMain) and, only when it
// returns TRUE, pumps messages until WM_QUIT; any other value (FALSE, -1)
// ends the program.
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

    // The thread's message loop: ends only on WM_QUIT and returns its exit
    // code. A failed GetMessageA is traced and the loop goes on.
    static int pumpMessages();

    // A command that no window handled (dialogs pass ID_HELP on); true when
    // the application handled it. The base knows ID_HELP only.
    virtual bool OnCommand(UINT id);
    // ID_HELP: opens "<application name>.chm" in the program's folder with
    // the shell, when the program ships one; otherwise nothing happens.
    virtual void OnHelp();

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
