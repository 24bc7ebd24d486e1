#pragma once
#include <winsock2.h>

// Starts Windows Sockets 1.1 for the program; the matching clean-up runs
// when the program ends. data, when given, receives the start-up details.
// TRUE on success. Calling it again is harmless.
BOOL AfxSocketInit(WSADATA* data = nullptr);

// How sockets are started (WSAStartup's form). Tests put a failing one here.
typedef int(WINAPI* SocketStarter)(WORD version, LPWSADATA data);
extern SocketStarter g_socketStarter;
