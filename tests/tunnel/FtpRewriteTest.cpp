/*
 * Tests the rewriting of FTP addresses that a KW_SKYPESTREAM applies to peer data when its
 * application name equals settings->ftpName. A PASV reply (227) or a PORT command makes the fake
 * manager open a local data link. The line that reaches the local socket then carries the stream's
 * own address and the port the manager returned. The fixture builds a stream on port 21, and
 * pass() sends one line through repRead and takes back what lands in the link socket's inbound
 * queue.
 */
#include "TunnelFixture.h"

#include "KW_QUE.h"
#include "KW_SKYPESTREAM.h"
#include "KW_SOCKETTCP.h"
#include "OwnAddress.h"

#include <gmock/gmock.h>

namespace {

class FtpRewriteTest : public TunnelTest {
protected:
    void SetUp() override
    {
        TunnelTest::SetUp();
        // Only a stream whose app name equals this one gets its lines rewritten.
        settings->ftpName = "FtpTunnel";
    }
    void TearDown() override
    {
        stream.reset();
        TunnelTest::TearDown();
    }
    void makeStream(const char* appName)
    {
        stream.reset(new KW_SKYPESTREAM());
        stream->setUser("bob");
        // pass() labels its text "bob:4", so these two fields must stay in step with it.
        stream->streamId = 4;
        stream->localPort = 21;
        stream->setHost("localhost");
        stream->setAppName(appName);
        stream->startTcp();
        manager = FakeManager::last;
        FakeManager::openConnection(manager->linkSocket);
    }
    // Passes one link-data line through the stream; returns what reaches
    // the local socket.
    std::string pass(const std::string& line)
    {
        // Kind 3 carries data. seq grows with each call, because a number out of step would break
        // the stream's sequence and later lines would never reach the socket.
        std::string text = "bob:4 " + packetHex(makePacket(3, 0, 21, seq++, line));
        stream->repRead(text.c_str());
        std::vector<unsigned char> entry(KW_QUE::ENTRY_SIZE);
        if (!manager->linkSocket->fromPeerQueue->dequeue(entry.data())) return "<nothing>";
        const KW_A2APACKET* p = reinterpret_cast<const KW_A2APACKET*>(entry.data());
        // The payload starts after the 40-byte header, and dataSize gives its length.
        return std::string(reinterpret_cast<const char*>(entry.data()) + 40, p->dataSize);
    }

    std::unique_ptr<KW_SKYPESTREAM> stream;
    FakeManager* manager = nullptr;
    uint32_t seq = 0;
};

TEST_F(FtpRewriteTest, PassiveReplyNamesTheLocalDataLink)
{
    makeStream("FtpTunnel");
    manager->dataLinkPort = 5000;
    std::string out = pass("227 Entering Passive Mode (192,168,0,9,19,137).\r\n");
    // 19,137 gives 19*256+137 = 5001. The returned 5000 is written back as 19,136, and the
    // trailing '.' is dropped from the rewritten line.
    EXPECT_EQ(manager->calls.back(), "openDataLink 5001");
    EXPECT_THAT(out, testing::AnyOfArray(relaytest::withOwnFtpAddress("227 ENTERING PASSIVE MODE (", ",19,136)\r\n")));
}

TEST_F(FtpRewriteTest, NumbersAreReadTheSameWhateverTheirSpacing)
{
    makeStream("FtpTunnel");
    manager->dataLinkPort = 5000;
    const char* lines[] = {
        "227 entering passive mode (9,168,0,9,19,137)\r\n",
        "227 Entering Passive Mode (192, 168, 0, 9, 19, 137)\r\n",
    };
    for (const char* line : lines) {
        manager->calls.clear();
        std::string out = pass(line);
        ASSERT_FALSE(manager->calls.empty()) << line;
        EXPECT_EQ(manager->calls.back(), "openDataLink 5001") << line;
        // Only the 27-character prefix is checked, since the rest depends on the own address.
        EXPECT_EQ(out.compare(0, 27, "227 ENTERING PASSIVE MODE ("), 0) << out;
    }
}

TEST_F(FtpRewriteTest, PortCommandInAnyCase)
{
    makeStream("FtpTunnel");
    manager->dataLinkPort = 4000;
    std::string out = pass("port 10,0,0,5,4,1\r\n");
    // 4*256+1 = 1025 is opened; the returned 4000 becomes 15*256+160.
    EXPECT_EQ(manager->calls.back(), "openDataLink 1025");
    EXPECT_THAT(out, testing::AnyOfArray(relaytest::withOwnFtpAddress("PORT ", ",15,160\r\n")));
}

TEST_F(FtpRewriteTest, LinesThatAreNotRewritten)
{
    makeStream("FtpTunnel");
    manager->dataLinkPort = 5000;
    struct Case {
        const char* what;
        const char* line;
        bool asksDataLink;
    } cases[] = {
        {"port above 65535", "227 Entering Passive Mode (1,2,3,4,256,0)\r\n", false},
        {"five numbers", "227 Entering Passive Mode (1,2,3,4,19)\r\n", false},
        {"a word for a number", "227 Entering Passive Mode (1,2,3,4,ab,7)\r\n", false},
        {"no closing parenthesis", "227 Entering Passive Mode (1,2,3,4,19,137", false},
        {"bare reply", "227 Entering Passive Mode (", false},
        {"PORT without its blank", "PORTX 10,0,0,5,4,1\r\n", false},
        {"PORT with four numbers", "PORT 10,0,0,5\r\n", false},
        {"reply not at the start", "hello\r\n227 Entering Passive Mode (1,2,3,4,19,137)\r\n",
         false},
    };
    for (const Case& c : cases) {
        manager->calls.clear();
        EXPECT_EQ(pass(c.line), c.line) << c.what;
        EXPECT_TRUE(manager->calls.empty()) << c.what;
    }

    // The manager giving back the same port: nothing to rewrite.
    manager->dataLinkPort = -2;
    std::string same = "227 Entering Passive Mode (1,2,3,4,19,137)\r\n";
    EXPECT_EQ(pass(same), same);
    EXPECT_EQ(manager->calls.back(), "openDataLink 5001");

    // No data link could be made: passed unchanged.
    manager->dataLinkPort = -1;
    EXPECT_EQ(pass(same), same);
}

TEST_F(FtpRewriteTest, OtherApplicationsPassRepliesUnchanged)
{
    makeStream("TolvaneForVnc2000");
    std::string line = "227 Entering Passive Mode (192,168,0,9,19,137).\r\n";
    EXPECT_EQ(pass(line), line);
    // startTcp's startServer is the only call, so no data link was asked for.
    EXPECT_TRUE(manager->calls.size() == 1 && manager->calls[0] == "startServer");
}

}  // namespace
