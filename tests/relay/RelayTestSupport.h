#pragma once
// Loopback TCP endpoints and a packet pump standing in for the two streams
// and the tunnel between two TCP managers.
#include <winsock2.h>
#include <windows.h>

#include "CPropaty.h"
#include "KW_A2APACKET.h"
#include "KW_QUE.h"
#include "KW_TCPMANAGER.h"
#include "TempDir.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace relaytest {

const int WAIT_MS = 60000;

void startWinsock();
sockaddr_in loopbackAddress(int port);
// A port on 127.0.0.1 that was free a moment ago.
int freePort();
// Listening socket on 127.0.0.1:port (0: any free port) with an optional
// small receive buffer that accepted sockets inherit.
SOCKET listenOn(int port, int receiveBuffer = 0, int backlog = 8);
int boundPort(SOCKET s);
// Accepts one client within timeoutMs; INVALID_SOCKET otherwise.
SOCKET acceptWithin(SOCKET listener, int timeoutMs = WAIT_MS);
SOCKET connectTo(int port, int receiveBuffer = 0);
bool sendAll(SOCKET s, const std::string& data);
// Reads exactly n bytes (less when the connection ends or timeoutMs passes).
std::string readExactly(SOCKET s, size_t n, int timeoutMs = WAIT_MS);
// True when the connection ends (orderly or by reset) within timeoutMs;
// any bytes still arriving are appended to *rest.
bool waitClosed(SOCKET s, int timeoutMs = WAIT_MS, std::string* rest = nullptr);
void closeSocket(SOCKET& s);
// n bytes of a reproducible pattern.
std::string pattern(size_t n, unsigned seed);

// Thread count of this process.
int threadCount();
// Number of open handles of this process (kernel objects and sockets),
// found by probing the handle values.
int openHandleCount();
// Duplicate of a thread handle, so that its end can be seen after the
// owner closed its own.
HANDLE duplicateHandle(HANDLE h);
bool hasEnded(HANDLE h);

// Settings in a fresh folder; the managers read the application mode.
class Settings {
public:
    void listenMode() { settings.setAppMode(1); }
    void connectMode() { settings.setAppMode(0); }

private:
    TempDir dir;
    CPropaty settings;
};

// A control packet seen by the pump on its way.
struct Control {
    int from;   // 0: from end A, 1: from end B
    int kind;
    int command;
    int port;
    int result;
    int errorCode;
};

// Moves packets between the queues of two managers as two streams would:
// CONNECT-REQUESTs become notifyTcpConnectRequest / notifyDataLinkConnectRequest
// on the other end (with that end's own target) and their results come back
// as connect replies; disconnects and data go into the other end's socket
// queues, data waiting while such a queue is full. Runs on the test's thread,
// which plays the user-interface thread of both ends.
class PacketPump {
public:
    struct End {
        KW_TCPMANAGER* manager = nullptr;
        std::string host = "127.0.0.1";  // target of connect requests reaching this end
        int connectPort = 0;
        bool paused = false;             // takes nothing from this end's queues
    };

    PacketPump(KW_TCPMANAGER* a, KW_TCPMANAGER* b);
    End& end(int index) { return ends[index]; }

    // One round: every packet that can move now moves.
    void step();
    // Steps until cond holds; false on time-out.
    bool runUntil(const std::function<bool()>& cond, int timeoutMs = WAIT_MS);

    std::vector<Control> controls;
    // Kind and header port of the data packets from each end (the first 64).
    std::vector<std::pair<int, int>> dataPackets[2];
    long long dataBytes[2] = {0, 0};

private:
    struct Pending {
        bool held = false;
        std::vector<unsigned char> packet;
    };
    bool moveFrom(int from, bool dataLink);
    bool deliver(int from, const KW_A2APACKET* packet);

    End ends[2];
    Pending pending[2][2];
    std::vector<unsigned char> slot;
};

// Waits for cond, stepping the pump when one is given.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = WAIT_MS, PacketPump* pump = nullptr);

}  // namespace relaytest
