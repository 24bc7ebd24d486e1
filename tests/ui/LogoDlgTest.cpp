/*
 * Checks the logo strip dialog as a panel uses it: SetUp creates it as a child of a host window,
 * and each test then drives it with synchronous window messages. These cover control-colour
 * queries per mode, printing and painting the lamp control, property-button clicks reaching the
 * listeners, link notifications and destroying and recreating the strip on one object. The link
 * test swaps CHomePage::shellOpen for a recorder that fills a file-level vector, and restores it
 * before asserting.
 */
#include "CHomePage.h"
#include "CLogoDlg.h"
#include "UiTestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected brush colours: the strip's mode brush is one of the first two, and the lamp control's
// background differs from both.
const COLORREF CLIENT_COLOUR = 0x028CFD;
const COLORREF SERVER_COLOUR = 0x00FFFF;
const COLORREF LAMP_BACKGROUND = 0xB4FFFF;

// A title strip created as a child of a host window, as a panel does.
class UiLogo : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::ensureControls();
        // ASSERT in SetUp ends the test on failure, so every test body can rely on logo.m_hWnd
        // being a live child of hostView.
        ASSERT_TRUE(logo.Create(IDD_LOGO_DIALOG, &hostView));
    }

    HWND item(int id) const { return logo.GetDlgItem(id); }

    // What the strip answers a control-colour message, and the background
    // mode it left in the device context.
    HBRUSH colourQuery(UINT message, HWND control, int* bkMode = nullptr)
    {
        // Forcing OPAQUE first means a TRANSPARENT result can only come from the strip's handler.
        uitest::Canvas canvas(4, 4);
        SetBkMode(canvas.dc(), OPAQUE);
        // The HDC travels in wParam and the control handle in lParam, as for real control-colour
        // messages; SendMessageA returns the handler's brush directly.
        HBRUSH brush = (HBRUSH)SendMessageA(logo.m_hWnd, message, (WPARAM)canvas.dc(),
                                            (LPARAM)control);
        if (bkMode) *bkMode = GetBkMode(canvas.dc());
        return brush;
    }

    void expectModeColours(COLORREF mode)
    {
        int bkMode = 0;
        // The dialog, the button, the mode text and the link all share the mode brush; only the
        // mode text and the lamp are also checked for background mode.
        EXPECT_EQ(uitest::brushColor(colourQuery(WM_CTLCOLORDLG, logo.m_hWnd)), mode);
        EXPECT_EQ(uitest::brushColor(colourQuery(WM_CTLCOLORBTN, item(IDC_BPROPATY))), mode);
        EXPECT_EQ(uitest::brushColor(colourQuery(WM_CTLCOLORSTATIC, item(IDC_MODETEXT), &bkMode)),
                  mode);
        EXPECT_EQ(bkMode, TRANSPARENT);
        EXPECT_EQ(uitest::brushColor(colourQuery(WM_CTLCOLORSTATIC, item(IDC_HOMEPAGE))), mode);
        // The lamp control is never answered with the mode brush.
        EXPECT_EQ(uitest::brushColor(colourQuery(WM_CTLCOLORSTATIC, item(IDC_LED), &bkMode)),
                  LAMP_BACKGROUND);
        EXPECT_EQ(bkMode, TRANSPARENT);
        // Other kinds get the dialog manager's answer.
        HBRUSH edit = colourQuery(WM_CTLCOLOREDIT, item(IDC_MODETEXT));
        // The strip does not handle edit colours, so the default answer arrives: the system window
        // brush.
        EXPECT_EQ(edit, GetSysColorBrush(COLOR_WINDOW));
    }

    // Declaration order matters: host exists before hostView wraps its handle, and logo is
    // destroyed first, before its parent window goes.
    uitest::HostWindow host;
    CWnd hostView{host.hwnd()};
    CLogoDlg logo;
};

struct ListenerLog : CLogoDlgListener {
    ListenerLog(std::vector<int>& calls, int id) : calls(calls), id(id) {}
    // Records the id, then runs onCall once; it is copied and cleared before the call, so a click
    // it triggers cannot run it again.
    void onPropaty() override
    {
        calls.push_back(id);
        if (onCall) {
            auto call = onCall;
            onCall = nullptr;
            call();
        }
    }
    std::vector<int>& calls;
    int id;
    std::function<void()> onCall;
};

struct ShellCall {
    HWND owner;
    std::string verb;
    std::string file;
    bool noParameters;
    bool noDirectory;
    INT show;
};
// File-level because recordShell is a plain function pointer with no context to carry a vector.
std::vector<ShellCall> g_shellCalls;

HINSTANCE WINAPI recordShell(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                             LPCSTR directory, INT show)
{
    // std::string cannot be built from null, so a null verb or file is stored as empty; parameters
    // and directory are only checked for null.
    g_shellCalls.push_back({owner, verb ? verb : "", file ? file : "", parameters == nullptr,
                            directory == nullptr, show});
    // ShellExecute-style results above 32 mean success, so 33 is the smallest success value.
    return (HINSTANCE)33;
}

}  // namespace

TEST_F(UiLogo, ModeTextAndStripColoursPerMode)
{
    // Until a mode is set: Server colours and an empty text (the first
    // exchange replaced the template's "Static").
    EXPECT_EQ(uitest::itemText(logo.m_hWnd, IDC_MODETEXT), "");
    expectModeColours(SERVER_COLOUR);

    const struct {
        bool client;
        int port;
        const char* text;
        COLORREF colour;
    } cases[] = {
        {true, 5900, "Client [5900]", CLIENT_COLOUR},
        {false, 5900, "Server [5900]", SERVER_COLOUR},
        {true, 0, "Client [0]", CLIENT_COLOUR},
        {false, 5800, "Server [5800]", SERVER_COLOUR},
    };
    // All cases run on the same strip, so each also checks switching from the previous mode,
    // including port 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.client) {
            logo.setClientMode(c.port);
        } else {
            logo.setServerMode(c.port);
        }
        EXPECT_EQ(uitest::itemText(logo.m_hWnd, IDC_MODETEXT), c.text);
        expectModeColours(c.colour);
    }
}

TEST_F(UiLogo, LampPaintsTheColourOfItsState)
{
    HWND lamp = item(IDC_LED);
    // FromHandlePermanent finds only permanently attached objects, so this shows m_led is bound to
    // the lamp control, not a temporary wrapper.
    ASSERT_EQ(CWnd::FromHandlePermanent(lamp), &logo.m_led);
    EXPECT_EQ(logo.m_led.m_state, 0);
    RECT rect;
    GetClientRect(lamp, &rect);
    // The probes at x = 0..3 and mid-height need a client area at least this large.
    ASSERT_GE(rect.right, 10);
    ASSERT_GE(rect.bottom, 8);

    // States outside 0..3 (−1, 4, 1000) are expected to paint like state 0.
    const struct {
        int state;
        COLORREF inner;
    } cases[] = {
        {0, 0x00FF00}, {1, 0xFF0000}, {2, 0x0000FF}, {3, 0x00FFFF},
        {-1, 0x00FF00}, {4, 0x00FF00}, {1000, 0x00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        logo.m_led.m_state = c.state;
        uitest::Canvas canvas(rect.right, rect.bottom);
        // WM_PRINTCLIENT renders into the canvas while the strip is still hidden.
        SendMessageA(lamp, WM_PRINTCLIENT, (WPARAM)canvas.dc(), PRF_CLIENT);
        int midY = rect.bottom / 2;
        // Probing from the centre outwards at mid-height: the inner fill reaches x = 3, its
        // outline is at 2, the white outer rectangle at 1 and that rectangle's outline at 0.
        EXPECT_EQ(canvas.pixel(rect.right / 2, midY), c.inner);
        EXPECT_EQ(canvas.pixel(3, midY), c.inner);
        EXPECT_EQ(canvas.pixel(2, midY), 0x000000u);  // outline of the inner rectangle
        EXPECT_EQ(canvas.pixel(1, midY), 0xFFFFFFu);  // white outer rectangle
        EXPECT_EQ(canvas.pixel(0, midY), 0x000000u);  // its outline
        // Painting through WM_PAINT draws the same on the window itself.
        logo.ShowWindow(SW_SHOW);
        ASSERT_TRUE(IsWindowVisible(lamp));
        InvalidateRect(lamp, nullptr, TRUE);
        UpdateWindow(lamp);
        // UpdateWindow sends WM_PAINT synchronously, so an empty update region afterwards means
        // the paint handler validated the window.
        EXPECT_FALSE(GetUpdateRect(lamp, nullptr, FALSE)) << "the paint handler validated";
        HDC windowDc = GetDC(lamp);
        EXPECT_EQ(GetPixel(windowDc, rect.right / 2, midY), c.inner);
        EXPECT_EQ(GetPixel(windowDc, 3, midY), c.inner);
        EXPECT_EQ(GetPixel(windowDc, 2, midY), 0x000000u);
        EXPECT_EQ(GetPixel(windowDc, 1, midY), 0xFFFFFFu);
        ReleaseDC(lamp, windowDc);
    }
}

TEST_F(UiLogo, PropatyButtonCallsTheListenersInOrder)
{
    std::vector<int> calls;
    uitest::click(logo.m_hWnd, IDC_BPROPATY);  // no listener: nothing happens
    EXPECT_TRUE(calls.empty());

    ListenerLog first(calls, 1), second(calls, 2), late(calls, 3);
    logo.addListener(&first);
    logo.addListener(&second);
    uitest::click(logo.m_hWnd, IDC_BPROPATY);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // A listener registered during a call is called in the same round.
    calls.clear();
    // Registering late from inside first's call still yields {1, 2, 3}, so the dispatch loop sees
    // listeners appended while it iterates.
    first.onCall = [&] { logo.addListener(&late); };
    uitest::click(logo.m_hWnd, IDC_BPROPATY);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST_F(UiLogo, HomePageLinkOpensTheFixedAddress)
{
    g_shellCalls.clear();
    CHomePage::ShellOpen saved = CHomePage::shellOpen;
    CHomePage::shellOpen = &recordShell;
    // The link's click handler is expected to return 0.
    LRESULT result = uitest::notifyFrom(item(IDC_HOMEPAGE), NM_CLICK);
    // Another control's click or another notification opens nothing.
    uitest::notifyFrom(item(IDC_MODETEXT), NM_CLICK);
    // A code no handler maps, so nothing may open.
    uitest::notifyFrom(item(IDC_HOMEPAGE), NM_RETURN + 100);
    // Restored before any ASSERT can return early, so later tests always get the real shell hook
    // back.
    CHomePage::shellOpen = saved;

    EXPECT_EQ(result, 0);
    ASSERT_EQ(g_shellCalls.size(), 1u);
    const ShellCall& call = g_shellCalls[0];
    EXPECT_EQ(call.owner, logo.m_hWnd);
    EXPECT_EQ(call.verb, "open");
    EXPECT_EQ(call.file, "https://www.kestrelwood.example/");
    EXPECT_EQ(call.file, CHomePage::ADDRESS);
    EXPECT_TRUE(call.noParameters);
    EXPECT_TRUE(call.noDirectory);
    EXPECT_EQ(call.show, SW_SHOWNORMAL);
}

TEST_F(UiLogo, StripWindowGoesWithItsParentOrItsObject)
{
    HWND strip = logo.m_hWnd;
    HWND lamp = item(IDC_LED);
    EXPECT_EQ(GetParent(strip), host.hwnd());
    EXPECT_TRUE(GetWindowLongA(strip, GWL_STYLE) & WS_CHILD);
    // Destroying the strip also destroys the lamp, so m_led must be detached as well.
    ASSERT_TRUE(logo.DestroyWindow());
    EXPECT_FALSE(IsWindow(strip));
    EXPECT_EQ(logo.m_hWnd, nullptr);
    EXPECT_EQ(logo.m_led.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(lamp), nullptr);
    // A strip can be made again on the same object, as a panel does after a
    // mode change.
    ASSERT_TRUE(logo.Create(IDD_LOGO_DIALOG, &hostView));
    logo.setClientMode(5900);
    EXPECT_EQ(uitest::itemText(logo.m_hWnd, IDC_MODETEXT), "Client [5900]");
    EXPECT_EQ(CWnd::FromHandlePermanent(item(IDC_LED)), &logo.m_led);
}
