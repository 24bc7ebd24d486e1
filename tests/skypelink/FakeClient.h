#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// An in-process stand-in for the Skype client's API window: it records
// the commands the link sends and answers them with a chosen result; a hook
// may answer from inside the command, as the real client may.
class FakeClient {
public:
    FakeClient();
    ~FakeClient();

    HWND hwnd() const { return window; }
    // Sends the attach message with this result to the link's window.
    LRESULT attach(HWND linkWindow, LPARAM result);
    // Sends a text (with its NUL) to the link's window as WM_COPYDATA.
    LRESULT notify(HWND linkWindow, const std::string& text);
    // Sends exactly count bytes of data.
    LRESULT notifyBytes(HWND linkWindow, const void* data, DWORD count, HWND sender = nullptr);
    // Sends a text with exactly this sender in wParam, null included.
    LRESULT notifyAs(HWND linkWindow, const std::string& text, HWND sender);

    std::vector<std::string> commands;     // texts received, without the NUL
    std::vector<DWORD> byteCounts;         // their byte counts
    std::vector<HWND> senders;             // wParam of each
    LRESULT result = 1;                    // what WM_COPYDATA returns
    std::function<LRESULT(const std::string&)> hook;  // when set, decides the result

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window;
};
