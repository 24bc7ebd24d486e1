// Stopping a manager in each state of its socket thread, and leaks over many
// create/stop cycles.
#include "KW_SOCKETTCP.h"
#include "RelayTunnel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

using namespace relaytest;

namespace {
// Sockets and writers a state needs kept open until the stop.
struct Scene {
    SOCKET viewer = INVALID_SOCKET;
    SOCKET service = INVALID_SOCKET;
    SOCKET backlogListener = INVALID_SOCKET;
    std::vector<SOCKET> fillers;
    std::unique_ptr<Writer> writer;
    ~Scene()
    {
        closeSocket(viewer);
        closeSocket(service);
        closeSocket(backlogListener);
        for (SOCKET& s : fillers) closeSocket(s);
    }
};

struct StopCase {
    const char* state;
    int serviceBuffer;
    bool stopConnectSide;   // else the listening side is stopped first
    bool (*reach)(Tunnel& t, Scene& s);
};

bool accepting(Tunnel& t, Scene&)
{
    return waitUntil([&] { return t.clientLink()->connectionState == 1; });
}

bool waitingForReply(Tunnel& t, Scene& s)
{
    if (!accepting(t, s)) return false;
    s.viewer = connectTo(t.listenPort);
    // No pump: the request stays queued and nobody answers.
    return waitUntil([&] {
        return t.clientLink()->connectionState == 2 && t.clientLink()->toPeerQueue->getCount() == 1;
    });
}

bool relaying(Tunnel& t, Scene& s)
{
    return t.open(s.viewer, s.service) && sendAll(s.viewer, "x") &&
           t.pump->runUntil([&] { return t.pump->dataBytes[0] == 1; });
}

bool stalledInSend(Tunnel& t, Scene& s)
{
    return t.open(s.viewer, s.service) && t.stallConnectSide(s.viewer, s.writer);
}

// The queue towards the peer is full (the stream takes nothing) when the
// viewer leaves before the answer: the thread gives the request up and waits
// for room to queue its DISCONNECT-REQUEST.
bool waitingForRoom(Tunnel& t, Scene& s)
{
    if (!waitingForReply(t, s)) return false;
    KW_SOCKETTCP* link = t.clientLink();
    unsigned char filler[KW_A2APACKET::HEADER_SIZE + 1] = {};
    KW_A2APACKET::init(filler);
    KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(filler);
    packet->kind = KW_A2APACKET::KIND_LINK_DATA;
    packet->dataSize = 1;
    while (link->toPeerQueue->isNotFull()) {
        if (!link->toPeerQueue->enqueue(sizeof(filler), filler)) return false;
    }
    closeSocket(s.viewer);
    // Given up (no request waits) while the connection is still held: the
    // thread is at its DISCONNECT-REQUEST.
    return waitUntil([&] {
        return link->getReplyState() == KW_SOCKETTCP::REPLY_NONE &&
               link->connectionState == KW_SOCKETTCP::STATE_CONNECTED;
    }) && !link->toPeerQueue->isNotFull();
}

// The target's backlog is full, so the forward thread's connect hangs.
bool forwardConnecting(Tunnel& t, Scene& s)
{
    s.backlogListener = listenOn(0, 0, 1);
    int port = boundPort(s.backlogListener);
    for (int i = 0; i < 6; ++i) {
        SOCKET f = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long on = 1;
        ioctlsocket(f, FIONBIO, &on);
        sockaddr_in a = loopbackAddress(port);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        s.fillers.push_back(f);
    }
    t.pump->end(1).host = "Localhost";
    t.pump->end(1).connectPort = port;
    if (!accepting(t, s)) return false;
    s.viewer = connectTo(t.listenPort);
    return t.pump->runUntil([&] { return t.serverLink() && t.serverLink()->isRunning(); });
}

// Open handles of this process (events, mutexes, threads, sockets...),
// found by probing handle values: Wine's GetProcessHandleCount answers 0.
// Handle values are multiples of 4, handed out lowest free first, so the
// open ones lie far below the end of the range probed.
int openHandleCount()
{
    const uintptr_t END = 1u << 16;
    int count = 0;
    uintptr_t highest = 0;
    for (uintptr_t value = 4; value < END; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            highest = value;
        }
    }
    if (highest >= END / 2) ADD_FAILURE() << "handle values reach " << highest << ": probe further";
    return count;
}

// Stops one manager and checks that its thread is over and its object gone.
void stopAndCheck(KW_TCPMANAGER& m)
{
    KW_SOCKETTCP* link = m.linkSocket;
    HANDLE thread = link ? duplicateHandle(link->getThreadHandle()) : nullptr;
    auto stopped = std::async(std::launch::async, [&m] { m.stop(); });
    if (stopped.wait_for(std::chrono::milliseconds(WAIT_MS)) != std::future_status::ready) {
        ADD_FAILURE() << "the stop does not end";
        // A thread that waits for room towards the peer gets it, so that the
        // test goes on.
        link->toPeerQueue->reset();
        stopped.wait();
    }
    EXPECT_EQ(m.linkSocket, nullptr);
    if (thread) {
        EXPECT_TRUE(hasEnded(thread));
        CloseHandle(thread);
    }
}
}  // namespace

TEST(RelayStop, StopInEveryStateEndsTheThreadAndFreesTheObject)
{
    const StopCase cases[] = {
        {"accepting", 0, false, accepting},
        {"waiting for the reply", 0, false, waitingForReply},
        {"relaying, listening side first", 0, false, relaying},
        {"relaying, connecting side first", 0, true, relaying},
        {"stalled in send", 2048, true, stalledInSend},
        {"forward connecting", 0, true, forwardConnecting},
        {"waiting for room to queue a control packet", 0, false, waitingForRoom},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.state);
        Tunnel t(c.serviceBuffer);
        Scene scene;
        StopOnExit stopFirst(t);
        ASSERT_TRUE(c.reach(t, scene));
        KW_TCPMANAGER& first = c.stopConnectSide ? *t.server : *t.client;
        KW_TCPMANAGER& second = c.stopConnectSide ? *t.client : *t.server;
        ASSERT_NE(first.linkSocket, nullptr);
        EXPECT_TRUE(first.linkSocket->isThreadAlive());
        stopAndCheck(first);
        // The local party of the stopped side sees its connection end.
        SOCKET local = c.stopConnectSide ? scene.service : scene.viewer;
        if (local != INVALID_SOCKET) {
            EXPECT_TRUE(waitClosed(local));
        }
        stopAndCheck(second);
    }
}

// Each cycle makes a tunnel, brings it to a state and stops both sides.
// Nothing of a stopped side may stay behind: its threads have ended, its
// listening port is free to be listened on again, and every connection it
// held is closed (its local party sees the end). Over all the cycles the
// process keeps no extra threads and no extra handles.
TEST(RelayStop, RepeatedCreateStopCyclesLeakNoHandlesOrThreads)
{
    bool (*const states[])(Tunnel&, Scene&) = {accepting, waitingForReply, relaying};
    const char* const names[] = {"accepting", "waiting for the reply", "relaying"};
    auto cycle = [&](int i) {
        SCOPED_TRACE(names[i % 3]);
        Tunnel t;
        Scene scene;
        StopOnExit stopFirst(t);
        ASSERT_TRUE(states[i % 3](t, scene));
        std::vector<HANDLE> threads;
        for (KW_TCPMANAGER* m : {t.client, t.server}) {
            if (m->linkSocket != nullptr && m->linkSocket->getThreadHandle() != nullptr)
                threads.push_back(duplicateHandle(m->linkSocket->getThreadHandle()));
        }
        ASSERT_FALSE(threads.empty());
        if (i % 2) {
            t.server->stop();
            t.client->stop();
        } else {
            t.client->stop();
            t.server->stop();
        }
        EXPECT_EQ(t.client->linkSocket, nullptr);
        EXPECT_EQ(t.server->linkSocket, nullptr);
        for (HANDLE h : threads) {
            EXPECT_TRUE(hasEnded(h));
            CloseHandle(h);
        }
        SOCKET again = listenOn(t.listenPort);
        EXPECT_NE(again, INVALID_SOCKET) << "the listening socket was not closed";
        closeSocket(again);
        if (scene.viewer != INVALID_SOCKET) {
            EXPECT_TRUE(waitClosed(scene.viewer)) << "viewer";
        }
        if (scene.service != INVALID_SOCKET) {
            EXPECT_TRUE(waitClosed(scene.service)) << "service";
        }
    };
    for (int i = 0; i < 3; ++i) cycle(i);
    const int threadsBefore = threadCount();
    ASSERT_GT(threadsBefore, 0);
    const int handlesBefore = openHandleCount();
    ASSERT_GT(handlesBefore, 0);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        cycle(i);
        if (HasFatalFailure()) return;
    }
    // Threads that have just ended may take a moment to leave the list.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore + 1; }, 10000))
        << threadsBefore << " -> " << threadCount();
    // Each cycle makes one or two socket objects, each with an event and two
    // queue mutexes: one handle left open per object would add 30 or more.
    EXPECT_TRUE(waitUntil([&] { return openHandleCount() <= handlesBefore + 3; }, 10000))
        << handlesBefore << " -> " << openHandleCount();
}
