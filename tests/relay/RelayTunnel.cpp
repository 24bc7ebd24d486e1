/*
 * Sets up a relay between a viewer socket and a service socket through two managers that one
 * packet pump drives. The constructor fills the settings with a free client-side port and the
 * service listener's port, then builds the pump and takes manager 0 as the client and manager 1 as
 * the server. open moves in order: it waits for the client link, connects the viewer, pumps until
 * the server link is ready, accepts the service socket, then pumps until the client link reports
 * its reply.
 */
#include "RelayTunnel.h"

namespace relaytest {

Tunnel::Tunnel(int serviceBuffer)
{
    startWinsock();
    listenPort = freePort();
    serviceListener = listenOn(0, serviceBuffer);
    servicePort = boundPort(serviceListener);
    // Both ports must be in the settings before the pump is built, because the pump receives them
    // at construction.
    settings.clientPort = listenPort;
    settings.serverPort = servicePort;
    pump.reset(new PacketPump(settings));
    client = pump->manager(0);
    server = pump->manager(1);
}

Tunnel::~Tunnel()
{
    // The managers stop before the listener closes, and stop may run twice, since StopOnExit can
    // call it earlier.
    stop();
    closeSocket(serviceListener);
}

void Tunnel::stop()
{
    if (client) client->stop();
    if (server) server->stop();
}

bool Tunnel::open(SOCKET& viewer, SOCKET& service, int viewerBuffer)
{
    viewer = INVALID_SOCKET;
    service = INVALID_SOCKET;
    if (!waitUntil([&] { return clientLink() && clientLink()->connectionState == 1; })) return false;
    viewer = connectTo(listenPort, viewerBuffer);
    if (viewer == INVALID_SOCKET) return false;
    if (!pump->runUntil([&] { return serverLink() && serverLink()->connectionState == 2; })) return false;
    service = acceptWithin(serviceListener);
    if (service == INVALID_SOCKET) return false;
    return pump->runUntil([&] { return clientLink()->getReplyState() == 1; });
}

bool Tunnel::stallConnectSide(SOCKET viewer, std::unique_ptr<Writer>& writer)
{
    // The limit is set before the writer exists, so it holds for the whole flood.
    serverLink()->setSendWaitLimit(1 << 30);
    writer.reset(new Writer(viewer, 77));
    return pump->runUntil([&] { return serverLink()->isSendStalled(); });
}

Writer::Writer(SOCKET s, unsigned seed) : stopping(false), chunk(pattern(65536, seed))
{
    // The task repeats the same 64 KiB chunk and only ends when stopping is seen between sends or
    // a send fails.
    done = std::async(std::launch::async, [this, s] {
        while (!stopping && sendAll(s, chunk)) {
        }
    });
}

void Writer::finish()
{
    // stopping is only checked between sends, so a send blocked on a full peer keeps the wait
    // going until its connection fails.
    stopping = true;
    if (done.valid()) done.wait();
}

}  // namespace relaytest
