#include "RelayTestSupport.h"

#include "KW_SOCKETTCP.h"

#include <tlhelp32.h>

#include <cstring>

namespace relaytest {

void startWinsock()
{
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
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == SOCKET_ERROR) return 0;
    return ntohs(a.sin_port);
}

int freePort()
{
    SOCKET s = listenOn(0);
    int port = boundPort(s);
    closesocket(s);
    return port;
}

SOCKET acceptWithin(SOCKET listener, int timeoutMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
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
        int left = timeoutMs - (int)(GetTickCount() - start);
        if (left <= 0) break;
        size_t want = n - out.size();
        int got = recvWithin(s, buffer, (int)(want < sizeof(buffer) ? want : sizeof(buffer)), left);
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
        if (got == 0 || got == -1) return true;
        if (got == -2) return false;
        if (rest) rest->append(buffer, (size_t)got);
    }
}

void closeSocket(SOCKET& s)
{
    if (s != INVALID_SOCKET) closesocket(s);
    s = INVALID_SOCKET;
}

std::string pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (char)(x >> 11);
    }
    return out;
}

int threadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    int count = 0;
    DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

int openHandleCount()
{
    int count = 0;
    for (uintptr_t value = 4; value < 0x20000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

HANDLE duplicateHandle(HANDLE h)
{
    HANDLE copy = nullptr;
    if (h == nullptr) return nullptr;
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return copy;
}

bool hasEnded(HANDLE h)
{
    return h != nullptr && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs, PacketPump* pump)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (pump) pump->step();
        if (cond()) return true;
        if ((int)(GetTickCount() - start) > timeoutMs) return false;
        Sleep(2);
    }
}

PacketPump::PacketPump(KW_TCPMANAGER* a, KW_TCPMANAGER* b) : slot(KW_QUE::ENTRY_SIZE)
{
    ends[0].manager = a;
    ends[1].manager = b;
}

bool PacketPump::runUntil(const std::function<bool()>& cond, int timeoutMs)
{
    return waitUntil(cond, timeoutMs, this);
}

void PacketPump::step()
{
    for (int from = 0; from < 2; ++from) {
        if (ends[from].paused) continue;
        while (moveFrom(from, false)) {
        }
        while (moveFrom(from, true)) {
        }
    }
}

// Takes the next packet of one socket of end `from` (or the one held back)
// and delivers it; false when nothing moved.
bool PacketPump::moveFrom(int from, bool dataLink)
{
    Pending& p = pending[from][dataLink ? 1 : 0];
    if (!p.held) {
        KW_TCPMANAGER* m = ends[from].manager;
        if (m == nullptr) return false;
        KW_SOCKETTCP* s = dataLink ? m->dataLinkSocket : m->linkSocket;
        if (s == nullptr || !s->toPeerQueue->dequeue(slot.data())) return false;
        const KW_A2APACKET* h = reinterpret_cast<const KW_A2APACKET*>(slot.data());
        p.packet.assign(slot.begin(), slot.begin() + h->totalSize());
        p.held = true;
    }
    if (!deliver(from, reinterpret_cast<const KW_A2APACKET*>(p.packet.data()))) return false;
    p.held = false;
    return true;
}

// Acts on one packet at the other end; false when it has to wait for room.
bool PacketPump::deliver(int from, const KW_A2APACKET* packet)
{
    End& to = ends[1 - from];
    KW_TCPMANAGER* m = to.manager;
    if (m == nullptr) return true;
    const bool dataLink = packet->kind == KW_A2APACKET::KIND_DATALINK_CONTROL ||
                          packet->kind == KW_A2APACKET::KIND_DATALINK_DATA;
    KW_SOCKETTCP* target = dataLink ? m->dataLinkSocket : m->linkSocket;
    if (packet->kind == KW_A2APACKET::KIND_LINK_DATA || packet->kind == KW_A2APACKET::KIND_DATALINK_DATA) {
        if (target == nullptr) return true;  // dropped, as the stream does
        if (!target->fromPeerQueue->isNotFull()) return false;
        target->fromPeerQueue->enqueue((unsigned)packet->totalSize(), packet);
        if (dataPackets[from].size() < 64) dataPackets[from].push_back({packet->kind, packet->port});
        dataBytes[from] += packet->dataSize;
        return true;
    }
    if (packet->kind != KW_A2APACKET::KIND_LINK_CONTROL && packet->kind != KW_A2APACKET::KIND_DATALINK_CONTROL) {
        return true;
    }
    controls.push_back({from, packet->kind, packet->command, packet->port, packet->result, packet->errorCode});
    switch (packet->command) {
    case KW_A2APACKET::CMD_CONNECT_REQUEST: {
        int r = dataLink ? m->notifyDataLinkConnectRequest(packet->port, to.host.c_str())
                         : m->notifyTcpConnectRequest(to.connectPort, to.host.c_str());
        int error = r == 1 ? 0 : (WSAGetLastError() & 0xFFFF);
        int result = r == 1 ? KW_A2APACKET::RESULT_OK : KW_A2APACKET::RESULT_NG;
        controls.push_back({1 - from, packet->kind, KW_A2APACKET::CMD_CONNECT_REPLY, packet->port, result, error});
        KW_TCPMANAGER* back = ends[from].manager;
        if (dataLink) {
            back->notifyDataLinkConnectReply(packet->port, result);
        } else {
            back->notifyTcpConnectReply(packet->port, result);
        }
        break;
    }
    case KW_A2APACKET::CMD_CONNECT_REPLY:
        if (dataLink) {
            m->notifyDataLinkConnectReply(packet->port, packet->result);
        } else {
            m->notifyTcpConnectReply(packet->port, packet->result);
        }
        break;
    case KW_A2APACKET::CMD_DISCONNECT_REQUEST:
        if (target != nullptr) {
            // Like the stream, which holds its READ until there is room: the
            // close follows the data still queued, in order. (The two ends'
            // ports differ here, so the manager's port test would not match.)
            if (!target->fromPeerQueue->isNotFull()) {
                controls.pop_back();
                return false;
            }
            target->fromPeerQueue->enqueue((unsigned)packet->totalSize(), packet);
        } else if (dataLink) {
            m->notifyDataLinkDisconnect(packet->port);
        } else {
            m->notifyTcpDisconnect(packet->port);
        }
        break;
    default:
        break;
    }
    return true;
}

}  // namespace relaytest
