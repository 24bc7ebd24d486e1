// The program's own start-up helpers: the switches, the program folder, the
// broadcast code and the standard streams.
#include "CQuorvelOneApp.h"
#include "CQuorvelOneDlg.h"
#include "CWinApp.h"
#include "resource.h"
#include "Trace.h"

#include <gtest/gtest.h>

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One argument list with the g_debugMode and g_localOnly values expected after readSwitches.
struct SwitchCase {
    std::vector<std::string> args;  // after the program name
    int debug;
    int localOnly;
};

}  // namespace

// Only exact, case-sensitive whole arguments count, and in any position: "-d583", "-D5830",
// "/D583" or " -D583" leave the defaults, and other arguments are traced but ignored.
TEST(ProgramSwitches, ExactWholeArgumentsOnlyInAnyOrder)
{
    const SwitchCase cases[] = {
        {{}, 0, 1},
        {{"-D583"}, 1, 1},
        {{"-NOLOCALONLY"}, 0, 0},
        {{"-D583", "-NOLOCALONLY"}, 1, 0},
        {{"-NOLOCALONLY", "-D583"}, 1, 0},
        {{"-d583"}, 0, 1},
        {{"-D5830"}, 0, 1},
        {{"-D58"}, 0, 1},
        {{"/D583"}, 0, 1},
        {{" -D583"}, 0, 1},
        {{"-nolocalonly"}, 0, 1},
        {{"-NOLOCALONLYX", "x-D583"}, 0, 1},
        {{"other", "-D583"}, 1, 1},
    };
    for (const SwitchCase& c : cases) {
        // Each case starts from the defaults, so a switch from one case cannot carry into the
        // next.
        g_debugMode = 0;
        g_localOnly = 1;
        std::vector<char*> argv;
        std::string program = "TolvaneForVNC.exe";
        // readSwitches takes char*, so argv points into writable copies that outlive the call.
        argv.push_back(&program[0]);
        std::vector<std::string> args = c.args;
        for (std::string& a : args) argv.push_back(&a[0]);
        CString lines = CQuorvelOneApp::readSwitches((int)argv.size(), argv.data());
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(g_debugMode, c.debug) << joined;
        EXPECT_EQ(g_localOnly, c.localOnly) << joined;
        // One trace line per argument, with its position, and the debug line.
        std::string expected;
        for (size_t i = 0; i < c.args.size(); ++i) {
            // For {"other", "-D583"} this gives a line numbered 1 for "other", a line numbered 2
            // for "-D583", then "DEBUGMODE ON".
            expected += std::to_string(i + 1) + "番目の引数=" + c.args[i] + "\n";
            if (c.args[i] == "-D583") expected += "DEBUGMODE ON\n";
        }
        EXPECT_EQ(std::string((const char*)lines), expected) << joined;
    }
    // Puts the globals back for the tests that follow.
    g_debugMode = 0;
    g_localOnly = 1;
}

// Every case expects the text before the last backslash that is not a double-byte trail byte; with
// no such backslash, as in "ソ表", the result is empty, as it is for "\\a", an empty path and null.
TEST(ProgramFolder, TextBeforeTheLastBackslashOfCodePage932Path)
{
    // "ソ" is 0x83 0x5C and "表" 0x95 0x5C in code page 932: their second
    // byte is no folder separator.
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\Tools\\TolvaneForVNC.exe", "C:\\Tools"},
        {"C:\\ソフト\\TolvaneForVNC.exe", "C:\\ソフト"},
        {"C:\\表\\ソ", "C:\\表"},
        {"C:\\ソ", "C:"},
        {"TolvaneForVNC.exe", ""},
        {"ソ表", ""},
        {"", ""},
        {"\\a", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string((const char*)CQuorvelOneApp::folderOf(c.path)), c.folder) << c.path;
    }
    EXPECT_TRUE(CQuorvelOneApp::folderOf(nullptr).IsEmpty());
}

// Only the four exact names give 1 to 4; a case change, an empty name or null gives 4.
TEST(ProgramBroadcast, ProductCodes)
{
    EXPECT_EQ(CQuorvelOneDlg::productCode("TolvaneForFTP"), 1);
    EXPECT_EQ(CQuorvelOneDlg::productCode("TolvaneForCVS"), 2);
    EXPECT_EQ(CQuorvelOneDlg::productCode("TolvaneForVNC"), 3);
    EXPECT_EQ(CQuorvelOneDlg::productCode("TolvaneOne"), 4);
    EXPECT_EQ(CQuorvelOneDlg::productCode("tolvaneforvnc"), 4);
    EXPECT_EQ(CQuorvelOneDlg::productCode(""), 4);
    EXPECT_EQ(CQuorvelOneDlg::productCode(nullptr), 4);
}

namespace {

// Standard output sent to a file for the life of the object, then put back.
class StdoutToFile {
public:
    // stdout is flushed before the switch so earlier output stays on the old stream, and its
    // descriptor is duplicated into saved so restore can put it back.
    StdoutToFile()
    {
        char folder[MAX_PATH];
        GetTempPathA(sizeof(folder), folder);
        GetTempFileNameA(folder, "trc", 0, path);
        fflush(stdout);
        saved = _dup(_fileno(stdout));
        freopen(path, "w", stdout);
    }
    ~StdoutToFile()
    {
        restore();
        DeleteFileA(path);
    }
    // saved set to -1 makes later calls do nothing, so text() and the destructor can both call it.
    void restore()
    {
        if (saved < 0) return;
        fflush(stdout);
        _dup2(saved, _fileno(stdout));
        _close(saved);
        saved = -1;
    }
    // Restores first so everything written has been flushed to the file, then reads it all in
    // 256-byte blocks; the result is empty if the file cannot be opened.
    std::string text()
    {
        restore();
        std::string all;
        FILE* file = fopen(path, "r");
        if (!file) return all;
        char block[256];
        size_t got;
        while ((got = fread(block, 1, sizeof(block), file)) > 0) all.append(block, got);
        fclose(file);
        return all;
    }

private:
    char path[MAX_PATH] = {0};
    int saved = -1;
};

}  // namespace

TEST(ProgramTrace, OffWritesNothingOnWritesEachLine)
{
    ASSERT_TRUE(isTraceEnabled());  // the default
    StdoutToFile out;
    trace("before %d\n", 1);
    setTraceEnabled(false);
    trace("hidden %s\n", "line");
    setTraceEnabled(true);
    trace("after %d\n", 2);
    EXPECT_EQ(out.text(), "before 1\nafter 2\n");
}

// With g_debugMode 0, openStandardStreams turns the trace off. stdin is saved around the call and
// duplicated back afterwards, and the trace is turned back on so later tests find the default.
TEST(ProgramTrace, NullDeviceOutsideDebugModeTurnsTheTraceOff)
{
    g_debugMode = 0;
    int savedIn = _dup(_fileno(stdin));
    {
        StdoutToFile out;
        CQuorvelOneApp::openStandardStreams();
        EXPECT_FALSE(isTraceEnabled());
        trace("not written\n");
        out.restore();
        setTraceEnabled(true);
    }
    _dup2(savedIn, _fileno(stdin));
    _close(savedIn);
    EXPECT_TRUE(isTraceEnabled());
}

// The start timer starts the controller only once the main window is
// visible, and only once: the Skype link's hidden window shows when it did.
TEST(ProgramStart, ControllerStartsOnlyOnceTheWindowIsVisible)
{
    // A timer tick while the window is hidden creates no window of that class. One tick while
    // visible creates one, and a third tick creates no second one after it.
    CWinApp::initControlClasses();
    CQuorvelOneDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUORVELONE_DIALOG));
    ShowWindow(dialog.m_hWnd, SW_HIDE);
    SendMessageA(dialog.m_hWnd, WM_TIMER, CQuorvelOneDlg::START_TIMER, 0);
    EXPECT_EQ(FindWindowA("SKYPEWINDOW", nullptr), nullptr);

    ShowWindow(dialog.m_hWnd, SW_SHOWNOACTIVATE);
    SendMessageA(dialog.m_hWnd, WM_TIMER, CQuorvelOneDlg::START_TIMER, 0);
    HWND link = FindWindowA("SKYPEWINDOW", nullptr);
    ASSERT_NE(link, nullptr);

    SendMessageA(dialog.m_hWnd, WM_TIMER, CQuorvelOneDlg::START_TIMER, 0);
    EXPECT_EQ(FindWindowExA(nullptr, link, "SKYPEWINDOW", nullptr), nullptr);
    dialog.DestroyWindow();
}
