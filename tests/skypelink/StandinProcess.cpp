/*
 * Launches the skypestandin executable for one user, sending its standard output and error to a
 * log file in the temp folder, and lets a test read, search and count that log. It also finds the
 * process's API window, sends that window control text by WM_COPYDATA, and waits for the process
 * to exit. Each wait goes through pumpUntil, so the test thread keeps dispatching its own messages
 * while it polls. The destructor ends a process that is still running, prints the log if the
 * current test has failed, and deletes the file, so trace() only works before destruction.
 */
#include "StandinProcess.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifndef SKYPESTANDIN_EXE
#error SKYPESTANDIN_EXE must name the stand-in executable
#endif

// Put in dwData of each control WM_COPYDATA that control() sends.
static const ULONG_PTR CONTROL_MAGIC = 0x4C525443;

std::string StandinProcess::executable()
{
    std::string path = SKYPESTANDIN_EXE;
    // Only an absolute Unix path is rewritten, e.g. /build/bin/s.exe becomes Z:\build\bin\s.exe;
    // Windows and relative paths are returned unchanged.
    if (!path.empty() && path[0] == '/') {
        // A path of the build machine: Wine's Z: drive is its root.
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        path = "Z:" + path;
    }
    return path;
}

StandinProcess::StandinProcess(const std::string& user, const std::vector<std::string>& arguments) : user(user)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    static int serial = 0;
    char name[MAX_PATH];
    snprintf(name, sizeof(name), "%sstandin-%lu-%d-%s.log", folder, GetCurrentProcessId(), ++serial, user.c_str());
    logPath = name;

    // Inheritable so the child can write through this handle as its stdout and stderr; the share
    // flags let trace() open the file while the child holds it.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Each extra argument is wrapped in double quotes but the user is not, so a user name with a
    // space would split into two arguments.
    std::string commandLine = "\"" + executable() + "\" --user " + user;
    for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION info = {};
    // CreateProcessA may write into its command-line buffer, so it gets a writable copy rather
    // than the string's own storage.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Inheriting handles (TRUE) is what passes the log handle to the child.
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        process = info.hProcess;
        CloseHandle(info.hThread);
    } else {
        // process stays nullptr, so started() is false and the destructor and waitForExit skip it.
        fprintf(stderr, "cannot start %s (%lu)\n", commandLine.c_str(), GetLastError());
    }
    // The child has its own inherited copy; closing ours leaves the child as the only writer.
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
}

StandinProcess::~StandinProcess()
{
    if (process != nullptr) {
        // Only a process still running is terminated, with exit code 99, and it is given up to ten
        // seconds to end before its handle is closed.
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 99);
            WaitForSingleObject(process, 10000);
        }
        CloseHandle(process);
    }
    // A failed test shows what the stand-in saw.
    if (::testing::Test::HasFailure()) printf("---- trace of standin %s ----\n%s----\n", user.c_str(), trace().c_str());
    DeleteFileA(logPath.c_str());
}

std::string StandinProcess::trace() const
{
    std::string text;
    FILE* file = fopen(logPath.c_str(), "rb");
    // A missing or unreadable log reads as empty text.
    if (file == nullptr) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    fclose(file);
    return text;
}

bool StandinProcess::waitForTrace(const std::string& text, int timeoutMs) const
{
    // Re-reads the whole log on every poll, so text written before this call also counts.
    return pumpUntil([&] { return trace().find(text) != std::string::npos; }, timeoutMs);
}

int StandinProcess::countTrace(const std::string& text) const
{
    std::string all = trace();
    int count = 0;
    size_t start = 0;
    // Splits on '\n' and counts each line that holds text, so two matches on one line count once;
    // a final newline adds no empty line because start then equals the size.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        if (all.substr(start, end - start).find(text) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

HWND StandinProcess::window(int timeoutMs) const
{
    std::string title = "skypestandin " + user;
    HWND found = nullptr;
    // Both the class and the title ("skypestandin " + user) must match; found stays nullptr if the
    // window does not appear in time.
    pumpUntil([&] { return (found = FindWindowA("SkypeStandinAPI", title.c_str())) != nullptr; }, timeoutMs);
    return found;
}

LRESULT StandinProcess::control(const std::string& text) const
{
    HWND target = window();
    // No window within window()'s default 30 seconds gives 0.
    if (target == nullptr) return 0;
    COPYDATASTRUCT data;
    data.dwData = CONTROL_MAGIC;
    // The size includes the terminating NUL, so the receiver gets a whole C string; SendMessageA
    // blocks until the window has handled it.
    data.cbData = (DWORD)(text.size() + 1);
    data.lpData = const_cast<char*>(text.c_str());
    return SendMessageA(target, WM_COPYDATA, 0, (LPARAM)&data);
}

bool StandinProcess::waitForExit(int timeoutMs) const
{
    // A process that never started counts as already exited.
    if (process == nullptr) return true;
    return pumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs);
}
