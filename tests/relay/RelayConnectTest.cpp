// Connect requests, replies and disconnects between the two managers.
#include "KW_SOCKETTCP.h"
#include "KW_TCPMANAGERFORFTP.h"
#include "RelayTunnel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>

using namespace relaytest;

namespace {
const Control* findControl(const PacketPump& pump, int from, int command, size_t start = 0)
{
    for (size_t i = start; i < pump.controls.size(); ++i) {
        const Control& c = pump.controls[i];
        if (c.from == from && c.command == command) return &c;
    }
    return nullptr;
}

std::future<bool> closedLater(SOCKET s)
{
    return std::async(std::launch::async, [s] { return waitClosed(s); });
}

// The viewer's connection ends and the listening side accepts again.
void expectViewerClosedAndListening(Tunnel& t, SOCKET viewer)
{
    auto closed = closedLater(viewer);
    ASSERT_TRUE(runUntilReady(*t.pump, closed));
    EXPECT_TRUE(closed.get());
    ASSERT_TRUE(t.pump->runUntil([&] { return t.clientLink()->connectionState == 1; }));
    EXPECT_TRUE(t.clientLink()->isThreadAlive());
}

// A fresh viewer gets through and its bytes arrive.
void expectTunnelWorks(Tunnel& t)
{
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    ASSERT_TRUE(sendAll(viewer, "again"));
    auto got = std::async(std::launch::async, [service] { return readExactly(service, 5); });
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), "again");
    closeSocket(viewer);
    closeSocket(service);
}
}  // namespace

// A target that refuses: the connect side answers NG with the socket error,
// the viewer's connection is closed and the port keeps listening. Local
// targets are connected at once; other names go through the forward thread,
// which queues the NG itself after an early OK.
TEST(RelayConnect, RefusedTargetAnswersNgWithTheErrorCode)
{
    struct Case {
        const char* host;
        bool forward;
    } cases[] = {{"127.0.0.1", false}, {"localhost", false}, {"Localhost", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Tunnel t;
        t.pump->end(1).host = c.host;
        t.pump->end(1).connectPort = freePort();  // nobody listens there
        ASSERT_TRUE(waitUntil([&] { return t.clientLink()->connectionState == 1; }));
        SOCKET viewer = connectTo(t.listenPort);
        ASSERT_NE(viewer, INVALID_SOCKET);
        const Control* ng = nullptr;
        ASSERT_TRUE(t.pump->runUntil([&] {
            for (const Control& k : t.pump->controls) {
                if (k.from == 1 && k.command == KW_A2APACKET::CMD_CONNECT_REPLY &&
                    k.result == KW_A2APACKET::RESULT_NG)
                    ng = &k;
            }
            return ng != nullptr;
        }));
        EXPECT_EQ(ng->errorCode, WSAECONNREFUSED);
        EXPECT_EQ(ng->kind, KW_A2APACKET::KIND_LINK_CONTROL);
        const Control* first = findControl(*t.pump, 1, KW_A2APACKET::CMD_CONNECT_REPLY);
        if (c.forward) {
            // The early OK of the manager, then the forward thread's own NG.
            EXPECT_EQ(first->result, KW_A2APACKET::RESULT_OK);
            EXPECT_EQ(ng->port, t.pump->end(1).connectPort);
        } else {
            EXPECT_EQ(first, ng);
        }
        expectViewerClosedAndListening(t, viewer);
        // No DISCONNECT-REQUEST follows a failed connect.
        EXPECT_EQ(findControl(*t.pump, 1, KW_A2APACKET::CMD_DISCONNECT_REQUEST), nullptr);
        closeSocket(viewer);

        t.pump->end(1).host = "127.0.0.1";
        t.pump->end(1).connectPort = t.servicePort;
        expectTunnelWorks(t);
    }
}

// The forward thread carries bytes like a local connect once it got through.
TEST(RelayConnect, ForwardConnectRelaysAfterItsOwnReply)
{
    Tunnel t;
    t.pump->end(1).host = "Localhost";
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    ASSERT_TRUE(t.pump->runUntil([&] {
        int oks = 0;
        for (const Control& c : t.pump->controls) {
            if (c.from == 1 && c.command == KW_A2APACKET::CMD_CONNECT_REPLY && c.result == 1) ++oks;
        }
        return oks == 2;
    }));
    std::string data = pattern(100000, 9);
    ASSERT_TRUE(sendAll(service, data));
    auto got = std::async(std::launch::async, [&] { return readExactly(viewer, data.size()); });
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_TRUE(got.get() == data);
    closeSocket(viewer);
    closeSocket(service);
}

// A name that cannot be looked up (rejected before any query is sent) and a
// port out of range fail the request with an error code; nothing connects and
// no thread starts.
TEST(RelayConnect, UnusableTargetFailsWithoutAThread)
{
    Settings settings;
    settings.connectMode();
    struct Case {
        const char* host;
        int port;
    } cases[] = {{"bad..name", 5}, {"", 5}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SCOPED_TRACE(c.port);
        KW_TCPMANAGER m(freePort());
        WSASetLastError(0);
        EXPECT_EQ(m.notifyTcpConnectRequest(c.port, c.host), 0);
        EXPECT_NE(WSAGetLastError(), 0);
        ASSERT_NE(m.linkSocket, nullptr);
        EXPECT_FALSE(m.linkSocket->isThreadAlive());
        EXPECT_EQ(m.linkSocket->connectionState, 0);
        m.stop();
        EXPECT_EQ(m.linkSocket, nullptr);
    }
}

// A connect request reaching the listening side is refused and leaves its
// accepting object alone.
TEST(RelayConnect, ListeningManagerRefusesConnectRequests)
{
    Tunnel t;
    ASSERT_TRUE(waitUntil([&] { return t.clientLink()->connectionState == 1; }));
    KW_SOCKETTCP* listening = t.clientLink();
    HANDLE thread = t.clientLink()->getThreadHandle();
    WSASetLastError(0);
    EXPECT_EQ(t.client->notifyTcpConnectRequest(t.servicePort, "127.0.0.1"), 0);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    EXPECT_EQ(t.clientLink(), listening);
    EXPECT_EQ(t.clientLink()->getThreadHandle(), thread);
    EXPECT_EQ(t.clientLink()->getType(), KW_SOCKETTCP::TYPE_SERVER);
    EXPECT_EQ(t.clientLink()->connectionState, 1);
    SOCKET probe = acceptWithin(t.serviceListener, 0);
    EXPECT_EQ(probe, INVALID_SOCKET);  // nothing was connected to the target
    closeSocket(probe);
    expectTunnelWorks(t);
}

// The peer ends a relayed connection on the listening side, through the
// manager's disconnect or a late NG reply: the viewer's connection is closed,
// the port keeps listening and the next viewer gets through.
TEST(RelayConnect, PeerEndsTheConnectionButTheListenerStays)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "notifyTcpDisconnect" : "late NG");
        Tunnel t;
        SOCKET viewer, service;
        ASSERT_TRUE(t.open(viewer, service));
        // Bytes flow: the listening side's thread is in its relay passes.
        ASSERT_TRUE(sendAll(viewer, "ping"));
        auto ping = std::async(std::launch::async, [&] { return readExactly(service, 4); });
        ASSERT_TRUE(runUntilReady(*t.pump, ping));
        ASSERT_EQ(ping.get(), "ping");
        if (way == 0) {
            t.client->notifyTcpDisconnect(t.listenPort);
        } else {
            t.client->notifyTcpConnectReply(t.listenPort, 2);
        }
        expectViewerClosedAndListening(t, viewer);
        closeSocket(viewer);
        closeSocket(service);
        ASSERT_TRUE(t.pump->runUntil([&] { return !t.serverLink()->isThreadAlive(); }));
        expectTunnelWorks(t);
    }
}

// Disconnects and replies that do not concern the link change nothing.
TEST(RelayConnect, UnrelatedDisconnectsAndRepliesChangeNothing)
{
    Tunnel t;
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    t.client->notifyTcpDisconnect(t.listenPort + 1);
    t.client->notifyTcpConnectReply(t.listenPort, 3);
    t.client->notifyTcpConnectReply(t.listenPort, 0);
    EXPECT_EQ(t.clientLink()->getReplyState(), 1);
    ASSERT_TRUE(sendAll(viewer, "still"));
    auto got = std::async(std::launch::async, [&] { return readExactly(service, 5); });
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), "still");
    EXPECT_EQ(t.clientLink()->connectionState, 2);
    closeSocket(viewer);
    closeSocket(service);
}

// Queued packets whose header does not fit their slot never reach TCP.
TEST(RelayConnect, MalformedQueuedPacketsNeverReachTcp)
{
    Tunnel t;
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    auto put = [&](int headerSize, int dataSize, const char* text) {
        unsigned char packet[64];
        KW_A2APACKET::init(packet);
        KW_A2APACKET* h = reinterpret_cast<KW_A2APACKET*>(packet);
        h->headerSize = (uint16_t)headerSize;
        h->dataSize = (uint16_t)dataSize;
        h->kind = KW_A2APACKET::KIND_LINK_DATA;
        h->port = (uint16_t)t.listenPort;
        memcpy(packet + 40, text, 4);
        ASSERT_EQ(t.clientLink()->fromPeerQueue->enqueue(44, packet), 1);
    };
    put(0, 4, "BAD0");
    put(40, 40000, "BAD1");
    put(20, 4, "BAD2");
    put(40, 4, "GOOD");
    auto got = std::async(std::launch::async, [&] { return readExactly(viewer, 4); });
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), "GOOD");
    put(40, 4, "END!");
    got = std::async(std::launch::async, [&] { return readExactly(viewer, 4); });
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), "END!");
    closeSocket(viewer);
    closeSocket(service);
}

// Operations that do nothing in a mode, or on the base class.
TEST(RelayManager, ModesAndDefaults)
{
    Settings settings;
    settings.connectMode();
    KW_TCPMANAGER connecting(freePort());
    EXPECT_EQ(connecting.mode, KW_TCPMANAGER::MODE_CONNECT);
    connecting.startServer();
    EXPECT_EQ(connecting.linkSocket, nullptr);
    connecting.notifyTcpConnectReply(connecting.port, 1);
    connecting.notifyTcpDisconnect(connecting.port);
    connecting.stop();
    EXPECT_EQ(connecting.linkSocket, nullptr);
    EXPECT_EQ(connecting.openDataLink(4321), 4321);
    EXPECT_EQ(connecting.notifyDataLinkConnectRequest(4321, "127.0.0.1"), 0);
    connecting.notifyDataLinkConnectReply(4321, 1);
    connecting.notifyDataLinkDisconnect(4321);
    EXPECT_EQ(connecting.dataLinkSocket, nullptr);

    settings.listenMode();
    KW_TCPMANAGER listening(freePort());
    EXPECT_EQ(listening.mode, KW_TCPMANAGER::MODE_LISTEN);
    listening.startServer();
    ASSERT_NE(listening.linkSocket, nullptr);
    ASSERT_TRUE(waitUntil([&] { return listening.linkSocket->connectionState == 1; }));
    HANDLE thread = listening.linkSocket->getThreadHandle();
    listening.startServer();  // already listening: the same thread goes on
    EXPECT_EQ(listening.linkSocket->getThreadHandle(), thread);
    EXPECT_EQ(listening.linkSocket->getRealPort(), listening.port);

    listening.stop();
    EXPECT_EQ(listening.linkSocket, nullptr);

    KW_TCPMANAGERFORFTP ftp;
    EXPECT_EQ(ftp.port, 21);
    EXPECT_EQ(ftp.mode, KW_TCPMANAGER::MODE_LISTEN);
    EXPECT_EQ(ftp.notifyTcpConnectRequest(21, "127.0.0.1"), 0);
    EXPECT_EQ(ftp.linkSocket, nullptr);
}

// The end of a former connection, echoed by the peer, can reach the queue
// while the next connection waits for its reply: it must not end the new one.
TEST(RelayConnect, StaleDisconnectBeforeTheReplyIsDropped)
{
    Tunnel t;
    ASSERT_TRUE(waitUntil([&] { return t.clientLink()->connectionState == 1; }));
    SOCKET viewer = connectTo(t.listenPort);
    ASSERT_TRUE(waitUntil([&] {
        return t.clientLink()->connectionState == 2 && t.clientLink()->toPeerQueue->getCount() == 1;
    }));
    unsigned char stale[40];
    KW_A2APACKET::init(stale);
    KW_A2APACKET* h = reinterpret_cast<KW_A2APACKET*>(stale);
    h->kind = KW_A2APACKET::KIND_LINK_CONTROL;
    h->command = KW_A2APACKET::CMD_DISCONNECT_REQUEST;
    h->port = (uint16_t)t.listenPort;
    ASSERT_EQ(t.clientLink()->fromPeerQueue->enqueue(sizeof(stale), stale), 1);

    ASSERT_TRUE(t.pump->runUntil([&] { return t.clientLink()->getReplyState() == 1; }));
    SOCKET service = acceptWithin(t.serviceListener);
    ASSERT_NE(service, INVALID_SOCKET);
    ASSERT_TRUE(sendAll(service, "greeting"));
    auto got = std::async(std::launch::async, [&] { return readExactly(viewer, 8); });
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), "greeting");
    EXPECT_EQ(t.clientLink()->connectionState, 2);
    closeSocket(viewer);
    closeSocket(service);
}

// A local connect that fails leaves no connection taking the peer's
// packets (nothing would ever drain them), on every road that connects on
// the caller's thread: the link of either manager and the FTP data link.
TEST(RelayConnect, FailedLocalConnectTakesNoPeerData)
{
    startWinsock();
    Settings settings;
    settings.connectMode();
    const int refused = freePort();   // nobody listens there
    struct Case {
        const char* what;
        bool ftp;
        bool dataLink;
        const char* host;
    } cases[] = {
        {"link, 127.0.0.1", false, false, "127.0.0.1"},
        {"link, localhost", false, false, "localhost"},
        {"FTP control link", true, false, "127.0.0.1"},
        {"FTP data link", true, true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KW_TCPMANAGER> m(c.ftp ? new KW_TCPMANAGERFORFTP(refused)
                                               : new KW_TCPMANAGER(refused));
        int result = c.dataLink ? m->notifyDataLinkConnectRequest(refused, c.host)
                                : m->notifyTcpConnectRequest(refused, c.host);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(m->getConnectError(), WSAECONNREFUSED);
        KW_SOCKETTCP* object = c.dataLink ? m->dataLinkSocket : m->linkSocket;
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->acceptsPeerData(), 0);
        EXPECT_EQ(object->connectionState, 0);
        m->stop();
    }
}
