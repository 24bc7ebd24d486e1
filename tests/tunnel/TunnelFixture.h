#pragma once
#include "CPropaty.h"
#include "KW_A2APACKET.h"
#include "KW_TCPMANAGER.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
class KW_SKYPESTREAM;

// Settings whose fixed answers the tests can change.
class TestPropaty : public CPropaty {
public:
    int multiStream = 0;
    std::string ftpName;
    int enabledMask = 0x1f;
    int getMultiStream() override { return multiStream; }
    const char* getFtpApplicationName() override { return ftpName.c_str(); }
    int isApplicationEnabled(int index) override { return (enabledMask >> index) & 1; }
    const char* getServerHost(int) override { return "target.host"; }
    int getServerPort(int index) override { return 7000 + index; }
    int getClientPort(int index) override { return 6000 + index; }
};

// A TCP manager that opens no socket: it records what the stream asks of it
// and keeps socket objects (without threads) whose queues the tests fill
// and drain.
class FakeManager : public KW_TCPMANAGER {
public:
    explicit FakeManager(int port);
    ~FakeManager() override;

    void startServer() override;
    void stop() override;
    int notifyTcpConnectRequest(int port, const char* host) override;
    void notifyTcpConnectReply(int port, int result) override;
    void notifyTcpDisconnect(int port) override;
    int openDataLink(int port) override;
    int notifyDataLinkConnectRequest(int port, const char* host) override;
    void notifyDataLinkConnectReply(int port, int result) override;
    void notifyDataLinkDisconnect(int port) override;

    void addDataLink();
    // Makes socket a live connection that takes the peer's packets.
    static void openConnection(KW_SOCKETTCP* socket);

    std::vector<std::string> calls;   // "connect 7000 target.host", ...
    int connectResult = 1;
    int connectError = 0;
    int dataLinkPort = -2;            // openDataLink result; -2: the argument
    int* stopCount = nullptr;
    std::function<void()> onDestroy;  // runs first thing in the destructor

    static FakeManager* last;         // the most recent one made
    static int made;
};

KW_TCPMANAGER* makeFakeManager(int ftp, int port);

// Commands sent to the "client"; the hook may act while a command is sent,
// as the Skype client can call back before the send returns.
struct CommandLog {
    std::vector<std::string> commands;
    LRESULT result = 1;
    std::function<void(const std::string&)> onSend;
    std::vector<std::string> matching(const std::string& prefix) const;
};
extern CommandLog* g_commandLog;

// Base fixture: settings in a temporary folder, commands captured, fake
// TCP managers.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Contacts as the client lists them ("alice, bob"); selects index 0.
    void setContacts(const char* list);

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<TestPropaty> settings;
    CommandLog log;
    HWND clientWindow = nullptr;
};

// Packet helpers.
std::string packetHex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> makePacket(int kind, int command, int port, uint32_t seq,
                                      const std::string& payload = "", int result = 0);
KW_A2APACKET headerOf(const std::string& hex);
// The hex text of a WRITE command for user:id, or "" when it is none.
std::string writeHex(const std::string& command);
