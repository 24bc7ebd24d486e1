// The link classes against the real stand-in program, a separate process in
// the same prefix: handshake, command traffic, failures and rediscovery.
#include <winsock2.h>

#include "KW_SKYPECOM.h"
#include "KW_SKYPEMODEL.h"
#include "MessagePump.h"
#include "RawPeer.h"
#include "RecordingUser.h"
#include "StandinProcess.h"
#include "TestParentWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <cstdio>

namespace {

// The port a stand-in started with "--listen 0" says it listens on ("" if none).
std::string listeningPort(const StandinProcess& standin)
{
    const std::string marker = "listening on 127.0.0.1:";
    if (!standin.waitForTrace(marker)) return "";
    std::string trace = standin.trace();
    size_t at = trace.find(marker) + marker.size();
    return trace.substr(at, trace.find_first_not_of("0123456789", at) - at);
}

class StandinLinkTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        KW_SKYPEMODEL::deleteInstance();
        KW_SKYPECOM::deleteInstance();
        dropQuitMessage();
    }
    void startLink(bool withModel)
    {
        link = KW_SKYPECOM::getInstance();
        for (auto* user : {&u1, &u2, &u3}) link->addUser(user);
        if (withModel) model = KW_SKYPEMODEL::getInstance();
        link->start(parent.hwnd());
    }
    bool waitAttachedTo(HWND standinWindow, int timeoutMs = 30000)
    {
        return pumpUntil([&] { return link->getAttachStatus() == 1 && link->getClientWindow() == standinWindow; },
                         timeoutMs);
    }
    bool logHas(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    const KW_FRIEND* findFriend(const std::string& handle) const
    {
        for (const KW_FRIEND& entry : model->getFriends()) {
            if (entry.getHandle() == handle) return &entry;
        }
        return nullptr;
    }
    int statusOf(const std::string& handle) const
    {
        const KW_FRIEND* entry = findFriend(handle);
        return entry != nullptr ? entry->onlineStatus : 0;
    }
    // The test attaches to alice as her program and creates the application
    // "big"; the raw peer, beating, plays bob's stand-in, creates it too and
    // gets the stream alice opens to him (bob:1).
    void openStream(RawPeer& peer, const StandinProcess& alice)
    {
        std::string port = listeningPort(alice);
        ASSERT_FALSE(port.empty());
        ASSERT_TRUE(peer.connectTo(atoi(port.c_str())));
        peer.startBeating();
        std::string frame;
        ASSERT_TRUE(peer.readDataFrame(&frame, 30000));
        ASSERT_EQ(frame, "HELLO alice");
        ASSERT_TRUE(peer.sendFrame("HELLO bob"));
        startLink(false);
        ASSERT_TRUE(waitAttachedTo(alice.window()));
        ASSERT_NE(link->sendCommand("CREATE APPLICATION big"), 0);
        ASSERT_TRUE(peer.readDataFrame(&frame, 30000));
        ASSERT_EQ(frame, "CREATED big");
        ASSERT_TRUE(peer.sendFrame("CREATED big"));
        ASSERT_TRUE(alice.waitForTrace("-> APPLICATION big CONNECTABLE bob"));
        ASSERT_NE(link->sendCommand("ALTER APPLICATION big CONNECT bob"), 0);
        ASSERT_TRUE(peer.readDataFrame(&frame, 30000));
        ASSERT_EQ(frame, "OPEN big 1");
    }

    TestParentWindow parent;
    std::vector<std::string> log;
    RecordingUser u1{"u1", &log}, u2{"u2", &log}, u3{"u3", &log};
    KW_SKYPECOM* link = nullptr;
    KW_SKYPEMODEL* model = nullptr;
};

TEST_F(StandinLinkTest, AttachesAndLearnsContactsWithTheirStatuses)
{
    // bob's stand-in only serves as alice's linked peer; it answers no discover.
    StandinProcess bob("bob", {"--contacts", "alice", "--listen", "0", "--drop-attach"});
    std::string port = listeningPort(bob);
    ASSERT_FALSE(port.empty());
    StandinProcess alice("alice", {"--contacts", "bob,carol", "--connect", "127.0.0.1:" + port});
    ASSERT_TRUE(alice.waitForTrace("peer <- HELLO bob"));
    HWND aliceWindow = alice.window();
    ASSERT_NE(aliceWindow, nullptr);

    startLink(true);
    ASSERT_TRUE(waitAttachedTo(aliceWindow));
    ASSERT_TRUE(pumpUntil([&] {
        return model->getFriends().size() == 2 && statusOf("bob") == 2 && model->getOwnHandle() == "alice" &&
               model->getOwnOnlineStatus() == 2;
    }));
    EXPECT_EQ(model->getFriends()[0].getHandle(), "bob");
    EXPECT_EQ(model->getFriends()[1].getHandle(), "carol");
    EXPECT_EQ(statusOf("carol"), 1);
    EXPECT_TRUE(alice.waitForTrace("-> USERS bob, carol"));
    for (const char* line : {"<- SEARCH FRIENDS", "<- GET USER bob ONLINESTATUS", "<- GET USER carol ONLINESTATUS",
                             "<- GET CURRENTUSERHANDLE", "-> USER bob ONLINESTATUS ONLINE",
                             "-> USER carol ONLINESTATUS OFFLINE", "-> CURRENTUSERHANDLE alice"})
        EXPECT_TRUE(alice.waitForTrace(line)) << line;
    EXPECT_EQ(alice.countTrace("program refused"), 0);

    // bob's stand-in goes away: alice's marks him offline.
    EXPECT_EQ(bob.control("EXIT 0"), 1);
    ASSERT_TRUE(bob.waitForExit());
    EXPECT_TRUE(pumpUntil([&] { return statusOf("bob") == 1; }));
    EXPECT_TRUE(logHas("u1:4:bob ONLINESTATUS OFFLINE"));
}

TEST_F(StandinLinkTest, HandleAndContactsFromAnIniFile)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    std::string ini = std::string(folder) + "standin-" + std::to_string(GetCurrentProcessId()) + ".ini";
    FILE* file = fopen(ini.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("[standin]\r\nuser=erin\r\ncontacts=frank, gina\r\n", file);
    fclose(file);
    StandinProcess erin("erin", {"--ini", ini});
    HWND erinWindow = erin.window();
    startLink(true);
    ASSERT_TRUE(waitAttachedTo(erinWindow));
    ASSERT_TRUE(pumpUntil([&] { return model->getFriends().size() == 2 && model->getOwnHandle() == "erin"; }));
    EXPECT_EQ(model->getFriends()[0].getHandle(), "frank");
    EXPECT_EQ(model->getFriends()[1].getHandle(), "gina");
    EXPECT_EQ(statusOf("gina"), 1);
    DeleteFileA(ini.c_str());
}

TEST_F(StandinLinkTest, ContactAddedOnTheClientSideJoinsTheList)
{
    StandinProcess alice("alice", {"--contacts", "bob"});
    HWND aliceWindow = alice.window();
    startLink(true);
    ASSERT_TRUE(waitAttachedTo(aliceWindow));
    ASSERT_TRUE(pumpUntil([&] { return model->getFriends().size() == 1; }));
    ASSERT_EQ(alice.control("ADD-CONTACT dave"), 1);
    ASSERT_TRUE(pumpUntil([&] { return model->getFriends().size() == 2; }));
    EXPECT_EQ(model->getFriends()[1].getHandle(), "dave");
    EXPECT_TRUE(alice.waitForTrace("-> USER dave BUDDYSTATUS 3"));

    // A refused command is still taken; an ERROR text answers it.
    ASSERT_EQ(alice.control("REFUSE-NEXT 1"), 1);
    EXPECT_NE(link->sendCommand("SEARCH FRIENDS"), 0);
    EXPECT_TRUE(alice.waitForTrace("-> ERROR 1 refused"));
    EXPECT_EQ(link->getAttachStatus(), 1);
    ASSERT_EQ(alice.control("FAIL-ALL 1"), 1);
    EXPECT_EQ(link->sendCommand("SEARCH FRIENDS"), 0);
    EXPECT_EQ(link->getAttachStatus(), 0);
}

TEST_F(StandinLinkTest, DispatchesToThreeUsersInRegistrationOrder)
{
    StandinProcess alice("alice", {"--contacts", "bob"});
    HWND aliceWindow = alice.window();
    startLink(false);
    ASSERT_TRUE(waitAttachedTo(aliceWindow));
    ASSERT_EQ(alice.control("NOTIFY USER bob BUDDYSTATUS 3"), 1);
    ASSERT_EQ(alice.control("NOTIFY APPLICATION app STREAMS bob:1"), 1);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 15; }));
    std::vector<std::string> expected;
    const std::pair<int, std::string> calls[] = {
        {0, "1"}, {1, "alice"}, {2, "ONLINE"}, {4, "bob BUDDYSTATUS 3"}, {5, "APPLICATION app STREAMS bob:1"}};
    for (const auto& call : calls) {
        for (const char* user : {"u1", "u2", "u3"})
            expected.push_back(std::string(user) + ":" + std::to_string(call.first) + ":" + call.second);
    }
    EXPECT_EQ(log, expected);
}

TEST_F(StandinLinkTest, FailedSendDetachesAndTheNextTickRediscovers)
{
    StandinProcess alice("alice", {});
    HWND aliceWindow = alice.window();
    startLink(false);
    ASSERT_TRUE(waitAttachedTo(aliceWindow));
    // The attach notice and the three texts that follow it (one ignored).
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 9; }));
    log.clear();

    ASSERT_EQ(alice.control("FAIL-NEXT 1"), 1);
    EXPECT_EQ(link->sendCommand("PING"), 0);
    EXPECT_EQ(link->getAttachStatus(), 0);
    EXPECT_EQ(link->getClientWindow(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"u1:0:0", "u2:0:0", "u3:0:0"}));

    ASSERT_TRUE(waitAttachedTo(aliceWindow, 60000));
    EXPECT_EQ(alice.countTrace("<- DISCOVER"), 2);
    EXPECT_EQ(log.at(3), "u1:0:1");
    EXPECT_NE(link->sendCommand("PING"), 0);
    EXPECT_TRUE(alice.waitForTrace("-> PONG"));
}

TEST_F(StandinLinkTest, RestartedStandinIsAttachedAgain)
{
    startLink(false);
    {
        StandinProcess first("alice", {});
        HWND firstWindow = first.window();
        // The first broadcast went out before the stand-in was there: the
        // timer finds it.
        ASSERT_TRUE(waitAttachedTo(firstWindow, 60000));
        EXPECT_EQ(first.control("EXIT 0"), 1);
        ASSERT_TRUE(first.waitForExit());
    }
    EXPECT_EQ(link->sendCommand("PING"), 0);
    EXPECT_EQ(link->getAttachStatus(), 0);

    StandinProcess second("alice", {});
    HWND secondWindow = second.window();
    ASSERT_TRUE(waitAttachedTo(secondWindow, 60000));
    EXPECT_NE(link->sendCommand("PING"), 0);
    EXPECT_TRUE(second.waitForTrace("-> PONG"));
}

TEST_F(StandinLinkTest, TextFromAnotherWindowIsRefused)
{
    StandinProcess alice("alice", {"--contacts", "bob"});
    HWND aliceWindow = alice.window();
    startLink(true);
    ASSERT_TRUE(waitAttachedTo(aliceWindow));
    ASSERT_TRUE(pumpUntil([&] { return model->getFriends().size() == 1; }));

    ASSERT_EQ(alice.control("FOREIGN USERS mallory"), 1);
    ASSERT_EQ(alice.control("NOTIFY USERS bob, carol"), 1);
    ASSERT_TRUE(pumpUntil([&] { return model->getFriends().size() == 2; }));
    EXPECT_TRUE(alice.waitForTrace("program refused: (foreign) USERS mallory"));
    EXPECT_EQ(findFriend("mallory"), nullptr);
    EXPECT_FALSE(logHas("u1:3:mallory"));
    EXPECT_EQ(link->getClientWindow(), aliceWindow);
}

// A program other than the Skype client sends texts as real strangers do:
// from a window of its own process or from no window at all. Before the
// attach (nobody is the client yet) and after it, they reach no user.
TEST_F(StandinLinkTest, TextFromAStrangerIsRefusedBeforeAndAfterAttach)
{
    StandinProcess alice("alice", {"--contacts", "bob", "--drop-attach"});
    HWND aliceWindow = alice.window();
    startLink(true);
    ASSERT_TRUE(alice.waitForTrace("attach dropped"));
    const char* const kinds[] = {"FOREIGN", "ANONYMOUS"};
    const char* const refusals[] = {"program refused: (foreign) USERS mallory",
                                    "program refused: (no sender) USERS mallory"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the attach" : "attached");
        const int before = alice.countTrace("program refused:");
        for (int i = 0; i < 2; ++i) ASSERT_EQ(alice.control(std::string(kinds[i]) + " USERS mallory"), 1);
        ASSERT_TRUE(pumpUntil([&] { return alice.countTrace("program refused:") == before + 2; }));
        for (const char* refusal : refusals) EXPECT_EQ(alice.countTrace(refusal), round + 1) << refusal;
        EXPECT_FALSE(logHas("u1:3:mallory"));
        EXPECT_EQ(findFriend("mallory"), nullptr);
        if (round == 0) {
            EXPECT_EQ(link->getAttachStatus(), 0);
            EXPECT_EQ(link->getClientWindow(), nullptr);
            // Let the stand-in attach on the next discover.
            ASSERT_EQ(alice.control("DROP-ATTACH 0"), 1);
            SendMessageA(link->getOwnWindow(), WM_TIMER, KW_SKYPECOM::DISCOVER_TIMER_ID, 0);
            ASSERT_TRUE(waitAttachedTo(aliceWindow));
            ASSERT_TRUE(pumpUntil([&] { return model->getFriends().size() == 1; }));
        } else {
            EXPECT_EQ(link->getClientWindow(), aliceWindow);
        }
    }
}

// A WRITE longer than any client keeps is refused at once; one at the bound
// is taken (here it then finds no stream).
TEST_F(StandinLinkTest, WriteTextsLongerThanTheBoundAreRefused)
{
    StandinProcess alice("alice", {"--contacts", "bob"});
    HWND aliceWindow = alice.window();
    startLink(false);
    ASSERT_TRUE(waitAttachedTo(aliceWindow));
    ASSERT_NE(link->sendCommand("CREATE APPLICATION big"), 0);
    const std::string prefix = "ALTER APPLICATION big WRITE bob:1 ";
    ASSERT_NE(link->sendCommand((prefix + std::string(65537, '0')).c_str()), 0);
    EXPECT_TRUE(alice.waitForTrace("!! WRITE bob:1 of 65537 bytes refused: longer than 65536"));
    EXPECT_TRUE(alice.waitForTrace("-> ERROR 6 text too long"));
    ASSERT_NE(link->sendCommand((prefix + std::string(65536, '0')).c_str()), 0);
    EXPECT_TRUE(alice.waitForTrace("-> ERROR 5 no stream bob:1"));
    EXPECT_EQ(alice.countTrace("bytes refused"), 1);
}

TEST_F(StandinLinkTest, PendingAuthorisationThenSuccessOnTheNextDiscover)
{
    StandinProcess alice("alice", {"--attach-sequence", "1,0"});
    HWND aliceWindow = alice.window();
    startLink(false);
    ASSERT_TRUE(pumpUntil([&] { return link->getAttachStatus() == 2; }));
    EXPECT_EQ(link->getClientWindow(), nullptr);
    ASSERT_TRUE(waitAttachedTo(aliceWindow, 60000));
    EXPECT_EQ(log.at(0), "u1:0:2");
    EXPECT_EQ(log.at(3), "u1:0:1");
}

TEST_F(StandinLinkTest, RefusedAndNotAvailableKeepTheLinkDetached)
{
    StandinProcess alice("alice", {"--attach-sequence", "2"});
    HWND aliceWindow = alice.window();
    startLink(false);
    ASSERT_TRUE(pumpUntil([&] { return link->getAttachStatus() == 3; }));
    EXPECT_EQ(link->getClientWindow(), nullptr);
    EXPECT_EQ(link->sendCommand("PING"), 0);
    EXPECT_EQ(alice.countTrace("<- PING"), 0);

    const std::pair<const char*, int> steps[] = {{"ATTACH 3", 4}, {"ATTACH 0x8001", 0x8001}, {"ATTACH 0", 1}};
    for (const auto& step : steps) {
        ASSERT_EQ(alice.control(step.first), 1);
        EXPECT_TRUE(pumpUntil([&] { return link->getAttachStatus() == step.second; })) << step.first;
    }
    EXPECT_EQ(link->getClientWindow(), aliceWindow);
}


// The link's worker thread is its only reader. While the window thread
// waits for room to send to a peer that reads nothing for a few seconds, the
// stand-in goes on taking that peer's frames; once the peer reads again,
// all that was written reaches it and the link stays.
TEST_F(StandinLinkTest, APeerThatReadsNothingForAWhileIsStillHeard)
{
    RawPeer peer;
    StandinProcess alice("alice", {"--contacts", "bob", "--listen", "0"});
    ASSERT_NO_FATAL_FAILURE(openStream(peer, alice));

    // 10 MB from the program: more than the sockets between alice and the
    // peer hold, so alice's window thread waits for room.
    const int writes = 160;
    const std::string data(65000, '7');
    int pushed = 0, arrived = 0;
    bool pushedAll = false;
    std::thread peerSide([&] {
        // For three seconds, about 40 frames of 1 MB a second and no read: far
        // more than the sockets hold, so they go only while alice reads.
        // (Longer than a stream takes: alice drops and acknowledges them.)
        const std::string big = "WRITE big 1 " + std::string(1 << 20, '5');
        DWORD start = GetTickCount();
        pushedAll = true;
        while (pushedAll && GetTickCount() - start < 3000) {
            pushedAll = peer.sendFrame(big);
            if (pushedAll) ++pushed;
            Sleep(25);
        }
        // Then the peer reads: every write of the program comes, whole.
        const std::string expected = "WRITE big 1 " + data;
        std::string frame;
        while (arrived < writes && peer.readDataFrame(&frame, 30000)) {
            if (frame.compare(0, 6, "WRITE ") != 0) continue;
            if (frame != expected) break;
            ++arrived;
        }
    });
    const std::string command = "ALTER APPLICATION big WRITE bob:1 " + data;
    int taken = 0;
    while (taken < writes && link->sendCommand(command.c_str()) != 0) ++taken;
    peerSide.join();
    EXPECT_EQ(taken, writes);
    EXPECT_TRUE(pushedAll) << "alice stopped taking the peer's frames after " << pushed;
    EXPECT_EQ(arrived, writes);
    EXPECT_TRUE(pumpUntil([&] { return alice.countTrace("bytes dropped: longer than") == pushed; }))
        << alice.countTrace("bytes dropped: longer than") << " of " << pushed << " frames handled";
    EXPECT_EQ(alice.countTrace("link down"), 0);
}

// A peer that reads nothing at all: a send that makes no progress for 10 s
// ends the link, and that is the reason alice gives, however many sends the
// program makes after it.
TEST_F(StandinLinkTest, APeerThatReadsNothingEndsTheLinkWithTheStalledSendAsReason)
{
    RawPeer peer;
    StandinProcess alice("alice", {"--contacts", "bob", "--listen", "0"});
    ASSERT_NO_FATAL_FAILURE(openStream(peer, alice));
    const std::string command = "ALTER APPLICATION big WRITE bob:1 " + std::string(65000, '7');
    for (int i = 0; i < 1000 && alice.countTrace("link down") == 0; ++i) link->sendCommand(command.c_str());
    ASSERT_TRUE(alice.waitForTrace("link down"));
    EXPECT_EQ(alice.countTrace("link down: send stalled for 10 s"), 1);
    EXPECT_EQ(alice.countTrace("send error"), 0);
    // The streams went with the link.
    EXPECT_NE(link->sendCommand(command.c_str()), 0);
    EXPECT_TRUE(alice.waitForTrace("-> ERROR 5 no stream bob:1"));
}

// A peer that vanished without its connection being closed (its socket held
// open elsewhere) must still end the link: the stand-in beats every second
// and ends a link it hears nothing on, whichever side it plays; the
// connecting side then tries again. A peer that only beats, with nothing
// else to say, keeps the link: an idle link is not a dead one.
TEST(StandinPeerLink, ALinkLastsWhileThePeerBeatsAndEndsWhenItFallsSilent)
{
    struct Case {
        const char* name;
        bool standinListens;
        bool peerBeats;
    };
    const Case cases[] = {
        {"the stand-in listens, the peer falls silent", true, false},
        {"the stand-in connects, the peer falls silent", false, false},
        {"the stand-in listens, the peer only beats", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        std::unique_ptr<StandinProcess> alice;
        if (c.standinListens) {
            alice.reset(new StandinProcess("alice", {"--contacts", "bob", "--listen", "0"}));
            std::string port = listeningPort(*alice);
            ASSERT_FALSE(port.empty());
            ASSERT_TRUE(peer.connectTo(atoi(port.c_str())));
        } else {
            int port = peer.listen();
            ASSERT_GT(port, 0);
            alice.reset(new StandinProcess("alice", {"--contacts", "bob", "--connect",
                                                     "127.0.0.1:" + std::to_string(port)}));
            ASSERT_TRUE(peer.accept(30000));
        }
        if (c.peerBeats) peer.startBeating();
        // The worker beats from the moment the link is up, the HELLO comes
        // once the window has handled that: either may come first.
        std::string frame;
        ASSERT_TRUE(peer.readDataFrame(&frame, 30000));
        EXPECT_EQ(frame, "HELLO alice");
        if (c.peerBeats) {
            // The stand-in beats at most once a second: its fifteenth beat
            // comes well past the 10 s it waits for a silent peer.
            for (int beats = 0; beats < 15;) {
                ASSERT_TRUE(peer.readFrame(&frame, 30000)) << "the link ended after " << beats << " heartbeats";
                if (frame.empty()) ++beats;
            }
            EXPECT_EQ(alice->countTrace("link down"), 0);
            EXPECT_EQ(alice->countTrace("link up"), 1);
        } else {
            // While nothing else happens, heartbeats (empty frames) come.
            for (int beats = 0; beats < 2; ++beats) {
                ASSERT_TRUE(peer.readFrame(&frame, 30000)) << "no heartbeat";
                EXPECT_EQ(frame, "");
            }
            // The peer says nothing at all: the stand-in ends the link and says why.
            ASSERT_TRUE(alice->waitForTrace("link down: nothing heard for 10 s", 60000)) << alice->trace();
            EXPECT_TRUE(peer.closedByTheStandin(30000));
            if (!c.standinListens) {
                ASSERT_TRUE(peer.accept(30000)) << "the stand-in did not connect again";
                ASSERT_TRUE(peer.readDataFrame(&frame, 30000));
                EXPECT_EQ(frame, "HELLO alice");
            }
        }
        EXPECT_EQ(alice->control("EXIT 0"), 1);
        EXPECT_TRUE(alice->waitForExit());
    }
}

}  // namespace
