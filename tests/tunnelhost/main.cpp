// tunnelhost.exe: the controller and the tunnel without dialogs, for
// end-to-end tests and the demonstration. Reads TolvaneForVNC.ini beside the
// executable; the command line may override:
//   -mode client|server   -enableuser 0|1   -select HANDLE   -host NAME
//   -port0 CLIENT:SERVER  -port1 CLIENT:SERVER
//   -sendwait N           blocked retries of a send to a local connection
//                         before it is dropped (default 20, 100 ms apart)
#include "HostProcess.h"
#include "HostPropaty.h"
#include "KW_SOCKETTCP.h"
#include "TunnelHost.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void usage(const char* problem)
{
    fprintf(stderr, "tunnelhost: %s\n", problem);
}

static bool parsePorts(const char* text, int* clientPort, int* serverPort)
{
    char* end = nullptr;
    long c = strtol(text, &end, 10);
    if (end == text || *end != ':') return false;
    const char* second = end + 1;
    long s = strtol(second, &end, 10);
    if (end == second || *end != '\0') return false;
    if (c < 1 || c > 65535 || s < 1 || s > 65535) return false;
    *clientPort = (int)c;
    *serverPort = (int)s;
    return true;
}

int main(int argc, char** argv)
{
    enterExecutableFolder();
    HostPropaty settings;
    settings.load();
    g_localOnly = 1;

    std::string wanted;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            usage(("missing value for " + option).c_str());
            return 2;
        }
        const char* value = argv[++i];
        int clientPort = 0, serverPort = 0;
        if (option == "-mode" && strcmp(value, "client") == 0) {
            settings.setAppMode(1);
        } else if (option == "-mode" && strcmp(value, "server") == 0) {
            settings.setAppMode(0);
        } else if (option == "-enableuser") {
            settings.setEnableUser(atoi(value) != 0 ? 1 : 0);
        } else if (option == "-select") {
            wanted = value;
        } else if (option == "-host") {
            settings.overrideHost(value);
        } else if (option == "-sendwait" && atoi(value) > 0) {
            // How many blocked retries (100 ms apart) a send to a local
            // connection that takes nothing may make before it is dropped.
            KW_SOCKETTCP::setDefaultSendWaitLimit(atoi(value));
        } else if ((option == "-port0" || option == "-port1") &&
                   parsePorts(value, &clientPort, &serverPort)) {
            settings.overridePorts(option == "-port0" ? 0 : 1, clientPort, serverPort);
        } else {
            usage(("bad option " + option + " " + value).c_str());
            return 2;
        }
    }

    int result;
    {
        TunnelHost host;
        host.setWantedContact(wanted);
        if (!host.create(GetModuleHandleA(nullptr),
                         settings.getAppMode() == 1 ? "client" : "server"))
            return 1;
        host.startReadingInput();
        result = host.run();
        TunnelHost::say("exit");
    }
    return result;
}
