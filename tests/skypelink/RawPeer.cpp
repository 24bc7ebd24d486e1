/*
 * Speaks the length-prefixed frame protocol over one loopback socket, reached either by connectTo
 * or by listen followed by accept. The sending mutex guards the socket for both whole frame sends
 * and accept's swap of the socket. This keeps a heartbeat thread's frames from mixing with the
 * test's frames. The destructor wakes that thread through stopMutex and the condition variable,
 * joins it, and only then closes the sockets.
 */
#include "RawPeer.h"

#include <chrono>

static sockaddr_in loopback(int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((u_short)port);
    return address;
}

RawPeer::RawPeer()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

RawPeer::~RawPeer()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopping = true;
    }
    // Notifying wakes the beater from its 500 ms wait at once instead of after the full interval.
    stopped.notify_all();
    // The join comes before closesocket, because the beater may still be sending on s.
    if (beater.joinable()) beater.join();
    if (s != INVALID_SOCKET) closesocket(s);
    if (listener != INVALID_SOCKET) closesocket(listener);
    WSACleanup();
}

bool RawPeer::connectTo(int port)
{
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(port);
    return connect(s, (sockaddr*)&address, sizeof(address)) == 0;
}

int RawPeer::listen()
{
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(0);
    int length = sizeof(address);
    if (bind(listener, (sockaddr*)&address, sizeof(address)) != 0 || ::listen(listener, 4) != 0 ||
        getsockname(listener, (sockaddr*)&address, &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

bool RawPeer::accept(int timeoutMs)
{
    if (!readable(listener, timeoutMs)) return false;
    std::lock_guard<std::mutex> lock(sending);
    // The swap happens under the send lock, so a heartbeat never writes to a socket that is being
    // replaced.
    if (s != INVALID_SOCKET) closesocket(s);
    s = ::accept(listener, nullptr, nullptr);
    return s != INVALID_SOCKET;
}

bool RawPeer::readFrame(std::string* frame, int timeoutMs)
{
    unsigned char header[4];
    if (!readAll((char*)header, 4, timeoutMs)) return false;
    // Big-endian example: bytes 00 00 01 02 give 258.
    size_t length = ((size_t)header[0] << 24) | ((size_t)header[1] << 16) | ((size_t)header[2] << 8) | header[3];
    frame->assign(length, '\0');
    // A zero length is a heartbeat, so there is no body to read.
    return length == 0 || readAll(&(*frame)[0], length, timeoutMs);
}

bool RawPeer::readDataFrame(std::string* frame, int timeoutMs)
{
    do {
        if (!readFrame(frame, timeoutMs)) return false;
    } while (frame->empty());
    return true;
}

bool RawPeer::sendFrame(const std::string& payload)
{
    std::string frame(4, '\0');
    frame[0] = (char)(payload.size() >> 24);
    frame[1] = (char)(payload.size() >> 16);
    frame[2] = (char)(payload.size() >> 8);
    frame[3] = (char)payload.size();
    frame += payload;
    // The lock covers the whole frame, so a heartbeat cannot land between its header and its body.
    std::lock_guard<std::mutex> lock(sending);
    const char* next = frame.data();
    size_t left = frame.size();
    while (left > 0) {
        // Each send is capped at 1 MiB so that the count fits the int that send takes.
        int sent = send(s, next, left > 0x100000 ? 0x100000 : (int)left, 0);
        if (sent <= 0) return false;
        next += sent;
        left -= (size_t)sent;
    }
    return true;
}

void RawPeer::startBeating()
{
    beater = std::thread([this] {
        std::unique_lock<std::mutex> lock(stopMutex);
        while (!stopping) {
            lock.unlock();
            // An empty payload goes out as four zero bytes. A failed send ends the thread.
            if (!sendFrame(std::string())) return;
            lock.lock();
            // The wait returns early when stopping is set, so the loop exits without another beat.
            stopped.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping; });
        }
    });
}

bool RawPeer::closedByTheStandin(int timeoutMs)
{
    char byte;
    for (;;) {
        if (!readable(s, timeoutMs)) return false;
        int got = recv(s, &byte, 1, 0);
        // recv returns 0 on an orderly close and a negative value on error, and both count as
        // closed. Any data bytes are read and dropped.
        if (got <= 0) return true;
    }
}

bool RawPeer::readable(SOCKET socket, int timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    // For example, 1500 ms becomes 1 s and 500000 µs.
    timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument, and a result of 1 means the one socket in the set is
    // readable.
    return select(0, &set, nullptr, nullptr, &wait) == 1;
}

bool RawPeer::readAll(char* buffer, size_t length, int timeoutMs)
{
    while (length > 0) {
        if (!readable(s, timeoutMs)) return false;
        int got = recv(s, buffer, length > 0x100000 ? 0x100000 : (int)length, 0);
        if (got <= 0) return false;
        buffer += got;
        length -= (size_t)got;
    }
    return true;
}
