#pragma once
#include "CString.h"
#include "CWinApp.h"

// Process-wide start-up values.
extern CString g_currentDir;  // the program's folder, the current directory
extern int g_debugMode;       // 1 with "-D583": trace console, Server may connect
extern int g_localOnly;       // 0 with "-NOLOCALONLY" (the listening sockets' address)

// The application object: prepares the process (sockets, single instance,
// switches, standard streams, current directory) and runs the main dialog
// modally; the dialog's loop is the program's only message loop.
class CQuorvelOneApp : public CWinApp {
public:
    CQuorvelOneApp();

    BOOL InitInstance() override;

    // Reads the switches of argv[1..argc-1]: "-D583" sets g_debugMode,
    // "-NOLOCALONLY" clears g_localOnly; only exact, whole arguments count.
    // Returns the trace lines of the scan ("N番目の引数=...").
    static CString readSwitches(int argc, char** argv);
    // The folder of a program path: the text before its last backslash,
    // found as a code page 932 string (a trail byte 0x5C is no backslash);
    // empty without a backslash.
    static CString folderOf(const char* programPath);
    // Standard output and input: the new debug console in debug mode, the
    // null device otherwise, where the trace is turned off.
    static void openStandardStreams();
};
