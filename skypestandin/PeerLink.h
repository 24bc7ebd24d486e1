#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// The stand-in's TCP link to the stand-in of the other PC: one side listens
// on loopback, the other connects (and keeps retrying). Frames are a 4-byte
// big-endian length and that many bytes. A worker thread owns the socket's
// reading side and posts what happens to the window:
//   upMessage    (wParam = link generation)
//   frameMessage (wParam = generation, lParam = new std::string*, receiver deletes)
//   downMessage  (wParam = generation, lParam = new std::string* saying why)
// Each new connection gets a new generation; send() only writes to the
// connection of the generation the caller knows.
//
// A frame of length zero is a heartbeat: each side sends one every BEAT_MS,
// and a side that hears nothing at all for SILENCE_MS ends the link. A peer
// whose process vanished without its socket being closed (under Wine the
// socket lives in the wineserver, which does not always close it when a
// process is killed) is noticed that way, as a chat network notices a client
// that went away. A send that can make no progress for SILENCE_MS ends the
// link too, so no thread waits for ever on a peer that reads nothing.
//
// The worker is the link's only reader and never waits on a send: a
// heartbeat goes only when the lock is free and the socket takes it at once.
// A reader that waited for room would stop taking the peer's frames while
// the peer waits for room on its side too; two stand-ins both sending much
// would then stop each other until the link ended.
class PeerLink {
public:
    enum { MAX_FRAME = 16 * 1024 * 1024, RETRY_MS = 200, BEAT_MS = 1000, SILENCE_MS = 10000 };

    PeerLink(HWND window, UINT upMessage, UINT frameMessage, UINT downMessage);
    ~PeerLink();

    // Listens on 127.0.0.1:port (0 = any free port); returns the port or -1.
    int listen(int port);
    void connectTo(const std::string& host, int port);
    bool send(unsigned generation, const std::string& payload);
    void stop();

private:
    void run();
    SOCKET acceptOne();
    SOCKET connectOne();
    std::string relay(SOCKET s, unsigned generation);  // returns why it ended
    std::string receiveAll(SOCKET s, char* buffer, size_t length);
    std::string awaitInput(SOCKET s);
    std::string beat(SOCKET s);
    bool post(UINT message, unsigned generation, std::string* payload);

    HWND window;
    UINT upMessage, frameMessage, downMessage;
    std::mutex mutex;
    SOCKET current;
    ULONGLONG lastHeard, lastBeat;  // worker thread only
    std::string sendFailure;  // the first reason a send ended the current connection
    int beatOwed;             // bytes of a begun heartbeat not yet sent (the socket took part of it)
    unsigned generation;
    SOCKET listenSocket;
    bool listening;
    std::string host;
    int port;
    std::atomic<bool> stopping;
    std::thread worker;
};
