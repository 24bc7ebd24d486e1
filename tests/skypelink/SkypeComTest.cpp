// The Skype API transport against an in-process fake client window.
#include "FakeClient.h"
#include "KW_SKYPECOM.h"
#include "MessagePump.h"
#include "RecordingUser.h"
#include "TestParentWindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every test gets a fresh link singleton. It has three recording users, registered as u1, u2 and
// u3 in that order, and is started under a test parent window. Each user appends "name:slot:text"
// to the shared log, so expected logs are built with each().
class SkypeComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown deletes this singleton, so the next getInstance gives a link with no users, no
        // client and status 0.
        link = KW_SKYPECOM::getInstance();
        for (const char* name : {"u1", "u2", "u3"}) {
            users.emplace_back(new RecordingUser(name, &log));
            link->addUser(users.back().get());
        }
        // The assertion below stops the test at once if start made no own window, because every
        // later text and tick is sent to that window.
        link->start(parent.hwnd());
        ASSERT_NE(link->getOwnWindow(), nullptr);
    }
    void TearDown() override
    {
        // dropQuitMessage follows each deleteInstance here, before any new getInstance.
        KW_SKYPECOM::deleteInstance();
        dropQuitMessage();
    }
    void attach()
    {
        // An attach result of 0 gives status 1 and makes the fake the client. The log is cleared
        // afterwards, so a test sees only the notices its own steps cause.
        ASSERT_EQ(client.attach(link->getOwnWindow(), 0), 1);
        ASSERT_EQ(link->getClientWindow(), client.hwnd());
        log.clear();
    }
    // The log that three users give for one call of a slot.
    static std::vector<std::string> each(int slot, const std::string& text)
    {
        // For slot 2 and "AWAY" this gives {"u1:2:AWAY", "u2:2:AWAY", "u3:2:AWAY"}, which is the
        // registration order the link must keep.
        std::vector<std::string> expected;
        for (const char* name : {"u1", "u2", "u3"})
            expected.push_back(std::string(name) + ":" + std::to_string(slot) + ":" + text);
        return expected;
    }

    TestParentWindow parent;
    FakeClient client;
    KW_SKYPECOM* link = nullptr;
    std::vector<std::string> log;
    // The fixture owns the users; the link only holds their pointers.
    std::vector<std::unique_ptr<RecordingUser>> users;
};

TEST_F(SkypeComTest, StartMakesAHiddenOwnedWindowAndBroadcastsDiscover)
{
    HWND own = link->getOwnWindow();
    char className[64] = {};
    GetClassNameA(own, className, sizeof(className));
    EXPECT_STREQ(className, "SKYPEWINDOW");
    EXPECT_EQ(GetWindow(own, GW_OWNER), parent.hwnd());
    EXPECT_FALSE(IsWindowVisible(own));
    EXPECT_EQ(link->getAttachStatus(), 0);
    EXPECT_EQ(link->getClientWindow(), nullptr);
    parent.flushPosted();
    ASSERT_EQ(parent.discovers.size(), 1u);
    EXPECT_EQ(parent.discovers[0], own);
}

// Results 0 to 3 map to statuses 1 to 4, and 0x8001 is kept as it is. Any other result leaves the
// status unchanged, but every user is still told the current status. Only a 0 result sets the
// client window, and later results do not clear it. For example, {0, 3, 1} ends with status 2 and
// still attached.
TEST_F(SkypeComTest, AttachResultsSetTheStatusAndTellEveryUserInOrder)
{
    struct Case {
        std::vector<LPARAM> results;
        std::vector<int> statuses;  // after each result
        bool attached;
    };
    const Case cases[] = {
        {{0}, {1}, true},
        {{1}, {2}, false},
        {{0, 1}, {1, 1}, true},
        {{1, 0}, {2, 1}, true},
        {{2}, {3}, false},
        {{3}, {4}, false},
        {{0x8001}, {0x8001}, false},
        {{0, 2}, {1, 3}, true},
        {{0, 3, 1}, {1, 4, 2}, true},
        {{5}, {0}, false},
        {{-1}, {0}, false},
        {{0, 5}, {1, 1}, true},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the link so it starts at status 0 with no client. The same users are
        // added again in the same order.
        KW_SKYPECOM::deleteInstance();
        dropQuitMessage();
        link = KW_SKYPECOM::getInstance();
        for (auto& user : users) link->addUser(user.get());
        link->start(parent.hwnd());
        log.clear();
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(client.attach(link->getOwnWindow(), c.results[i]), 1);
            EXPECT_EQ(link->getAttachStatus(), c.statuses[i]) << "step " << i << " of case ending " << c.results.back();
            for (const std::string& line : each(0, std::to_string(c.statuses[i]))) expected.push_back(line);
        }
        EXPECT_EQ(link->getClientWindow(), c.attached ? client.hwnd() : nullptr);
        EXPECT_EQ(log, expected);
    }
}

// The first keyword picks the slot: CURRENTUSERHANDLE is 1, USERSTATUS 2, USERS 3 and USER 4, each
// given the rest of the text. The APPLICATION texts go to slot 5 whole. A bare keyword gives an
// empty argument. Matching is case-sensitive, so "user ..." reaches nobody. Texts that reach
// nobody are still taken, because the reply is 1 in every case.
TEST_F(SkypeComTest, TextsGoToTheUsersByKeyword)
{
    attach();
    struct Case {
        const char* text;
        int slot;          // -1: no user called
        const char* argument;
    };
    const Case cases[] = {
        {"USERSTATUS ONLINE", 2, "ONLINE"},
        {"USERS bob, carol", 3, "bob, carol"},
        {"USER bob ONLINESTATUS ONLINE", 4, "bob ONLINESTATUS ONLINE"},
        {"CURRENTUSERHANDLE alice", 1, "alice"},
        {"CREATE APPLICATION app", 5, "CREATE APPLICATION app"},
        {"DELETE APPLICATION app", 5, "DELETE APPLICATION app"},
        {"ALTER APPLICATION app READ bob:1 0a", 5, "ALTER APPLICATION app READ bob:1 0a"},
        {"APPLICATION app STREAMS bob:1", 5, "APPLICATION app STREAMS bob:1"},
        {"USERSTATUS", 2, ""},
        {"USERS", 3, ""},
        {"USER", 4, ""},
        {"CONNSTATUS ONLINE", -1, ""},
        {"CALL 12 STATUS RINGING", -1, ""},
        {"PONG", -1, ""},
        {"ERROR 2 unknown command", -1, ""},
        {"user bob ONLINESTATUS ONLINE", -1, ""},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(client.notify(link->getOwnWindow(), c.text), 1) << c.text;
        std::vector<std::string> expected;
        if (c.slot >= 0) expected = each(c.slot, c.argument);
        EXPECT_EQ(log, expected) << c.text;
    }
}

// Data placed so that its last byte is the last readable byte of memory:
// any read beyond the byte count faults.
class GuardedBytes {
public:
    // Two pages are committed and the second is made no-access. The bytes are then copied so they
    // end just before it. With 4096-byte pages, "USER" starts at base + 4092 and no NUL follows.
    // The bytes must fit in one page.
    explicit GuardedBytes(const std::string& bytes)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page = info.dwPageSize;
        base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base + page, page, PAGE_NOACCESS, &old);
        data = base + page - bytes.size();
        memcpy(data, bytes.data(), bytes.size());
        size = (DWORD)bytes.size();
    }
    // Size 0 with MEM_RELEASE frees the whole two-page reservation.
    ~GuardedBytes() { VirtualFree(base, 0, MEM_RELEASE); }
    char* data;
    DWORD size;

private:
    char* base;
    DWORD page;
};

// The link must rely on the byte count. "USER" still reaches slot 4 with an empty argument, a
// trailing space gives an empty argument, and "US" (shorter than any keyword) reaches nobody.
// Reading one byte past the count would fault the test process.
TEST_F(SkypeComTest, TextWithoutNulIsReadOnlyWithinItsByteCount)
{
    attach();
    struct Case {
        const char* bytes;
        int slot;
        const char* argument;
    };
    const Case cases[] = {
        {"USER", 4, ""},
        {"USERS", 3, ""},
        {"CURRENTUSERHANDLE", 1, ""},
        {"USERSTATUS ", 2, ""},
        {"USERS a", 3, "a"},
        {"ALTER APPLICATION app READ", 5, "ALTER APPLICATION app READ"},
        {"CONNSTATUS", -1, ""},
        {"US", -1, ""},
    };
    for (const Case& c : cases) {
        log.clear();
        GuardedBytes guarded(c.bytes);
        EXPECT_EQ(client.notifyBytes(link->getOwnWindow(), guarded.data, guarded.size), 1) << c.bytes;
        std::vector<std::string> expected;
        if (c.slot >= 0) expected = each(c.slot, c.argument);
        EXPECT_EQ(log, expected) << c.bytes;
    }
}

// A zero-length text is acknowledged with 1 but calls no user.
TEST_F(SkypeComTest, EmptyDataIsTakenAndReachesNoUser)
{
    attach();
    EXPECT_EQ(client.notifyBytes(link->getOwnWindow(), "", 0), 1);
    EXPECT_TRUE(log.empty());
}

// Texts are taken only from the current client window. Before the attach, even the future client
// is refused.
TEST_F(SkypeComTest, TextFromAnotherWindowIsRefused)
{
    FakeClient stranger;
    // Before any attach nobody is the client.
    EXPECT_EQ(stranger.notify(link->getOwnWindow(), "USERS mallory"), 0);
    EXPECT_EQ(client.notify(link->getOwnWindow(), "USERS mallory"), 0);
    attach();
    EXPECT_EQ(stranger.notify(link->getOwnWindow(), "USERS mallory"), 0);
    // The 8 bytes include the NUL. With nullptr as the last argument the text is taken as coming
    // from the client. With the stranger's window, the same bytes are refused.
    EXPECT_EQ(client.notifyBytes(link->getOwnWindow(), "USERS x", 8, nullptr), 1);
    EXPECT_EQ(log, each(3, "x"));
    log.clear();
    EXPECT_EQ(client.notifyBytes(link->getOwnWindow(), "USERS x", 8, stranger.hwnd()), 0);
    EXPECT_TRUE(log.empty());
}

// What a stranger really sends: no window at all (wParam 0, which equals
// "no client yet" before any attach), a window of another process, or the
// link's own window. None of it is taken, before or after the attach.
TEST_F(SkypeComTest, TextFromAnUnknownSenderIsRefusedBeforeAndAfterAttach)
{
    const struct {
        const char* what;
        HWND sender;
    } senders[] = {
        {"no sender", nullptr},
        {"another process's window", GetDesktopWindow()},
        {"the link's own window", link->getOwnWindow()},
    };
    // This makes sure the "another process" case really passes a non-null window, distinct from
    // the null-sender case.
    ASSERT_NE(GetDesktopWindow(), nullptr);
    for (bool attached : {false, true}) {
        if (attached) attach();
        for (const auto& s : senders) {
            SCOPED_TRACE(std::string(s.what) + (attached ? ", attached" : ", not attached"));
            EXPECT_EQ(client.notifyAs(link->getOwnWindow(), "USERS mallory", s.sender), 0);
            EXPECT_EQ(client.notifyAs(link->getOwnWindow(), "USERSTATUS OFFLINE", s.sender), 0);
            EXPECT_TRUE(log.empty());
            // Refused texts must not move the link either: USERSTATUS OFFLINE leaves the status
            // and the client as they were.
            EXPECT_EQ(link->getAttachStatus(), attached ? 1 : 0);
            EXPECT_EQ(link->getClientWindow(), attached ? client.hwnd() : nullptr);
        }
    }
    // The client itself is still heard.
    EXPECT_EQ(client.notifyAs(link->getOwnWindow(), "USERS bob", client.hwnd()), 1);
    EXPECT_EQ(log, each(3, "bob"));
}

// sendCommand returns the client's reply (here 7) and sends the text with its NUL, so "SEARCH
// FRIENDS" is 15 bytes, with the own window as sender. A non-zero reply keeps the status at 1 and
// notifies no user.
TEST_F(SkypeComTest, CommandsTravelWithTheirNulFromTheOwnWindow)
{
    attach();
    client.result = 7;
    EXPECT_EQ(link->sendCommand("SEARCH FRIENDS"), 7);
    ASSERT_EQ(client.commands.size(), 1u);
    EXPECT_EQ(client.commands[0], "SEARCH FRIENDS");
    EXPECT_EQ(client.byteCounts[0], strlen("SEARCH FRIENDS") + 1);
    EXPECT_EQ(client.senders[0], link->getOwnWindow());
    EXPECT_EQ(link->getAttachStatus(), 1);
    EXPECT_TRUE(log.empty());
}

// With no client, nothing is sent and the result is 0. Every user is still told status 0.
TEST_F(SkypeComTest, SendBeforeAnyAttachFailsAtOnceAndTellsEveryUser)
{
    EXPECT_EQ(link->sendCommand("SEARCH FRIENDS"), 0);
    EXPECT_TRUE(client.commands.empty());
    EXPECT_EQ(link->getAttachStatus(), 0);
    EXPECT_EQ(log, each(0, "0"));
}

// While attached, a discover tick broadcasts nothing. A reply of 0 detaches the link: status
// becomes 0, the client becomes null, users are told 0, and the old client's texts are refused.
// The next tick then broadcasts one discover that carries the own window.
TEST_F(SkypeComTest, FailedSendDetachesAndTheNextTickRediscovers)
{
    attach();
    parent.flushPosted();
    parent.discovers.clear();
    // While attached the timer broadcasts nothing.
    SendMessageA(link->getOwnWindow(), WM_TIMER, KW_SKYPECOM::DISCOVER_TIMER_ID, 0);
    parent.flushPosted();
    EXPECT_TRUE(parent.discovers.empty());

    client.result = 0;
    EXPECT_EQ(link->sendCommand("GET CURRENTUSERHANDLE"), 0);
    EXPECT_EQ(client.commands.size(), 1u);
    EXPECT_EQ(link->getAttachStatus(), 0);
    EXPECT_EQ(link->getClientWindow(), nullptr);
    EXPECT_EQ(log, each(0, "0"));
    // No longer attached: the client's texts are refused.
    EXPECT_EQ(client.notify(link->getOwnWindow(), "USERS x"), 0);

    SendMessageA(link->getOwnWindow(), WM_TIMER, KW_SKYPECOM::DISCOVER_TIMER_ID, 0);
    parent.flushPosted();
    ASSERT_EQ(parent.discovers.size(), 1u);
    EXPECT_EQ(parent.discovers[0], link->getOwnWindow());
}

// A user that answers the attach by sending, as the user model does.
class SendingUser : public KW_SKYPECOMUSER {
public:
    SendingUser(std::vector<std::string>* log) : log(log) {}
    void notifyConnectStatsuChange(int status) override
    {
        log->push_back("sender:0:" + std::to_string(status));
        // The send re-enters the link while it is still telling users about the attach.
        if (status == 1) KW_SKYPECOM::getInstance()->sendCommand("SEARCH FRIENDS");
    }
    std::vector<std::string>* log;
};

// The attach gives status 1, and the sender logs 1 and sends. The reply of 0 detaches the link,
// and a nested round tells the sender 0 and u1 0. The outer round then reaches u1, which reads the
// current status, 0. That gives four lines.
TEST_F(SkypeComTest, EachUserSeesTheStatusAsItIsAtItsTurn)
{
    // The first user's send fails inside its own notice: everyone is told 0
    // at once, and the user after it then gets the status as it is at its
    // turn, 0 again, not the 1 that started the round.
    KW_SKYPECOM::deleteInstance();
    dropQuitMessage();
    link = KW_SKYPECOM::getInstance();
    SendingUser sender(&log);
    link->addUser(&sender);
    link->addUser(users[0].get());
    link->start(parent.hwnd());
    client.result = 0;
    EXPECT_EQ(client.attach(link->getOwnWindow(), 0), 1);
    std::vector<std::string> expected = {"sender:0:1", "sender:0:0", "u1:0:0", "u1:0:0"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(link->getAttachStatus(), 0);
}

TEST_F(SkypeComTest, RepliesSentDuringACommandAreDispatchedInsideIt)
{
    attach();
    // The hook runs inside the fake's handling of the command. Its notify is therefore a nested
    // message to the link, and users see "USERS bob" before sendCommand returns 1.
    client.hook = [this](const std::string& command) {
        if (command == "SEARCH FRIENDS") client.notify(link->getOwnWindow(), "USERS bob");
        return (LRESULT)1;
    };
    EXPECT_EQ(link->sendCommand("SEARCH FRIENDS"), 1);
    EXPECT_EQ(log, each(3, "bob"));
}

// A null user is skipped without stopping the round. u4, registered after the null, is still
// called, after u1 to u3.
TEST_F(SkypeComTest, NullUsersAreSkipped)
{
    link->addUser(nullptr);
    RecordingUser fourth("u4", &log);
    link->addUser(&fourth);
    attach();
    EXPECT_EQ(client.notify(link->getOwnWindow(), "USERSTATUS AWAY"), 1);
    std::vector<std::string> expected = each(2, "AWAY");
    expected.push_back("u4:2:AWAY");
    EXPECT_EQ(log, expected);
}

// A user that takes another off the link while a text is being handed out,
// as the controller does when it shuts the engine down.
class RemovingUser : public KW_SKYPECOMUSER {
public:
    explicit RemovingUser(KW_SKYPECOMUSER* victim) : victim(victim) {}
    void notifyConnectStatsuChange(int) override {}
    void notifyUsers(const char*) override { KW_SKYPECOM::getInstance()->removeUser(victim); }
    KW_SKYPECOMUSER* victim;
};

// The order is u1, u2, u3, remover, u5, and u2 is removed first. The remover takes u1 off after u1
// has already been called, and u5 is still called. The remover logs nothing, so the failed send
// later lists only u3 and u5.
TEST_F(SkypeComTest, RemovedUsersHearNothingAndTheOthersStillHearEverything)
{
    RemovingUser remover(users[0].get());
    RecordingUser fifth("u5", &log);
    link->addUser(&remover);
    link->addUser(&fifth);
    attach();
    link->removeUser(users[1].get());
    EXPECT_FALSE(link->hasUser(users[1].get()));
    // u1 goes while the text is on its way: nobody after the remover is skipped.
    EXPECT_EQ(client.notify(link->getOwnWindow(), "USERS a"), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"u1:3:a", "u3:3:a", "u5:3:a"}));
    EXPECT_FALSE(link->hasUser(users[0].get()));
    log.clear();
    EXPECT_EQ(client.notify(link->getOwnWindow(), "USERS b"), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"u3:3:b", "u5:3:b"}));
    // A failed send tells only those still there.
    log.clear();
    client.result = 0;
    EXPECT_EQ(link->sendCommand("PING"), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"u3:0:0", "u5:0:0"}));
}

}  // namespace
