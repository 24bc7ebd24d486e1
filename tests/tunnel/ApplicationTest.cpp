/*
 * Unit tests of KW_SKYPEAPPLICATION on the TunnelTest fixture, whose log records each command the
 * application sends and lets a test set the send result (log.result) and a callback run during
 * each send (log.onSend). Each test starts with an application named TolvaneForVnc2100 at index 1
 * and the contacts alice and bob. It feeds notification texts through application() and reply
 * texts through replyAlterApplication(), then checks the commands sent, the stream slots held,
 * each stream's state and the listener calls. Stream managers are FakeManager objects whose
 * counters and last instance show what the application built. intervalTimer and trafficTimer are
 * called by hand, one tick per call.
 */
#include "TunnelFixture.h"

#include "KW_QUE.h"
#include "KW_SKYPEAPPLICATION.h"
#include "KW_SKYPEAPPLICATIONLISTENER.h"
#include "KW_SKYPEMODEL.h"
#include "KW_SKYPESTREAM.h"
#include "KW_SOCKETTCP.h"

namespace {

// Counts stream-change notifications and keeps every traffic report in order, so tests can check
// both how often and with what values the application notifies.
class CountingListener : public KW_SKYPEAPPLICATIONLISTENER {
public:
    void notifyStreamChange() override { ++changes; }
    void notifyTraffic(int appIndex, double sent, double received) override
    {
        traffic.push_back({appIndex, sent, received});
    }
    struct Traffic {
        int index;
        double sent, received;
    };
    int changes = 0;
    std::vector<Traffic> traffic;
};

class ApplicationTest : public TunnelTest {
protected:
    void SetUp() override
    {
        TunnelTest::SetUp();
        app.reset(new KW_SKYPEAPPLICATION());
        // Index 1 is the index that traffic reports carry back to the listener.
        app->setName(1, "TolvaneForVnc2100");
        app->addListener(&listener);
        // Gives the model two friends in this order, alice then bob; the tests below treat alice
        // as the selected contact.
        setContacts("alice, bob");
    }
    void TearDown() override
    {
        // Destroys the application before the base fixture's teardown runs.
        app.reset();
        TunnelTest::TearDown();
    }
    std::vector<std::string> liveStreams()
    {
        std::vector<std::string> names;
        // An emptied slot shows as "-", so slot positions stay visible, e.g. {"-", "bob:2"}.
        for (KW_SKYPESTREAM* s : app->getStreams())
            names.push_back(s ? std::string(s->getUser()) + ":" + std::to_string(s->streamId)
                              : "-");
        return names;
    }
    std::vector<std::string> disconnects()
    {
        return log.matching("ALTER APPLICATION TolvaneForVnc2100 DISCONNECT");
    }

    std::unique_ptr<KW_SKYPEAPPLICATION> app;
    CountingListener listener;
};

TEST_F(ApplicationTest, CreateAndConnectablePoll)
{
    app->createApplication();
    EXPECT_EQ(log.commands, std::vector<std::string>{"CREATE APPLICATION TolvaneForVnc2100"});
    // A reply naming another application is not taken and the state stays 0; the matching one
    // returns 1, sets state 1 and sends a CONNECTABLE query at once.
    EXPECT_EQ(app->replyCreateApplication("CREATE APPLICATION TolvaneForVnc2000"), 0);
    EXPECT_EQ(app->getState(), 0);
    EXPECT_EQ(app->replyCreateApplication("CREATE APPLICATION TolvaneForVnc2100"), 1);
    EXPECT_EQ(app->getState(), 1);
    EXPECT_EQ(log.commands.back(), "GET APPLICATION TolvaneForVnc2100 CONNECTABLE");

    log.commands.clear();
    // Once the application is created, a CONNECTABLE query goes out every 301 ticks: none in the
    // first 300, one on the 301st, and the next one 301 ticks later.
    for (int i = 0; i < 300; ++i) app->intervalTimer();
    EXPECT_TRUE(log.commands.empty());
    app->intervalTimer();   // the 301st
    EXPECT_EQ(log.commands.size(), 1u);
    for (int i = 0; i < 301; ++i) app->intervalTimer();
    EXPECT_EQ(log.commands.size(), 2u);

    // Not created: the count runs on without a query.
    app->cancelStreams();
    log.commands.clear();
    for (int i = 0; i < 1000; ++i) app->intervalTimer();
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ApplicationTest, NamelessApplicationSendsNothing)
{
    // With no name set, none of these calls sends a command, and even an empty create reply is not
    // taken.
    KW_SKYPEAPPLICATION nameless;
    nameless.createApplication();
    nameless.connect("alice");
    nameless.requestConnectable();
    EXPECT_EQ(nameless.replyCreateApplication(""), 0);
    EXPECT_TRUE(log.commands.empty());
}


// A name of the longest size still makes whole commands; a longer one is
// cut to that size everywhere alike.
TEST_F(ApplicationTest, LongestNameMakesWholeCommands)
{
    const std::string longest(KW_SKYPEAPPLICATION::NAME_SIZE, 'n');
    KW_SKYPEAPPLICATION named;
    // Index 2 with a name four characters too long; getName returns only the first NAME_SIZE
    // characters, and every command below uses that cut name.
    named.setName(2, (longest + "tail").c_str());
    EXPECT_EQ(std::string(named.getName()), longest);
    named.createApplication();
    named.requestConnectable();
    named.connect("alice");
    named.disconnectStream("alice", 3);
    EXPECT_EQ(log.commands, (std::vector<std::string>{
                                "CREATE APPLICATION " + longest,
                                "GET APPLICATION " + longest + " CONNECTABLE",
                                "ALTER APPLICATION " + longest + " CONNECT alice",
                                "ALTER APPLICATION " + longest + " DISCONNECT alice:3"}));
}
TEST_F(ApplicationTest, StreamsListAdmitsTheSelectedContactOnce)
{
    // Admitting alice:1 builds one manager on local port 6001, sets state 2 and notifies once.
    app->application("STREAMS alice:1");
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"alice:1"});
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(app->getState(), 2);
    KW_SKYPESTREAM* s = app->getStreams()[0];
    EXPECT_EQ(s->localPort, 6001);
    EXPECT_EQ(s->getConnectPort(), 7001);
    EXPECT_STREQ(s->getHost(), "target.host");
    EXPECT_STREQ(s->getAppName(), "TolvaneForVnc2100");
    ASSERT_NE(FakeManager::last, nullptr);
    EXPECT_EQ(FakeManager::last->port, 6001);

    // The same list again changes nothing: no new manager, no notification, no DISCONNECT.
    app->application("STREAMS alice:1");
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"alice:1"});
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(FakeManager::made, 1);
    EXPECT_TRUE(disconnects().empty());
}

TEST_F(ApplicationTest, StreamsFromOthersAreRefused)
{
    // bob is not the selected contact, and ENABLEUSER is 0.
    app->application("STREAMS bob:2");
    EXPECT_TRUE(liveStreams().empty());
    EXPECT_EQ(disconnects(),
              std::vector<std::string>{"ALTER APPLICATION TolvaneForVnc2100 DISCONNECT bob:2"});

    // A stranger is refused even when any contact may connect.
    settings->setEnableUser(1);
    // mallory is not a contact at all.
    app->application("STREAMS mallory:3");
    EXPECT_EQ(disconnects().size(), 2u);
    EXPECT_TRUE(liveStreams().empty());

    // A disabled application admits nobody.
    settings->enabledMask = 0x1d;
    app->application("STREAMS alice:4");
    EXPECT_EQ(disconnects().size(), 3u);
    // None of the three lists led to a stream change.
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(ApplicationTest, OneStreamPerApplicationAndEmptiedSlotsStay)
{
    settings->setEnableUser(1);
    app->application("STREAMS alice:1");
    // Without multiStream an application holds one stream, so bob:2 is refused even though any
    // contact may connect.
    app->application("STREAMS alice:1 bob:2");
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"alice:1"});
    EXPECT_EQ(disconnects().size(), 1u);

    // bob:2 alone: refused first (alice's slot still there), then alice goes.
    app->application("STREAMS bob:2");
    // alice's slot is left as "-" rather than removed, so the list keeps its length.
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"-"});
    EXPECT_EQ(disconnects().size(), 2u);
    // The emptied slot still counts as taken, so bob:3 is refused too.
    app->application("STREAMS bob:3");
    EXPECT_EQ(disconnects().size(), 3u);

    // An empty list clears the slots; then a stream is admitted again.
    app->application("STREAMS");
    EXPECT_TRUE(liveStreams().empty());
    // With no slots left, the state goes back from 2 to 1.
    EXPECT_EQ(app->getState(), 1);
    app->application("STREAMS bob:3");
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"bob:3"});
}

TEST_F(ApplicationTest, ServerWithMultiStreamFillsEmptiedSlotsFirst)
{
    settings->setEnableUser(1);
    settings->multiStream = 1;
    // App mode 0 together with multiStream lets one application hold several streams.
    settings->setAppMode(0);
    app->application("STREAMS alice:1 bob:2");
    // alice leaves her slot 0 empty and bob stays at slot 1.
    app->application("STREAMS bob:2");
    EXPECT_EQ(liveStreams(), (std::vector<std::string>{"-", "bob:2"}));
    // A comma also separates entries; alice:5 fills the emptied slot 0 instead of being appended.
    app->application("STREAMS bob:2,alice:5");
    EXPECT_EQ(liveStreams(), (std::vector<std::string>{"alice:5", "bob:2"}));
}

TEST_F(ApplicationTest, EmptyOrMalformedStreamsLists)
{
    // Each case starts from alice:1 held; clears says whether the text counts as an empty list
    // (slots removed, one notification) or leaves alice:1 untouched. An entry without ":id" counts
    // as no streams, while a trailing space after a valid entry does not.
    struct Case {
        const char* text;
        bool clears;
    } cases[] = {
        {"STREAMS", true},
        {"STREAMS ", true},
        {"STREAMS alice", true},
        {"STREAMS alice:1 ", false},
    };
    for (const Case& c : cases) {
        // The empty list first resets the slots, so each case starts alike.
        app->application("STREAMS");
        app->application("STREAMS alice:1");
        ASSERT_EQ(liveStreams().size(), 1u);
        int before = listener.changes;
        app->application(c.text);
        if (c.clears) {
            EXPECT_TRUE(liveStreams().empty()) << c.text;
            EXPECT_EQ(listener.changes, before + 1) << c.text;
        } else {
            EXPECT_EQ(liveStreams(), std::vector<std::string>{"alice:1"}) << c.text;
            EXPECT_EQ(listener.changes, before) << c.text;
        }
    }
}

TEST_F(ApplicationTest, ReceivedSendsOneReadForTheFirstEntry)
{
    settings->setEnableUser(1);
    app->application("STREAMS alice:1");
    // Only one READ is sent, and it names the first entry, alice:1.
    app->application("RECEIVED alice:1=120 bob:2=40");
    EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2100 READ"),
              std::vector<std::string>{"ALTER APPLICATION TolvaneForVnc2100 READ alice:1"});
    log.commands.clear();
    // Texts with no entry, no ":id" or no "=size" send nothing.
    const char* malformed[] = {"RECEIVED", "RECEIVED alice", "RECEIVED alice:1", "RECEIVED "};
    for (const char* text : malformed) app->application(text);
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ApplicationTest, FullInboundQueueHoldsTheReadUntilThereIsRoom)
{
    app->application("STREAMS alice:1");
    KW_SKYPESTREAM* s = app->getStreams()[0];
    // The connection is opened, so the full queue is held for a live connection; the next test
    // covers one that has ended.
    FakeManager::openConnection(FakeManager::last->linkSocket);
    KW_QUE* inbound = FakeManager::last->linkSocket->fromPeerQueue;
    std::vector<unsigned char> filler = makePacket(3, 0, 7001, 0, "x");
    while (inbound->isNotFull()) inbound->enqueue((unsigned)filler.size(), filler.data());

    // With no room, the READ is held back and marked pending; a tick alone does not release it.
    app->application("RECEIVED alice:1=200");
    EXPECT_TRUE(log.matching("ALTER APPLICATION TolvaneForVnc2100 READ").empty());
    EXPECT_EQ(s->isReadPending(), 1);
    app->intervalTimer();
    EXPECT_TRUE(log.matching("ALTER APPLICATION TolvaneForVnc2100 READ").empty());

    std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
    // Taking one entry out frees a slot, and the next tick sends the held READ and clears pending.
    inbound->dequeue(entry.data());
    app->intervalTimer();
    EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2100 READ").size(), 1u);
    EXPECT_EQ(s->isReadPending(), 0);

    // Its reply fills the one free slot; the data is not lost.
    std::string reply = "READ alice:1 " + packetHex(makePacket(3, 0, 7001, 0, "kept"));
    app->replyAlterApplication(reply.c_str());
    EXPECT_EQ(inbound->freeCount(), 0);
    // Accepting the packet moves the expected sequence from 0 to 1.
    EXPECT_EQ(s->getExpectedSeq(), 1u);
}

TEST_F(ApplicationTest, FullQueueOfAnEndedConnectionDoesNotHoldTheRead)
{
    // The local connection ended with the peer's packets still queued: no
    // thread will drain them, so the peer's next texts (a new connect
    // request) must still be read.
    app->application("STREAMS alice:1");
    KW_SOCKETTCP* link = FakeManager::last->linkSocket;
    KW_QUE* inbound = link->fromPeerQueue;
    std::vector<unsigned char> filler = makePacket(3, 0, 7001, 0, "x");
    while (inbound->isNotFull()) inbound->enqueue((unsigned)filler.size(), filler.data());
    // No connection was opened by this test; for both connectionState values tried, the READ still
    // goes out although the queue is full.
    for (int state : {0, 1}) {
        link->connectionState = state;
        size_t before = log.matching("ALTER APPLICATION TolvaneForVnc2100 READ").size();
        app->application("RECEIVED alice:1=200");
        EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2100 READ").size(), before + 1) << state;
        std::string reply = "READ alice:1 " + packetHex(makePacket(1, 1, 7001, (uint32_t)state, ""));
        app->replyAlterApplication(reply.c_str());
    }
}

// Every way a READ ends gives its room back: a reply, a command the client
// does not take, or no answer at all (the client answered with an error, or
// the text was lost) within the READ's lifetime in ticks.
TEST_F(ApplicationTest, ReadsThatEndWithoutAReplyGiveTheirRoomBack)
{
    app->application("STREAMS alice:1");
    KW_SKYPESTREAM* s = app->getStreams()[0];
    FakeManager::openConnection(FakeManager::last->linkSocket);
    KW_QUE* inbound = FakeManager::last->linkSocket->fromPeerQueue;
    std::vector<unsigned char> filler = makePacket(3, 0, 7001, 0, "x");
    while (inbound->freeCount() > 1) inbound->enqueue((unsigned)filler.size(), filler.data());
    auto reads = [this] { return log.matching("ALTER APPLICATION TolvaneForVnc2100 READ").size(); };

    // Refused by the client: nothing is on its way.
    log.result = 0;
    app->application("RECEIVED alice:1=200");
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(s->getReadsOutstanding(), 0);
    log.result = 1;

    // Taken but never answered: the next READ waits for its room ...
    app->application("RECEIVED alice:1=200");
    EXPECT_EQ(reads(), 2u);
    app->application("RECEIVED alice:1=200");
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(s->isReadPending(), 1);
    // READ_EXPIRY_TICKS - 1 ticks are not enough; the next tick expires the unanswered READ, which
    // frees its room and sends the pending one, leaving one outstanding again.
    for (int i = 1; i < KW_SKYPESTREAM::READ_EXPIRY_TICKS; ++i) app->intervalTimer();
    EXPECT_EQ(reads(), 2u);
    // ... until the unanswered one has ended.
    app->intervalTimer();
    EXPECT_EQ(reads(), 3u);
    EXPECT_EQ(s->isReadPending(), 0);
    EXPECT_EQ(s->getReadsOutstanding(), 1);
}

TEST_F(ApplicationTest, SendingAllClearFreesEveryStream)
{
    settings->setEnableUser(1);
    settings->multiStream = 1;
    settings->setAppMode(0);
    app->application("STREAMS alice:1 bob:2");
    for (KW_SKYPESTREAM* s : app->getStreams()) {
        // A queued packet for each peer gives the tick something to send on both streams.
        std::vector<unsigned char> p = makePacket(3, 0, 7001, 0, "x");
        ASSERT_NE(s->getTcpManager(), nullptr);
        s->getTcpManager()->linkSocket->toPeerQueue->enqueue((unsigned)p.size(), p.data());
    }
    // After the tick both streams are waiting; a SENDING list that names them keeps canSend at 0,
    // and only an empty SENDING list sets it back to 1 on every stream.
    app->intervalTimer();
    for (KW_SKYPESTREAM* s : app->getStreams()) EXPECT_EQ(s->getCanSend(), 0);
    app->application("SENDING alice:1=80 bob:2=80");
    for (KW_SKYPESTREAM* s : app->getStreams()) EXPECT_EQ(s->getCanSend(), 0);
    app->application("SENDING");
    for (KW_SKYPESTREAM* s : app->getStreams()) EXPECT_EQ(s->getCanSend(), 1);
}

TEST_F(ApplicationTest, ReadRepliesGoToTheirStream)
{
    settings->setEnableUser(1);
    settings->multiStream = 1;
    settings->setAppMode(0);
    // Two streams of one user, told apart only by their ids.
    app->application("STREAMS alice:1 alice:12");
    KW_SKYPESTREAM* first = app->getStreams()[0];
    KW_SKYPESTREAM* twelfth = app->getStreams()[1];
    // Stream 12 carries a connection, which takes the peer's data.
    FakeManager::openConnection(twelfth->getTcpManager()->linkSocket);
    std::string reply = "READ alice:12 " + packetHex(makePacket(3, 0, 7001, 0, "for 12"));
    app->replyAlterApplication(reply.c_str());
    EXPECT_EQ(first->getExpectedSeq(), 0u);
    EXPECT_EQ(twelfth->getExpectedSeq(), 1u);
    KW_QUE* queueOf12 = twelfth->getTcpManager()->linkSocket->fromPeerQueue;
    ASSERT_EQ(queueOf12->getCount(), 1);

    // None of these is a READ reply for a held stream: nothing changes and
    // nothing is sent. A bare keyword reads nothing beyond the text, even
    // when a whole reply for stream 12 lies right behind its end.
    const std::string hidden = "alice:12 " + packetHex(makePacket(3, 0, 7001, 1, "hidden"));
    // The first two texts put a NUL right after the keyword or after its space, so c_str() ends
    // there and the whole stream-12 reply behind it must stay unread. The others name a stream
    // that is not held, carry no data, or use another keyword.
    const std::string texts[] = {
        std::string("READ") + '\0' + " " + hidden,
        std::string("READ ") + '\0' + hidden,
        "READ alice:3 " + packetHex(makePacket(3, 0, 7001, 0, "for 3")),
        "READ alice:1",
        "CONNECT alice",
        "WRITE " + hidden,
    };
    log.commands.clear();
    for (const std::string& text : texts) {
        // Only the first 20 characters, since most texts carry long hex.
        SCOPED_TRACE(text.substr(0, 20));
        app->replyAlterApplication(text.c_str());
        EXPECT_EQ(liveStreams(), (std::vector<std::string>{"alice:1", "alice:12"}));
        EXPECT_EQ(first->getExpectedSeq(), 0u);
        EXPECT_EQ(twelfth->getExpectedSeq(), 1u);
        EXPECT_EQ(first->isSequenceBroken(), 0);
        EXPECT_EQ(twelfth->isSequenceBroken(), 0);
        EXPECT_EQ(queueOf12->getCount(), 1);
        EXPECT_TRUE(log.commands.empty());
    }
}

TEST_F(ApplicationTest, ConnectableListReachesTheModel)
{
    // bob, the second friend, gets 1 in connectable[1] for this application and alice gets 0; an
    // empty list sets bob back to 0.
    app->application("CONNECTABLE bob");
    const std::vector<KW_FRIEND>& friends = KW_SKYPEMODEL::getInstance()->getFriends();
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0].connectable[1], 0);
    EXPECT_EQ(friends[1].connectable[1], 1);
    app->application("CONNECTABLE");
    EXPECT_EQ(friends[1].connectable[1], 0);
}

TEST_F(ApplicationTest, CancelSkipsEmptiedSlotsAndNotifiesOnce)
{
    settings->setEnableUser(1);
    settings->multiStream = 1;
    settings->setAppMode(0);
    int stops = 0;
    app->application("STREAMS alice:1 bob:2");
    for (KW_SKYPESTREAM* s : app->getStreams())
        static_cast<FakeManager*>(s->getTcpManager())->stopCount = &stops;
    app->application("STREAMS bob:2");
    EXPECT_EQ(stops, 1);
    int before = listener.changes;
    // Cancelling stops only bob's manager, skips the emptied slot, notifies once, sets state 0 and
    // sends no DISCONNECT.
    app->cancelStreams();
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(app->getStreams().empty());
    EXPECT_EQ(listener.changes, before + 1);
    EXPECT_EQ(app->getState(), 0);
    EXPECT_TRUE(disconnects().empty());
}

TEST_F(ApplicationTest, StreamEndedWhileItIsWritingIsNotUsedAfterwards)
{
    app->application("STREAMS alice:1");
    KW_SKYPESTREAM* s = app->getStreams()[0];
    std::vector<unsigned char> p = makePacket(3, 0, 7001, 0, "x");
    s->getTcpManager()->linkSocket->toPeerQueue->enqueue((unsigned)p.size(), p.data());
    // The client drops the stream while the WRITE is being handed over.
    log.onSend = [this](const std::string& c) {
        if (c.find(" WRITE ") != std::string::npos) app->application("STREAMS");
    };
    // The callback empties the streams during the WRITE's own send; the stream goes to the ended
    // list with its manager released, not freed while still in use.
    app->intervalTimer();
    EXPECT_TRUE(app->getStreams().empty());
    EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2100 WRITE").size(), 1u);
    // It is kept, stopped, until the next tick frees it.
    ASSERT_EQ(app->getEndedStreams().size(), 1u);
    EXPECT_EQ(app->getEndedStreams()[0], s);
    EXPECT_EQ(s->getTcpManager(), nullptr);
    // The next tick frees the ended stream.
    app->intervalTimer();
    EXPECT_TRUE(app->getEndedStreams().empty());

    // The same with a lost link: everything is cancelled inside the send.
    log.onSend = nullptr;
    app->application("STREAMS alice:2");
    s = app->getStreams()[0];
    s->getTcpManager()->linkSocket->toPeerQueue->enqueue((unsigned)p.size(), p.data());
    log.result = 0;
    // cancelStreams runs inside a failing WRITE send; afterwards no stream is left.
    log.onSend = [this](const std::string&) { app->cancelStreams(); };
    app->intervalTimer();
    EXPECT_TRUE(app->getStreams().empty());
}

TEST_F(ApplicationTest, LinkLostWhileAStreamsListIsHandledEndsTheList)
{
    // bob is refused first; the client is gone when that is said, and the
    // lost link cancels everything: alice, later in the same list, must not
    // get a stream (and a listening port) of her own afterwards.
    log.result = 0;
    log.onSend = [this](const std::string& c) {
        if (c.find(" DISCONNECT bob:2") != std::string::npos) app->cancelStreams();
    };
    app->application("STREAMS bob:2 alice:1");
    // Only bob's DISCONNECT was sent, no manager was built for alice, and the state is 0.
    EXPECT_EQ(disconnects().size(), 1u);
    EXPECT_TRUE(liveStreams().empty());
    EXPECT_EQ(FakeManager::made, 0);
    EXPECT_EQ(app->getState(), 0);

    // The next list, with the link back, is handled whole again.
    log.result = 1;
    log.onSend = nullptr;
    // bob is refused and alice is admitted in the same list.
    app->application("STREAMS bob:3 alice:1");
    EXPECT_EQ(disconnects().size(), 2u);
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"alice:1"});
}

TEST_F(ApplicationTest, TrafficIsReportedAndClearedEachSecond)
{
    app->application("STREAMS alice:1");
    KW_SKYPESTREAM* s = app->getStreams()[0];
    s->bytesSent = 300;
    // A count above 2^31 must reach the listener unchanged as a double.
    s->bytesReceived = 4000000000u;
    app->trafficTimer();
    // The second report is all zeros because each report clears the counts; index 1 comes from
    // setName in SetUp.
    app->trafficTimer();
    ASSERT_EQ(listener.traffic.size(), 2u);
    EXPECT_EQ(listener.traffic[0].index, 1);
    EXPECT_EQ(listener.traffic[0].sent, 300.0);
    EXPECT_EQ(listener.traffic[0].received, 4000000000.0);
    EXPECT_EQ(listener.traffic[1].sent, 0.0);
    EXPECT_EQ(listener.traffic[1].received, 0.0);

    // An application with no name reports no traffic.
    KW_SKYPEAPPLICATION nameless;
    nameless.addListener(&listener);
    nameless.trafficTimer();
    EXPECT_EQ(listener.traffic.size(), 2u);
}

TEST_F(ApplicationTest, UnknownNotificationsChangeNothing)
{
    app->application("STREAMS alice:1");
    // Ignored keywords, keywords with no usable entries, and an empty text all leave alice:1 held.
    const char* texts[] = {"CONNECTING", "DATAGRAM alice:1=3 abc", "DATAGRAM", "SENDING alice",
                           "SENDING alice:1", "NONSENSE", ""};
    for (const char* text : texts) app->application(text);
    EXPECT_EQ(liveStreams(), std::vector<std::string>{"alice:1"});
}

}  // namespace
