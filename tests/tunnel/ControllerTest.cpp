/*
 * Tests CSkyCom as the controller between the Skype link, the contact model and the tunnel model.
 * Before it is linked, every query gives a neutral answer and every action sends nothing. Once
 * LinkedCom has linked the engine, the tests check that the controller names two applications,
 * fans listener calls out unchanged, and sends connect and disconnect as ALTER APPLICATION
 * commands. They also check the order of notifications when the attach is lost, and that teardown
 * takes all three users off the link before any of them is freed.
 */
#include "TunnelFixture.h"

#include "CSkyCom.h"
#include "CTolvaneForTcpComListener.h"
#include "KW_A2AMODEL.h"
#include "KW_SKYPECOM.h"
#include "KW_SKYPEMODEL.h"

#include <memory>

namespace {

// Turns each listener call into one string, so a test can compare the order of calls; the attach
// and stream entries also capture hasAnyStream and whether a user is selected at the moment of the
// call.
class Recorder : public CTolvaneForTcpComListener {
public:
    explicit Recorder(CTolvaneForTcpCom* com) : com(com) {}
    void notifyEventLog(const char* line) override { events.push_back("log " + std::string(line)); }
    void notifyAttachStatusChange() override
    {
        // What the dialog would see at that moment.
        events.push_back("attach gate=" + std::to_string(com->hasAnyStream()) +
                         " contacts=" + std::to_string(com->getSelectedUser() != nullptr));
    }
    void notifyModelChange() override { events.push_back("model"); }
    void reserved3() override {}
    void notifyStreamChange() override
    {
        events.push_back("streams gate=" + std::to_string(com->hasAnyStream()));
    }
    void notifyTraffic(int appIndex, double sent, double received) override
    {
        events.push_back("traffic " + std::to_string(appIndex) + " " +
                         std::to_string((long long)sent) + " " +
                         std::to_string((long long)received));
    }
    // Only read through, never deleted; the controller must outlive the recorder's registration.
    CTolvaneForTcpCom* com;
    std::vector<std::string> events;
};

// Links the engine as init does, without starting the Skype link.
class LinkedCom : public CSkyCom {
public:
    // Exposes linkEngine so a test gets the linked models without starting the Skype link.
    void link() { linkEngine(); }
    // Linked, with alice selected and one stream of application 0 to her.
    void linkWithStream()
    {
        link();
        KW_SKYPEMODEL::getInstance()->notifyUsers("alice");
        // "alice:1" is user and stream id, giving application 0 one stream, so hasAnyStream
        // becomes 1.
        getA2AModel()->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    }
};

using ControllerTest = TunnelTest;

TEST_F(ControllerTest, FacadeBeforeInitAnswersNothing)
{
    CSkyCom com;
    EXPECT_EQ(com.getAttachStatus(), 0);
    EXPECT_EQ(com.getSelectedUser(), nullptr);
    EXPECT_EQ(com.getSelectedUserStatus(), -1);
    EXPECT_EQ(com.isSelectedUserConnectable(), 0);
    EXPECT_EQ(com.hasAnyStream(), 0);
    EXPECT_EQ(com.isLinkWaiting(), 0);
    EXPECT_EQ(com.isLinkConnected(), 0);
    EXPECT_EQ(com.isPeerLinkConnected(), 0);
    com.connect();
    com.disconnect();
    com.selectNextUser();
    com.selectUser("alice");
    // Even status 0, which tears down a linked controller, sends nothing here.
    com.notifyConnectStatsuChange(0);
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(ControllerTest, NamesTheTwoApplications)
{
    LinkedCom com;
    com.link();
    KW_A2AMODEL* model = com.getA2AModel();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->getApplication(0)->getName(), "TolvaneForVnc2000");
    EXPECT_STREQ(model->getApplication(1)->getName(), "TolvaneForVnc2100");
    // Slots 2 to 4 exist but have no name, so they answer with an empty string.
    for (int i = 2; i < 5; ++i) EXPECT_STREQ(model->getApplication(i)->getName(), "") << i;
}

TEST_F(ControllerTest, LostAttachIsShownFirstThenStreamsAndContactsGo)
{
    LinkedCom com;
    Recorder recorder(&com);
    com.addListener(&recorder);
    com.linkWithStream();
    ASSERT_EQ(com.hasAnyStream(), 1);

    recorder.events.clear();
    // The first event must still see streams and the selected contact, so the listener hears of
    // the lost attach before anything is torn down; only afterwards does the stream gate close,
    // and the model event comes last.
    com.notifyConnectStatsuChange(0);
    ASSERT_GE(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0], "attach gate=1 contacts=1");
    EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), "streams gate=0"),
              recorder.events.end());
    EXPECT_EQ(recorder.events.back(), "model");
    EXPECT_EQ(com.hasAnyStream(), 0);
    EXPECT_EQ(com.getSelectedUser(), nullptr);
    EXPECT_TRUE(log.commands.empty());   // a local teardown: no commands
}

TEST_F(ControllerTest, OtherAttachStatesOnlyReachTheListeners)
{
    LinkedCom com;
    Recorder recorder(&com);
    com.addListener(&recorder);
    com.linkWithStream();
    recorder.events.clear();
    // Each non-zero status, whatever its value, yields exactly one attach event and leaves the
    // stream and the contact in place.
    const int statuses[] = {1, 2, 3, 4, 0x8001, 77};
    for (int status : statuses) com.notifyConnectStatsuChange(status);
    EXPECT_EQ(recorder.events.size(), 6u);
    for (const std::string& e : recorder.events) EXPECT_EQ(e, "attach gate=1 contacts=1");
    EXPECT_EQ(com.hasAnyStream(), 1);
}

TEST_F(ControllerTest, FansOutTrafficAndEventLogLinesUnchanged)
{
    LinkedCom com;
    Recorder first(&com), second(&com);
    com.addListener(&first);
    com.addListener(&second);
    com.link();
    // 5000000000 does not fit in 32 bits; Recorder casts it to long long, so the match shows the
    // double reached both listeners unchanged.
    com.notifyTraffic(3, 12.0, 5000000000.0);
    com.notifyEventLog("line");
    std::vector<std::string> expected{"traffic 3 12 5000000000", "log line"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);
}

TEST_F(ControllerTest, ConnectAndDisconnectGoThroughTheTunnel)
{
    LinkedCom com;
    com.link();
    setContacts("alice");
    com.connect();
    // One CONNECT per named application, in index order.
    EXPECT_EQ(log.commands, (std::vector<std::string>{
                                "ALTER APPLICATION TolvaneForVnc2000 CONNECT alice",
                                "ALTER APPLICATION TolvaneForVnc2100 CONNECT alice"}));
    // Only application 0 then holds a stream, so disconnect names just that one, as user:stream.
    com.getA2AModel()->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS alice:1");
    log.commands.clear();
    com.disconnect();
    EXPECT_EQ(log.commands, std::vector<std::string>{
                                "ALTER APPLICATION TolvaneForVnc2000 DISCONNECT alice:1"});
}

// The controller frees the tunnel model first. While it goes (here: while
// its stream's TCP manager is freed), the Skype link must no longer know it,
// nor the contact model or the controller that are freed right after it:
// a text from the client or a failed send then would reach freed memory.
TEST_F(ControllerTest, TeardownTakesEveryUserOffTheLinkBeforeAnyIsFreed)
{
    KW_SKYPECOM* link = KW_SKYPECOM::getInstance();
    std::unique_ptr<LinkedCom> com(new LinkedCom());
    com->linkWithStream();
    KW_SKYPECOMUSER* const tunnel = com->getA2AModel();
    KW_SKYPECOMUSER* const contacts = com->getSkypeModel();
    KW_SKYPECOMUSER* const controller = com.get();
    ASSERT_TRUE(link->hasUser(tunnel));
    ASSERT_TRUE(link->hasUser(contacts));
    ASSERT_TRUE(link->hasUser(controller));
    ASSERT_NE(FakeManager::last, nullptr);

    std::vector<std::string> stillUsers;
    int freed = 0;
    // Runs while com.reset() frees the stream's TCP manager, inside the tunnel model's teardown.
    FakeManager::last->onDestroy = [&] {
        ++freed;
        if (link->hasUser(tunnel)) stillUsers.push_back("tunnel model");
        if (link->hasUser(contacts)) stillUsers.push_back("contact model");
        if (link->hasUser(controller)) stillUsers.push_back("controller");
        // The client's text arriving now reaches no user at all.
        if (stillUsers.empty()) {
            const char text[] = "APPLICATION TolvaneForVnc2000 STREAMS";
            // sizeof counts the terminating NUL in the length that is passed.
            link->dispatchNotification(text, (int)sizeof(text));
        }
    };
    com.reset();
    // Exactly one manager exists, so the hook must run exactly once.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(stillUsers, std::vector<std::string>{});
}

}  // namespace
