// panelhost.exe: one panel (Client or Server) in a plain window, on a real
// controller, for the end-to-end tests and the screenshots. Reads
// TolvaneForVNC.ini beside the executable; the command line may override:
//   -mode client|server   -title CAPTION   -debug 0|1   -enableuser 0|1
//   -autoconnect HANDLE   -sound 0|1   -port0 CLIENT:SERVER
#include "CServerDlg.h"
#include "CWinApp.h"
#include "HostProcess.h"
#include "HostPropaty.h"
#include "KW_SOCKETTCP.h"
#include "PanelHost.h"
#include "Product.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Both numbers must parse and lie in 1..65535: "6000:7000" passes, "0:7000" fails, and "6000"
// fails because sscanf fills only one value.
static bool parsePorts(const char* text, int* clientPort, int* serverPort)
{
    return sscanf(text, "%d:%d", clientPort, serverPort) == 2 && *clientPort > 0 &&
           *clientPort < 65536 && *serverPort > 0 && *serverPort < 65536;
}

int main(int argc, char** argv)
{
    // Runs before settings.load, so the settings file read is the one beside the executable.
    enterExecutableFolder();
    CWinApp app;
    app.setAppName(TOLVANE_PRODUCT_TITLE);
    CWinApp::initControlClasses();
    HostPropaty settings;
    settings.load();
    g_localOnly = 1;

    std::string title = "TolvanePanelHost";
    // Options come in pairs; with argc 4, argv[1] and argv[2] are read and a trailing argv[3]
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        const char* value = argv[i + 1];
        int clientPort = 0, serverPort = 0;
        if (option == "-mode") {
            // Any value except exactly "client" selects the Server mode; "Client" gives 0.
            settings.setAppMode(strcmp(value, "client") == 0 ? 1 : 0);
        } else if (option == "-title") {
            title = value;
        } else if (option == "-debug") {
            g_debugMode = atoi(value);
        } else if (option == "-enableuser") {
            settings.setEnableUser(atoi(value));
        } else if (option == "-autoconnect") {
            // An empty handle turns auto-connect off but is still stored as the user.
            settings.setAutoConnect(value[0] != '\0' ? 1 : 0);
            settings.setAutoConnectUser(value);
        } else if (option == "-sound") {
            settings.setSoundMode(atoi(value));
        } else if (option == "-port0" && parsePorts(value, &clientPort, &serverPort)) {
            settings.overridePorts(0, clientPort, serverPort);
        } else {
            // Exit code 2 marks a bad command line, 1 a window that could not be made.
            fprintf(stderr, "panelhost: bad option %s %s\n", option.c_str(), value);
            return 2;
        }
    }

    PanelHost host(&settings);
    if (!host.create(GetModuleHandleA(nullptr), title.c_str())) {
        fprintf(stderr, "panelhost: the window could not be made\n");
        return 1;
    }
    // Flushed at once, so a process reading stderr sees the ready line before the message loop
    // starts.
    fprintf(stderr, "PANELHOST ready %s\n", title.c_str());
    fflush(stderr);
    return host.run();
}
