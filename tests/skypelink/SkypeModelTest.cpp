// The user and contact model, fed through the real transport by an
// in-process fake client window.
#include "CPropaty.h"
#include "FakeClient.h"
#include "KW_SKYPECOM.h"
#include "KW_SKYPEMODEL.h"
#include "MessagePump.h"
#include "TestParentWindow.h"

#include <gtest/gtest.h>

namespace {

class CountingListener : public MODELLISTENER {
public:
    // Tests zero changes before a step to count only that step's notifications.
    void notifyModelChange() override { ++changes; }
    int changes = 0;
};

// Resets the model when the link is lost, as the controller does.
class ResettingUser : public KW_SKYPECOMUSER {
public:
    // Status 0 resets the model inside the link's own notice round. A lost link therefore empties
    // the model before sendCommand returns.
    void notifyConnectStatsuChange(int status) override
    {
        if (status == 0) KW_SKYPEMODEL::getInstance()->reset();
    }
};

// One settings object lives for all tests and is never deleted. Its enableUser decides
// isAllowedPeer, so SetUp puts it back to 0 each time.
CPropaty& settings()
{
    static CPropaty* instance = new CPropaty();
    return *instance;
}

// resetter is registered before the model is created. The attach in SetUp makes the model ask for
// the contact list, and that command is cleared so tests see only their own commands.
class SkypeModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings().setEnableUser(0);
        link = KW_SKYPECOM::getInstance();
        link->addUser(&resetter);
        model = KW_SKYPEMODEL::getInstance();
        model->addListener(&listener);
        link->start(parent.hwnd());
        ASSERT_EQ(client.attach(link->getOwnWindow(), 0), 1);
        ASSERT_EQ(client.commands, std::vector<std::string>{"SEARCH FRIENDS"});
        client.commands.clear();
    }
    void TearDown() override
    {
        // The model is deleted before the link it listens to.
        KW_SKYPEMODEL::deleteInstance();
        KW_SKYPECOM::deleteInstance();
        dropQuitMessage();
    }
    void tell(const std::string& text) { ASSERT_EQ(client.notify(link->getOwnWindow(), text), 1) << text; }
    std::vector<std::string> handles() const
    {
        std::vector<std::string> result;
        for (const KW_FRIEND& entry : model->getFriends()) result.push_back(entry.getHandle());
        return result;
    }
    // at() throws if the index is past the list.
    const KW_FRIEND& friendAt(size_t i) const { return model->getFriends().at(i); }

    TestParentWindow parent;
    FakeClient client;
    ResettingUser resetter;
    CountingListener listener;
    KW_SKYPECOM* link = nullptr;
    KW_SKYPEMODEL* model = nullptr;
};

// USERS builds contacts in text order, each offline (1) with all flags 0, and sets the cursor to
// 0. It notifies once, asks each contact's status, then asks for the own handle.
TEST_F(SkypeModelTest, ContactListBuildsContactsAndAsksForTheirStatuses)
{
    tell("USERS bob, carol");
    EXPECT_EQ(handles(), (std::vector<std::string>{"bob", "carol"}));
    for (const KW_FRIEND& entry : model->getFriends()) {
        EXPECT_EQ(entry.onlineStatus, 1);
        for (int flag : entry.connectable) EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(model->getCursor(), 0);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(client.commands, (std::vector<std::string>{"GET USER bob ONLINESTATUS", "GET USER carol ONLINESTATUS",
                                                        "GET CURRENTUSERHANDLE"}));
}

TEST_F(SkypeModelTest, EmptyContactListAsksOnlyForTheOwnHandle)
{
    // Empty entries between commas are skipped, so all three texts give an empty list. Each round
    // first loads bob, so the empty list must replace an existing one.
    for (const char* text : {"USERS", "USERS ", "USERS  , "}) {
        tell("USERS bob");
        client.commands.clear();
        listener.changes = 0;
        tell(text);
        EXPECT_TRUE(model->getFriends().empty()) << text;
        EXPECT_EQ(listener.changes, 1) << text;
        EXPECT_EQ(client.commands, std::vector<std::string>{"GET CURRENTUSERHANDLE"}) << text;
    }
}

// ONLINE, AWAY and NA give 2, while OFFLINE and UNKNOWN give 1. Other handles, the own handle, and
// texts without a property or value change nothing. Status texts and CURRENTUSERHANDLE notify no
// listener: the single change counted is the one from USERS.
TEST_F(SkypeModelTest, StatusNotificationsUpdateOneContact)
{
    tell("CURRENTUSERHANDLE alice");
    EXPECT_EQ(model->getOwnHandle(), "alice");
    tell("USERS bob, carol");
    struct Case {
        const char* text;
        int bob;
        int carol;
    };
    const Case cases[] = {
        {"USER bob ONLINESTATUS ONLINE", 2, 1},
        {"USER bob ONLINESTATUS OFFLINE", 1, 1},
        {"USER carol ONLINESTATUS AWAY", 1, 2},
        {"USER carol ONLINESTATUS UNKNOWN", 1, 1},
        {"USER bob ONLINESTATUS LOGEDOUT", 2, 1},   // only the own status knows LOGEDOUT
        {"USER alice ONLINESTATUS OFFLINE", 2, 1},  // the signed-in user is no contact
        {"USER dave ONLINESTATUS OFFLINE", 2, 1},
        {"USER bob ONLINESTATUS", 2, 1},            // no value
        {"USER bob", 2, 1},                         // no property
        {"USER bob FULLNAME Bob", 2, 1},
        {"USER carol ONLINESTATUS NA", 2, 2},
    };
    for (const Case& c : cases) {
        tell(c.text);
        EXPECT_EQ(friendAt(0).onlineStatus, c.bob) << c.text;
        EXPECT_EQ(friendAt(1).onlineStatus, c.carol) << c.text;
    }
    EXPECT_EQ(listener.changes, 1);
}

// OFFLINE, UNKNOWN and LOGEDOUT give 1; any other word gives 2.
TEST_F(SkypeModelTest, OwnStatusKnowsThreeOfflineWords)
{
    const std::pair<const char*, int> cases[] = {
        {"USERSTATUS OFFLINE", 1}, {"USERSTATUS ONLINE", 2},  {"USERSTATUS UNKNOWN", 1},
        {"USERSTATUS AWAY", 2},    {"USERSTATUS LOGEDOUT", 1}, {"USERSTATUS DND", 2},
    };
    for (const auto& c : cases) {
        tell(c.first);
        EXPECT_EQ(model->getOwnOnlineStatus(), c.second) << c.first;
    }
}

// BUDDYSTATUS 3 appends an unknown handle as offline and sends no query. A repeat or an existing
// contact is ignored, as are other values or a missing value.
TEST_F(SkypeModelTest, BuddyStatusThreeAddsANewContactOnce)
{
    tell("USERS bob");
    client.commands.clear();
    tell("USER dave BUDDYSTATUS 3");
    tell("USER dave BUDDYSTATUS 3");
    tell("USER bob BUDDYSTATUS 3");
    tell("USER erin BUDDYSTATUS 2");
    tell("USER fred BUDDYSTATUS");
    EXPECT_EQ(handles(), (std::vector<std::string>{"bob", "dave"}));
    EXPECT_EQ(friendAt(1).onlineStatus, 1);
    EXPECT_TRUE(client.commands.empty());
}

// Handles are cut to 50 bytes, so 60 x's become 50. The kept handle has no NUL, so lookups,
// commands and selection must use its length. The own handle is cut the same way.
TEST_F(SkypeModelTest, HandlesAreKeptAndSentWithinFiftyBytes)
{
    const std::string longHandle(60, 'x');
    const std::string kept(50, 'x');
    tell("USERS " + longHandle + ", bob");
    ASSERT_EQ(model->getFriends().size(), 2u);
    EXPECT_EQ(friendAt(0).getHandle(), kept);
    EXPECT_EQ(client.commands.at(0), "GET USER " + kept + " ONLINESTATUS");
    EXPECT_EQ(client.commands.at(1), "GET USER bob ONLINESTATUS");
    // The 50-byte handle has no NUL: the next field must not leak into it.
    tell("USER " + kept + " ONLINESTATUS ONLINE");
    EXPECT_EQ(friendAt(0).onlineStatus, 2);
    EXPECT_EQ(friendAt(0).getHandle(), kept);
    model->selectFriend(kept);
    EXPECT_EQ(model->getCursor(), 0);
    EXPECT_EQ(model->isAllowedPeer(kept.c_str()), 1);

    tell("CURRENTUSERHANDLE " + longHandle);
    EXPECT_EQ(model->getOwnHandle(), kept);
}

// On an empty list, stepping keeps the cursor at 0. With four entries the cursor steps 0, 1, 2, 3
// and wraps to 0. Selection by handle needs an exact match, and the last of duplicate handles
// wins. Each of the eight select calls notifies, even one that matches nothing. A new contact list
// puts the cursor back to 0.
TEST_F(SkypeModelTest, SelectionStepsAndWraps)
{
    model->selectNextFriend();
    EXPECT_EQ(model->getCursor(), 0);
    tell("USERS bob, carol, dave, carol");
    listener.changes = 0;
    model->selectNextFriend();
    EXPECT_EQ(model->getSelectedFriend()->getHandle(), "carol");
    model->selectNextFriend();
    model->selectNextFriend();
    EXPECT_EQ(model->getCursor(), 3);
    model->selectNextFriend();
    EXPECT_EQ(model->getCursor(), 0);
    model->selectFriend("dave");
    EXPECT_EQ(model->getCursor(), 2);
    model->selectFriend("nobody");
    EXPECT_EQ(model->getCursor(), 2);
    model->selectFriend("carol");  // the last match wins
    EXPECT_EQ(model->getCursor(), 3);
    model->selectFriend("car");
    EXPECT_EQ(model->getCursor(), 3);
    EXPECT_EQ(listener.changes, 8);
    tell("USERS erin");
    EXPECT_EQ(model->getCursor(), 0);
}

// With no contacts nothing is selected, the selected status is -1, and no peer is allowed whatever
// enableUser says.
TEST_F(SkypeModelTest, QueriesOnAnEmptyList)
{
    EXPECT_EQ(model->getSelectedFriend(), nullptr);
    EXPECT_EQ(model->getSelectedFriendStatus(), -1);
    EXPECT_EQ(model->isSelectedFriendConnectable(), 0);
    EXPECT_EQ(model->isAllowedPeer("bob"), 0);
    settings().setEnableUser(1);
    EXPECT_EQ(model->isAllowedPeer("bob"), 0);
}

// With enableUser 0, only the selected contact is allowed. With 1, any contact is allowed.
// Strangers, prefixes and the empty handle never are.
TEST_F(SkypeModelTest, AdmissionFollowsEnableUser)
{
    tell("USERS bob, carol");
    model->selectFriend("carol");
    struct Case {
        int enableUser;
        const char* handle;
        int allowed;
    };
    const Case cases[] = {
        {0, "carol", 1}, {0, "bob", 0}, {0, "mallory", 0}, {0, "caro", 0},
        {1, "carol", 1}, {1, "bob", 1}, {1, "mallory", 0}, {1, "", 0},
    };
    for (const Case& c : cases) {
        settings().setEnableUser(c.enableUser);
        EXPECT_EQ(model->isAllowedPeer(c.handle), c.allowed) << c.enableUser << " " << c.handle;
    }
}

// Each call sets one application's flag for the listed handles and clears it for the others, so
// "carol mallory" clears bob's flag 1. Unknown handles are ignored, and nullptr clears the flag
// for every contact. Indexes 0 to 4 are valid, and only valid calls notify: 5 here. The selected
// contact is connectable if any of its flags is set.
TEST_F(SkypeModelTest, ConnectableListsSetOneApplicationsFlags)
{
    tell("USERS bob, carol, dave");
    listener.changes = 0;
    model->setConnectable(1, "bob carol");
    model->setConnectable(0, "dave");
    model->setConnectable(1, "carol mallory");
    EXPECT_EQ(friendAt(0).connectable[1], 0);
    EXPECT_EQ(friendAt(1).connectable[1], 1);
    EXPECT_EQ(friendAt(2).connectable[0], 1);
    EXPECT_EQ(friendAt(2).connectable[1], 0);
    EXPECT_EQ(model->isSelectedFriendConnectable(), 0);  // bob
    model->setConnectable(4, "bob");
    EXPECT_EQ(model->isSelectedFriendConnectable(), 1);
    model->setConnectable(4, nullptr);
    EXPECT_EQ(model->isSelectedFriendConnectable(), 0);
    EXPECT_EQ(friendAt(1).connectable[1], 1);
    model->setConnectable(5, "bob");   // no such application: ignored
    model->setConnectable(-1, "bob");
    EXPECT_EQ(model->isSelectedFriendConnectable(), 0);
    EXPECT_EQ(listener.changes, 5);
}

// reset empties the list, clears the own handle, sets the own status to 1 and the cursor to 0, and
// notifies once.
TEST_F(SkypeModelTest, ResetForgetsEverything)
{
    tell("CURRENTUSERHANDLE alice");
    tell("USERSTATUS ONLINE");
    tell("USERS bob, carol");
    model->selectNextFriend();
    listener.changes = 0;
    model->reset();
    EXPECT_TRUE(model->getFriends().empty());
    EXPECT_EQ(model->getOwnHandle(), "");
    EXPECT_EQ(model->getOwnOnlineStatus(), 1);
    EXPECT_EQ(model->getCursor(), 0);
    EXPECT_EQ(model->getAttachStatus(), 0);
    EXPECT_EQ(listener.changes, 1);
}

TEST_F(SkypeModelTest, LostLinkDuringStatusQueriesStopsThem)
{
    // A reply of 0 detaches the link inside the model's query loop. The resetter empties the model
    // and the loop stops before dave. The later own-handle request finds no client and sends
    // nothing.
    client.hook = [](const std::string& command) { return (LRESULT)(command == "GET USER bob ONLINESTATUS" ? 0 : 1); };
    tell("USERS carol, bob, dave");
    // carol answered, bob failed: the link detached and the model was reset,
    // so dave is not asked; the own-handle request fails without a client.
    EXPECT_EQ(client.commands, (std::vector<std::string>{"GET USER carol ONLINESTATUS", "GET USER bob ONLINESTATUS"}));
    EXPECT_TRUE(model->getFriends().empty());
    EXPECT_EQ(link->getAttachStatus(), 0);
}

TEST_F(SkypeModelTest, ContactListRebuiltDuringStatusQueries)
{
    // The nested USERS dave rebuilds the list during bob's query and makes its own requests. The
    // outer loop then asks nobody more but still asks for the own handle, so it is sent twice.
    client.hook = [this](const std::string& command) {
        if (command == "GET USER bob ONLINESTATUS") client.notify(link->getOwnWindow(), "USERS dave");
        return (LRESULT)1;
    };
    tell("USERS bob, carol");
    EXPECT_EQ(handles(), std::vector<std::string>{"dave"});
    EXPECT_EQ(client.commands, (std::vector<std::string>{"GET USER bob ONLINESTATUS", "GET USER dave ONLINESTATUS",
                                                        "GET CURRENTUSERHANDLE", "GET CURRENTUSERHANDLE"}));
}

}  // namespace
