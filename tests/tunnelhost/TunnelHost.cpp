/*
 * Runs the controller behind a plain window and turns its notifications and standard-input
 * commands into "HOST ..." lines on standard error. create registers the window class, builds the
 * window, adds this object to the controller as listener, starts the controller on the window and
 * starts a 100 ms timer. startReadingInput then starts a thread that posts each input line to the
 * window, and run pumps messages until quit. Commands and timer ticks therefore run on the
 * window's thread, and the static window procedure finds the object through a file-level pointer.
 * Contacts, gate and lamps are compared with the last value printed, so repeats stay silent.
 */
#include "TunnelHost.h"

#include "HostProcess.h"

#include "KW_A2AMODEL.h"
#include "KW_SKYPEMODEL.h"
#include "KW_SKYPESTREAM.h"
#include "KW_SOCKETTCP.h"
#include "KW_TCPMANAGER.h"

#include <psapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The window procedure is static and gets no object, so it reaches the instance through this
// pointer. The constructor sets it, the destructor clears it, and each use checks it for null, so
// messages outside the object's life are dropped.
static TunnelHost* g_host = nullptr;

TunnelHost::TunnelHost() : window(nullptr), lastGate(-1), startTicks(GetTickCount64())
{
    // Starting at -1 makes the first pollLamps print unless all three readings happen to be -1;
    // lastGate starts at -1 for the same reason in notifyStreamChange.
    lamps[0] = lamps[1] = lamps[2] = -1;
    g_host = this;
}

TunnelHost::~TunnelHost()
{
    g_host = nullptr;
}

// Each call writes one whole line: "HOST ", then the formatted text, then a newline. It flushes so
// that a script reading the pipe sees the line before the next event.
void TunnelHost::say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("HOST ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
    va_end(args);
}

bool TunnelHost::create(HINSTANCE instance, const char* modeText)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = &TunnelHost::windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TolvaneTunnelHost";
    // The class is registered here, so a second create in the same process fails at this step and
    // returns false.
    if (!RegisterClassA(&wc)) return false;
    char title[64];
    snprintf(title, sizeof(title), "TolvaneTunnelHost %lu", GetCurrentProcessId());
    window = CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    // The listener is added before init, so any notification raised inside init already reaches
    // this object.
    com.addListener(this);
    com.init(window);
    // Each tick arrives as WM_TIMER with LAMP_TIMER as its id; the window procedure passes only
    // that id on to pollLamps.
    SetTimer(window, LAMP_TIMER, LAMP_MS, nullptr);
    say("ready mode=%s pid=%lu", modeText, GetCurrentProcessId());
    return true;
}

void TunnelHost::startReadingInput()
{
    // The thread gets only the window handle, never this, and only posts to it. The thread handle
    // is closed at once, so the thread runs on its own until standard input ends. If CreateThread
    // fails, no command is ever read.
    HANDLE thread = CreateThread(nullptr, 0, &TunnelHost::inputThread, window, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}

DWORD WINAPI TunnelHost::inputThread(void* argument)
{
    HWND target = static_cast<HWND>(argument);
    char line[512];
    while (fgets(line, sizeof(line), stdin) != nullptr) {
        // Cuts the line at its first CR or LF, and blank lines are skipped. A line of 511
        // characters or more arrives in several pieces, each taken as a command of its own.
        size_t length = strcspn(line, "\r\n");
        line[length] = '\0';
        if (length == 0) continue;
        // Ownership of the copy passes with the posted message; the window procedure deletes it
        // after handling.
        std::string* command = new std::string(line);
        // The window may be gone already (quit): then the line is dropped here.
        if (!PostMessageA(target, WM_HOST_COMMAND, 0, (LPARAM)command)) delete command;
    }
    return 0;
}

int TunnelHost::run()
{
    // Returns whatever runMessageLoop returns; the quit command leads to PostQuitMessage(0)
    // through WM_DESTROY.
    return runMessageLoop();
}

LRESULT CALLBACK TunnelHost::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TunnelHost* host = g_host;
    switch (message) {
    case WM_HOST_COMMAND: {
        std::string* line = reinterpret_cast<std::string*>(lParam);
        if (host != nullptr) host->onCommand(*line);
        // Deleted even when no host exists, so a line posted around destruction is not leaked.
        delete line;
        return 0;
    }
    case WM_TIMER:
        if (host != nullptr && wParam == LAMP_TIMER) host->pollLamps();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void TunnelHost::onCommand(const std::string& line)
{
    // Commands match exactly and case-sensitively; anything else is reported as unknown. "select
    // bob" stores "bob" in wanted, so notifyModelChange keeps reselecting it. "select " with
    // nothing after it empties wanted and stops that.
    if (line == "connect") {
        say("command connect");
        com.connect();
    } else if (line == "disconnect") {
        say("command disconnect");
        com.disconnect();
    } else if (line == "next") {
        com.selectNextUser();
    } else if (line.compare(0, 7, "select ") == 0) {
        wanted = line.substr(7);
        com.selectUser(wanted.c_str());
    } else if (line == "status") {
        printStatus();
    } else if (line == "ticks") {
        // tickStats is a static member, so the counts cover every stream in the process, not one
        // connection.
        const KW_SKYPESTREAM::TickStats& t = KW_SKYPESTREAM::tickStats;
        say("ticks stream=%lu full=%lu partial=%lu control=%lu no_all_clear=%lu queue_empty=%lu "
            "read_held=%lu other=%lu caught_up=%lu",
            t.ticks, t.sentFull, t.sentPartial, t.sentControl, t.noAllClear, t.queueEmpty,
            t.readHeld, t.other, t.caughtUp);
    } else if (line == "timing") {
        printTiming();
    } else if (line == "quit") {
        say("command quit");
        DestroyWindow(window);
    } else {
        say("unknown command %s", line.c_str());
    }
}

void TunnelHost::printStatus()
{
    KW_A2AMODEL* model = com.getA2AModel();
    FILETIME created, exited, kernel, user;
    ULONGLONG cpu100ns = 0;
    // Kernel plus user time in 100 ns units, divided by 10000 below to give milliseconds:
    // 25,000,000 units print as cpu_ms=2500. If the call fails, the sum stays 0.
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        cpu100ns = ((ULONGLONG)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime) +
                   ((ULONGLONG)user.dwHighDateTime << 32 | user.dwLowDateTime);
    }
    PROCESS_MEMORY_COUNTERS memory;
    // Zeroed so that a failing GetProcessMemoryInfo prints peak_kb=0 rather than stack contents.
    memset(&memory, 0, sizeof(memory));
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    say("status ms=%llu ticks=%lu attach=%d gate=%d cpu_ms=%llu peak_kb=%llu",
        (unsigned long long)(GetTickCount64() - startTicks),
        model != nullptr ? model->getIntervalTicks() : 0UL, com.getAttachStatus(),
        com.hasAnyStream(), (unsigned long long)(cpu100ns / 10000),
        (unsigned long long)(memory.PeakWorkingSetSize / 1024));
}

// The steps of application 0's latest connection, in milliseconds of the
// system's monotonic clock (0: not reached).
void TunnelHost::printTiming()
{
    KW_A2AMODEL* model = com.getA2AModel();
    KW_SOCKETTCP* link = nullptr;
    // Only application 0 is searched, and the last stream with a TCP manager wins. Without a model
    // the loop runs over an empty vector. Either way link may stay null, which prints "timing
    // none".
    for (KW_SKYPESTREAM* stream : model != nullptr ? model->getApplication(0)->getStreams()
                                                   : std::vector<KW_SKYPESTREAM*>()) {
        if (stream != nullptr && stream->getTcpManager() != nullptr)
            link = stream->getTcpManager()->linkSocket;
    }
    if (link == nullptr) {
        say("timing none");
        return;
    }
    say("timing begun=%.1f request_written=%.1f connected=%.1f reply_written=%.1f reply_read=%.1f "
        "relaying=%.1f first_to_peer=%.1f first_written=%.1f first_from_peer=%.1f",
        link->getMark(KW_SOCKETTCP::MARK_BEGUN), link->getMark(KW_SOCKETTCP::MARK_REQUEST_WRITTEN),
        link->getMark(KW_SOCKETTCP::MARK_CONNECTED), link->getMark(KW_SOCKETTCP::MARK_REPLY_WRITTEN),
        link->getMark(KW_SOCKETTCP::MARK_REPLY_READ), link->getMark(KW_SOCKETTCP::MARK_RELAYING),
        link->getMark(KW_SOCKETTCP::MARK_FIRST_TO_PEER),
        link->getMark(KW_SOCKETTCP::MARK_FIRST_WRITTEN),
        link->getMark(KW_SOCKETTCP::MARK_FIRST_FROM_PEER));
}

void TunnelHost::notifyAttachStatusChange()
{
    say("attach status=%d", com.getAttachStatus());
}

void TunnelHost::notifyModelChange()
{
    KW_SKYPEMODEL* model = com.getSkypeModel();
    if (model == nullptr) return;
    // When the wanted contact is listed but not selected, this pass selects it and prints nothing,
    // since its line would name the old selection. A wanted handle missing from the list is left
    // alone until a later change brings it in.
    if (!wanted.empty()) {
        KW_FRIEND* selected = com.getSelectedUser();
        if (model->hasFriend(wanted.c_str()) &&
            (selected == nullptr || selected->getHandle() != wanted)) {
            com.selectUser(wanted.c_str());   // comes back here once
            return;
        }
    }
    KW_FRIEND* selected = com.getSelectedUser();
    char text[160];
    snprintf(text, sizeof(text), "contacts n=%u selected=%s connectable=%d",
             (unsigned)model->getFriends().size(),
             selected != nullptr ? selected->getHandle().c_str() : "-",
             com.isSelectedUserConnectable());
    // The line, cut by snprintf to 159 characters, is printed only when it differs from the last
    // one printed. Repeated notifications with the same contacts and selection stay silent.
    if (lastContacts == text) return;
    lastContacts = text;
    say("%s", text);
}

void TunnelHost::notifyStreamChange()
{
    KW_A2AMODEL* model = com.getA2AModel();
    int live[2] = {0, 0};
    // Counts non-null stream pointers per application; with no model both counts stay 0.
    for (int app = 0; app < 2 && model != nullptr; ++app) {
        for (KW_SKYPESTREAM* stream : model->getApplication(app)->getStreams())
            if (stream != nullptr) ++live[app];
    }
    say("streams app0=%d app1=%d", live[0], live[1]);
    int gate = com.hasAnyStream();
    // The gate line appears only when hasAnyStream's value changes, while the streams line above
    // is printed on every notification.
    if (gate != lastGate) {
        lastGate = gate;
        say("gate %s", gate ? "open" : "closed");
    }
}

void TunnelHost::notifyTraffic(int appIndex, double sent, double received)
{
    // A call with nothing sent and nothing received prints no line.
    if (sent == 0 && received == 0) return;
    say("traffic app=%d sent=%.0f received=%.0f", appIndex, sent, received);
}

void TunnelHost::pollLamps()
{
    int now[3] = {com.isLinkWaiting(), com.isLinkConnected(), com.isPeerLinkConnected()};
    // The three readings are compared as one block with the last ones printed. pollLamps runs
    // every LAMP_MS but prints only on a change.
    if (memcmp(now, lamps, sizeof(now)) == 0) return;
    memcpy(lamps, now, sizeof(now));
    say("lamps L=%d C=%d P=%d", now[0], now[1], now[2]);
}
