// Answers to connect requests: matched to their request, bounded in time,
// and given up when the local client leaves; connects that cannot go on.
#include "KW_SOCKETTCP.h"
#include "RelayTunnel.h"

#include <gtest/gtest.h>

#include <future>

using namespace relaytest;

namespace {

// Data flows both ways between a viewer and the service's connection.
void expectConnected(Tunnel& t, SOCKET viewer, SOCKET service)
{
    ASSERT_TRUE(sendAll(viewer, "up"));
    auto up = std::async(std::launch::async, [service] { return readExactly(service, 2); });
    ASSERT_TRUE(runUntilReady(*t.pump, up));
    EXPECT_EQ(up.get(), "up");
    ASSERT_TRUE(sendAll(service, "down"));
    auto down = std::async(std::launch::async, [viewer] { return readExactly(viewer, 4); });
    ASSERT_TRUE(runUntilReady(*t.pump, down));
    EXPECT_EQ(down.get(), "down");
}

// The peer's connection made for a request that was given up is ended by
// the disconnect that followed the request.
void expectStaleServiceClosed(Tunnel& t)
{
    SOCKET stale = acceptWithin(t.serviceListener);
    ASSERT_NE(stale, INVALID_SOCKET);
    auto closed = std::async(std::launch::async, [stale] { return waitClosed(stale); });
    ASSERT_TRUE(runUntilReady(*t.pump, closed));
    EXPECT_TRUE(closed.get());
    closeSocket(stale);
}

}  // namespace

// A viewer that leaves while its request is on its way is noticed: the
// request is given up and the peer told to end what it makes for it. The
// answer to it, coming later, is not taken as the next viewer's.
TEST(RelayReply, ViewerLeavingBeforeTheAnswerIsNoticedAndItsAnswerDropped)
{
    Tunnel t;
    ASSERT_TRUE(waitUntil([&] { return t.clientLink()->connectionState == 1; }));
    KW_QUE* out = t.clientLink()->toPeerQueue;
    SOCKET first = connectTo(t.listenPort);
    ASSERT_TRUE(waitUntil([&] { return out->getCount() == 1; }));   // its request
    closeSocket(first);
    ASSERT_TRUE(waitUntil([&] {
        return out->getCount() == 2 && t.clientLink()->connectionState == 1;
    }));   // and the disconnect behind it

    SOCKET second = connectTo(t.listenPort);
    ASSERT_TRUE(waitUntil([&] { return out->getCount() == 3; }));
    // Only now does the peer read: first request, its end, second request.
    ASSERT_TRUE(t.pump->runUntil([&] { return t.clientLink()->getReplyState() == 1; }));
    expectStaleServiceClosed(t);
    SOCKET service = acceptWithin(t.serviceListener);
    ASSERT_NE(service, INVALID_SOCKET);
    expectConnected(t, second, service);
    closeSocket(second);
    closeSocket(service);
}

// No answer within the bounded time: the viewer's connection is closed and
// the port listens again; the late answer is dropped and the next viewer
// gets through.
TEST(RelayReply, NoAnswerInTimeLetsTheViewerGo)
{
    Tunnel t;
    ASSERT_TRUE(waitUntil([&] { return t.clientLink()->connectionState == 1; }));
    t.clientLink()->setReplyTimeout(300);
    SOCKET viewer = connectTo(t.listenPort);
    EXPECT_TRUE(waitClosed(viewer));
    ASSERT_TRUE(waitUntil([&] {
        return t.clientLink()->toPeerQueue->getCount() == 2 && t.clientLink()->connectionState == 1;
    }));
    closeSocket(viewer);

    ASSERT_TRUE(t.pump->runUntil([&] { return t.pump->controls.size() >= 3; }));
    EXPECT_NE(t.clientLink()->getReplyState(), 1);
    expectStaleServiceClosed(t);
    EXPECT_NE(t.clientLink()->getReplyState(), 1);
    EXPECT_EQ(t.clientLink()->connectionState, 1);

    t.clientLink()->setReplyTimeout(KW_SOCKETTCP::REPLY_TIMEOUT_MS);
    SOCKET next, service;
    ASSERT_TRUE(t.open(next, service));
    expectConnected(t, next, service);
    closeSocket(next);
    closeSocket(service);
}

// The connection is made but its relay thread cannot start: the request
// fails (the peer gets NG with this failure's code) and the connection is
// closed, on both roads to the target.
TEST(RelayReply, ConnectWhoseThreadCannotStartFailsAndCloses)
{
    startWinsock();
    Settings settings;
    settings.connectMode();
    SOCKET listener = listenOn(0);
    int port = boundPort(listener);
    const char* hosts[] = {"127.0.0.1", "Localhost"};
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        KW_TCPMANAGER m(port);
        KW_SOCKETTCP::ThreadStarter previous = KW_SOCKETTCP::setThreadStarter(
            [](unsigned(__stdcall*)(void*), void*) -> HANDLE { return nullptr; });
        int result = m.notifyTcpConnectRequest(port, host);
        KW_SOCKETTCP::setThreadStarter(previous);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(m.getConnectError(), WSAENOBUFS);
        ASSERT_NE(m.linkSocket, nullptr);
        EXPECT_EQ(m.linkSocket->connectionState, 0);
        EXPECT_EQ(m.linkSocket->acceptsPeerData(), 0);
        SOCKET accepted = acceptWithin(listener, 200);
        if (accepted != INVALID_SOCKET) {
            EXPECT_TRUE(waitClosed(accepted));
        }
        closeSocket(accepted);

        // The next request gets through.
        EXPECT_EQ(m.notifyTcpConnectRequest(port, "127.0.0.1"), 1);
        EXPECT_EQ(m.getConnectError(), 0);
        accepted = acceptWithin(listener);
        EXPECT_NE(accepted, INVALID_SOCKET);
        m.stop();
        closeSocket(accepted);
    }
    closeSocket(listener);
}

namespace {
DWORD g_lookupThread = 0;
HANDLE g_lookupRelease = nullptr;
volatile LONG g_lookupDone = 0;

unsigned long slowLookup(const char*, int*)
{
    g_lookupThread = GetCurrentThreadId();
    WaitForSingleObject(g_lookupRelease, 10000);
    InterlockedExchange(&g_lookupDone, 1);
    return htonl(INADDR_LOOPBACK);
}
}  // namespace

// A target named by a host name is looked up on the connection's own
// thread: the request returns while the name server is still silent.
TEST(RelayReply, TargetNameIsLookedUpOnTheConnectionsThread)
{
    startWinsock();
    Settings settings;
    settings.connectMode();
    SOCKET listener = listenOn(0);
    int port = boundPort(listener);
    g_lookupRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_lookupDone = 0;
    KW_SOCKETTCP::Resolver previous = KW_SOCKETTCP::setResolver(&slowLookup);
    {
        KW_TCPMANAGER m(port);
        EXPECT_EQ(m.notifyTcpConnectRequest(port, "slow.name.example"), 1);
        EXPECT_EQ(g_lookupDone, 0);   // returned before the answer
        SetEvent(g_lookupRelease);
        SOCKET accepted = acceptWithin(listener);
        EXPECT_NE(accepted, INVALID_SOCKET);
        EXPECT_NE(g_lookupThread, GetCurrentThreadId());
        // The thread answers the peer itself once connected.
        ASSERT_TRUE(waitUntil([&] { return m.linkSocket->toPeerQueue->getCount() == 1; }));
        std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
        ASSERT_EQ(m.linkSocket->toPeerQueue->dequeue(entry.data()), 1);
        const KW_A2APACKET* reply = reinterpret_cast<const KW_A2APACKET*>(entry.data());
        EXPECT_EQ(reply->command, KW_A2APACKET::CMD_CONNECT_REPLY);
        EXPECT_EQ(reply->result, KW_A2APACKET::RESULT_OK);
        m.stop();
        closeSocket(accepted);
    }
    KW_SOCKETTCP::setResolver(previous);
    CloseHandle(g_lookupRelease);
    closeSocket(listener);
}

namespace {
// What the hook below does while an answer is being taken: the first viewer
// leaves, the thread gives its request up, and a second viewer's request
// waits.
struct Race {
    KW_SOCKETTCP* server = nullptr;
    int port = 0;
    SOCKET first = INVALID_SOCKET;
    SOCKET second = INVALID_SOCKET;
    bool movedOn = false;
};
Race g_race;

void nextViewerWhileTheAnswerIsTaken(KW_SOCKETTCP*)
{
    KW_SOCKETTCP* server = g_race.server;
    closeSocket(g_race.first);
    if (!waitUntil([&] { return server->toPeerQueue->getCount() == 2 && server->connectionState == 1; }))
        return;
    g_race.second = connectTo(g_race.port);
    g_race.movedOn = waitUntil([&] {
        return server->toPeerQueue->getCount() == 3 &&
               server->getReplyState() == KW_SOCKETTCP::REPLY_WAITING;
    });
}
}  // namespace

// The answer to a request is taken for that request only, also when the
// thread gives the request up and waits for the next viewer's at the very
// moment the answer is being taken.
TEST(RelayReply, AnswerIsTakenOnlyForTheRequestItAnswers)
{
    startWinsock();
    Settings settings;
    settings.listenMode();
    g_race = Race();
    g_race.port = freePort();
    KW_SOCKETTCP server;
    g_race.server = &server;
    ASSERT_EQ(server.createServerSocket(g_race.port), 1);
    ASSERT_EQ(server.startThread(), 1);
    ASSERT_TRUE(waitUntil([&] { return server.connectionState == 1; }));
    g_race.first = connectTo(g_race.port);
    ASSERT_TRUE(waitUntil([&] {
        return server.toPeerQueue->getCount() == 1 &&
               server.getReplyState() == KW_SOCKETTCP::REPLY_WAITING;
    }));

    KW_SOCKETTCP::ReplyHook previous = KW_SOCKETTCP::setReplyHook(&nextViewerWhileTheAnswerIsTaken);
    int taken = server.setReplyOk();   // the answer to the first request
    KW_SOCKETTCP::setReplyHook(previous);
    ASSERT_TRUE(g_race.movedOn);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(server.getReplyState(), KW_SOCKETTCP::REPLY_WAITING);
    EXPECT_EQ(server.acceptsPeerData(), 0);

    // The second request's own answer lets its viewer through.
    EXPECT_EQ(server.setReplyOk(), 1);
    EXPECT_EQ(server.acceptsPeerData(), 1);
    ASSERT_TRUE(waitUntil([&] { return server.getReplyState() == KW_SOCKETTCP::REPLY_OK; }));
    server.stopThread();
    closeSocket(g_race.second);
}
