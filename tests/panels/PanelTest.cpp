#include "CServerDlg.h"
#include "KW_A2AMODEL.h"
#include "KW_SKYPEMODEL.h"
#include "KW_SOUND.h"
#include "PanelFixture.h"
#include "resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const COLORREF BLACK = 0x000000;
const COLORREF GREEN = 0x00FF00;
const COLORREF RED = 0x0000FF;
const COLORREF BLUE = 0xFF0000;
const COLORREF WHITE = 0xFFFFFF;
const COLORREF GREY = 0x646464;

// Lamp states of the title strip.
const int LAMP_GREEN = 0, LAMP_BLUE = 1, LAMP_RED = 2;

// The same behaviour in both panels: the parameter is true for the Client.
class BothPanels : public PanelTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(makePanel(client()));
    }
    bool client() const { return GetParam(); }
    // The contact list as the client sends it, with contacts' states.
    void contacts(const char* list) { KW_SKYPEMODEL::getInstance()->notifyUsers(list); }
    void online(const char* handle)
    {
        KW_SKYPEMODEL::getInstance()->notifyUser((std::string(handle) + " ONLINESTATUS ONLINE").c_str());
        panel->changeUser();  // the model does not notify status changes
    }
    void connectable(const char* list) { KW_SKYPEMODEL::getInstance()->setConnectable(0, list); }
};

INSTANTIATE_TEST_SUITE_P(Panel, BothPanels, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Client" : "Server");
                         });

TEST_P(BothPanels, TemplateAndStripShowTheMode)
{
    EXPECT_EQ(text(IDC_BCONNECT), "open");
    EXPECT_EQ(text(IDC_BSELECT), "select");
    EXPECT_EQ(uitest::itemText(panel->m_hWnd, IDC_USERNAME), "");
    EXPECT_EQ(uitest::itemText(GetParent(stripItem(IDC_MODETEXT)), IDC_MODETEXT),
              client() ? "Client [6000]" : "Server [7000]");
    // The line tells the controller's state from the start.
    EXPECT_EQ(text(IDC_MESSAGE), "Gateは閉じています");
    EXPECT_EQ(messageLine(), "Gateは閉じています");
}

TEST_P(BothPanels, AttachLampFollowsTheStatus)
{
    struct Case {
        int status;
        int lamp;
        const char* line;
    } cases[] = {
        {0, LAMP_RED, "通信ドライバと未接続"}, {1, LAMP_GREEN, "Gateは閉じています"},
        {2, LAMP_BLUE, "通信ドライバと認証中"}, {3, LAMP_RED, "通信ドライバと切断中"},
        // Statuses the lamp does not show leave it (and the line) as it was.
        {4, LAMP_RED, "通信ドライバと切断中"}, {0x8001, LAMP_RED, "通信ドライバと切断中"},
    };
    for (const Case& c : cases) {
        panel->changeAttachStatus(c.status);
        EXPECT_EQ(lampState(), c.lamp) << c.status;
        EXPECT_EQ(messageLine(), c.line) << c.status;
    }
}

TEST_P(BothPanels, AttachLampStartsFromTheControllersStatus)
{
    // Attached when the panel is made: green at once, no change needed.
    EXPECT_EQ(lampState(), LAMP_GREEN);

    // Nothing attached yet (here: no controller at all): red, not the
    // lamp's green default.
    ASSERT_TRUE(makePanel(client(), false));
    EXPECT_EQ(lampState(), LAMP_RED);
    EXPECT_EQ(messageLine(), "通信ドライバと未接続");
    destroyPanel();

    // Made by a mode change while the link is refused, or still waiting.
    struct Case {
        LPARAM result;
        int lamp;
    } cases[] = {{2, LAMP_RED}, {3, LAMP_RED}, {0, LAMP_GREEN}};
    for (const Case& c : cases) {
        attachResult(c.result);
        ASSERT_TRUE(makePanel(client()));
        EXPECT_EQ(lampState(), c.lamp) << c.result;
    }
}

// A panel made while the program runs (a mode change) shows the state the
// controller is in at once, not the template's, without waiting for the
// next event (in Server mode the contact list may never change again).
TEST_P(BothPanels, StartsFromTheControllersState)
{
    struct Case {
        LPARAM attachResult;  // 0 attached, 2 refused
        bool contact;         // alice listed, selected, online and connectable
        bool stream;          // a stream of application 0 from alice
        int lamp;
        const char* user;
        COLORREF userColour;
        const char* gateButton;
        const char* line;  // its beginning
    } cases[] = {
        {2, false, false, LAMP_RED, "", BLUE, "open", "通信ドライバと切断中"},
        {0, false, false, LAMP_GREEN, "", BLUE, "open", "Gateは閉じています"},
        {0, true, false, LAMP_GREEN, "alice", GREEN, "open", "Gateは閉じています"},
        {0, true, true, LAMP_GREEN, "alice", GREEN, "close", "Gateは開いています"},
        {2, true, true, LAMP_RED, "alice", GREEN, "close", "通信ドライバと切断中"},
    };
    bool haveContact = false, haveStream = false;
    for (const Case& c : cases) {
        // Each row adds to the state of the one before.
        attachResult(c.attachResult);
        if (c.contact && !haveContact) {
            contacts("alice");
            KW_SKYPEMODEL::getInstance()->notifyUser("alice ONLINESTATUS ONLINE");
            connectable("alice");
            haveContact = true;
        }
        if (c.stream && !haveStream) {
            openStreamFromAlice();
            haveStream = true;
        }
        ASSERT_TRUE(makePanel(client()));
        std::string row = std::to_string(c.attachResult) + (c.contact ? " contact" : "") +
                          (c.stream ? " stream" : "");
        EXPECT_EQ(lampState(), c.lamp) << row;
        EXPECT_EQ(text(IDC_USERNAME), c.user) << row;
        EXPECT_EQ(colours(IDC_USERNAME).text, c.userColour) << row;
        EXPECT_EQ(text(IDC_BCONNECT), c.gateButton) << row;
        bool closed = !c.stream;
        EXPECT_EQ(IsWindowEnabled(item(IDC_BSELECT)) != 0, closed) << row;
        EXPECT_EQ(IsWindowEnabled(stripItem(IDC_BPROPATY)) != 0, closed) << row;
        EXPECT_THAT(text(IDC_MESSAGE), ::testing::StartsWith(c.line)) << row;
    }
}

// The controller's events reach the panel through the main dialog's own
// routing: the gate from the stream list, the rates of application 0 only,
// the attach status only when it changed.
TEST_P(BothPanels, ControllerEventsReachThePanel)
{
    contacts("alice");
    openStreamFromAlice();
    EXPECT_EQ(text(IDC_BCONNECT), "close");
    EXPECT_FALSE(IsWindowEnabled(item(IDC_BSELECT)));

    com->notifyTraffic(1, 9000, 9000);  // another application: ignored
    EXPECT_EQ(messageLine(), "Gateは開いています");
    com->notifyTraffic(0, 2048, 512);
    EXPECT_EQ(messageLine(), "Gateは開いています S:2.0,R:0.5 [KB/S]");

    com->getA2AModel()->notifyA2Adata("APPLICATION TolvaneForVnc2000 STREAMS ");
    EXPECT_EQ(text(IDC_BCONNECT), "open");
    EXPECT_TRUE(IsWindowEnabled(item(IDC_BSELECT)));

    attachResult(0);  // attached: passed on once
    EXPECT_EQ(lampState(), LAMP_GREEN);
    panel->changeAttachStatus(3);
    attachResult(0);  // the same status again: not passed on
    EXPECT_EQ(lampState(), LAMP_RED);
    attachResult(2);  // refused
    EXPECT_EQ(lampState(), LAMP_RED);
    attachResult(0);
    EXPECT_EQ(lampState(), LAMP_GREEN);
}

TEST_P(BothPanels, LinkLampsFollowTheTunnelWhileAttached)
{
    contacts("alice");
    openStreamFromAlice();
    struct Case {
        int local, peer;
        const char* clientText;
        bool clientLit;
        bool serverLit;
        bool peerLit;
    } cases[] = {
        {0, 0, "L", false, false, false},
        {1, 0, "L", true, false, false},  // a listening socket waits
        {2, 0, "C", true, true, false},
        {2, 2, "C", true, true, true},
        {0, 2, "L", false, false, true},
    };
    for (const Case& c : cases) {
        localLinkState(c.local);
        peerLinkState(c.peer);
        tick(2);
        SCOPED_TRACE(std::to_string(c.local) + "/" + std::to_string(c.peer));
        EXPECT_EQ(text(IDC_LAMP_LINK), client() ? c.clientText : "C");
        EXPECT_EQ(text(IDC_LAMP_PEER), "P");
        bool lit = client() ? c.clientLit : c.serverLit;
        EXPECT_EQ(colours(IDC_LAMP_LINK).brush, lit ? GREEN : BLACK);
        EXPECT_EQ(colours(IDC_LAMP_PEER).brush, c.peerLit ? GREEN : BLACK);
        EXPECT_EQ(colours(IDC_LAMP_LINK).text, WHITE);
        EXPECT_EQ(colours(IDC_LAMP_LINK).bkMode, TRANSPARENT);
    }

    // Not attached (refused): both black whatever the tunnel says.
    localLinkState(2);
    peerLinkState(2);
    attachResult(2);
    tick(2);
    EXPECT_EQ(text(IDC_LAMP_LINK), client() ? "L" : "C");
    EXPECT_EQ(colours(IDC_LAMP_LINK).brush, BLACK);
    EXPECT_EQ(colours(IDC_LAMP_PEER).brush, BLACK);
}

TEST_P(BothPanels, ContactNameAndItsColour)
{
    contacts("");
    panel->changeUser();
    EXPECT_EQ(text(IDC_USERNAME), "");
    EXPECT_EQ(colours(IDC_USERNAME).text, BLUE);

    contacts("alice, bob");
    EXPECT_EQ(text(IDC_USERNAME), "alice");
    EXPECT_EQ(colours(IDC_USERNAME).text, BLUE);  // offline
    online("alice");
    EXPECT_EQ(colours(IDC_USERNAME).text, BLUE);  // online, not connectable
    connectable("alice");
    EXPECT_EQ(colours(IDC_USERNAME).text, GREEN);
    EXPECT_EQ(colours(IDC_USERNAME).brush, BLACK);
    connectable("bob");
    EXPECT_EQ(colours(IDC_USERNAME).text, BLUE);

    // A handle that fills its 50 bytes has no NUL: shown with its bound.
    std::string longHandle(60, 'x');
    contacts(longHandle.c_str());
    EXPECT_EQ(text(IDC_USERNAME), std::string(50, 'x'));
}

TEST_P(BothPanels, GateStatusSwitchesTheButtons)
{
    panel->changeGateStatus(1);
    EXPECT_EQ(text(IDC_BCONNECT), "close");
    EXPECT_FALSE(IsWindowEnabled(item(IDC_BSELECT)));
    EXPECT_FALSE(IsWindowEnabled(stripItem(IDC_BPROPATY)));
    EXPECT_TRUE(IsWindowEnabled(item(IDC_BCONNECT)));
    EXPECT_EQ(messageLine(), "Gateは開いています");
    panel->changeRate(2048, 512);
    EXPECT_EQ(messageLine(), "Gateは開いています S:2.0,R:0.5 [KB/S]");

    panel->changeGateStatus(0);
    EXPECT_EQ(text(IDC_BCONNECT), "open");
    EXPECT_TRUE(IsWindowEnabled(item(IDC_BSELECT)));
    EXPECT_TRUE(IsWindowEnabled(stripItem(IDC_BPROPATY)));
    EXPECT_EQ(messageLine(), "Gateは閉じています");
}

TEST_P(BothPanels, GateFollowsRealStreams)
{
    contacts("alice");
    openStreamFromAlice();
    EXPECT_EQ(text(IDC_BCONNECT), "close");
    EXPECT_FALSE(IsWindowEnabled(item(IDC_BSELECT)));
    EXPECT_FALSE(IsWindowEnabled(stripItem(IDC_BPROPATY)));
}

TEST_P(BothPanels, MessageLineColours)
{
    struct Case {
        const char* line;
        bool alert;
    } cases[] = {
        {"", false},
        {"Gateは閉じています", false},
        {"接続できません!", true},
        {"a!", true},
        {"!first", false},
        {"!first and again!", false},  // only the first "!" counts
        {"表示!", true},
    };
    for (const Case& c : cases) {
        SetDlgItemTextA(panel->m_hWnd, IDC_MESSAGE, c.line);
        ControlColours colour = colours(IDC_MESSAGE);
        EXPECT_EQ(colour.text, c.alert ? WHITE : GREEN) << c.line;
        EXPECT_EQ(colour.brush, c.alert ? RED : BLACK) << c.line;
        EXPECT_EQ(colour.bkMode, TRANSPARENT);
    }
}

TEST_P(BothPanels, BackgroundsAreGrey)
{
    uitest::Canvas canvas(4, 4);
    for (UINT message : {WM_CTLCOLORDLG, WM_CTLCOLORBTN}) {
        HBRUSH brush = (HBRUSH)SendMessageA(panel->m_hWnd, message, (WPARAM)canvas.dc(),
                                            (LPARAM)item(IDC_BCONNECT));
        EXPECT_EQ(uitest::brushColor(brush), GREY) << message;
    }
    // A static without a rule of its own (the strip window is no static of
    // the panel: use the button as "any other control").
    ControlColours other = colours(IDC_BSELECT);
    EXPECT_EQ(other.brush, GREY);
    EXPECT_EQ(other.text, WHITE);
}

TEST_P(BothPanels, TemporaryMessagesOfConnectAndDisconnect)
{
    g_debugMode = 1;  // the Server's "open" connects only in debug mode
    contacts("alice, bob");
    uitest::click(panel->m_hWnd, IDC_BCONNECT);
    EXPECT_EQ(messageLine(), "現在選択中のユーザは接続可能状態ではありません");
    EXPECT_EQ(connectCommands(), 0u);

    connectable("alice");
    uitest::click(panel->m_hWnd, IDC_BCONNECT);
    EXPECT_EQ(messageLine(), "接続操作を行いました");
    EXPECT_THAT(log.matching("ALTER APPLICATION TolvaneForVnc2000 CONNECT"),
                ::testing::ElementsAre("ALTER APPLICATION TolvaneForVnc2000 CONNECT alice"));

    // The temporary text holds for 6 ticks, then the status returns.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(messageLine(), "接続操作を行いました") << i;
    EXPECT_EQ(messageLine(), "Gateは閉じています");

    openStreamFromAlice();
    ASSERT_EQ(text(IDC_BCONNECT), "close");
    uitest::click(panel->m_hWnd, IDC_BCONNECT);
    EXPECT_EQ(messageLine(), "aliceへのSKYPE STREAM切断操作を行いました");
    EXPECT_THAT(log.matching("ALTER APPLICATION TolvaneForVnc2000 DISCONNECT"),
                ::testing::ElementsAre("ALTER APPLICATION TolvaneForVnc2000 DISCONNECT alice:1"));
}

TEST_P(BothPanels, DisconnectMessageWithoutAndWithALongContact)
{
    contacts("");
    panel->disconnect();
    EXPECT_EQ(messageLine(), "SKYPE STREAM切断操作を行いました");

    std::string longHandle(60, 'y');
    contacts(longHandle.c_str());
    panel->disconnect();
    EXPECT_EQ(messageLine(), std::string(50, 'y') + "へのSKYPE STREAM切断操作を行いました");
}

TEST_P(BothPanels, ServerOpensOnlyInDebugMode)
{
    contacts("alice");
    connectable("alice");
    g_debugMode = 0;
    uitest::click(panel->m_hWnd, IDC_BCONNECT);
    if (client()) {
        EXPECT_EQ(messageLine(), "接続操作を行いました");
        EXPECT_EQ(connectCommands(), 1u);
    } else {
        EXPECT_EQ(messageLine(), "SERVERからの接続はできません");
        EXPECT_EQ(connectCommands(), 0u);
        EXPECT_EQ(text(IDC_BCONNECT), "open");
    }
    // The main dialog's connect command is not the button: it connects.
    panel->connect();
    EXPECT_EQ(connectCommands(), client() ? 2u : 1u);
}

TEST_P(BothPanels, SelectStepsAndPlaysItsCue)
{
    contacts("alice, bob, carol");
    connectable("bob");
    uitest::click(panel->m_hWnd, IDC_BSELECT);
    EXPECT_EQ(text(IDC_USERNAME), "bob");
    panel->selectUser();
    EXPECT_EQ(text(IDC_USERNAME), "carol");
    EXPECT_THAT(g_playedSounds, ::testing::ElementsAre(IDR_WAVE_SELECTREADY, IDR_WAVE_SELECTNOTREADY));

    // Silent while the sound is switched off.
    KW_SOUND::getInstance()->m_enabled = 0;
    panel->selectUser();
    EXPECT_EQ(text(IDC_USERNAME), "alice");
    EXPECT_EQ(g_playedSounds.size(), 2u);
}

TEST_P(BothPanels, SelectRefusedWhileAStreamExists)
{
    contacts("alice, bob");
    openStreamFromAlice();
    ASSERT_FALSE(IsWindowEnabled(item(IDC_BSELECT)));
    panel->selectUser();
    EXPECT_EQ(messageLine(), "現在ユーザ切り替えはできません。");
    EXPECT_EQ(text(IDC_USERNAME), "alice");
    // The gate's opening cue only: no select cue.
    EXPECT_THAT(g_playedSounds, ::testing::ElementsAre(IDR_WAVE_GATEOPEN));
}

TEST_P(BothPanels, EnterAndEscapeKeepThePanel)
{
    ShowWindow(panel->m_hWnd, SW_SHOW);
    ASSERT_TRUE(GetWindowLongA(panel->m_hWnd, GWL_STYLE) & WS_VISIBLE);
    SendMessageA(panel->m_hWnd, WM_COMMAND, IDOK, 0);
    SendMessageA(panel->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    SendMessageA(panel->m_hWnd, WM_CLOSE, 0, 0);
    // What the dialog manager posted meanwhile (Cancel after WM_CLOSE).
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_TRUE(IsWindow(panel->m_hWnd));
    EXPECT_TRUE(GetWindowLongA(panel->m_hWnd, GWL_STYLE) & WS_VISIBLE);
}

TEST_P(BothPanels, DeletedWithItsWindowTakesItDown)
{
    ASSERT_TRUE(makePanel(client(), false));  // not held by the router
    HWND window = panel->m_hWnd;
    HWND strip = GetParent(stripItem(IDC_BPROPATY));
    ASSERT_TRUE(IsWindow(strip));
    delete panel;  // the window still exists
    panel = nullptr;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(strip));
}

// The Client's own rules.
class ClientPanel : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(makePanel(true));
        KW_SKYPEMODEL::getInstance()->notifyUsers("alice, bob");
    }
    void autoConnectTo(const char* handle)
    {
        settings->setAutoConnect(1);
        settings->setAutoConnectUser(handle);
    }
    size_t attempts() const { return connectCommands(); }
};

TEST_F(ClientPanel, SelectRefusedInAutoConnectMode)
{
    autoConnectTo("bob");
    panel->selectUser();
    EXPECT_EQ(messageLine(), "自動接続モードです。ユーザの切り替えはできません。");
    EXPECT_EQ(text(IDC_USERNAME), "alice");
    // Even while a stream exists.
    openStreamFromAlice();
    uitest::click(panel->m_hWnd, IDC_BSELECT);  // disabled: the click does nothing
    panel->selectUser();
    EXPECT_EQ(messageLine(), "自動接続モードです。ユーザの切り替えはできません。");
    // The gate's opening cue only: no select cue.
    EXPECT_THAT(g_playedSounds, ::testing::ElementsAre(IDR_WAVE_GATEOPEN));
}

TEST_F(ClientPanel, AutoConnectSchedule)
{
    autoConnectTo("bob");
    tick(3);
    EXPECT_EQ(text(IDC_USERNAME), "bob");  // selected on every tick
    EXPECT_EQ(attempts(), 0u);             // not connectable yet

    tick(3, 5);
    EXPECT_EQ(attempts(), 0u);  // the countdown does not run meanwhile
    KW_SKYPEMODEL::getInstance()->setConnectable(0, "bob");
    tick(3);
    EXPECT_THAT(log.matching("ALTER APPLICATION TolvaneForVnc2000 CONNECT"),
                ::testing::ElementsAre("ALTER APPLICATION TolvaneForVnc2000 CONNECT bob"));
    EXPECT_EQ(messageLine(), "STREAM接続操作を行いました(自動)");

    tick(3, 600);
    EXPECT_EQ(attempts(), 1u);
    tick(3);
    EXPECT_EQ(attempts(), 2u);  // 601 ticks after the first

    // Not connectable for a while: no attempt, the countdown keeps its value.
    KW_SKYPEMODEL::getInstance()->setConnectable(0, nullptr);
    tick(3, 700);
    EXPECT_EQ(attempts(), 2u);
    KW_SKYPEMODEL::getInstance()->setConnectable(0, "bob");
    tick(3, 600);
    EXPECT_EQ(attempts(), 2u);
    tick(3);
    EXPECT_EQ(attempts(), 3u);
}

TEST_F(ClientPanel, AutoConnectOnlyToTheConfiguredContact)
{
    KW_SKYPEMODEL::getInstance()->setConnectable(0, "alice bob");
    struct Case {
        const char* configured;
        int autoConnect;
    } cases[] = {
        {"carol", 1},  // not in the list: alice stays selected, no attempt
        {"bo", 1},     // no prefix match
        {"BOB", 1},    // no case folding either
        {"", 1},       // nothing configured
        {"bob", 0},    // auto-connect off
    };
    for (const Case& c : cases) {
        settings->setAutoConnect(c.autoConnect);
        settings->setAutoConnectUser(c.configured);
        tick(3, 3);
        EXPECT_EQ(attempts(), 0u) << c.configured;
        EXPECT_EQ(text(IDC_USERNAME), "alice") << c.configured;
    }
}

TEST_F(ClientPanel, AutoConnectWaitsForTheAttach)
{
    autoConnectTo("bob");
    KW_SKYPEMODEL::getInstance()->setConnectable(0, "bob");
    attachResult(2);  // refused: streams and contacts stay, but no attach
    tick(3, 3);
    EXPECT_EQ(attempts(), 0u);
    attachResult(0);
    tick(3);
    EXPECT_EQ(attempts(), 1u);
}

// The options dialog from the strip's "propaty" button.
TEST_P(BothPanels, OptionsOkSetsSoundAndModeCancelChangesNothing)
{
    HWND strip = GetParent(stripItem(IDC_BPROPATY));
    settings->setSoundMode(0);
    KW_SOUND::getInstance()->m_enabled = 1;
    SetDlgItemTextA(strip, IDC_MODETEXT, "changed");

    uitest::runModal([&] { return (INT_PTR)SendMessageA(strip, WM_COMMAND, IDC_BPROPATY, 0); },
                     "プロパティ設定",
                     [](HWND dialog) { uitest::click(dialog, IDCANCEL); });
    EXPECT_EQ(KW_SOUND::getInstance()->m_enabled, 1);
    EXPECT_EQ(uitest::itemText(strip, IDC_MODETEXT), "changed");

    uitest::runModal([&] { return (INT_PTR)SendMessageA(strip, WM_COMMAND, IDC_BPROPATY, 0); },
                     "プロパティ設定", [](HWND dialog) { uitest::click(dialog, IDOK); });
    EXPECT_EQ(KW_SOUND::getInstance()->m_enabled, 0);
    EXPECT_EQ(uitest::itemText(strip, IDC_MODETEXT), client() ? "Client [6000]" : "Server [7000]");
    EXPECT_TRUE(dir->exists("TolvaneForVNC.ini"));
}

}  // namespace
