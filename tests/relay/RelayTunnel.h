#pragma once
// The two PCs' streams with their TCP managers, joined by the pump: the
// Client side listens for a "viewer", the Server side connects to a
// "service".
#include "RelayTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace relaytest {

template <class T>
bool isReady(const std::future<T>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

template <class T>
bool runUntilReady(PacketPump& pump, const std::future<T>& f, int timeoutMs = WAIT_MS)
{
    return pump.runUntil([&] { return isReady(f); }, timeoutMs);
}

// Writes the same chunk to a socket over and over on its own thread until
// told to stop or the connection fails.
class Writer {
public:
    Writer(SOCKET s, unsigned seed);
    ~Writer() { finish(); }
    void finish();

private:
    std::atomic<bool> stopping;
    std::string chunk;
    std::future<void> done;
};

struct Tunnel {
    // serviceBuffer: receive buffer of the service's accepted sockets (0:
    // system default).
    explicit Tunnel(int serviceBuffer = 0);
    ~Tunnel();

    // Connects a viewer and lets the pump carry its connect request; gives
    // the viewer's socket and the service's accepted socket.
    bool open(SOCKET& viewer, SOCKET& service, int viewerBuffer = 0);

    // Floods the connect side from the viewer while the service reads
    // nothing, until that side's send is stalled (needs a small service
    // buffer); the viewer keeps writing.
    bool stallConnectSide(SOCKET viewer, std::unique_ptr<Writer>& writer);

    // Stops both managers (again: nothing happens); their sockets close.
    void stop();

    KW_SOCKETTCP* clientLink() { return client->linkSocket; }
    KW_SOCKETTCP* serverLink() { return server->linkSocket; }

    Settings settings;
    int listenPort;
    SOCKET serviceListener;
    int servicePort;
    std::unique_ptr<PacketPump> pump;
    KW_TCPMANAGER* client = nullptr;   // listen mode; the Client side's stream owns it
    KW_TCPMANAGER* server = nullptr;   // connect mode; the Server side's stream owns it
};

// Stops the tunnel when its scope ends. Declared after the helper threads
// that write to or read from the test's sockets, it ends them first: their
// blocked calls fail once the managers' sockets are gone (closing the test's
// own end does not wake a blocked send under Wine), so a failed assertion
// ends the test instead of leaving it waiting for them.
class StopOnExit {
public:
    explicit StopOnExit(Tunnel& tunnel) : tunnel(tunnel) {}
    ~StopOnExit() { tunnel.stop(); }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

private:
    Tunnel& tunnel;
};

}  // namespace relaytest
