// uidriver: drives the windows of another program in the same Wine prefix
// (the same desktop) for end-to-end tests. Texts on the command line and in
// the output are UTF-8; the target's texts are read with WM_GETTEXT.
//
//   uidriver <command> <window> [arguments]
//
// <window> is the exact caption of a top-level window, or "#" and a handle
// in hexadecimal as printed by wait-window. A control <id> is looked up
// among all descendants of the window (first in window order), so the
// controls of child dialogs (panels, title strip) are reached directly.
//
//   wait-window <window> [timeout-ms]      prints the handle once the window exists
//   wait-gone <window> [timeout-ms]        returns once no such window exists
//   wait-control <window> <id> [timeout-ms]   returns once the window has that control
//   text <window> [id]                     prints the text of the window / control
//   wait-text <window> <id> <text> [timeout-ms]   (waits for the window and control too)
//   click <window> <id>                    BM_CLICK, handled before it returns
//   post-click <window> <id>               posts WM_COMMAND BN_CLICKED to the control's
//                                          parent (for clicks that open a modal dialog)
//   mouse-click <window> <id>              a real left click (SendInput) near the left
//                                          end of the control, vertically centred
//   nc-click <window> <area> [right]       a real left (or right) click on the part of
//                                          the window's frame whose WM_NCHITTEST answer is
//                                          <area> (HTCAPTION, HTSYSMENU, HTCLOSE or a
//                                          number), at the middle of that part; prints
//                                          "x y" (exit 1 when the frame has no such part)
//   keys <vk> [vk...]                      real key input (SendInput): presses the keys
//                                          in order and releases them in reverse
//                                          (0x12 0x20 is Alt+Space)
//   menu-shown                             prints 1 while a pop-up menu is on screen
//   active <window>                        prints 1 when it is the foreground window
//   move <window> <x> <y>                  moves the window's top left corner there
//                                          (screen), size, order and activation kept
//   send <window> <message> [wparam] [lparam]   prints the result
//   post <window> <message> [wparam] [lparam]
//   set-text <window> <id> <text>          WM_SETTEXT (an edit, a drop-down combo box)
//   send-to <window> <id> <message> [wparam] [lparam]   as send, to a control
//   post-to <window> <id> <message> [wparam] [lparam]   as post, to a control
//   rect <window> [id]                     prints "left top right bottom" (screen)
//   enabled <window> [id]                  prints 1 or 0
//   checked <window> <id>                  prints the BM_GETCHECK state
//   close <window>                         posts WM_CLOSE
//   console-text <window>                  prints the text on the console screen of the
//                                          window's process (exit 1 when it has none)
//   start <show> <program> [arguments]    starts a program with that show-window value in
//                                          its start-up information; prints its process id
//   iconic <window>                        prints 1 when the window is minimised, else 0
//   visible <window> [id]                  prints 1 when the window / control is visible
//   hold-desktop                           joins the prefix's desktop, prints "holding" and
//                                          stays there until the process is ended (a
//                                          simulated PC's session: its desktop never closes)
//   listen <message> <count> [timeout-ms]  a top-level window of its own receives that
//                                          message (also broadcasts): prints "listening",
//                                          then "wParam lParam" per message until count
//                                          came (exit 0) or the time is up (exit 1)
//
// <message> is a number (decimal or 0x...), WM_USER+n, WM_APP+n, one of
// WM_CLOSE WM_COMMAND WM_SYSCOMMAND WM_TIMER WM_NULL, or "registered:NAME".
// Exit status: 0 done, 1 not found / timed out / not as expected, 2 usage.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Sent messages wait for the target up to their time-out even when it has
// not looked at its queue for a while: a program starting up on a loaded
// machine is slow, not hung.
const UINT SEND_FLAGS = SMTO_NORMAL;

std::string toUtf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0,
                                   nullptr, nullptr);
    std::string out((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr,
                        nullptr);
    return out;
}

void print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

int fail(const char* what, const std::wstring& detail = L"")
{
    fprintf(stderr, "uidriver: %s %s\n", what, toUtf8(detail).c_str());
    return 1;
}

HWND findWindow(const std::wstring& name)
{
    if (!name.empty() && name[0] == L'#') {
        HWND h = (HWND)(uintptr_t)wcstoull(name.c_str() + 1, nullptr, 16);
        return IsWindow(h) ? h : nullptr;
    }
    return FindWindowW(nullptr, name.c_str());
}

struct ChildSearch {
    int id;
    HWND found;
};

BOOL CALLBACK matchId(HWND h, LPARAM lParam)
{
    ChildSearch* search = reinterpret_cast<ChildSearch*>(lParam);
    if (GetDlgCtrlID(h) == search->id) {
        search->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND findControl(HWND window, int id)
{
    HWND direct = GetDlgItem(window, id);
    if (direct) return direct;
    ChildSearch search = {id, nullptr};
    EnumChildWindows(window, &matchId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring windowText(HWND h)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SEND_FLAGS, 10000, &length)) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(length + 2);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(), SEND_FLAGS,
                        10000, &copied);
    return std::wstring(buffer.data());
}

UINT parseMessage(const std::wstring& text)
{
    struct Named {
        const wchar_t* name;
        UINT value;
    } names[] = {{L"WM_CLOSE", WM_CLOSE},         {L"WM_COMMAND", WM_COMMAND},
                 {L"WM_SYSCOMMAND", WM_SYSCOMMAND}, {L"WM_TIMER", WM_TIMER},
                 {L"WM_NULL", WM_NULL}};
    for (const Named& n : names) {
        if (text == n.name) return n.value;
    }
    if (text.rfind(L"WM_USER+", 0) == 0) return WM_USER + (UINT)wcstoul(text.c_str() + 8, nullptr, 0);
    if (text.rfind(L"WM_APP+", 0) == 0) return WM_APP + (UINT)wcstoul(text.c_str() + 7, nullptr, 0);
    if (text.rfind(L"registered:", 0) == 0) return RegisterWindowMessageW(text.c_str() + 11);
    return (UINT)wcstoul(text.c_str(), nullptr, 0);
}

LPARAM parseNumber(const std::vector<std::wstring>& args, size_t index)
{
    return index < args.size() ? (LPARAM)wcstoll(args[index].c_str(), nullptr, 0) : 0;
}

// Waits for condition, checking every 20 ms, up to timeoutMs.
template <class Condition> bool waitFor(Condition condition, DWORD timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(20);
    }
    return true;
}

void mouseClick(int x, int y, bool right = false)
{
    SetCursorPos(x, y);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

void pressKeys(const std::vector<WORD>& keys)
{
    std::vector<INPUT> input(keys.size() * 2);
    for (size_t i = 0; i < keys.size(); ++i) {
        INPUT& down = input[i];
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = keys[i];
        INPUT& up = input[input.size() - 1 - i];
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = keys[i];
        up.ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput((UINT)input.size(), input.data(), sizeof(INPUT));
}

int parseHitArea(const std::wstring& text)
{
    if (text == L"HTCAPTION") return HTCAPTION;
    if (text == L"HTSYSMENU") return HTSYSMENU;
    if (text == L"HTCLOSE") return HTCLOSE;
    return (int)wcstol(text.c_str(), nullptr, 0);
}

// The middle of the points of the window's frame above its client area whose
// WM_NCHITTEST answer is area, found by asking the window itself (it may be
// disabled: the hit test does not care). False when there is none.
bool findFramePoint(HWND window, int area, POINT& found)
{
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    long long sumX = 0, sumY = 0, count = 0;
    for (int y = r.top; y < client.y; y += 2) {
        for (int x = r.left; x < r.right; x += 2) {
            DWORD_PTR hit = 0;
            if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SEND_FLAGS,
                                     10000, &hit)) {
                return false;
            }
            if ((int)(LRESULT)hit == area) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (!count) return false;
    found.x = (LONG)(sumX / count);
    found.y = (LONG)(sumY / count);
    return true;
}

struct MenuSearch {
    bool shown;
};

BOOL CALLBACK matchMenu(HWND h, LPARAM lParam)
{
    wchar_t name[16] = {};
    GetClassNameW(h, name, 16);
    if (wcscmp(name, L"#32768") == 0 && IsWindowVisible(h)) {
        reinterpret_cast<MenuSearch*>(lParam)->shown = true;
        return FALSE;
    }
    return TRUE;
}

// Prints each non-empty line of the console screen of another process.
int consoleText(DWORD process)
{
    FreeConsole();
    if (!AttachConsole(process)) return fail("no console");
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        return fail("console screen not readable");
    }
    std::vector<wchar_t> row((size_t)info.dwSize.X + 1);
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD got = 0;
        COORD at = {0, y};
        ReadConsoleOutputCharacterW(screen, row.data(), (DWORD)info.dwSize.X, at, &got);
        std::wstring line(row.data(), got);
        line.erase(line.find_last_not_of(L' ') + 1);
        if (!line.empty()) print(toUtf8(line));
    }
    CloseHandle(screen);
    FreeConsole();
    return 0;
}

struct Listener {
    UINT message;
    int wanted;
    int seen;
};

LRESULT CALLBACK listenProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    Listener* listener = reinterpret_cast<Listener*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (listener && message == listener->message) {
        print(std::to_string((unsigned long long)wParam) + " " +
              std::to_string((long long)lParam));
        ++listener->seen;
        return 0;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

int listen(UINT message, int count, DWORD timeoutMs)
{
    Listener listener = {message, count, 0};
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &listenProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"UidriverListener";
    RegisterClassW(&windowClass);
    HWND h = CreateWindowExW(0, windowClass.lpszClassName, L"uidriver listener", WS_POPUP, 0, 0,
                             1, 1, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!h) return fail("no listener window");
    SetWindowLongPtrW(h, GWLP_USERDATA, (LONG_PTR)&listener);
    print("listening");
    ULONGLONG end = GetTickCount64() + timeoutMs;
    while (listener.seen < listener.wanted) {
        ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(end - now), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    DestroyWindow(h);
    return listener.seen >= listener.wanted ? 0 : 1;
}

int usage()
{
    fprintf(stderr, "usage: uidriver <command> <window> [arguments] (see uidriver.cpp)\n");
    return 2;
}

}  // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);  // plain "\n" line ends for the shell
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    if (args.size() < 1) return usage();
    const std::wstring& command = args[0];
    if (command == L"menu-shown") {
        MenuSearch search = {false};
        EnumWindows(&matchMenu, reinterpret_cast<LPARAM>(&search));
        print(search.shown ? "1" : "0");
        return 0;
    }
    if (command == L"hold-desktop") {
        // Wine closes a desktop about a second after the last program on it
        // (apart from its own explorer) has ended, and takes its name away at
        // once: a program that opened the desktop by name just before and
        // joins it just after is left alone on the closed desktop, where no
        // program started later sees its windows or reaches it with a
        // broadcast. A real PC's session keeps its desktop; this process is
        // that session for a simulated PC, from its wineserver's start to its end.
        if (GetDesktopWindow() == nullptr) return fail("no desktop");
        print("holding");
        for (;;) Sleep(INFINITE);
    }
    if (args.size() < 2) return usage();
    if (command == L"keys") {
        std::vector<WORD> keys;
        for (size_t i = 1; i < args.size(); ++i)
            keys.push_back((WORD)wcstoul(args[i].c_str(), nullptr, 0));
        pressKeys(keys);
        return 0;
    }
    DWORD timeout = 30000;

    if (command == L"wait-window") {
        if (args.size() > 2) timeout = (DWORD)wcstoul(args[2].c_str(), nullptr, 0);
        HWND h = nullptr;
        if (!waitFor([&] { return (h = findWindow(args[1])) != nullptr; }, timeout)) {
            return fail("no window", args[1]);
        }
        char handle[32];
        snprintf(handle, sizeof(handle), "#%llx", (unsigned long long)(uintptr_t)h);
        print(handle);
        return 0;
    }
    if (command == L"wait-gone") {
        if (args.size() > 2) timeout = (DWORD)wcstoul(args[2].c_str(), nullptr, 0);
        return waitFor([&] { return findWindow(args[1]) == nullptr; }, timeout)
                   ? 0
                   : fail("window still there", args[1]);
    }

    if (command == L"start") {
        if (args.size() < 3) return usage();
        std::wstring line = L"\"" + args[2] + L"\"";
        for (size_t i = 3; i < args.size(); ++i) line += L" " + args[i];
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = (WORD)wcstoul(args[1].c_str(), nullptr, 0);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                            &startup, &process)) {
            return fail("cannot start", args[2]);
        }
        print(std::to_string(process.dwProcessId));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    if (command == L"listen") {
        if (args.size() < 3) return usage();
        if (args.size() > 3) timeout = (DWORD)wcstoul(args[3].c_str(), nullptr, 0);
        return listen(parseMessage(args[1]), (int)wcstol(args[2].c_str(), nullptr, 0), timeout);
    }

    // The waits for a control: the window and the control may still be on
    // their way (a program names its main window before it makes the panel
    // in it).
    if (command == L"wait-control" || command == L"wait-text") {
        bool text = command == L"wait-text";
        if (args.size() < (text ? 4u : 3u)) return usage();
        if (args.size() > (text ? 4u : 3u)) timeout = (DWORD)wcstoul(args[text ? 4 : 3].c_str(), nullptr, 0);
        int id = (int)wcstol(args[2].c_str(), nullptr, 0);
        std::wstring last;
        bool found = false;
        if (waitFor([&] {
                HWND window = findWindow(args[1]);
                HWND control = window ? findControl(window, id) : nullptr;
                if (!control) return false;
                found = true;
                return !text || (last = windowText(control)) == args[3];
            }, timeout))
            return 0;
        return found ? fail("text is", last) : fail("no window or control", args[1] + L" " + args[2]);
    }

    HWND window = findWindow(args[1]);
    if (!window) return fail("no window", args[1]);
    HWND target = window;
    if (args.size() > 2 && command != L"send" && command != L"post" && command != L"close" &&
        command != L"nc-click" && command != L"move") {
        target = findControl(window, (int)wcstol(args[2].c_str(), nullptr, 0));
        if (!target) return fail("no control", args[2]);
    }

    if (command == L"text") {
        print(toUtf8(windowText(target)));
        return 0;
    }
    if (command == L"set-text") {
        if (args.size() < 4) return usage();
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(target, WM_SETTEXT, 0, (LPARAM)args[3].c_str(),
                                   SEND_FLAGS, 30000, &ignored)
                   ? 0
                   : fail("set-text timed out");
    }
    if (command == L"click") {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(target, BM_CLICK, 0, 0, SEND_FLAGS, 30000, &ignored);
        return 0;
    }
    if (command == L"post-click") {
        PostMessageW(GetParent(target), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(target), BN_CLICKED),
                     (LPARAM)target);
        return 0;
    }
    if (command == L"mouse-click") {
        RECT r;
        GetWindowRect(target, &r);
        int x = r.left + ((r.right - r.left) < 40 ? (r.right - r.left) / 2 : 12);
        mouseClick(x, (r.top + r.bottom) / 2);
        return 0;
    }
    if (command == L"nc-click") {
        if (args.size() < 3) return usage();
        POINT at;
        if (!findFramePoint(window, parseHitArea(args[2]), at)) return fail("no such part", args[2]);
        mouseClick(at.x, at.y, args.size() > 3 && args[3] == L"right");
        print(std::to_string(at.x) + " " + std::to_string(at.y));
        return 0;
    }
    if (command == L"move") {
        if (args.size() < 4) return usage();
        return SetWindowPos(window, nullptr, (int)parseNumber(args, 2), (int)parseNumber(args, 3),
                            0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
                   ? 0
                   : fail("cannot move", args[1]);
    }
    if (command == L"active") {
        print(GetForegroundWindow() == window ? "1" : "0");
        return 0;
    }
    if (command == L"send" || command == L"post" || command == L"send-to" ||
        command == L"post-to") {
        // The arguments after the window: [id] message [wparam] [lparam].
        size_t first = (command == L"send" || command == L"post") ? 2 : 3;
        if (args.size() < first + 1) return usage();
        HWND receiver = first == 2 ? window : target;
        UINT message = parseMessage(args[first]);
        WPARAM wParam = (WPARAM)parseNumber(args, first + 1);
        LPARAM lParam = parseNumber(args, first + 2);
        if (command == L"post" || command == L"post-to")
            return PostMessageW(receiver, message, wParam, lParam) ? 0 : 1;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(receiver, message, wParam, lParam, SEND_FLAGS, 30000,
                                 &result)) {
            return fail("send timed out");
        }
        print(std::to_string((long long)(LRESULT)result));
        return 0;
    }
    if (command == L"rect") {
        RECT r;
        GetWindowRect(target, &r);
        print(std::to_string(r.left) + " " + std::to_string(r.top) + " " +
              std::to_string(r.right) + " " + std::to_string(r.bottom));
        return 0;
    }
    if (command == L"enabled") {
        print(IsWindowEnabled(target) ? "1" : "0");
        return 0;
    }
    if (command == L"checked") {
        print(std::to_string((long long)SendMessageW(target, BM_GETCHECK, 0, 0)));
        return 0;
    }
    if (command == L"close") {
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == L"visible") {
        print(IsWindowVisible(target) ? "1" : "0");
        return 0;
    }
    if (command == L"iconic") {
        print(IsIconic(window) ? "1" : "0");
        return 0;
    }
    if (command == L"console-text") {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return consoleText(process);
    }
    return usage();
}
