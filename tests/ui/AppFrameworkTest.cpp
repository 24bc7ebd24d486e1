// The framework's program-level parts: the message loop, the application's
// run and command routing (the help command) and socket start-up.
#include "AfxSocketInit.h"
#include "CDialog.h"
#include "CWinApp.h"
#include "UiTestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seen;

LRESULT CALLBACK recordingProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1) {
        g_seen.push_back("app1 " + std::to_string(wParam));
        return 0;
    }
    return DefWindowProcA(h, message, wParam, lParam);
}

HWND makeRecordingWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &recordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "AppFrameworkTestWindow";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
}

// An application whose InitInstance answers as told and may post messages
// first; it records the help command.
class TestApp : public CWinApp {
public:
    BOOL answer = TRUE;
    HWND target = nullptr;
    int helpCalls = 0;
    int exitCalls = 0;

    BOOL InitInstance() override
    {
        if (target) {
            PostMessageA(target, WM_APP + 1, 1, 0);
            PostMessageA(target, WM_APP + 1, 2, 0);
            // The quit comes once the queue is empty: after the third one.
            PostQuitMessage(42);
            PostMessageA(target, WM_APP + 1, 3, 0);
        }
        return answer;
    }
    int ExitInstance() override
    {
        ++exitCalls;
        return 7;
    }
    void OnHelp() override { ++helpCalls; }
};

void dropQueue()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}

}  // namespace

TEST(AppFramework, RunPumpsUntilQuitAndReturnsItsCode)
{
    HWND window = makeRecordingWindow();
    ASSERT_NE(window, nullptr);
    g_seen.clear();
    TestApp app;
    app.target = window;
    EXPECT_EQ(app.run(), 42);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"app1 1", "app1 2", "app1 3"}));
    EXPECT_EQ(app.exitCalls, 1);
    DestroyWindow(window);
    dropQueue();
}

TEST(AppFramework, RunEndsWithoutLoopUnlessInitInstanceSaysTrue)
{
    for (BOOL answer : {FALSE, (BOOL)-1}) {
        TestApp app;
        app.answer = answer;
        // A message waiting in the queue would keep a loop busy; without
        // a loop run() returns ExitInstance's value at once.
        PostThreadMessageA(GetCurrentThreadId(), WM_APP + 2, 0, 0);
        EXPECT_EQ(app.run(), 7) << answer;
        EXPECT_EQ(app.exitCalls, 1);
        MSG msg;
        EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP + 2, WM_APP + 2, PM_REMOVE))
            << "the message was taken by a loop";
    }
}

TEST(AppFramework, EntryRunsTheCurrentApplication)
{
    TestApp app;
    app.answer = FALSE;
    EXPECT_EQ(CWinApp::current(), &app);
    EXPECT_EQ(AfxWinMain(), 7);
    EXPECT_EQ(app.exitCalls, 1);
}

TEST(AppFramework, HelpCommandOfADialogReachesTheApplication)
{
    uitest::ensureControls();
    TestApp app;
    CDialog dialog(IDD_APPMODE_DIALOG);
    uitest::runModal([&] { return dialog.DoModal(); }, "動作選択", [&](HWND h) {
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        EXPECT_EQ(app.helpCalls, 1);
        EXPECT_TRUE(IsWindow(h)) << "the help command ended the dialog";
        uitest::click(h, IDCANCEL);
    });
    EXPECT_EQ(app.helpCalls, 1);
    EXPECT_FALSE(app.OnCommand(IDOK)) << "only the help command is the application's";
}

TEST(AppFramework, HelpWithoutHelpFileDoesNothing)
{
    CWinApp app;  // the base OnHelp: no "<name>.chm" beside the test program
    EXPECT_TRUE(app.OnCommand(ID_HELP));
}

namespace {
int WINAPI failingStarter(WORD, LPWSADATA)
{
    return WSASYSNOTREADY;
}
WORD g_askedVersion = 0;
int WINAPI recordingStarter(WORD version, LPWSADATA data)
{
    g_askedVersion = version;
    return WSAStartup(version, data);
}
}  // namespace

TEST(AppFramework, SocketStartUpAsksForOnePointOneAndReportsFailure)
{
    g_socketStarter = &recordingStarter;
    WSADATA data;
    EXPECT_TRUE(AfxSocketInit(&data));
    EXPECT_EQ(g_askedVersion, MAKEWORD(1, 1));
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_TRUE(AfxSocketInit()) << "a second start-up is harmless";
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << "sockets work after start-up";
    closesocket(s);

    g_socketStarter = &failingStarter;
    EXPECT_FALSE(AfxSocketInit());
    g_socketStarter = &WSAStartup;
}

namespace {
// The mode dialog's template, minimised in its OnInitDialog.
class MinimisedDlg : public CDialog {
public:
    MinimisedDlg() : CDialog(IDD_APPMODE_DIALOG) {}

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        ShowWindow(SW_MINIMIZE);
        return TRUE;
    }
};
}  // namespace

TEST(AppFramework, ModalLoopKeepsAMinimisedDialogMinimised)
{
    uitest::ensureControls();
    MinimisedDlg dialog;
    uitest::runModal([&] { return dialog.DoModal(); }, "動作選択", [&](HWND h) {
        // The script runs from a timer inside the loop, after it went idle.
        EXPECT_TRUE(IsIconic(h));
        dialog.EndDialog(IDOK);
    });
}

TEST(AppFramework, ModalLoopDisablesItsOwnerAndEndsOnQuit)
{
    uitest::ensureControls();
    uitest::HostWindow owner;
    CWnd ownerView(owner.hwnd());
    CDialog dialog(IDD_APPMODE_DIALOG, &ownerView);
    bool ownerEnabledInside = true;
    INT_PTR result = uitest::runModal([&] { return dialog.DoModal(); }, "動作選択", [&](HWND) {
        ownerEnabledInside = IsWindowEnabled(owner.hwnd()) != 0;
        PostQuitMessage(5);
    });
    ownerView.m_hWnd = nullptr;
    EXPECT_EQ(result, -1) << "a dialog ended by WM_QUIT has no result";
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the dialog window is destroyed";
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the quit is posted again for the loop outside";
    EXPECT_EQ(msg.wParam, 5u);
}

TEST(AppFramework, ModalLoopDisablesTheTopLevelWindowOfAChildParent)
{
    uitest::ensureControls();
    uitest::HostWindow top;
    // The parent given is a child window (as a panel is in the main window).
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top.hwnd(),
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    CWnd childView(child);
    CDialog dialog(IDD_APPMODE_DIALOG, &childView);
    bool topEnabledInside = true;
    HWND ownerInside = nullptr;
    uitest::runModal([&] { return dialog.DoModal(); }, "動作選択", [&](HWND h) {
        topEnabledInside = IsWindowEnabled(top.hwnd()) != 0;
        ownerInside = GetWindow(h, GW_OWNER);
        dialog.EndDialog(IDOK);
    });
    childView.m_hWnd = nullptr;
    EXPECT_FALSE(topEnabledInside) << "the window the parent sits in is disabled";
    EXPECT_EQ(ownerInside, top.hwnd());
    EXPECT_TRUE(IsWindowEnabled(top.hwnd()));
    EXPECT_TRUE(IsWindowEnabled(child));
    EXPECT_EQ(GetActiveWindow(), top.hwnd()) << "the activation goes back to it";
}

// A dialog opened while another one runs, both owned by the same top-level
// window (the main window opening a dialog while a panel's dialog runs):
// the inner one must hand the activation back to the outer one, not to the
// window that is still disabled under it.
TEST(AppFramework, NestedModalDialogsGiveTheActivationBackInTurn)
{
    uitest::ensureControls();
    uitest::HostWindow top;
    CWnd topView(top.hwnd());
    CDialog outer(IDD_APPMODE_DIALOG, &topView);
    CDialog inner(IDD_PROPATY_DIALOG, &topView);
    HWND outerWindow = nullptr;
    HWND activeAfterInner = nullptr;
    bool topEnabledAfterInner = true;
    bool outerEnabledAfterInner = false;
    uitest::runModal([&] { return outer.DoModal(); }, "動作選択", [&](HWND h) {
        outerWindow = h;
        // On screen, as the loop shows it once idle (the script may come first).
        ShowWindow(h, SW_SHOWNORMAL);
        uitest::runModal([&] { return inner.DoModal(); }, "プロパティ設定",
                         [&](HWND) { inner.EndDialog(IDOK); });
        activeAfterInner = GetActiveWindow();
        topEnabledAfterInner = IsWindowEnabled(top.hwnd()) != 0;
        outerEnabledAfterInner = IsWindowEnabled(h) != 0;
        outer.EndDialog(IDOK);
    });
    topView.m_hWnd = nullptr;
    ASSERT_NE(outerWindow, nullptr);
    EXPECT_EQ(activeAfterInner, outerWindow) << "the outer dialog, still running, is not active";
    EXPECT_FALSE(topEnabledAfterInner) << "the inner dialog enabled the window under the outer one";
    EXPECT_TRUE(outerEnabledAfterInner);
    EXPECT_TRUE(IsWindowEnabled(top.hwnd()));
    EXPECT_EQ(GetActiveWindow(), top.hwnd()) << "the activation goes back to the top-level window";
}

namespace {
// A GetMessage that fails three times (as it does under Wine for a
// WM_COPYDATA too large to copy), then gives a WM_QUIT with code 99.
int g_gets = 0;
BOOL WINAPI failingGetMessage(LPMSG msg, HWND, UINT, UINT)
{
    if (++g_gets <= 3) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    memset(msg, 0, sizeof(*msg));
    msg->message = WM_QUIT;
    msg->wParam = 99;
    return 0;
}
}  // namespace

// A message that cannot be taken is lost, not the program: both loops go on
// asking and end only on WM_QUIT.
TEST(AppFramework, MessageLoopsGoOnAfterAFailedGetMessage)
{
    uitest::ensureControls();
    uitest::HostWindow owner;
    CWnd ownerView(owner.hwnd());
    CDialog dialog(IDD_APPMODE_DIALOG, &ownerView);
    struct Case {
        const char* loop;
        std::function<int()> run;   // the quit code the loop ended with
    } cases[] = {
        {"application pump", [] { return CWinApp::pumpMessages(); }},
        {"modal loop", [&] {
             dialog.DoModal();
             MSG quit = {};
             // The modal loop posts the quit again for the loop outside.
             if (!PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return -1;
             return (int)quit.wParam;
         }},
    };
    for (const Case& c : cases) {
        g_gets = 0;
        g_getMessage = &failingGetMessage;
        int code = c.run();
        g_getMessage = &GetMessageA;
        EXPECT_EQ(g_gets, 4) << c.loop << ": asked again after each failure";
        EXPECT_EQ(code, 99) << c.loop << ": ended by the WM_QUIT behind the failures";
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    ownerView.m_hWnd = nullptr;
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the dialog window is destroyed";
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
}
