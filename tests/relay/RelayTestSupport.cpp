/*
 * Provides loopback TCP helpers for the relay tests and PacketPump, which joins two real
 * application objects in one process in place of the Skype client. An application's command
 * reaches the static sendCommand through the installed command-sender hook, and the single global
 * g_pump routes it to command(). WRITE, READ and DISCONNECT there only change the waiting texts
 * and acknowledgement counts and queue notices. step() later hands those notices back to the
 * applications and then ticks their timers, so no notice is delivered inside a command. The pump
 * must exist before any command arrives, and the hooks it replaced are restored when it is
 * destroyed.
 */
#include "RelayTestSupport.h"

#include "KW_SOCKETTCP.h"
#include "KW_TCPMANAGERFORFTP.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace relaytest {

void startWinsock()
{
    // Only the first call starts Winsock; every socket helper here calls this before making a
    // socket.
    static bool started = false;
    if (!started) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        started = true;
    }
}

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in a;
    // Zeroing also clears sin_zero, which must be zero for bind and connect.
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

namespace {
SOCKET tcpSocket(int receiveBuffer)
{
    startWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // A size of zero or less keeps the system default; the option is set before bind or connect so
    // it applies from the start.
    if (receiveBuffer > 0) {
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                   sizeof(receiveBuffer));
    }
    return s;
}
}  // namespace

SOCKET listenOn(int port, int receiveBuffer, int backlog)
{
    SOCKET s = tcpSocket(receiveBuffer);
    sockaddr_in a = loopbackAddress(port);
    // Either failure closes the socket, so callers only need to check for INVALID_SOCKET; port 0
    // lets the system choose and boundPort reads the choice back.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == SOCKET_ERROR ||
        listen(s, backlog) == SOCKET_ERROR) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int boundPort(SOCKET s)
{
    sockaddr_in a;
    int length = sizeof(a);
    // 0 stands for failure, since no bound socket reports port 0.
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == SOCKET_ERROR) return 0;
    return ntohs(a.sin_port);
}

// Not a port the system picks for port 0: once the probe is closed, another
// test process's port-0 socket or outgoing connection can be given the same
// port before the code under test binds it. Instead the next port of a
// counter that every test process of the prefix shares (a file, locked while
// it is read and written), below the system's range and below the ports the
// simulated-PC scripts take, that can be bound now.
int freePort()
{
    const int first = 10001, last = 19999;
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof(folder), folder);
    // When GetTempPathA fails or the path does not fit, the folder part is dropped and the counter
    // file is opened relative to the current directory.
    std::string path = std::string(folder, length < sizeof(folder) ? length : 0) + "tolvane-test-ports";
    HANDLE counter = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (counter == INVALID_HANDLE_VALUE) return 0;
    OVERLAPPED whole = {};
    // Locking the first byte exclusively serialises every process that opens this file, covering
    // the whole read, search and write below.
    if (!LockFileEx(counter, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
        CloseHandle(counter);
        return 0;
    }
    char text[16] = {};
    DWORD got = 0;
    // At most 15 bytes are read, so the text stays terminated; an empty new file gives atoi 0.
    ReadFile(counter, text, sizeof(text) - 1, &got, nullptr);
    int port = atoi(text);
    int found = 0;
    // Each port of the range is tried at most once; found stays 0 when none can be bound.
    for (int tries = 0; tries <= last - first && !found; ++tries) {
        // Worked example: a stored 10001 gives 10002, while 19999, 0 or any value outside the
        // range restarts at 10001.
        port = port >= first && port < last ? port + 1 : first;
        SOCKET probe = listenOn(port);
        if (probe != INVALID_SOCKET) {
            closesocket(probe);
            found = port;
        }
    }
    // The last port tried is stored even when none was found, so the next caller continues after
    // it.
    std::string next = std::to_string(port);
    DWORD written = 0;
    SetFilePointer(counter, 0, nullptr, FILE_BEGIN);
    WriteFile(counter, next.data(), (DWORD)next.size(), &written, nullptr);
    // Truncating after the write leaves no trailing digits from a longer earlier text.
    SetEndOfFile(counter);
    UnlockFileEx(counter, 0, 1, 0, &whole);
    CloseHandle(counter);
    return found;
}

SOCKET acceptWithin(SOCKET listener, int timeoutMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    // Worked example: 1500 ms becomes 1 s and 500000 us.
    timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument; only a result of 1 means a connection is pending, while
    // a time-out or error yields INVALID_SOCKET.
    if (select(0, &readable, nullptr, nullptr, &limit) != 1) return INVALID_SOCKET;
    return accept(listener, nullptr, nullptr);
}

SOCKET connectTo(int port, int receiveBuffer)
{
    SOCKET s = tcpSocket(receiveBuffer);
    sockaddr_in a = loopbackAddress(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == SOCKET_ERROR) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool sendAll(SOCKET s, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        int n = send(s, data.data() + sent, (int)(data.size() - sent), 0);
        // A failed send stops at once, with part of the data possibly already sent.
        if (n <= 0) return false;
        sent += (size_t)n;
    }
    return true;
}

namespace {
// One recv with a time limit: > 0 bytes, 0 closed, -1 error, -2 time-out.
int recvWithin(SOCKET s, char* buffer, int size, int timeoutMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    int n = recv(s, buffer, size, 0);
    return n < 0 ? -1 : n;
}
}  // namespace

std::string readExactly(SOCKET s, size_t n, int timeoutMs)
{
    std::string out;
    char buffer[65536];
    DWORD start = GetTickCount();
    while (out.size() < n) {
        // Unsigned subtraction of tick counts stays correct across a GetTickCount wrap.
        int left = timeoutMs - (int)(GetTickCount() - start);
        if (left <= 0) break;
        size_t want = n - out.size();
        // Asking for no more than the bytes still wanted leaves later bytes in the socket for the
        // next read.
        int got = recvWithin(s, buffer, (int)(want < sizeof(buffer) ? want : sizeof(buffer)), left);
        // Close, error and time-out all end the loop, so the result may be shorter than n.
        if (got <= 0) break;
        out.append(buffer, (size_t)got);
    }
    return out;
}

bool waitClosed(SOCKET s, int timeoutMs, std::string* rest)
{
    char buffer[65536];
    DWORD start = GetTickCount();
    for (;;) {
        int left = timeoutMs - (int)(GetTickCount() - start);
        if (left <= 0) return false;
        int got = recvWithin(s, buffer, sizeof(buffer), left);
        // An orderly close (0) and a reset or other error (-1) both count as ended.
        if (got == 0 || got == -1) return true;
        if (got == -2) return false;
        if (rest) rest->append(buffer, (size_t)got);
    }
}

void closeSocket(SOCKET& s)
{
    // Resetting the handle makes a second call on the same variable do nothing.
    if (s != INVALID_SOCKET) closesocket(s);
    s = INVALID_SOCKET;
}

std::string pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    // Adding 1 makes seed 0 start the xorshift at 1 instead of 0, from which every step would give
    // only zero.
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is taken from bits 11 to 18 of the current state.
        out[i] = (char)(x >> 11);
    }
    return out;
}

int threadCount()
{
    // The snapshot lists threads of every process, so the loop counts only those owned by this
    // one.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    // Thread32First requires dwSize to be set first.
    entry.dwSize = sizeof(entry);
    int count = 0;
    DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

HANDLE duplicateHandle(HANDLE h)
{
    HANDLE copy = nullptr;
    if (h == nullptr) return nullptr;
    // SYNCHRONIZE access is all that the wait in hasEnded needs.
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return copy;
}

bool hasEnded(HANDLE h)
{
    // A zero time-out only polls; a null handle counts as not ended.
    return h != nullptr && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs, PacketPump* pump)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (pump) pump->step();
        if (cond()) return true;
        // The condition is tested before the deadline, so one that holds exactly at the time-out
        // still returns true.
        if ((int)(GetTickCount() - start) > timeoutMs) return false;
        Sleep(2);
    }
}

namespace {

// sendCommand is static and has no object, so commands reach the pump through this pointer.
PacketPump* g_pump = nullptr;

// The real manager classes, on the test's ports (the FTP manager's own
// default is the fixed port 21).
KW_TCPMANAGER* makeManager(int ftp, int port)
{
    if (ftp) return new KW_TCPMANAGERFORFTP(port);
    return new KW_TCPMANAGER(port);
}

// Handles as the two stand-ins name each other: end A's stream is the one
// to the Server PC, end B's the one to the Client PC.
const char* const PEER_OF[2] = {"serverpc", "clientpc"};

// Next blank-separated word from pos; pos moves past one blank after it.
std::string nextWord(const std::string& text, size_t& pos)
{
    // Repeated blanks are not skipped: "a  b" gives "a", then an empty word, then "b".
    size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') ++pos;
    std::string word = text.substr(start, pos - start);
    if (pos < text.size()) ++pos;
    return word;
}

}  // namespace

PacketPump::PacketPump(Settings& settings, const char* applicationName) : name(applicationName)
{
    // A second pump still takes over g_pump after the failure is reported.
    if (g_pump != nullptr) ADD_FAILURE() << "only one PacketPump at a time";
    g_pump = this;
    // The hooks are installed before the applications make their streams, so both streams send
    // through this pump and get the test's managers.
    previousSender = setSkypeCommandSender(&PacketPump::sendCommand);
    previousFactory = KW_SKYPESTREAM::setManagerFactory(&makeManager);
    for (int side = 0; side < 2; ++side) {
        applications[side].reset(new KW_SKYPEAPPLICATION());
        applications[side]->setName(0, applicationName);
        // The mode is set just before each createStream, since a manager reads it when it is made:
        // side 0 listens, side 1 connects.
        if (side == 0)
            settings.listenMode();
        else
            settings.connectMode();
        applications[side]->createStream(PEER_OF[side], STREAM_ID);
        ends[side].host = settings.host;
        ends[side].connectPort = settings.serverPort;
    }
}

PacketPump::~PacketPump()
{
    // The applications go before the hooks are restored, so commands they send while closing still
    // reach this pump.
    for (auto& application : applications) application.reset();
    KW_SKYPESTREAM::setManagerFactory(previousFactory);
    setSkypeCommandSender(previousSender);
    if (g_pump == this) g_pump = nullptr;
}

KW_SKYPESTREAM* PacketPump::stream(int side) const
{
    const std::vector<KW_SKYPESTREAM*>& streams = applications[side]->getStreams();
    return streams.empty() ? nullptr : streams[0];
}

KW_TCPMANAGER* PacketPump::manager(int side) const
{
    KW_SKYPESTREAM* s = stream(side);
    return s != nullptr ? s->getTcpManager() : nullptr;
}

std::string PacketPump::target(int side) const
{
    // For side 0 this gives "serverpc:1".
    return std::string(PEER_OF[side]) + ":" + std::to_string((int)STREAM_ID);
}

LRESULT PacketPump::sendCommand(const char* text)
{
    // Without a pump a command is answered with 0.
    return g_pump != nullptr ? g_pump->command(text) : 0;
}

// A command of one of the two applications: "ALTER APPLICATION name VERB
// peer:id [text]". Everything else (the CONNECTABLE poll) is taken and
// changes nothing.
LRESULT PacketPump::command(const std::string& text)
{
    size_t pos = 0;
    // Commands that do not match are answered with 1 and change nothing.
    if (nextWord(text, pos) != "ALTER" || nextWord(text, pos) != "APPLICATION") return 1;
    if (nextWord(text, pos) != name) return 1;
    std::string verb = nextWord(text, pos);
    std::string peer = nextWord(text, pos);
    // The sending side is recognised by the peer name it uses for its stream.
    int from = peer == target(0) ? 0 : peer == target(1) ? 1 : -1;
    // After a DISCONNECT every later command is ignored.
    if (from < 0 || closed) return 1;
    if (verb == "WRITE") {
        // pos now sits past the peer word, so the rest is the hex text.
        write(from, text.substr(pos));
    } else if (verb == "READ") {
        read(from);
    } else if (verb == "DISCONNECT") {
        closed = true;
        // Both sides get "STREAMS" with an empty list.
        for (int side = 0; side < 2; ++side) notify(side, false, "STREAMS");
    }
    return 1;
}

void PacketPump::write(int from, const std::string& text)
{
    record(from, text);
    const int to = 1 - from;
    notify(from, false, "SENDING " + target(from) + "=" + std::to_string(text.size()));
    ++unacknowledged[from];
    waiting[to].push_back(text);
    waitingBytes[to] += text.size();
    // Worked example: with ACK_WINDOW 32, writes 1 to 32 towards a side are acknowledged at once;
    // the 33rd is held until a read brings that side back to 32 waiting.
    if (waiting[to].size() <= ACK_WINDOW)
        acknowledge(from);
    else
        ++heldAcks[to];
    // "RECEIVED" is raised here only when the queue goes from empty to one text; later texts are
    // announced after each read.
    if (waiting[to].size() == 1) received(to);
}

void PacketPump::read(int side)
{
    // An empty queue is answered with a READ reply carrying no text.
    if (waiting[side].empty()) {
        notify(side, true, "READ " + target(side));
        return;
    }
    std::string text = waiting[side].front();
    waiting[side].pop_front();
    waitingBytes[side] -= text.size();
    notify(side, true, "READ " + target(side) + " " + text);
    // Each read releases at most one held acknowledgement, and only once the queue is back within
    // the window.
    if (heldAcks[side] > 0 && waiting[side].size() <= ACK_WINDOW) {
        --heldAcks[side];
        acknowledge(1 - side);
    }
    received(side);
}

void PacketPump::acknowledge(int writer)
{
    // The empty "SENDING" is raised only when the count reaches zero; an acknowledgement at zero
    // changes nothing.
    if (unacknowledged[writer] > 0 && --unacknowledged[writer] == 0) notify(writer, false, "SENDING");
}

void PacketPump::received(int side)
{
    std::string rest = "RECEIVED";
    // With nothing waiting, the notice carries no stream list.
    if (!waiting[side].empty()) rest += " " + target(side) + "=" + std::to_string(waitingBytes[side]);
    notify(side, false, rest);
}

void PacketPump::notify(int side, bool alter, const std::string& rest)
{
    // Notices are only queued; step() delivers them, so nothing re-enters an application during
    // its own command.
    notices.push_back(Notice{side, alter, rest});
}

// Notes the control and data packets of a WRITE text as they leave.
void PacketPump::record(int from, const std::string& hex)
{
    unsigned char header[KW_A2APACKET::HEADER_SIZE + 1];
    // Only the header's hex is decoded; a shorter decode means the text is not a packet and
    // nothing is noted.
    std::string head = hex.substr(0, 2 * KW_A2APACKET::HEADER_SIZE);
    if (hexDecode(head.c_str(), header, sizeof(header)) < KW_A2APACKET::HEADER_SIZE) return;
    const KW_A2APACKET* packet = reinterpret_cast<const KW_A2APACKET*>(header);
    switch (packet->kind) {
    case KW_A2APACKET::KIND_LINK_CONTROL:
    case KW_A2APACKET::KIND_DATALINK_CONTROL:
        controls.push_back({from, packet->kind, packet->command, packet->port, packet->result, packet->errorCode});
        break;
    case KW_A2APACKET::KIND_LINK_DATA:
    case KW_A2APACKET::KIND_DATALINK_DATA:
        // Only the first 64 data packets are kept, but the bytes of every one are counted.
        if (dataPackets[from].size() < 64) dataPackets[from].push_back({packet->kind, packet->port});
        dataBytes[from] += packet->dataSize;
        break;
    default:
        break;
    }
}

void PacketPump::step()
{
    for (int side = 0; side < 2; ++side) {
        KW_SKYPESTREAM* s = stream(side);
        if (s == nullptr) continue;
        // Reapplied each round, so changes the test makes through end() take effect at the next
        // tick.
        s->setHost(ends[side].host.c_str());
        s->setConnectPort(ends[side].connectPort);
    }
    // Handing a notice over may send commands and so raise new notices;
    // every READ takes a text, so this ends.
    while (!notices.empty()) {
        Notice notice = notices.front();
        notices.pop_front();
        KW_SKYPEAPPLICATION* application = applications[notice.side].get();
        if (notice.alter)
            application->replyAlterApplication(notice.rest.c_str());
        else
            application->application(notice.rest.c_str());
    }
    for (int side = 0; side < 2; ++side) {
        // A paused end's timer does not run, so its stream writes nothing.
        if (!ends[side].paused) applications[side]->intervalTimer();
    }
}

bool PacketPump::runUntil(const std::function<bool()>& cond, int timeoutMs)
{
    // Stepping this pump before each test of cond is what moves the notices and ticks.
    return waitUntil(cond, timeoutMs, this);
}

}  // namespace relaytest
