// The FTP manager: control connection and data link between two managers.
#include "KW_SOCKETTCP.h"
#include "KW_TCPMANAGERFORFTP.h"
#include "OwnAddress.h"
#include "RelayTunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

using namespace relaytest;

namespace {
// Client PC (listening, where the FTP client is) and Server PC (connecting,
// where the FTP server is), joined by the pump.
struct FtpPair {
    FtpPair()
    {
        startWinsock();
        controlPort = freePort();
        serverControl = listenOn(0);
        settings.clientPort = controlPort;
        settings.serverPort = boundPort(serverControl);
        settings.ftpName = "RelayFtp";
        pump.reset(new PacketPump(settings, "RelayFtp"));
        client = dynamic_cast<KW_TCPMANAGERFORFTP*>(pump->manager(0));
        server = dynamic_cast<KW_TCPMANAGERFORFTP*>(pump->manager(1));
    }
    ~FtpPair()
    {
        if (client) client->stop();
        if (server) server->stop();
        pump.reset();
        closeSocket(serverControl);
    }

    Settings settings;
    int controlPort;
    SOCKET serverControl;
    std::unique_ptr<PacketPump> pump;
    // Owned by the streams, made as the program makes them for an FTP application.
    KW_TCPMANAGERFORFTP* client = nullptr;
    KW_TCPMANAGERFORFTP* server = nullptr;
};

size_t countControls(const PacketPump& pump, int from, int kind, int command, int result = -1)
{
    size_t n = 0;
    for (const Control& c : pump.controls) {
        if (c.from == from && c.kind == kind && c.command == command && (result < 0 || c.result == result)) ++n;
    }
    return n;
}
}  // namespace

// Passive-mode transfers: the Client PC opens a data-link listener for the
// port the FTP server named, the FTP client connects to it, and the Server PC
// connects that port on its configured host. Two transfers in a row reuse the
// data-link objects; the control connection lives on beside them.
TEST(RelayFtp, DataLinkCarriesTransfersEndToEnd)
{
    FtpPair f;
    ASSERT_NE(f.client, nullptr);
    ASSERT_NE(f.server, nullptr);
    // The control connection is connected at once, also to a name that the
    // plain manager would hand to its forward thread.
    f.pump->end(1).host = "Localhost";
    ASSERT_TRUE(waitUntil([&] { return f.client->linkSocket->connectionState == 1; }));
    SOCKET ftpClient = connectTo(f.controlPort);
    ASSERT_TRUE(f.pump->runUntil([&] { return f.server->linkSocket && f.server->linkSocket->connectionState == 2; }));
    EXPECT_EQ(countControls(*f.pump, 1, 1, KW_A2APACKET::CMD_CONNECT_REPLY, 1), 1u);
    SOCKET ftpServer = acceptWithin(f.serverControl);
    ASSERT_NE(ftpServer, INVALID_SOCKET);
    ASSERT_TRUE(sendAll(ftpServer, "220 ready\r\n"));
    auto line = std::async(std::launch::async, [&] { return readExactly(ftpClient, 11); });
    ASSERT_TRUE(runUntilReady(*f.pump, line));
    EXPECT_EQ(line.get(), "220 ready\r\n");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        f.pump->dataPackets[0].clear();
        f.pump->dataPackets[1].clear();
        SOCKET passive = listenOn(0);  // the FTP server's data port
        const int dataPort = boundPort(passive);
        const int linkPort = f.client->openDataLink(dataPort);
        ASSERT_GT(linkPort, 0);
        EXPECT_NE(linkPort, dataPort);
        ASSERT_NE(f.client->dataLinkSocket, nullptr);
        EXPECT_EQ(f.client->dataLinkSocket->getPort(), dataPort);

        SOCKET dataClient = connectTo(linkPort);
        ASSERT_NE(dataClient, INVALID_SOCKET);
        ASSERT_TRUE(f.pump->runUntil(
            [&] { return f.client->dataLinkSocket->getReplyState() == 1; }));
        SOCKET dataServer = acceptWithin(passive);
        ASSERT_NE(dataServer, INVALID_SOCKET);

        // A listing goes up, a file comes down, and the server closes.
        std::string list = "LIST -la\r\n";
        std::string file = pattern(400000 + round, 20 + round);
        ASSERT_TRUE(sendAll(dataClient, list));
        auto listed = std::async(std::launch::async, [&] { return readExactly(dataServer, list.size()); });
        ASSERT_TRUE(runUntilReady(*f.pump, listed));
        EXPECT_EQ(listed.get(), list);
        ASSERT_TRUE(sendAll(dataServer, file));
        shutdown(dataServer, SD_SEND);
        std::string got;
        auto closed = std::async(std::launch::async, [&] { return waitClosed(dataClient, WAIT_MS, &got); });
        ASSERT_TRUE(runUntilReady(*f.pump, closed));
        EXPECT_TRUE(closed.get());
        EXPECT_TRUE(got == file) << got.size();

        // Both data-link threads end with their connection; the packets of
        // both sides were data-link packets of the named port.
        ASSERT_TRUE(f.pump->runUntil([&] {
            return !f.client->dataLinkSocket->isThreadAlive() && !f.server->dataLinkSocket->isThreadAlive();
        }));
        ASSERT_FALSE(f.pump->dataPackets[0].empty());
        ASSERT_FALSE(f.pump->dataPackets[1].empty());
        for (auto p : f.pump->dataPackets[0]) EXPECT_EQ(p, std::make_pair(4, dataPort));
        for (auto p : f.pump->dataPackets[1]) EXPECT_EQ(p, std::make_pair(4, dataPort));
        closeSocket(dataClient);
        closeSocket(dataServer);
        closeSocket(passive);
    }
    EXPECT_EQ(countControls(*f.pump, 0, 2, KW_A2APACKET::CMD_CONNECT_REQUEST), 2u);
    EXPECT_EQ(countControls(*f.pump, 1, 2, KW_A2APACKET::CMD_CONNECT_REPLY, 1), 2u);

    // The control connection still carries bytes.
    ASSERT_TRUE(sendAll(ftpClient, "QUIT\r\n"));
    line = std::async(std::launch::async, [&] { return readExactly(ftpServer, 6); });
    ASSERT_TRUE(runUntilReady(*f.pump, line));
    EXPECT_EQ(line.get(), "QUIT\r\n");

    HANDLE threads[2] = {duplicateHandle(f.client->linkSocket->getThreadHandle()),
                         duplicateHandle(f.server->linkSocket->getThreadHandle())};
    f.client->stop();
    f.server->stop();
    for (KW_TCPMANAGER* m : {(KW_TCPMANAGER*)f.client, (KW_TCPMANAGER*)f.server}) {
        EXPECT_EQ(m->linkSocket, nullptr);
        EXPECT_EQ(m->dataLinkSocket, nullptr);
    }
    for (HANDLE h : threads) {
        EXPECT_TRUE(hasEnded(h));
        CloseHandle(h);
    }
    EXPECT_TRUE(waitClosed(ftpClient));
    closeSocket(ftpClient);
    closeSocket(ftpServer);
}

// The FTP server answers several commands while the tunnel is busy. Each
// read of the control connection stays a packet of its own, so the 227
// reply still starts its packet and is rewritten to this PC's data link;
// gathered behind the reply before it, it would pass unchanged and send
// the FTP client to the far PC's address.
TEST(RelayFtp, PassiveReplyBehindOtherRepliesIsRewritten)
{
    FtpPair f;
    ASSERT_NE(f.client, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.client->linkSocket->connectionState == 1; }));
    SOCKET ftpClient = connectTo(f.controlPort);
    ASSERT_TRUE(f.pump->runUntil([&] { return f.server->linkSocket && f.server->linkSocket->connectionState == 2; }));
    SOCKET ftpServer = acceptWithin(f.serverControl);
    ASSERT_NE(ftpServer, INVALID_SOCKET);
    ASSERT_TRUE(f.pump->runUntil([&] { return f.client->linkSocket->getReplyState() == 1; }));

    // The Server PC's stream sends nothing meanwhile: the replies wait in
    // its queue, the third and fourth behind two others.
    f.pump->end(1).paused = true;
    const std::string passive = "227 Entering Passive Mode (192,168,0,9,19,137).\r\n";
    const std::string before[] = {"150 Here comes the directory listing.\r\n",
                                  "226 Directory send OK.\r\n", "200 Switching to Binary mode.\r\n"};
    KW_QUE* toPeer = f.server->linkSocket->toPeerQueue;
    int lines = 0;
    bool separate = true;
    for (const std::string& line : {before[0], before[1], before[2], passive}) {
        ASSERT_TRUE(sendAll(ftpServer, line));
        ++lines;
        // Waiting for each read keeps TCP from joining two lines into one.
        if (separate && !waitUntil([&] { return toPeer->getCount() == lines; })) {
            ADD_FAILURE() << "line " << lines << " was not queued as a packet of its own";
            separate = false;
        }
    }
    f.pump->end(1).paused = false;

    const std::string unchanged = before[0] + before[1] + before[2];
    auto first = std::async(std::launch::async, [&] { return readExactly(ftpClient, unchanged.size()); });
    ASSERT_TRUE(runUntilReady(*f.pump, first));
    EXPECT_EQ(first.get(), unchanged);
    auto reply = std::async(std::launch::async, [&] {
        std::string line;
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            std::string c = readExactly(ftpClient, 1);
            if (c.empty()) break;
            line += c;
        }
        return line;
    });
    ASSERT_TRUE(runUntilReady(*f.pump, reply));
    const std::string got = reply.get();
    ASSERT_NE(f.client->dataLinkSocket, nullptr) << "the passive reply opened no data link: " << got;
    EXPECT_EQ(f.client->dataLinkSocket->getPort(), 19 * 256 + 137);
    const int linkPort = f.client->dataLinkSocket->getRealPort();
    EXPECT_THAT(got, testing::AnyOfArray(withOwnFtpAddress(
                         "227 ENTERING PASSIVE MODE (",
                         "," + std::to_string(linkPort >> 8) + "," + std::to_string(linkPort & 255) + ")\r\n")));
    closeSocket(ftpClient);
    closeSocket(ftpServer);
}

// A data-link target that refuses: NG with the error code, the FTP client's
// data connection is closed; the control link is untouched.
TEST(RelayFtp, RefusedDataTargetAnswersNg)
{
    FtpPair f;
    ASSERT_NE(f.client, nullptr);
    const int deadPort = freePort();
    const int linkPort = f.client->openDataLink(deadPort);
    ASSERT_GT(linkPort, 0);
    SOCKET dataClient = connectTo(linkPort);
    ASSERT_TRUE(f.pump->runUntil([&] {
        return countControls(*f.pump, 1, 2, KW_A2APACKET::CMD_CONNECT_REPLY, KW_A2APACKET::RESULT_NG) == 1;
    }));
    for (const Control& c : f.pump->controls) {
        if (c.command == KW_A2APACKET::CMD_CONNECT_REPLY) {
            EXPECT_EQ(c.errorCode, WSAECONNREFUSED);
        }
    }
    auto closed = std::async(std::launch::async, [&] { return waitClosed(dataClient); });
    ASSERT_TRUE(runUntilReady(*f.pump, closed));
    EXPECT_TRUE(closed.get());
    EXPECT_EQ(f.client->linkSocket->connectionState, 1);
    EXPECT_EQ(f.server->linkSocket, nullptr);
    closeSocket(dataClient);
}

// Disconnects from the peer: the data link is stopped, the control link of
// the listening side goes on listening (for any port argument).
TEST(RelayFtp, PeerDisconnects)
{
    FtpPair f;
    ASSERT_NE(f.client, nullptr);
    ASSERT_NE(f.server, nullptr);
    const int linkPort = f.client->openDataLink(freePort());
    ASSERT_GT(linkPort, 0);
    ASSERT_TRUE(f.client->dataLinkSocket->isThreadAlive());
    f.client->notifyDataLinkDisconnect(1);
    EXPECT_FALSE(f.client->dataLinkSocket->isThreadAlive());
    f.client->notifyTcpDisconnect(12345);
    EXPECT_TRUE(f.client->linkSocket->isThreadAlive());
    ASSERT_TRUE(waitUntil([&] { return f.client->linkSocket->connectionState == 1; }));
    // Nothing to stop on the other side: no object, no effect.
    f.server->notifyDataLinkDisconnect(1);
    f.server->notifyTcpDisconnect(1);
    f.server->notifyDataLinkConnectReply(1, 1);
    EXPECT_EQ(f.server->linkSocket, nullptr);
    EXPECT_EQ(f.server->dataLinkSocket, nullptr);
}
