/*
 * Tests the KW_A2AMODEL singleton. It sends each text to the application it names and answers the
 * CREATE handshake. connectSelectedFriend skips applications that are switched off or already hold
 * the contact. Other tests cover when the stream gate and the link lamps open, and how its two
 * thread timers drive the applications until deleteInstance. The fixture names applications 0 and
 * 1 and registers a RecordingListener, whose counts reflect the model's calls.
 */
#include "TunnelFixture.h"

#include "KW_A2AMODEL.h"
#include "KW_A2AMODELLISTENER.h"
#include "KW_SKYPESTREAM.h"

#include <windows.h>

namespace {

// Counts stream-change calls and records only the application index of each traffic report; the
// byte counts are ignored.
class RecordingListener : public KW_A2AMODELLISTENER {
public:
    void notifyStreamChange() override { ++changes; }
    void notifyTraffic(int appIndex, double sent, double received) override
    {
        traffic.push_back(appIndex);
    }
    int changes = 0;
    std::vector<int> traffic;
};

class ModelTest : public TunnelTest {
protected:
    void SetUp() override
    {
        TunnelTest::SetUp();
        model = KW_A2AMODEL::getInstance();
        model->setApplicationName(0, "TolvaneForVnc2000");
        model->setApplicationName(1, "TolvaneForVnc2100");
        model->addListener(&listener);
    }
    size_t streamsOf(int index) { return model->getApplication(index)->getStreams().size(); }

    KW_A2AMODEL* model = nullptr;
    RecordingListener listener;
};

TEST_F(ModelTest, TextsReachTheApplicationTheyName)
{
    setContacts("alice");
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:3");
    EXPECT_EQ(streamsOf(0), 1u);
    EXPECT_EQ(streamsOf(1), 0u);
    // One STREAMS text gives one stream-change notification.
    EXPECT_EQ(listener.changes, 1);

    model->notifyA2Adata("APPLICATION TolvaneForVnc2100 STREAMS alice:4");
    EXPECT_EQ(streamsOf(1), 1u);

    // Names no application has, and forms the model does not know.
    const char* ignored[] = {
        "APPLICATION Nobody STREAMS",
        "ALTER APPLICATION Nobody READ alice:3 00",
        "ALTER FOO TolvaneForVnc2000 STREAMS",
        "APPLICATIONS TolvaneForVnc2000 STREAMS",
        "APPLICATION",
        "ALTER",
        "ALTER APPLICATION",
        "APPLICATION  ",
        "DELETE APPLICATION TolvaneForVnc2000",
        "",
    };
    // None of these adds or drops a stream or sends a command.
    for (const char* text : ignored) model->notifyA2Adata(text);
    EXPECT_EQ(streamsOf(0), 1u);
    EXPECT_EQ(streamsOf(1), 1u);
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ModelTest, CreateReplyIsTakenByTheApplicationItEchoes)
{
    // Status 1 sends one CREATE per named application, in index order.
    model->notifyConnectStatsuChange(1);
    EXPECT_EQ(log.commands, (std::vector<std::string>{"CREATE APPLICATION TolvaneForVnc2000",
                                                      "CREATE APPLICATION TolvaneForVnc2100"}));
    log.commands.clear();
    // "CREATED" is not the echo form, so the state stays 0. Only the echoed CREATE moves the named
    // application, and no other, to state 1 and asks whether it is connectable.
    model->notifyA2Adata("CREATED APPLICATION TolvaneForVnc2100");
    EXPECT_EQ(model->getApplication(1)->getState(), 0);
    model->notifyA2Adata("CREATE APPLICATION TolvaneForVnc2100");
    EXPECT_EQ(model->getApplication(0)->getState(), 0);
    EXPECT_EQ(model->getApplication(1)->getState(), 1);
    EXPECT_EQ(log.commands,
              std::vector<std::string>{"GET APPLICATION TolvaneForVnc2100 CONNECTABLE"});

    // Other attach states send nothing.
    log.commands.clear();
    const int others[] = {0, 2, 3, 4, 0x8001};
    for (int status : others) model->notifyConnectStatsuChange(status);
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ModelTest, ConnectSkipsApplicationsThatHoldTheContact)
{
    model->connectSelectedFriend();   // no contacts: nothing, no crash
    EXPECT_TRUE(log.commands.empty());

    setContacts("alice, bob");
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    // Application 0 already holds alice's stream, so only application 1 connects her.
    model->connectSelectedFriend();
    EXPECT_EQ(log.commands,
              std::vector<std::string>{"ALTER APPLICATION TolvaneForVnc2100 CONNECT alice"});

    log.commands.clear();
    // 0x1d is binary 11101: bit 1 is clear, and application 0 still holds alice, so nothing is
    // sent.
    settings->enabledMask = 0x1d;   // application 1 switched off
    model->connectSelectedFriend();
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ModelTest, GateStaysOpenWhileAnEmptiedSlotRemains)
{
    setContacts("alice");
    EXPECT_EQ(model->hasAnyStream(), 0);
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    EXPECT_EQ(model->hasAnyStream(), 1);
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:9");   // refused, 1 gone
    // The refused stream leaves its slot, and the gate counts slots until a STREAMS text with no
    // ids empties them.
    EXPECT_EQ(model->hasAnyStream(), 1);
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS");
    EXPECT_EQ(model->hasAnyStream(), 0);

    model->notifyA2Adata("APPLICATION TolvaneForVnc2100 STREAMS alice:2");
    // disconnectAll only asks for the disconnect; the slot, and with it the gate, stays until
    // cancelAll.
    model->disconnectAll();
    EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2100 DISCONNECT"),
              std::vector<std::string>{"ALTER APPLICATION TolvaneForVnc2100 DISCONNECT alice:2"});
    EXPECT_EQ(model->hasAnyStream(), 1);
    model->cancelAll();
    EXPECT_EQ(model->hasAnyStream(), 0);
}

TEST_F(ModelTest, LampsFollowApplicationZeroOnly)
{
    setContacts("alice");
    model->notifyA2Adata("APPLICATION TolvaneForVnc2100 STREAMS alice:2");
    KW_SKYPESTREAM* s = model->getApplication(1)->getStreams()[0];
    s->getTcpManager()->linkSocket->connectionState = 2;
    // A connected stream of application 1 lights no lamp.
    EXPECT_EQ(model->isLinkConnected(), 0);
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    s = model->getApplication(0)->getStreams()[0];
    s->getTcpManager()->linkSocket->connectionState = 1;
    // Link state 1 reads as waiting and 2 as connected.
    EXPECT_EQ(model->isLinkWaiting(), 1);
    EXPECT_EQ(model->isLinkConnected(), 0);
    s->getTcpManager()->linkSocket->connectionState = 2;
    EXPECT_EQ(model->isLinkConnected(), 1);
    EXPECT_EQ(model->isPeerLinkConnected(), 0);
}

// Hands the thread timer's own WM_TIMER to DispatchMessageA, as the
// message loop does when the timer is due.
void dispatchTimer(UINT_PTR id, TIMERPROC proc)
{
    // For WM_TIMER with a non-null lParam, DispatchMessageA calls that TIMERPROC instead of any
    // window procedure.
    MSG msg = {};
    msg.hwnd = nullptr;
    msg.message = WM_TIMER;
    msg.wParam = id;
    msg.lParam = (LPARAM)proc;
    msg.time = GetTickCount();
    DispatchMessageA(&msg);
}

TEST_F(ModelTest, TimersDriveTheApplicationsUntilTheModelIsDeleted)
{
    const UINT_PTR interval = model->getIntervalTimerId();
    const UINT_PTR traffic = model->getTrafficTimerId();
    ASSERT_NE(interval, 0u);
    ASSERT_NE(traffic, 0u);
    // The two timers must be distinct, or one tick would run both procedures.
    ASSERT_NE(interval, traffic);

    // A stream of application 0 with a packet waiting towards the peer.
    setContacts("alice");
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    KW_SKYPESTREAM* stream = model->getApplication(0)->getStreams().at(0);
    std::vector<unsigned char> packet = makePacket(3, 0, 6000, 0, "tick");
    // This packet gives the interval tick something to WRITE.
    stream->getTcpManager()->linkSocket->toPeerQueue->enqueue((unsigned)packet.size(), packet.data());
    log.commands.clear();
    listener.traffic.clear();

    // One interval tick: the stream writes its packet, no traffic report.
    const unsigned long ticks = model->getIntervalTicks();
    dispatchTimer(interval, &KW_A2AMODEL::intervalTimerProc);
    EXPECT_EQ(model->getIntervalTicks(), ticks + 1);
    EXPECT_EQ(log.matching("ALTER APPLICATION TolvaneForVnc2000 WRITE alice:1 ").size(), 1u);
    EXPECT_TRUE(listener.traffic.empty());

    // One traffic tick: one report per named application, no stream tick.
    dispatchTimer(traffic, &KW_A2AMODEL::trafficTimerProc);
    // Indexes 2 to 4 have no name and get no report.
    EXPECT_EQ(listener.traffic, (std::vector<int>{0, 1}));
    EXPECT_EQ(model->getIntervalTicks(), ticks + 1);
    // A traffic tick sends no command, so only the earlier WRITE is logged.
    EXPECT_EQ(log.commands.size(), 1u);

    // Deleted: both timers are gone (killing them again fails), and a tick
    // that was already on its way reaches nothing.
    KW_A2AMODEL::deleteInstance();
    model = nullptr;
    // KillTimer fails for a timer that no longer exists.
    EXPECT_FALSE(KillTimer(nullptr, interval));
    EXPECT_FALSE(KillTimer(nullptr, traffic));
    dispatchTimer(interval, &KW_A2AMODEL::intervalTimerProc);
    dispatchTimer(traffic, &KW_A2AMODEL::trafficTimerProc);
    // Counts unchanged: neither the stream nor the listener was reached.
    EXPECT_EQ(log.commands.size(), 1u);
    EXPECT_EQ(listener.traffic.size(), 2u);
}

}  // namespace
