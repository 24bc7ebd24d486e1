#include "TunnelFixture.h"

#include "KW_A2AMODEL.h"
#include "KW_A2AMODELLISTENER.h"
#include "KW_SKYPESTREAM.h"

#include <windows.h>

namespace {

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
    for (const char* text : ignored) model->notifyA2Adata(text);
    EXPECT_EQ(streamsOf(0), 1u);
    EXPECT_EQ(streamsOf(1), 1u);
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ModelTest, CreateReplyIsTakenByTheApplicationItEchoes)
{
    model->notifyConnectStatsuChange(1);
    EXPECT_EQ(log.commands, (std::vector<std::string>{"CREATE APPLICATION TolvaneForVnc2000",
                                                      "CREATE APPLICATION TolvaneForVnc2100"}));
    log.commands.clear();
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
    model->connectSelectedFriend();
    EXPECT_EQ(log.commands,
              std::vector<std::string>{"ALTER APPLICATION TolvaneForVnc2100 CONNECT alice"});

    log.commands.clear();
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
    EXPECT_EQ(model->hasAnyStream(), 1);
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS");
    EXPECT_EQ(model->hasAnyStream(), 0);

    model->notifyA2Adata("APPLICATION TolvaneForVnc2100 STREAMS alice:2");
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
    EXPECT_EQ(model->isLinkConnected(), 0);
    model->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    s = model->getApplication(0)->getStreams()[0];
    s->getTcpManager()->linkSocket->connectionState = 1;
    EXPECT_EQ(model->isLinkWaiting(), 1);
    EXPECT_EQ(model->isLinkConnected(), 0);
    s->getTcpManager()->linkSocket->connectionState = 2;
    EXPECT_EQ(model->isLinkConnected(), 1);
    EXPECT_EQ(model->isPeerLinkConnected(), 0);
}

// Pumps this thread's messages until done() or a generous time-out.
template <typename Done> bool pumpUntil(Done done, DWORD limitMs = 20000)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs) return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(2);
    }
    return true;
}

TEST_F(ModelTest, TimersDriveTheApplicationsUntilTheModelIsDeleted)
{
    ASSERT_TRUE(pumpUntil([&] { return model->getIntervalTicks() >= 3; }));
    ASSERT_TRUE(pumpUntil([&] { return listener.traffic.size() >= 2; }));
    // Traffic is reported for the named applications only.
    EXPECT_EQ(listener.traffic[0], 0);
    EXPECT_EQ(listener.traffic[1], 1);

    KW_A2AMODEL::deleteInstance();
    model = nullptr;
    MSG msg;
    int timerMessages = 0;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) ++timerMessages;
    Sleep(60);
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) ++timerMessages;
    EXPECT_EQ(timerMessages, 0);
}

}  // namespace
