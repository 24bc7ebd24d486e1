// skypestandin.exe: a stand-in for the Skype desktop client, for tests and
// demonstrations on machines without one. See README.md.
#include "SkypeStandin.h"
#include "StandinOptions.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

// --control TEXT: hands a control text to the running stand-in of this
// prefix (the one of --user when given) and ends.
static int sendControl(const StandinOptions& options)
{
    std::string title = SkypeStandin::windowTitle(options.user);
    HWND target = FindWindowA(SkypeStandin::WINDOW_CLASS, options.userGiven ? title.c_str() : nullptr);
    if (target == nullptr) {
        fprintf(stderr, "skypestandin: no stand-in window found\n");
        return 2;
    }
    COPYDATASTRUCT data;
    data.dwData = SkypeStandin::CONTROL_MAGIC;
    data.cbData = (DWORD)(options.controlText.size() + 1);
    data.lpData = const_cast<char*>(options.controlText.c_str());
    LRESULT result = SendMessageA(target, WM_COPYDATA, 0, (LPARAM)&data);
    printf("control result=%d\n", (int)result);
    fflush(stdout);
    return result != 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Trace lines end in a bare LF, whatever the console's conventions.
    _setmode(_fileno(stdout), _O_BINARY);
    StandinOptions options;
    std::string error;
    if (!options.parse(argc, argv, &error)) {
        fprintf(stderr, "skypestandin: %s\n", error.c_str());
        return 2;
    }
    if (options.controlMode) return sendControl(options);

    WSADATA wsaData;
    if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0) {
        fprintf(stderr, "skypestandin: no Windows Sockets\n");
        return 1;
    }
    int result;
    {
        SkypeStandin standin(options);
        if (!standin.create(GetModuleHandleA(nullptr))) return 1;
        result = standin.run();
    }
    WSACleanup();
    return result;
}
