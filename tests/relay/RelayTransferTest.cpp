// Bytes carried through two managers and the pump over real loopback TCP.
#include "KW_SOCKETTCP.h"
#include "RelayTunnel.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace relaytest;

namespace {
std::future<bool> sendLater(SOCKET s, const std::string& data)
{
    return std::async(std::launch::async, [s, &data] { return sendAll(s, data); });
}

std::future<std::string> readLater(SOCKET s, size_t n)
{
    return std::async(std::launch::async, [s, n] { return readExactly(s, n); });
}

std::future<bool> closedLater(SOCKET s, std::string* rest)
{
    return std::async(std::launch::async, [s, rest] { return waitClosed(s, WAIT_MS, rest); });
}
}  // namespace

TEST(RelayTransfer, BytesArriveExactlyInBothDirections)
{
    Tunnel t;
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));

    // The connect request went from the listening side with its port, and
    // the connect side answered OK.
    ASSERT_GE(t.pump->controls.size(), 2u);
    EXPECT_EQ(t.pump->controls[0].from, 0);
    EXPECT_EQ(t.pump->controls[0].kind, KW_A2APACKET::KIND_LINK_CONTROL);
    EXPECT_EQ(t.pump->controls[0].command, KW_A2APACKET::CMD_CONNECT_REQUEST);
    EXPECT_EQ(t.pump->controls[0].port, t.listenPort);
    EXPECT_EQ(t.pump->controls[1].command, KW_A2APACKET::CMD_CONNECT_REPLY);
    EXPECT_EQ(t.pump->controls[1].result, KW_A2APACKET::RESULT_OK);

    // A short line each way, then 300 KB each way at once.
    std::string hello = "hello, service\r\n";
    ASSERT_TRUE(sendAll(viewer, hello));
    auto got = readLater(service, hello.size());
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), hello);
    std::string answer = "RFB 003.008\n";
    ASSERT_TRUE(sendAll(service, answer));
    got = readLater(viewer, answer.size());
    ASSERT_TRUE(runUntilReady(*t.pump, got));
    EXPECT_EQ(got.get(), answer);

    std::string up = pattern(300000, 1), down = pattern(300000, 2);
    auto upSent = sendLater(viewer, up);
    auto downSent = sendLater(service, down);
    auto upGot = readLater(service, up.size());
    auto downGot = readLater(viewer, down.size());
    StopOnExit stopFirst(t);
    ASSERT_TRUE(t.pump->runUntil([&] { return isReady(upGot) && isReady(downGot); }));
    EXPECT_TRUE(upSent.get());
    EXPECT_TRUE(downSent.get());
    EXPECT_TRUE(upGot.get() == up);
    EXPECT_TRUE(downGot.get() == down);

    // Data packets carry each side's own port.
    for (auto p : t.pump->dataPackets[0]) EXPECT_EQ(p, std::make_pair(3, t.listenPort));
    for (auto p : t.pump->dataPackets[1]) EXPECT_EQ(p, std::make_pair(3, t.servicePort));
    EXPECT_EQ(t.pump->dataBytes[0], (long long)(hello.size() + up.size()));
    EXPECT_EQ(t.pump->dataBytes[1], (long long)(answer.size() + down.size()));
    closeSocket(viewer);
    closeSocket(service);
}

// The pump holds each side back until its queue towards the peer is full, so
// the relay threads stop reading and TCP pushes back on the writers.
TEST(RelayTransfer, SeveralMegabytesThroughFullQueuesKeepOrder)
{
    Tunnel t;
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    const size_t size = 3 * 1024 * 1024;
    std::string up = pattern(size, 3), down = pattern(size, 4);
    auto upSent = sendLater(viewer, up);
    auto downSent = sendLater(service, down);
    auto upGot = readLater(service, size);
    auto downGot = readLater(viewer, size);
    StopOnExit stopFirst(t);

    int fullSeen[2] = {0, 0};
    KW_SOCKETTCP* links[2] = {t.clientLink(), t.serverLink()};
    // Held back from the start: the relay threads fill a queue faster than
    // the pump's steps can catch it empty.
    t.pump->end(0).paused = true;
    t.pump->end(1).paused = true;
    bool done = waitUntil(
        [&] {
            for (int side = 0; side < 2; ++side) {
                // A side is held back until its queue fills, a few times,
                // while more than a queue's worth of its bytes is still to
                // come (so that its queue surely fills).
                PacketPump::End& e = t.pump->end(side);
                if (e.paused && links[side]->toPeerQueue->isNotFull() == 0) {
                    ++fullSeen[side];
                    e.paused = false;
                } else if (!e.paused && fullSeen[side] < 4 && links[side]->toPeerQueue->getCount() <= 2 &&
                           (long long)size - t.pump->dataBytes[side] > 40 * 10240) {
                    e.paused = true;
                }
            }
            t.pump->step();
            return isReady(upGot) && isReady(downGot);
        },
        180000);
    ASSERT_TRUE(done);
    EXPECT_GE(fullSeen[0], 1);
    EXPECT_GE(fullSeen[1], 1);
    EXPECT_TRUE(upSent.get());
    EXPECT_TRUE(downSent.get());
    EXPECT_TRUE(upGot.get() == up);
    EXPECT_TRUE(downGot.get() == down);
    closeSocket(viewer);
    closeSocket(service);
}

// A live but slow reader: once every buffer on the way is full, the service
// takes 512 bytes every 150 ms through a small receive buffer. A 10240-byte
// packet then needs many more than 20 blocked retries in all, with progress
// between them; the connection must live on and lose nothing.
TEST(RelayTransfer, SlowReaderIsNotCutOff)
{
    Tunnel t(2048);
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    const std::string up = pattern(16 * 1024 * 1024, 5);
    std::atomic<bool> stopWriting(false);
    auto writer = std::async(std::launch::async, [&] {
        for (size_t at = 0; at < up.size() && !stopWriting; at += 8192) {
            if (!sendAll(viewer, up.substr(at, 8192))) break;
        }
    });
    StopOnExit stopBeforeWriter(t);
    ASSERT_TRUE(t.pump->runUntil([&] { return t.serverLink()->isSendStalled(); }));

    std::atomic<bool> slowReading(true), closedEarly(false);
    std::atomic<size_t> readSoFar(0);
    auto reader = std::async(std::launch::async, [&] {
        std::string out;
        char buffer[512];
        while (slowReading) {
            Sleep(150);
            int n = recv(service, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                closedEarly = true;
                break;
            }
            out.append(buffer, (size_t)n);
            readSoFar = out.size();
        }
        return out;
    });
    // Ends the reader when the test ends early (it would drain the buffers
    // at its slow pace before it saw the connection end).
    struct EndReading {
        std::atomic<bool>& reading;
        ~EndReading() { reading = false; }
    } endReading{slowReading};
    // Four packets' worth read at that pace: several whole sends waited for
    // it.
    ASSERT_TRUE(t.pump->runUntil([&] { return closedEarly || readSoFar >= 4 * 10240; }, 180000));
    slowReading = false;
    std::string got = reader.get();
    EXPECT_FALSE(closedEarly.load());
    EXPECT_EQ(t.serverLink()->connectionState, 2);
    EXPECT_TRUE(got == up.substr(0, got.size()));

    stopWriting = true;
    closeSocket(service);
    ASSERT_TRUE(runUntilReady(*t.pump, writer));
    closeSocket(viewer);
}

// One manager pair carries one connection after the other; each is closed
// in order by one side after its last bytes, and those bytes still arrive.
TEST(RelayTransfer, SequentialConnectionsClosedFromEitherSide)
{
    Tunnel t;
    KW_SOCKETTCP* serverObject = nullptr;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        SOCKET viewer, service;
        ASSERT_TRUE(t.open(viewer, service));
        if (serverObject == nullptr) serverObject = t.serverLink();
        EXPECT_EQ(t.serverLink(), serverObject);  // the connect side reuses its object

        const bool viewerCloses = round % 2 == 0;
        SOCKET closer = viewerCloses ? viewer : service;
        SOCKET other = viewerCloses ? service : viewer;
        std::string last = pattern(200000 + 1000 * round, 10 + round);
        ASSERT_TRUE(sendAll(closer, last));
        shutdown(closer, SD_SEND);
        std::string rest;
        auto closed = closedLater(other, &rest);
        ASSERT_TRUE(runUntilReady(*t.pump, closed));
        EXPECT_TRUE(closed.get());
        EXPECT_TRUE(rest == last) << rest.size() << " of " << last.size();
        std::string none;
        auto closerClosed = closedLater(closer, &none);
        ASSERT_TRUE(runUntilReady(*t.pump, closerClosed));
        EXPECT_TRUE(closerClosed.get());
        closeSocket(viewer);
        closeSocket(service);

        // The listening side accepts again; the connect side's thread is over.
        ASSERT_TRUE(t.pump->runUntil([&] {
            return t.clientLink()->connectionState == 1 && !t.serverLink()->isThreadAlive();
        }));
        EXPECT_EQ(t.serverLink()->connectionState, 0);
    }
    // Each side announced the end of each connection to the other.
    int disconnects[2] = {0, 0};
    for (const Control& c : t.pump->controls) {
        if (c.command == KW_A2APACKET::CMD_DISCONNECT_REQUEST) ++disconnects[c.from];
    }
    EXPECT_GE(disconnects[0], 2);
    EXPECT_GE(disconnects[1], 4);
}

// A control packet is not lost to a full queue towards the peer: the connect
// side's send fails while its queue is full, and its DISCONNECT-REQUEST still
// reaches the listening side once the queue drains.
TEST(RelayTransfer, DisconnectWaitsForRoomInAFullQueue)
{
    Tunnel t(2048);
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service));
    t.pump->end(1).paused = true;
    std::unique_ptr<Writer> viewerWriter, serviceWriter(new Writer(service, 8));
    std::string ignored;
    auto viewerClosed = closedLater(viewer, &ignored);
    StopOnExit stopFirst(t);
    // The service reads nothing: the connect side's send stalls while its
    // queue towards the peer is full; then its send gives up.
    ASSERT_TRUE(t.stallConnectSide(viewer, viewerWriter));
    ASSERT_TRUE(t.pump->runUntil([&] { return !t.serverLink()->toPeerQueue->isNotFull(); }));
    t.serverLink()->setSendWaitLimit(2);
    ASSERT_TRUE(t.pump->runUntil([&] { return !t.serverLink()->isSendStalled(); }));
    EXPECT_FALSE(t.serverLink()->toPeerQueue->isNotFull());
    EXPECT_FALSE(isReady(viewerClosed));
    t.pump->end(1).paused = false;
    ASSERT_TRUE(runUntilReady(*t.pump, viewerClosed));
    EXPECT_TRUE(viewerClosed.get());
    bool disconnectSeen = false;
    for (const Control& c : t.pump->controls) {
        if (c.from == 1 && c.command == KW_A2APACKET::CMD_DISCONNECT_REQUEST) disconnectSeen = true;
    }
    EXPECT_TRUE(disconnectSeen);
    closeSocket(service);
    closeSocket(viewer);
}

namespace {
// The Server side's stream with its real TCP manager, handed READ replies by
// the test as the Skype client hands them over (in sequence, from the
// peer's port 5900); its commands are kept.
class FedStream {
public:
    explicit FedStream(Settings& settings)
    {
        current = this;
        previousSender = setSkypeCommandSender(&capture);
        previousFactory = KW_SKYPESTREAM::setManagerFactory(nullptr);
        stream.setUser("peer");
        stream.streamId = 1;
        stream.localPort = settings.clientPort;
        stream.setConnectPort(settings.serverPort);
        stream.setHost(settings.host.c_str());
        stream.setAppName("RelayTest");
        stream.startTcp();
    }
    ~FedStream()
    {
        stream.stopTcp();
        KW_SKYPESTREAM::setManagerFactory(previousFactory);
        setSkypeCommandSender(previousSender);
        current = nullptr;
    }
    void feed(int kind, int command, const std::string& payload = "")
    {
        std::vector<unsigned char> bytes(KW_A2APACKET::HEADER_SIZE + payload.size());
        KW_A2APACKET::init(bytes.data());
        KW_A2APACKET* p = reinterpret_cast<KW_A2APACKET*>(bytes.data());
        p->port = 5900;
        p->kind = (uint16_t)kind;
        p->command = (uint16_t)command;
        p->seqNo = seq++;
        p->dataSize = (uint16_t)payload.size();
        memcpy(p->payload(), payload.data(), payload.size());
        std::string text(bytes.size() * 2 + 1, '\0');
        hexEncode((int)bytes.size(), bytes.data(), &text[0], text.size());
        text.resize(bytes.size() * 2);
        text = "peer:1 " + text;
        stream.repRead(text.c_str());
    }
    // The link's control packets the stream wrote towards the peer.
    std::vector<int> controlsWritten() const
    {
        std::vector<int> found;
        for (const std::string& c : commands) {
            size_t at = c.find(" WRITE peer:1 ");
            if (at == std::string::npos) continue;
            unsigned char header[KW_A2APACKET::HEADER_SIZE + 1];
            std::string hex = c.substr(at + 14, 2 * KW_A2APACKET::HEADER_SIZE);
            if (hexDecode(hex.c_str(), header, sizeof(header)) != KW_A2APACKET::HEADER_SIZE) continue;
            const KW_A2APACKET* p = reinterpret_cast<const KW_A2APACKET*>(header);
            if (p->kind == KW_A2APACKET::KIND_LINK_CONTROL) found.push_back(p->command);
        }
        return found;
    }
    KW_SOCKETTCP* link() { return stream.getTcpManager()->linkSocket; }

    KW_SKYPESTREAM stream;
    std::vector<std::string> commands;
    uint32_t seq = 0;

private:
    static LRESULT capture(const char* text)
    {
        current->commands.push_back(text);
        return 1;
    }
    static FedStream* current;
    SkypeCommandSender previousSender;
    KW_SKYPESTREAM::ManagerFactory previousFactory;
};
FedStream* FedStream::current = nullptr;

// A connection from the peer to a service that reads nothing, with the
// connect side's inbound queue filled by the peer's data while its relay
// thread cannot write; what was fed is kept in *fed.
struct StalledInbound {
    Settings settings;
    SOCKET listener = INVALID_SOCKET;
    SOCKET service = INVALID_SOCKET;
    std::unique_ptr<FedStream> fed;
    std::string bytesFed;

    bool open()
    {
        startWinsock();
        settings.connectMode();
        listener = listenOn(0, 2048);
        settings.serverPort = boundPort(listener);
        fed.reset(new FedStream(settings));
        fed->feed(KW_A2APACKET::KIND_LINK_CONTROL, KW_A2APACKET::CMD_CONNECT_REQUEST);
        service = acceptWithin(listener);
        if (service == INVALID_SOCKET || fed->link() == nullptr) return false;
        KW_SOCKETTCP* link = fed->link();
        link->setSendWaitLimit(1 << 30);
        // Late READ replies: packets come whether or not the queue has room.
        unsigned seed = 100;
        return waitUntil([&] {
            if (link->fromPeerQueue->isNotFull()) {
                std::string chunk = pattern(KW_SOCKETTCP::READ_SIZE, seed++);
                fed->feed(KW_A2APACKET::KIND_LINK_DATA, 0, chunk);
                bytesFed += chunk;
            }
            return link->isSendStalled() && !link->fromPeerQueue->isNotFull();
        });
    }
    ~StalledInbound()
    {
        fed.reset();
        closeSocket(service);
        closeSocket(listener);
    }
};
}  // namespace

// A late READ reply fills the connect side's inbound queue while its relay
// thread cannot write; the peer's disconnect follows, right behind or after
// more data: every byte still reaches the service, then the connection
// closes, as a TCP close does.
TEST(RelayInbound, DisconnectBehindAFullQueueClosesOnlyAfterEveryByte)
{
    const char* const tails[] = {"", "the last bytes"};
    for (const char* tail : tails) {
        SCOPED_TRACE(*tail ? "more data, then the disconnect" : "the disconnect right behind");
        StalledInbound in;
        ASSERT_TRUE(in.open());
        if (*tail) {
            in.fed->feed(KW_A2APACKET::KIND_LINK_DATA, 0, tail);
            in.bytesFed += tail;
        }
        in.fed->feed(KW_A2APACKET::KIND_LINK_CONTROL, KW_A2APACKET::CMD_DISCONNECT_REQUEST);

        std::string got;
        auto closed = closedLater(in.service, &got);
        ASSERT_TRUE(waitUntil([&] {
            in.fed->stream.intervalTimer();
            return isReady(closed);
        }));
        EXPECT_TRUE(closed.get());
        EXPECT_EQ(got.size(), in.bytesFed.size());
        EXPECT_TRUE(got == in.bytesFed);
    }
}

// More of the peer's data than the queue and the hold list take: the
// connection is ended on both sides, as a lost one is (the service's
// connection closes, the peer gets a DISCONNECT-REQUEST) instead of going
// on with a hole.
TEST(RelayInbound, DataBeyondTheHoldListEndsTheConnectionOnBothSides)
{
    StalledInbound in;
    ASSERT_TRUE(in.open());
    for (int i = 0; i <= KW_SKYPESTREAM::HELD_LIMIT; ++i)
        in.fed->feed(KW_A2APACKET::KIND_LINK_DATA, 0, pattern(KW_SOCKETTCP::READ_SIZE, 500 + i));
    EXPECT_EQ(in.fed->stream.getHeldCount(), 0);

    std::string got;
    auto closed = closedLater(in.service, &got);
    ASSERT_TRUE(waitUntil([&] {
        in.fed->stream.setCanSend();
        in.fed->stream.intervalTimer();
        std::vector<int> controls = in.fed->controlsWritten();
        return isReady(closed) && controls.size() >= 2;
    }));
    EXPECT_TRUE(closed.get());
    EXPECT_TRUE(got == in.bytesFed.substr(0, got.size()));
    // The connect reply, then the end of the connection.
    std::vector<int> controls = in.fed->controlsWritten();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0], KW_A2APACKET::CMD_CONNECT_REPLY);
    EXPECT_EQ(controls[1], KW_A2APACKET::CMD_DISCONNECT_REQUEST);
}

// The manager's disconnect for a connection whose viewer is slow to read:
// the listening side's relay thread writes every byte it has queued before
// it closes the viewer's connection, and then listens again.
TEST(RelayInbound, ManagersDisconnectWritesWhatIsQueuedFirst)
{
    Tunnel t;
    SOCKET viewer, service;
    ASSERT_TRUE(t.open(viewer, service, 2048));
    KW_SOCKETTCP* link = t.clientLink();
    link->setSendWaitLimit(1 << 30);
    std::string queued;
    unsigned seed = 300;
    ASSERT_TRUE(waitUntil([&] {
        if (link->fromPeerQueue->isNotFull()) {
            std::string chunk = pattern(KW_SOCKETTCP::READ_SIZE, seed++);
            std::vector<unsigned char> packet(KW_A2APACKET::HEADER_SIZE + chunk.size());
            KW_A2APACKET::init(packet.data());
            KW_A2APACKET* p = reinterpret_cast<KW_A2APACKET*>(packet.data());
            p->kind = KW_A2APACKET::KIND_LINK_DATA;
            p->dataSize = (uint16_t)chunk.size();
            memcpy(p->payload(), chunk.data(), chunk.size());
            if (link->fromPeerQueue->enqueue((unsigned)packet.size(), packet.data())) queued += chunk;
            link->wake();
        }
        return link->isSendStalled() && !link->fromPeerQueue->isNotFull();
    }));
    t.client->notifyTcpDisconnect(t.listenPort);

    std::string got;
    auto closed = closedLater(viewer, &got);
    ASSERT_TRUE(waitUntil([&] { return isReady(closed); }));
    EXPECT_TRUE(closed.get());
    EXPECT_EQ(got.size(), queued.size());
    EXPECT_TRUE(got == queued);
    EXPECT_TRUE(waitUntil([&] { return link->connectionState == 1; }));
    closeSocket(viewer);
    closeSocket(service);
}
