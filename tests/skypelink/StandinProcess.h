#pragma once
#include <windows.h>

#include <string>
#include <vector>

// One skypestandin.exe started by a test in the same prefix, its trace
// going to a file that the test reads. Waiting calls dispatch the test
// thread's messages, so the link's window keeps answering meanwhile.
class StandinProcess {
public:
    StandinProcess(const std::string& user, const std::vector<std::string>& arguments);
    ~StandinProcess();

    bool started() const { return process != nullptr; }
    std::string trace() const;
    // Waits until the trace holds text (counting from the start), or times out.
    bool waitForTrace(const std::string& text, int timeoutMs = 30000) const;
    // Number of trace lines that contain text.
    int countTrace(const std::string& text) const;
    // The stand-in's API window (waits for it to appear).
    HWND window(int timeoutMs = 30000) const;
    // Sends a control text; its result (1 taken).
    LRESULT control(const std::string& text) const;
    bool waitForExit(int timeoutMs = 30000) const;

    // Path of the stand-in executable as this prefix sees it.
    static std::string executable();

private:
    std::string user;
    std::string logPath;
    HANDLE process = nullptr;
};
