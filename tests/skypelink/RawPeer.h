#pragma once
#include <winsock2.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The peer side of the stand-ins' link, played by a test with a plain
// socket: frames are a 4-byte big-endian length and a text; an empty frame
// is a heartbeat. Sends may come from two threads (the heartbeat thread and
// the test's); reads from one.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();

    bool connectTo(int port);
    // Listens on a free loopback port; returns it, or -1.
    int listen();
    // The next connection to the listening socket, within timeoutMs.
    bool accept(int timeoutMs);

    // The next frame, heartbeats included (as empty frames); false when none
    // came within timeoutMs or the connection ended.
    bool readFrame(std::string* frame, int timeoutMs);
    // The next frame that is not a heartbeat.
    bool readDataFrame(std::string* frame, int timeoutMs);
    // Sends one frame (blocking); false when the connection failed.
    bool sendFrame(const std::string& payload);
    // A heartbeat every half second from a thread of its own, until the
    // peer is destroyed or a send fails.
    void startBeating();
    // True once the stand-in has closed the connection (within timeoutMs).
    bool closedByTheStandin(int timeoutMs);

private:
    static bool readable(SOCKET socket, int timeoutMs);
    bool readAll(char* buffer, size_t length, int timeoutMs);

    SOCKET s = INVALID_SOCKET;
    SOCKET listener = INVALID_SOCKET;
    std::mutex sending;
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::thread beater;
};
