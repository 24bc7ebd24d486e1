/*
 * Gives the tunnel tests a fake TCP manager, a command log and a base fixture. The fake manager
 * opens no sockets and records each request as a string in calls. The command log catches every
 * command sent to the client through the global g_commandLog pointer. SetUp must run before any
 * stream is made: it installs captureCommand as the command sender, installs makeFakeManager as
 * the factory, resets made, and attaches the link singleton to a message-only window. TearDown
 * deletes the singletons and then removes those hooks. The packet helpers build packets with a
 * 40-byte header, turn them into hex, and read headers or WRITE payloads back from hex text.
 */
#include "TunnelFixture.h"

#include "KW_A2AMODEL.h"
#include "KW_SKYPECOM.h"
#include "KW_SKYPEMODEL.h"
#include "KW_SKYPESTREAM.h"
#include "KW_SOCKETTCP.h"
#include "SkypeCommand.h"
#include "TempDir.h"
#include "TextHelpers.h"

#include <cstring>

// Each constructor sets last, and only the destructor of the manager it points to clears it, so
// last is nullptr once that manager is gone, even if older managers still live.
FakeManager* FakeManager::last = nullptr;
int FakeManager::made = 0;

FakeManager::FakeManager(int port) : KW_TCPMANAGER(port)
{
    last = this;
    ++made;
    linkSocket = new KW_SOCKETTCP();
}

FakeManager::~FakeManager()
{
    // onDestroy runs before last is cleared, so the hook can still reach this manager through
    // last.
    if (onDestroy) onDestroy();
    if (last == this) last = nullptr;
}

void FakeManager::startServer()
{
    calls.push_back("startServer");
}

void FakeManager::stop()
{
    calls.push_back("stop");
    // stopCount points into the test's own storage, so the count survives after this manager is
    // destroyed.
    if (stopCount) ++*stopCount;
}

int FakeManager::notifyTcpConnectRequest(int port, const char* host)
{
    calls.push_back("connect " + std::to_string(port) + " " + host);
    // Any connectResult other than 1 hands connectError to failConnect, so a test sets both fields
    // to script a failed connect; 1 is returned unchanged.
    if (connectResult != 1) return failConnect(connectError);
    return connectResult;
}

void FakeManager::notifyTcpConnectReply(int port, int result)
{
    calls.push_back("reply " + std::to_string(port) + " " + std::to_string(result));
}

void FakeManager::notifyTcpDisconnect(int port)
{
    calls.push_back("disconnect " + std::to_string(port));
}

int FakeManager::openDataLink(int port)
{
    calls.push_back("openDataLink " + std::to_string(port));
    // With the default -2 the requested port comes back unchanged, so openDataLink(7001) returns
    // 7001; any other value is returned for every port.
    return dataLinkPort == -2 ? port : dataLinkPort;
}

int FakeManager::notifyDataLinkConnectRequest(int port, const char* host)
{
    calls.push_back("dconnect " + std::to_string(port) + " " + host);
    if (connectResult != 1) return failConnect(connectError);
    return connectResult;
}

void FakeManager::notifyDataLinkConnectReply(int port, int result)
{
    calls.push_back("dreply " + std::to_string(port) + " " + std::to_string(result));
}

void FakeManager::notifyDataLinkDisconnect(int port)
{
    calls.push_back("ddisconnect " + std::to_string(port));
}

void FakeManager::addDataLink()
{
    // Each call replaces dataLinkSocket with a new object.
    dataLinkSocket = new KW_SOCKETTCP();
    dataLinkSocket->setIsLink(0);
}

void FakeManager::openConnection(KW_SOCKETTCP* socket)
{
    // A connect-side object between its connect request and its end takes
    // the peer's packets; no thread is started here.
    ASSERT_EQ(socket->createClientSocket(7000, "127.0.0.1"), 1);
    socket->connectionState = 2;
}

KW_TCPMANAGER* makeFakeManager(int, int port)
{
    // The ftp argument is ignored, and each stream's manager becomes FakeManager::last and adds
    // one to made.
    return new FakeManager(port);
}

CommandLog* g_commandLog = nullptr;

std::vector<std::string> CommandLog::matching(const std::string& prefix) const
{
    std::vector<std::string> found;
    // Only the first prefix.size() characters are compared, so a command shorter than the prefix
    // never matches.
    for (const std::string& c : commands)
        if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
    return found;
}

static LRESULT captureCommand(const char* text)
{
    CommandLog* current = g_commandLog;
    // A command sent while no test is running is dropped and reports 0.
    if (current == nullptr) return 0;
    std::string command = text;
    current->commands.push_back(command);
    // onSend runs after the command is logged, so the hook sees it in commands, and before result
    // is read, so the hook can change the answer to this very send.
    if (current->onSend) current->onSend(command);
    return current->result;
}

// The Skype client as the link sees it: a window that takes every command.
// The contact model's own commands land here; the tunnel's go to the log.
static LRESULT CALLBACK clientWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) return 1;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static HWND makeClientWindow()
{
    // The class is registered once per process, and later fixtures reuse it.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = &clientWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TunnelTestSkypeClient";
        RegisterClassA(&wc);
        registered = true;
    }
    // HWND_MESSAGE makes a message-only window, which is never shown but still receives sent
    // messages.
    return CreateWindowExA(0, "TunnelTestSkypeClient", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

void TunnelTest::SetUp()
{
    dir.reset(new TempDir());
    settings.reset(new TestPropaty());
    g_commandLog = &log;
    setSkypeCommandSender(&captureCommand);
    KW_SKYPESTREAM::setManagerFactory(&makeFakeManager);
    // made is reset so that it counts only the managers made during this test.
    FakeManager::made = 0;
    // Attached to a client that takes every command, so that no send of the
    // contact model fails and detaches the link.
    KW_SKYPEMODEL::getInstance();
    clientWindow = makeClientWindow();
    ASSERT_NE(clientWindow, nullptr);
    KW_SKYPECOM* link = KW_SKYPECOM::getInstance();
    // The link gets its own attach message as if the client had answered, with clientWindow as the
    // client's handle.
    link->onAttachMessage(link->getAttachMessage(), (WPARAM)clientWindow, 0);
    ASSERT_EQ(link->getAttachStatus(), 1);
}

void TunnelTest::TearDown()
{
    // The link keeps its users for good: the singletons go together.
    KW_A2AMODEL::deleteInstance();
    KW_SKYPEMODEL::deleteInstance();
    KW_SKYPECOM::deleteInstance();
    if (clientWindow) DestroyWindow(clientWindow);
    clientWindow = nullptr;
    // The hooks are removed only after the singletons are deleted, so any command sent while they
    // are torn down still reaches the log.
    setSkypeCommandSender(nullptr);
    KW_SKYPESTREAM::setManagerFactory(nullptr);
    g_commandLog = nullptr;
    settings.reset();
    dir.reset();
}

void TunnelTest::setContacts(const char* list)
{
    KW_SKYPEMODEL::getInstance()->notifyUsers(list);
}

std::string packetHex(const std::vector<unsigned char>& bytes)
{
    // The buffer has one spare byte for the terminator that hexEncode may write; resize then trims
    // it, so 3 bytes give a 7-character buffer and 6 hex characters.
    std::string text(bytes.size() * 2 + 1, '\0');
    hexEncode((int)bytes.size(), bytes.data(), &text[0], text.size());
    text.resize(bytes.size() * 2);
    return text;
}

std::vector<unsigned char> makePacket(int kind, int command, int port, uint32_t seq,
                                      const std::string& payload, int result)
{
    // The header takes the first 40 bytes and the payload follows it; a payload of "ab" gives 42
    // bytes with dataSize 2.
    std::vector<unsigned char> bytes(40 + payload.size(), 0);
    KW_A2APACKET::init(bytes.data());
    KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(bytes.data());
    packet->kind = (uint16_t)kind;
    packet->command = (uint16_t)command;
    packet->port = (uint16_t)port;
    packet->seqNo = seq;
    packet->result = (uint16_t)result;
    packet->dataSize = (uint16_t)payload.size();
    memcpy(bytes.data() + 40, payload.data(), payload.size());
    return bytes;
}

KW_A2APACKET headerOf(const std::string& hex)
{
    std::vector<unsigned char> bytes(hex.size() / 2 + 1, 0);
    KW_A2APACKET header;
    memset(&header, 0, sizeof(header));
    int n = hexDecode(hex.c_str(), bytes.data(), bytes.size());
    // If fewer than 40 bytes decode, the header stays zeroed.
    if (n >= 40) memcpy(&header, bytes.data(), 40);
    return header;
}

std::string writeHex(const std::string& command)
{
    // For "... WRITE user:id 0A0B" the search skips past " WRITE ", finds the blank after user:id,
    // and returns "0A0B".
    size_t write = command.find(" WRITE ");
    if (write == std::string::npos) return "";
    size_t blank = command.find(' ', write + 7);
    if (blank == std::string::npos) return "";
    return command.substr(blank + 1);
}
