#include "TunnelFixture.h"

#include "KW_EVENTLOG.h"
#include "KW_QUE.h"
#include "KW_SKYPESTREAM.h"
#include "KW_SOCKETTCP.h"

#include <cstring>

namespace {

class StreamTest : public TunnelTest {
protected:
    void SetUp() override
    {
        TunnelTest::SetUp();
        stream.reset(new KW_SKYPESTREAM());
        stream->setUser("alice");
        stream->streamId = 1;
        stream->localPort = 6000;
        stream->setConnectPort(7000);
        stream->setHost("target.host");
        stream->setAppName("TolvaneForVnc2000");
        stream->startTcp();
        manager = FakeManager::last;
        ASSERT_NE(manager, nullptr);
        FakeManager::openConnection(manager->linkSocket);
    }
    void TearDown() override
    {
        stream.reset();
        TunnelTest::TearDown();
    }

    void queueOutbound(KW_SOCKETTCP* socket, const std::string& payload, int kind = 3)
    {
        std::vector<unsigned char> p = makePacket(kind, 0, 6000, 0, payload);
        ASSERT_EQ(socket->toPeerQueue->enqueue((unsigned)p.size(), p.data()), 1);
    }
    // Feeds a READ reply for this stream with the given packet bytes.
    int read(const std::vector<unsigned char>& bytes, const char* identity = "alice:1 ")
    {
        std::string text = std::string(identity) + packetHex(bytes);
        return stream->repRead(text.c_str());
    }
    std::vector<unsigned char> takeInbound(KW_SOCKETTCP* socket)
    {
        std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
        if (!socket->fromPeerQueue->dequeue(entry.data())) return {};
        const KW_A2APACKET* p = reinterpret_cast<const KW_A2APACKET*>(entry.data());
        entry.resize(p->totalSize());
        return entry;
    }

    // Fills socket's inbound queue with packets of the peer, as the relay
    // thread would leave it while it cannot write to TCP.
    void fillInbound(KW_SOCKETTCP* socket)
    {
        std::vector<unsigned char> filler = makePacket(3, 0, 7000, 0, "f");
        while (socket->fromPeerQueue->isNotFull())
            socket->fromPeerQueue->enqueue((unsigned)filler.size(), filler.data());
    }

    std::unique_ptr<KW_SKYPESTREAM> stream;
    FakeManager* manager = nullptr;
};

// Event-log lines, with the log switched on for the test.
struct EventLines : KW_EVENTLOGLISTENER {
    EventLines()
    {
        KW_EVENTLOG::getInstance()->addListener(this);
        KW_EVENTLOG::getInstance()->setEnabled(1);
    }
    ~EventLines() override { KW_EVENTLOG::deleteInstance(); }
    void notifyEventLog(const char* line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

TEST_F(StreamTest, WritesOnePacketPerAllClearWithGrowingSequence)
{
    queueOutbound(manager->linkSocket, "hello");
    queueOutbound(manager->linkSocket, "world");
    manager->linkSocket->connectionState = 2;

    stream->intervalTimer();
    ASSERT_EQ(log.commands.size(), 1u);
    const std::string& first = log.commands[0];
    EXPECT_EQ(first.compare(0, 41, "ALTER APPLICATION TolvaneForVnc2000 WRITE"), 0) << first;
    EXPECT_NE(first.find(" WRITE alice:1 "), std::string::npos);
    KW_A2APACKET h = headerOf(writeHex(first));
    EXPECT_EQ(h.seqNo, 0u);
    EXPECT_EQ(h.dataSize, 5);
    EXPECT_EQ(h.linkState, 2);
    EXPECT_EQ(h.linkFreeSlots, 30);
    EXPECT_EQ(writeHex(first).size(), 2u * 45);
    EXPECT_EQ(stream->getCanSend(), 0);
    EXPECT_EQ(stream->bytesSent, 5u);

    // Nothing more until the client's all-clear.
    stream->intervalTimer();
    EXPECT_EQ(log.commands.size(), 1u);

    stream->setCanSend();
    stream->intervalTimer();
    ASSERT_EQ(log.commands.size(), 2u);
    EXPECT_EQ(headerOf(writeHex(log.commands[1])).seqNo, 1u);
    EXPECT_EQ(stream->bytesSent, 10u);
}

TEST_F(StreamTest, AllClearDuringTheSendDoesNotStallTheStream)
{
    // The client answers SENDING while the WRITE is still being handed over.
    log.onSend = [this](const std::string& c) {
        if (c.find(" WRITE ") != std::string::npos) stream->setCanSend();
    };
    queueOutbound(manager->linkSocket, "a");
    queueOutbound(manager->linkSocket, "b");
    stream->intervalTimer();
    EXPECT_EQ(stream->getCanSend(), 1);
    stream->intervalTimer();
    EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2000 WRITE").size(), 2u);
}

TEST_F(StreamTest, RefusedWriteKeepsTheStreamFreeToSend)
{
    log.result = 0;
    queueOutbound(manager->linkSocket, "lost");
    stream->intervalTimer();
    EXPECT_EQ(stream->getCanSend(), 1);
    EXPECT_EQ(stream->getSendSeq(), 1u);   // the packet is gone with its number
    EXPECT_EQ(stream->bytesSent, 4u);
}

TEST_F(StreamTest, PacketTooLongForOneCommandFailsBeforeTakingASequenceNumber)
{
    std::vector<unsigned char> big = makePacket(3, 0, 6000, 0, std::string(30000, 'x'));
    big.resize(33000);   // longer than any command may be
    KW_A2APACKET* p = reinterpret_cast<KW_A2APACKET*>(big.data());
    EXPECT_EQ(stream->sendPacket(p, 33000), 0);
    EXPECT_EQ(stream->getSendSeq(), 0u);
    EXPECT_EQ(stream->bytesSent, 0u);
    EXPECT_TRUE(log.commands.empty());
    EXPECT_EQ(stream->getCanSend(), 1);
}

TEST_F(StreamTest, KeepAliveAfterSixHundredIdleTicks)
{
    for (int i = 0; i < 600; ++i) stream->intervalTimer();
    EXPECT_TRUE(log.commands.empty());
    EXPECT_EQ(stream->getIdleTicks(), 600);
    stream->intervalTimer();
    ASSERT_EQ(log.commands.size(), 1u);
    std::string hex = writeHex(log.commands[0]);
    EXPECT_EQ(hex.size(), 80u);
    EXPECT_EQ(headerOf(hex).kind, 0);
    EXPECT_EQ(stream->getIdleTicks(), 0);

    // While the all-clear is awaited the ticks are not idle ticks.
    for (int i = 0; i < 700; ++i) stream->intervalTimer();
    EXPECT_EQ(stream->getIdleTicks(), 0);
    EXPECT_EQ(log.commands.size(), 1u);
}

TEST_F(StreamTest, ReadReplyForAnotherStreamIsSkipped)
{
    std::vector<unsigned char> p = makePacket(3, 0, 7000, 0, "data");
    EXPECT_EQ(read(p, "alice:12 "), 0);
    EXPECT_EQ(read(p, "alice:1x"), 0);
    EXPECT_EQ(read(p, "alic:1 "), 0);
    EXPECT_EQ(stream->getExpectedSeq(), 0u);
    EXPECT_EQ(read(p), 1);
    EXPECT_EQ(stream->getExpectedSeq(), 1u);
}

TEST_F(StreamTest, LinkDataGoesToTheInboundQueueInOrder)
{
    ASSERT_EQ(read(makePacket(3, 0, 7000, 0, "first")), 1);
    ASSERT_EQ(read(makePacket(0, 0, 0, 1)), 1);   // keep-alive
    ASSERT_EQ(read(makePacket(3, 0, 7000, 2, "second")), 1);
    EXPECT_EQ(stream->getExpectedSeq(), 3u);
    EXPECT_EQ(stream->bytesReceived, 11u);
    std::vector<unsigned char> a = takeInbound(manager->linkSocket);
    std::vector<unsigned char> b = takeInbound(manager->linkSocket);
    ASSERT_EQ(a.size(), 45u);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(std::string(a.begin() + 40, a.end()), "first");
    EXPECT_EQ(std::string(b.begin() + 40, b.end()), "second");
    EXPECT_TRUE(takeInbound(manager->linkSocket).empty());
}

// After a gap nothing more reaches TCP, and every packet out of step asks
// for the stream's end again: a client or peer that missed the first
// request is not left with a silent stream.
TEST_F(StreamTest, SequenceErrorDropsTheRestAndAsksForTheEndForEachPacketOutOfStep)
{
    struct Step {
        uint32_t seq;
        const char* payload;
        size_t disconnects;   // DISCONNECT commands sent so far
    } steps[] = {
        {0, "ok", 0},
        {5, "gap", 1},              // 1 expected
        {6, "later", 2},            // 2 expected
        {3, "in step again", 2},    // 3 expected: in step, still dropped
        {9, "out again", 3},
        {2, "repeat", 4},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(read(makePacket(3, 0, 7000, s.seq, s.payload)), 1) << s.payload;
        EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2000 DISCONNECT alice:1").size(),
                  s.disconnects)
            << s.payload;
    }
    EXPECT_EQ(log.commands.size(), 4u);
    EXPECT_EQ(stream->isSequenceBroken(), 1);
    EXPECT_EQ(takeInbound(manager->linkSocket), makePacket(3, 0, 7000, 0, "ok"));
    EXPECT_TRUE(takeInbound(manager->linkSocket).empty());
    EXPECT_EQ(stream->getHeldCount(), 0);
}

struct BadPacket {
    const char* what;
    std::string hex;
};

TEST_F(StreamTest, MalformedPacketsChangeNothing)
{
    std::vector<unsigned char> good = makePacket(3, 0, 7000, 0, "abcd");
    std::string goodHex = packetHex(good);

    std::vector<unsigned char> zeroHeader = good;
    zeroHeader[0] = 0;
    std::vector<unsigned char> header41 = good;
    header41[0] = 41;
    std::vector<unsigned char> sizeTooBig = good;
    sizeTooBig[2] = 5;   // dataSize 5 with 4 payload bytes
    std::vector<unsigned char> sizeTooSmall = good;
    sizeTooSmall[2] = 3;
    std::vector<unsigned char> huge = makePacket(3, 0, 7000, 0, std::string(10241, 'z'));

    const BadPacket cases[] = {
        {"header size 0", packetHex(zeroHeader)},
        {"header size 41", packetHex(header41)},
        {"dataSize beyond the text", packetHex(sizeTooBig)},
        {"dataSize short of the text", packetHex(sizeTooSmall)},
        {"payload over 10240", packetHex(huge)},
        {"odd number of digits", goodHex.substr(1)},
        {"shorter than a header", goodHex.substr(0, 60)},
        {"no hex at all", ""},
        {"more than the buffer holds", std::string(2 * 65792 + 2, '0')},
    };
    for (const BadPacket& c : cases) {
        std::string text = "alice:1 " + c.hex;
        EXPECT_EQ(stream->repRead(text.c_str()), 1) << c.what;
        EXPECT_EQ(stream->getExpectedSeq(), 0u) << c.what;
        EXPECT_EQ(stream->bytesReceived, 0u) << c.what;
        EXPECT_TRUE(takeInbound(manager->linkSocket).empty()) << c.what;
        EXPECT_TRUE(log.commands.empty()) << c.what;
    }
    EXPECT_EQ(read(good), 1);
    EXPECT_EQ(stream->getExpectedSeq(), 1u);
}

TEST_F(StreamTest, ConnectRequestUsesTheOwnTargetAndAnswersAtOnce)
{
    // The peer's port (1234) names only the connection; the target is ours.
    ASSERT_EQ(read(makePacket(1, 1, 1234, 0)), 1);
    EXPECT_EQ(manager->calls.back(), "connect 7000 target.host");
    ASSERT_EQ(log.commands.size(), 1u);
    KW_A2APACKET reply = headerOf(writeHex(log.commands[0]));
    EXPECT_EQ(reply.kind, 1);
    EXPECT_EQ(reply.command, 2);
    EXPECT_EQ(reply.port, 1234);
    EXPECT_EQ(reply.result, 1);
    EXPECT_EQ(reply.errorCode, 0);
    EXPECT_EQ(reply.seqNo, 0u);

    // A failed connect answers NG with the socket error.
    manager->connectResult = 0;
    manager->connectError = 10061;
    stream->setCanSend();
    ASSERT_EQ(read(makePacket(1, 1, 1234, 1)), 1);
    ASSERT_EQ(log.commands.size(), 2u);
    reply = headerOf(writeHex(log.commands[1]));
    EXPECT_EQ(reply.result, 2);
    EXPECT_EQ(reply.errorCode, 10061);
    EXPECT_EQ(reply.seqNo, 1u);
}

TEST_F(StreamTest, ConnectReplyAndDisconnectReachTheManagerOrTheQueue)
{
    ASSERT_EQ(read(makePacket(1, 2, 7000, 0, "", 2)), 1);
    EXPECT_EQ(manager->calls.back(), "reply 7000 2");

    // A disconnect goes through the queue, behind the data before it.
    ASSERT_EQ(read(makePacket(3, 0, 7000, 1, "tail")), 1);
    ASSERT_EQ(read(makePacket(1, 3, 7000, 2)), 1);
    EXPECT_EQ(takeInbound(manager->linkSocket).size(), 44u);
    std::vector<unsigned char> close = takeInbound(manager->linkSocket);
    ASSERT_EQ(close.size(), 40u);
    EXPECT_EQ(reinterpret_cast<KW_A2APACKET*>(close.data())->command, 3);

}

// A disconnect never overtakes data: with the inbound queue just filled by
// the data before it and nothing held, it waits behind that data instead of
// closing the connection at once.
TEST_F(StreamTest, DisconnectAfterDataThatFilledTheQueueWaitsBehindIt)
{
    KW_SOCKETTCP* link = manager->linkSocket;
    uint32_t seq = 0;
    for (; link->fromPeerQueue->freeCount() > 0; ++seq)
        ASSERT_EQ(read(makePacket(3, 0, 7000, seq, "d" + std::to_string(seq))), 1);
    EXPECT_EQ(stream->getHeldCount(), 0);
    ASSERT_EQ(read(makePacket(1, 3, 7000, seq)), 1);
    for (const std::string& call : manager->calls) EXPECT_NE(call, "disconnect 7000");
    EXPECT_EQ(link->acceptsPeerData(), 1);
    EXPECT_EQ(stream->getHeldCount(), 1);

    // The relay thread takes the data; the disconnect follows the last of it.
    for (uint32_t i = 0; i < seq; ++i) {
        EXPECT_EQ(takeInbound(link), makePacket(3, 0, 7000, i, "d" + std::to_string(i)));
        stream->intervalTimer();
    }
    std::vector<unsigned char> close = takeInbound(link);
    ASSERT_EQ(close.size(), 40u);
    EXPECT_EQ(reinterpret_cast<KW_A2APACKET*>(close.data())->command, 3);
    EXPECT_TRUE(takeInbound(link).empty());
    EXPECT_EQ(stream->getHeldCount(), 0);
}

TEST_F(StreamTest, DataLinkDataWaitsWhileThePeersLinkQueueIsNearlyFull)
{
    manager->addDataLink();
    struct Case {
        int state, freeSlots;
        bool goes;
    } cases[] = {{2, 20, false}, {2, 21, true}, {1, 0, true}, {0, 5, true}};
    uint32_t seq = 0;
    for (const Case& c : cases) {
        log.commands.clear();
        // The peer's link state and room arrive with its packets.
        std::vector<unsigned char> keepAlive = makePacket(0, 0, 0, seq++);
        KW_A2APACKET* h = reinterpret_cast<KW_A2APACKET*>(keepAlive.data());
        h->linkState = (uint16_t)c.state;
        h->linkFreeSlots = (uint16_t)c.freeSlots;
        ASSERT_EQ(read(keepAlive), 1);
        queueOutbound(manager->dataLinkSocket, "ftp-data", 4);
        stream->setCanSend();
        stream->intervalTimer();
        EXPECT_EQ(log.commands.size(), c.goes ? 1u : 0u) << c.state << "/" << c.freeSlots;
        if (!c.goes) {
            std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
            manager->dataLinkSocket->toPeerQueue->dequeue(entry.data());
        }
    }
}

TEST_F(StreamTest, LinkAndDataLinkPacketsLeaveInTheSameTick)
{
    manager->addDataLink();
    queueOutbound(manager->linkSocket, "link");
    queueOutbound(manager->dataLinkSocket, "data", 4);
    stream->intervalTimer();
    ASSERT_EQ(log.commands.size(), 2u);
    EXPECT_EQ(headerOf(writeHex(log.commands[0])).kind, 3);
    EXPECT_EQ(headerOf(writeHex(log.commands[1])).kind, 4);
    EXPECT_EQ(headerOf(writeHex(log.commands[1])).seqNo, 1u);
}

TEST_F(StreamTest, RoomForReadCountsReadsOnTheirWay)
{
    manager->linkSocket->connectionState = 2;
    KW_QUE* inbound = manager->linkSocket->fromPeerQueue;
    std::vector<unsigned char> filler = makePacket(3, 0, 7000, 0, "x");
    while (inbound->freeCount() > 2) inbound->enqueue((unsigned)filler.size(), filler.data());
    EXPECT_EQ(stream->hasRoomForRead(), 1);
    stream->noteReadSent();
    EXPECT_EQ(stream->hasRoomForRead(), 1);
    stream->noteReadSent();
    EXPECT_EQ(stream->hasRoomForRead(), 0);
    ASSERT_EQ(read(makePacket(3, 0, 7000, 0, "y")), 1);   // one answered
    EXPECT_EQ(stream->hasRoomForRead(), 0);                // and queued
    stream->noteReadSent();
    EXPECT_EQ(stream->repRead("alice:1"), 1);              // answered with nothing
    EXPECT_EQ(stream->hasRoomForRead(), 0);
    std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
    inbound->dequeue(entry.data());
    EXPECT_EQ(stream->hasRoomForRead(), 1);
}

// The peer's packets for a connection that has ended here (its data was on
// its way when the local client left) are dropped as they come: they never
// fill the queue the next connection will use, and never hold a READ back.
TEST_F(StreamTest, PacketsOfAnEndedConnectionAreDroppedAsTheyCome)
{
    KW_SOCKETTCP* link = manager->linkSocket;
    link->stopThread();   // the connection is over
    KW_SOCKETTCP listening;   // between two connections of its own
    ASSERT_EQ(listening.createServerSocketAnyPort(6000), 1);
    struct Case {
        KW_SOCKETTCP* socket;
        const char* what;
    } cases[] = {{link, "connect side"}, {&listening, "listening side"}};
    uint32_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->linkSocket = c.socket;
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(stream->hasRoomForRead(), 1);
            stream->noteReadSent();
            ASSERT_EQ(read(makePacket(3, 0, 7000, seq++, std::string(1000, 'd'))), 1);
        }
        EXPECT_EQ(c.socket->fromPeerQueue->getCount(), 0);
        EXPECT_EQ(stream->getHeldCount(), 0);
        EXPECT_EQ(stream->getReadsOutstanding(), 0);
    }
    // The listening side's end, echoed by the peer, closes nothing.
    ASSERT_EQ(read(makePacket(1, 3, 7000, seq++)), 1);
    EXPECT_EQ(listening.fromPeerQueue->getCount(), 0);
    EXPECT_TRUE(manager->calls.empty() || manager->calls.back() != "disconnect 7000");
    manager->linkSocket = link;
}

// Data-link data that finds its queue full is kept back, in order, and the
// stream reads nothing more until it has gone in; it never waits on the
// user-interface thread. Data of an ended data connection is dropped at once.
TEST_F(StreamTest, FullDataLinkQueueHoldsTheReadInsteadOfWaiting)
{
    manager->addDataLink();
    KW_SOCKETTCP* dataLink = manager->dataLinkSocket;
    FakeManager::openConnection(dataLink);
    std::vector<unsigned char> filler = makePacket(4, 0, 20, 0, "f");
    while (dataLink->fromPeerQueue->isNotFull())
        dataLink->fromPeerQueue->enqueue((unsigned)filler.size(), filler.data());

    ASSERT_EQ(read(makePacket(4, 0, 20, 0, "first")), 1);
    ASSERT_EQ(read(makePacket(4, 0, 20, 1, "second")), 1);
    EXPECT_EQ(stream->getHeldCount(), 2);
    EXPECT_EQ(stream->hasRoomForRead(), 0);

    std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
    ASSERT_EQ(dataLink->fromPeerQueue->dequeue(entry.data()), 1);
    stream->intervalTimer();
    EXPECT_EQ(stream->getHeldCount(), 1);
    EXPECT_EQ(stream->hasRoomForRead(), 0);
    while (dataLink->fromPeerQueue->getCount() > 1) dataLink->fromPeerQueue->dequeue(entry.data());
    stream->intervalTimer();
    EXPECT_EQ(stream->getHeldCount(), 0);
    EXPECT_EQ(stream->hasRoomForRead(), 1);
    EXPECT_EQ(takeInbound(dataLink), makePacket(4, 0, 20, 0, "first"));
    EXPECT_EQ(takeInbound(dataLink), makePacket(4, 0, 20, 1, "second"));

    // The data connection ends: what still comes for it is dropped, and
    // what was kept back for it goes too.
    while (dataLink->fromPeerQueue->isNotFull())
        dataLink->fromPeerQueue->enqueue((unsigned)filler.size(), filler.data());
    ASSERT_EQ(read(makePacket(4, 0, 20, 2, "late")), 1);
    EXPECT_EQ(stream->getHeldCount(), 1);
    dataLink->stopThread();
    ASSERT_EQ(read(makePacket(4, 0, 20, 3, "later")), 1);
    stream->intervalTimer();
    EXPECT_EQ(stream->getHeldCount(), 0);
    EXPECT_EQ(stream->hasRoomForRead(), 1);
}

// An NG reply carries the error of its own failure, not the last socket
// error the thread happened to see before.
TEST_F(StreamTest, NgReplyCarriesTheErrorOfItsOwnFailure)
{
    settings->setAppMode(0);
    KW_SKYPESTREAM::ManagerFactory previous = KW_SKYPESTREAM::setManagerFactory(
        [](int, int port) -> KW_TCPMANAGER* { return new KW_TCPMANAGER(port); });
    KW_SKYPESTREAM real;
    real.setUser("carol");
    real.streamId = 2;
    real.localPort = 6000;
    real.setConnectPort(7000);
    real.setHost("localhost");
    real.setAppName("TolvaneForVnc2000");
    real.startTcp();
    KW_SKYPESTREAM::setManagerFactory(previous);

    // A data-link request on a stream without a data link fails; an earlier
    // failure left its code behind.
    WSASetLastError(WSAECONNREFUSED);
    std::string text = "carol:2 " + packetHex(makePacket(2, 1, 2100, 0));
    ASSERT_EQ(real.repRead(text.c_str()), 1);
    ASSERT_EQ(log.commands.size(), 1u);
    KW_A2APACKET reply = headerOf(writeHex(log.commands[0]));
    EXPECT_EQ(reply.kind, 2);
    EXPECT_EQ(reply.result, 2);
    EXPECT_EQ(reply.errorCode, WSAEOPNOTSUPP);

    // The fake manager's failures: each reply has its own code, whatever
    // the thread's last error says meanwhile.
    manager->connectResult = 0;
    const int codes[] = {WSAETIMEDOUT, WSAEHOSTUNREACH};
    uint32_t seq = 0;
    for (int code : codes) {
        manager->connectError = code;
        WSASetLastError(WSAECONNRESET);
        stream->setCanSend();
        ASSERT_EQ(read(makePacket(1, 1, 1234, seq++)), 1);
        EXPECT_EQ(headerOf(writeHex(log.commands.back())).errorCode, code);
    }
    real.stopTcp();
}

TEST_F(StreamTest, StopTcpStopsAndForgetsTheManager)
{
    int stops = 0;
    manager->stopCount = &stops;
    manager->linkSocket->connectionState = 1;
    EXPECT_EQ(stream->isLinkWaiting(), 1);
    stream->stopTcp();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(stream->getTcpManager(), nullptr);
    EXPECT_EQ(stream->isLinkWaiting(), 0);
    stream->intervalTimer();   // nothing to do, nothing sent
    EXPECT_TRUE(log.commands.empty());
}

// Packets held for a full queue belong to their connection: when the next
// connection of the same socket object begins (the peer's next connect
// request), neither the old data nor the old disconnect reaches it, whether
// a tick or the new connection's own data comes first.
TEST_F(StreamTest, HeldPacketsOfAnEndedConnectionNeverReachTheNextOne)
{
    KW_SOCKETTCP* link = manager->linkSocket;
    const bool dataFirst[] = {false, true};
    uint32_t seq = 0;
    for (bool newDataFirst : dataFirst) {
        SCOPED_TRACE(newDataFirst ? "new data before the tick" : "tick first");
        FakeManager::openConnection(link);
        fillInbound(link);
        ASSERT_EQ(read(makePacket(3, 0, 7000, seq++, "old payload")), 1);
        ASSERT_EQ(read(makePacket(1, 3, 7000, seq++)), 1);
        ASSERT_EQ(stream->getHeldCount(), 2);

        FakeManager::openConnection(link);   // the next connection, same object
        if (newDataFirst) ASSERT_EQ(read(makePacket(3, 0, 7000, seq++, "new")), 1);
        stream->intervalTimer();
        if (newDataFirst) EXPECT_EQ(takeInbound(link), makePacket(3, 0, 7000, seq - 1, "new"));
        EXPECT_TRUE(takeInbound(link).empty());
        EXPECT_EQ(stream->getHeldCount(), 0);
        EXPECT_EQ(stream->hasRoomForRead(), 1);
    }
}

// A packet that finds the queue full and the hold list at its limit would
// leave a hole in the stream: the connection is ended instead (its thread
// closes it and tells the peer), with an event-log line, and nothing more
// is taken for it.
TEST_F(StreamTest, FullHoldListEndsTheConnectionInsteadOfLosingAPacket)
{
    EventLines events;
    KW_SOCKETTCP* link = manager->linkSocket;
    fillInbound(link);
    uint32_t seq = 0;
    for (int i = 0; i < KW_SKYPESTREAM::HELD_LIMIT; ++i)
        ASSERT_EQ(read(makePacket(3, 0, 7000, seq++, "held")), 1);
    ASSERT_EQ(stream->getHeldCount(), (int)KW_SKYPESTREAM::HELD_LIMIT);
    EXPECT_EQ(link->acceptsPeerData(), 1);
    EXPECT_TRUE(events.lines.empty());

    ASSERT_EQ(read(makePacket(3, 0, 7000, seq++, "one too many")), 1);
    EXPECT_EQ(link->acceptsPeerData(), 0);
    EXPECT_EQ(stream->getHeldCount(), 0);
    ASSERT_EQ(events.lines.size(), 1u);
    EXPECT_NE(events.lines[0].find(":ER:alice:TCP受信あふれ: target.host Port=7000 切断"),
              std::string::npos)
        << events.lines[0];

    // What the peer still sends for it is dropped; the peer's close of it
    // closes nothing more.
    ASSERT_EQ(read(makePacket(3, 0, 7000, seq++, "after")), 1);
    ASSERT_EQ(read(makePacket(1, 3, 7000, seq++)), 1);
    EXPECT_EQ(stream->getHeldCount(), 0);
    EXPECT_EQ(stream->hasRoomForRead(), 1);
    for (const std::string& call : manager->calls) EXPECT_NE(call, "disconnect 7000");
}

// Ticks that came while a WRITE waited for its all-clear are made up when
// it comes, but only for the connection that lost them and while it has
// packets waiting. Events: q a packet queued towards the peer, t a tick,
// a the all-clear (as the application gives it), e the connection ends,
// n the next connection begins.
TEST_F(StreamTest, MadeUpTicksNeverOutliveAnEmptyQueueOrTheirConnection)
{
    struct Case {
        const char* events;
        int writes;   // WRITEs in all
    } cases[] = {
        {"qqqqqq t tttt a a a a a", 5},   // four lost ticks made up
        {"qqqqqq t tttttttt a a a a a a", 5},   // at most four
        {"qq t tttt a qqq a a a t", 3},   // the queue emptied: nothing saved
        {"qq t tttt a a a", 2},
        {"qqqq t ttt e a a a", 1},        // the connection ended
        {"qqqq t ttt e n qqq a a a t", 2},
        {"qqq t tt a a qqqq t t a a", 5},
        {"t t t q a a t", 1},             // nothing waited while the ticks passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        log.commands.clear();
        stream->setCanSend();
        FakeManager::openConnection(manager->linkSocket);
        KW_SOCKETTCP* link = manager->linkSocket;
        int ticks = 0, writes = 0, writesSinceAllClear = 0;
        bool ended = false;
        for (const char* e = c.events; *e; ++e) {
            switch (*e) {
            case 'q': queueOutbound(link, "x"); break;
            case 't': stream->intervalTimer(); ++ticks; break;
            case 'a':
                stream->setCanSend();
                stream->catchUp();
                writesSinceAllClear = 0;
                break;
            case 'e': link->stopThread(); ended = true; break;
            case 'n':
                FakeManager::openConnection(link);
                ended = false;
                break;
            default: continue;
            }
            int now = (int)log.matching("ALTER APPLICATION TolvaneForVnc2000 WRITE").size();
            writesSinceAllClear += now - writes;
            writes = now;
            EXPECT_LE(writes, ticks) << "after " << (e - c.events);
            EXPECT_LE(writesSinceAllClear, 1) << "after " << (e - c.events);
            if (*e == 't' || *e == 'a') {
                if (link->toPeerQueue->getCount() == 0 || ended)
                    EXPECT_EQ(stream->getMissedTicks(), 0) << "after " << (e - c.events);
            }
        }
        EXPECT_EQ(writes, c.writes);
        link->toPeerQueue->reset();
    }
}

}  // namespace
