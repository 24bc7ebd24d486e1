#include "PeerLink.h"

#include <ws2tcpip.h>

PeerLink::PeerLink(HWND window, UINT upMessage, UINT frameMessage, UINT downMessage)
    : window(window), upMessage(upMessage), frameMessage(frameMessage), downMessage(downMessage),
      current(INVALID_SOCKET), lastHeard(0), lastBeat(0), beatOwed(0), generation(0), listenSocket(INVALID_SOCKET), listening(false), port(0), stopping(false)
{
}

PeerLink::~PeerLink()
{
    stop();
}

int PeerLink::listen(int wantedPort)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((u_short)wantedPort);
    if (bind(s, (sockaddr*)&address, sizeof(address)) != 0 || ::listen(s, 4) != 0) {
        closesocket(s);
        return -1;
    }
    int length = sizeof(address);
    getsockname(s, (sockaddr*)&address, &length);
    listenSocket = s;
    listening = true;
    worker = std::thread(&PeerLink::run, this);
    return ntohs(address.sin_port);
}

void PeerLink::connectTo(const std::string& targetHost, int targetPort)
{
    host = targetHost;
    port = targetPort;
    worker = std::thread(&PeerLink::run, this);
}

bool PeerLink::post(UINT message, unsigned gen, std::string* payload)
{
    if (PostMessageA(window, message, (WPARAM)gen, (LPARAM)payload)) return true;
    delete payload;
    return false;
}

SOCKET PeerLink::acceptOne()
{
    return accept(listenSocket, nullptr, nullptr);
}

SOCKET PeerLink::connectOne()
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return INVALID_SOCKET;
    SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (s != INVALID_SOCKET && connect(s, found->ai_addr, (int)found->ai_addrlen) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    return s;
}

static std::string socketError(const char* what, int code)
{
    return std::string(what) + " error " + std::to_string(code);
}

// Waits until s can be written to, or for SILENCE_MS; empty when it can.
static std::string awaitOutput(SOCKET s)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {PeerLink::SILENCE_MS / 1000, (PeerLink::SILENCE_MS % 1000) * 1000};
    int ready = select(0, nullptr, &set, nullptr, &wait);
    if (ready > 0) return std::string();
    if (ready == 0) return "send stalled for " + std::to_string(PeerLink::SILENCE_MS / 1000) + " s";
    return socketError("select", WSAGetLastError());
}

// Empty when all went; else why not. The socket does not block: a peer that
// takes nothing for SILENCE_MS ends the link instead of holding the caller.
static std::string sendAll(SOCKET s, const char* buffer, size_t length)
{
    while (length > 0) {
        int chunk = length > 0x100000 ? 0x100000 : (int)length;
        int sent = ::send(s, buffer, chunk, 0);
        if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            std::string failed = awaitOutput(s);
            if (!failed.empty()) return failed;
            continue;
        }
        if (sent <= 0) return socketError("send", WSAGetLastError());
        buffer += sent;
        length -= (size_t)sent;
    }
    return std::string();
}

// A heartbeat, unless a frame is being sent just now (the peer hears that)
// or the socket does not take it at once: a full send buffer means the peer
// has bytes of ours still to read, so it hears us anyway. Never waits.
std::string PeerLink::beat(SOCKET s)
{
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock() || !sendFailure.empty()) return std::string();
    static const char zeros[4] = {0, 0, 0, 0};
    bool begun = beatOwed > 0;
    if (!begun) beatOwed = (int)sizeof(zeros);
    int sent = ::send(s, zeros, beatOwed, 0);
    if (sent > 0) {
        beatOwed -= sent;
        return std::string();
    }
    if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!begun) beatOwed = 0;
        return std::string();
    }
    return socketError("send", WSAGetLastError());
}

// Waits until s has something to read, sending heartbeats meanwhile; empty
// when it has, else why the link is to end.
std::string PeerLink::awaitInput(SOCKET s)
{
    for (;;) {
        if (stopping) return "stopped";
        ULONGLONG now = GetTickCount64();
        if (now - lastHeard >= SILENCE_MS)
            return "nothing heard for " + std::to_string(SILENCE_MS / 1000) + " s";
        if (now - lastBeat >= BEAT_MS) {
            std::string failed = beat(s);
            if (!failed.empty()) return failed;
            lastBeat = now;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval wait = {0, BEAT_MS * 1000 / 2};
        int ready = select(0, &set, nullptr, nullptr, &wait);
        if (ready > 0) return std::string();
        if (ready < 0) return socketError("select", WSAGetLastError());
    }
}

// Empty when all came; else why not.
std::string PeerLink::receiveAll(SOCKET s, char* buffer, size_t length)
{
    while (length > 0) {
        std::string failed = awaitInput(s);
        if (!failed.empty()) return failed;
        int chunk = length > 0x100000 ? 0x100000 : (int)length;
        int got = recv(s, buffer, chunk, 0);
        if (got == 0) return "closed by the peer";
        if (got < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return socketError("receive", WSAGetLastError());
        }
        lastHeard = GetTickCount64();
        buffer += got;
        length -= (size_t)got;
    }
    return std::string();
}

void PeerLink::run()
{
    while (!stopping) {
        SOCKET s = listening ? acceptOne() : connectOne();
        if (s == INVALID_SOCKET) {
            if (stopping) break;
            Sleep(RETRY_MS);
            continue;
        }
        BOOL noDelay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof(noDelay));
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        lastHeard = lastBeat = GetTickCount64();
        unsigned gen;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                closesocket(s);
                break;
            }
            gen = ++generation;
            current = s;
            beatOwed = 0;
        }
        post(upMessage, gen, nullptr);
        std::string* why = new std::string(relay(s, gen));
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = INVALID_SOCKET;
            // A send that failed shut the socket: that is why the reader stopped.
            if (!sendFailure.empty()) *why = sendFailure + "; " + *why;
            sendFailure.clear();
        }
        closesocket(s);
        post(downMessage, gen, why);
        if (!stopping && !listening) Sleep(RETRY_MS);
    }
}

std::string PeerLink::relay(SOCKET s, unsigned gen)
{
    for (;;) {
        unsigned char header[4];
        std::string failed = receiveAll(s, (char*)header, sizeof(header));
        if (!failed.empty()) return failed;
        size_t length = ((size_t)header[0] << 24) | ((size_t)header[1] << 16) |
                        ((size_t)header[2] << 8) | header[3];
        if (length > MAX_FRAME) return "frame of " + std::to_string(length) + " bytes";
        if (length == 0) continue;  // a heartbeat
        std::string* payload = new std::string(length, '\0');
        if (!(failed = receiveAll(s, &(*payload)[0], length)).empty()) {
            delete payload;
            return failed;
        }
        // A frame that cannot reach the window would leave a hole in what
        // the peer sent: end the connection instead.
        if (!post(frameMessage, gen, payload))
            return "frame not posted to the window, error " + std::to_string(GetLastError());
    }
}

bool PeerLink::send(unsigned gen, const std::string& payload)
{
    if (payload.empty() || payload.size() > MAX_FRAME) return false;
    std::string frame(4, '\0');
    size_t length = payload.size();
    frame[0] = (char)(length >> 24);
    frame[1] = (char)(length >> 16);
    frame[2] = (char)(length >> 8);
    frame[3] = (char)length;
    frame += payload;
    std::lock_guard<std::mutex> lock(mutex);
    // After a failed send the socket is shut: the link is ending, and the
    // first failure is the one to tell.
    if (current == INVALID_SOCKET || gen != generation || !sendFailure.empty()) return false;
    // The rest of a heartbeat the socket took only part of goes first.
    frame.insert(0, (size_t)beatOwed, '\0');
    beatOwed = 0;
    std::string failed = sendAll(current, frame.data(), frame.size());
    if (!failed.empty()) {
        sendFailure = failed;
        shutdown(current, SD_BOTH);
        return false;
    }
    return true;
}

void PeerLink::stop()
{
    if (stopping.exchange(true)) return;
    // Closing the listening socket wakes a waiting accept.
    if (listening) closesocket(listenSocket);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (current != INVALID_SOCKET) shutdown(current, SD_BOTH);
    }
    if (worker.joinable()) worker.join();
}
