/*
 * Starts Windows Sockets 1.1 through the replaceable g_socketStarter and keeps one start-up open
 * for the program's life, which a handler registered with atexit cleans up.
 */
#include "AfxSocketInit.h"

#include <cstdlib>

SocketStarter g_socketStarter = &WSAStartup;

static bool g_socketsStarted = false;

static void cleanUpSockets()
{
    if (g_socketsStarted) WSACleanup();
    g_socketsStarted = false;
}

BOOL AfxSocketInit(WSADATA* data)
{
    WSADATA local;
    if (!data) data = &local;
    if (g_socketStarter(MAKEWORD(1, 1), data) != 0) return FALSE;
    // A library offering any other version has still started, so it is cleaned up before failing.
    if (LOBYTE(data->wVersion) != 1 || HIBYTE(data->wVersion) != 1) {
        WSACleanup();
        return FALSE;
    }
    if (g_socketsStarted) {
        WSACleanup();  // one start-up is kept for the program's life
    } else {
        g_socketsStarted = true;
        atexit(&cleanUpSockets);
    }
    return TRUE;
}
