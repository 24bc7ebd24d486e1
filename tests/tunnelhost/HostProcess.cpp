/*
 * Gives the test host programs two process steps: one moves the current directory to the
 * executable's folder, and the other pumps the thread's messages until WM_QUIT.
 */
#include "HostProcess.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

void enterExecutableFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // If the path fails or is cut short by MAX_PATH, the current directory stays as it was.
    if (length == 0 || length >= sizeof(path)) return;
    // The path is cut at the last backslash, so C:\t\host.exe becomes C:\t.
    char* slash = strrchr(path, '\\');
    if (slash == nullptr) return;
    *slash = '\0';
    SetCurrentDirectoryA(path);
}

int runMessageLoop()
{
    // Only WM_QUIT ends the loop. A message that fails in delivery (-1) is
    // lost, not the program.
    MSG msg;
    for (;;) {
        BOOL result = GetMessageA(&msg, nullptr, 0, 0);
        if (result == 0) break;
        if (result == -1) {
            fprintf(stderr, "HOST message loop: GetMessageA failed error=%lu, going on\n",
                    GetLastError());
            fflush(stderr);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
