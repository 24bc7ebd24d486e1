#pragma once
// Loopback TCP endpoints, and the two PCs' applications, streams and TCP
// managers joined by an in-process Skype client.
#include <winsock2.h>
#include <windows.h>

#include "CPropaty.h"
#include "KW_A2APACKET.h"
#include "KW_QUE.h"
#include "KW_SKYPEAPPLICATION.h"
#include "KW_SKYPESTREAM.h"
#include "KW_TCPMANAGER.h"
#include "SkypeCommand.h"
#include "TempDir.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace relaytest {

const int WAIT_MS = 60000;

void startWinsock();
sockaddr_in loopbackAddress(int port);
// A port on 127.0.0.1 that was free a moment ago and that no other test
// process is given until the counter behind it comes round again.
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
// Duplicate of a thread handle, so that its end can be seen after the
// owner closed its own.
HANDLE duplicateHandle(HANDLE h);
bool hasEnded(HANDLE h);

// Settings in a fresh folder. The managers read the application mode when
// they are made; the applications read the ports, the target host and the
// name of the FTP application when they make a stream.
class Settings {
public:
    void listenMode() { settings.setAppMode(1); }
    void connectMode() { settings.setAppMode(0); }
    int clientPort = 0;             // the Client side's listening port
    int serverPort = 0;             // the Server side's target port
    std::string host = "127.0.0.1"; // the Server side's target host
    std::string ftpName;            // an application of this name carries FTP

private:
    class Propaty : public CPropaty {
    public:
        explicit Propaty(Settings& owner) : owner(owner) {}
        int getClientPort(int) override { return owner.clientPort; }
        int getServerPort(int) override { return owner.serverPort; }
        const char* getServerHost(int) override { return owner.host.c_str(); }
        const char* getFtpApplicationName() override { return owner.ftpName.c_str(); }

    private:
        Settings& owner;
    };
    TempDir dir;
    Propaty settings{*this};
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

// The two PCs' tunnel as the program runs it: on each side a real Skype
// application with its one real stream and the stream's real TCP manager
// (end A, the Client PC, listens; end B, the Server PC, connects), joined by
// an in-process Skype client. That client behaves as the stand-in does: a
// WRITE goes to the other side's texts waiting to be read, announced by
// "RECEIVED"; a READ is answered with the next text and the next
// "RECEIVED"; a write is acknowledged while at most 32 texts wait on the
// other side (else when one is read) and "SENDING" with an empty list
// follows once a side has no write unacknowledged. Its notices are never
// given inside a command: step() hands them over, then ticks both streams
// as the 20 ms timer does. Runs on the test's thread, which plays the
// user-interface thread of both PCs. One pump at a time.
class PacketPump {
public:
    struct End {
        std::string host = "127.0.0.1";  // target of connect requests reaching this end
        int connectPort = 0;
        bool paused = false;             // this end's stream is not ticked: it writes nothing
    };
    enum { STREAM_ID = 1, ACK_WINDOW = 32 };

    // An application named name on each side; streams made with the ports
    // and host of settings, end A's in listen mode, end B's in connect mode.
    PacketPump(Settings& settings, const char* name = "RelayTest");
    ~PacketPump();
    PacketPump(const PacketPump&) = delete;
    PacketPump& operator=(const PacketPump&) = delete;

    End& end(int index) { return ends[index]; }
    KW_SKYPESTREAM* stream(int side) const;
    KW_TCPMANAGER* manager(int side) const;

    // One round: every notice waiting is handed over, then the streams tick.
    void step();
    // Steps until cond holds; false on time-out.
    bool runUntil(const std::function<bool()>& cond, int timeoutMs = WAIT_MS);

    std::vector<Control> controls;
    // Kind and header port of the data packets from each end (the first 64).
    std::vector<std::pair<int, int>> dataPackets[2];
    long long dataBytes[2] = {0, 0};

private:
    struct Notice {
        int side;
        bool alter;        // an "ALTER APPLICATION" reply, else an "APPLICATION" notice
        std::string rest;  // what follows the application's name
    };
    static LRESULT sendCommand(const char* text);
    LRESULT command(const std::string& text);
    void write(int from, const std::string& text);
    void read(int side);
    void acknowledge(int writer);
    void notify(int side, bool alter, const std::string& rest);
    void received(int side);
    void record(int from, const std::string& hex);
    std::string target(int side) const;   // how side names its stream in commands

    std::string name;
    std::unique_ptr<KW_SKYPEAPPLICATION> applications[2];
    End ends[2];
    std::deque<std::string> waiting[2];   // texts written to each side, not yet read
    size_t waitingBytes[2] = {0, 0};
    int heldAcks[2] = {0, 0};             // writes to each side not yet acknowledged
    int unacknowledged[2] = {0, 0};       // each side's own writes not yet acknowledged
    bool closed = false;
    std::deque<Notice> notices;
    SkypeCommandSender previousSender;
    KW_SKYPESTREAM::ManagerFactory previousFactory;
};

// Waits for cond, stepping the pump when one is given.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = WAIT_MS, PacketPump* pump = nullptr);

}  // namespace relaytest
