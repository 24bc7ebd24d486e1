#pragma once
#include <windows.h>

#include <vector>

// A hidden top-level window of the test process: the parent (owner) of the
// link's hidden window, and a listener for the discover broadcast, which
// goes to every top-level window of the prefix.
class TestParentWindow {
public:
    TestParentWindow();
    ~TestParentWindow();
    HWND hwnd() const { return window; }

    // wParam of every discover broadcast seen so far.
    std::vector<HWND> discovers;
    // Posts a marker to itself and dispatches until it arrives: everything
    // posted to this thread before it has been handled by then.
    void flushPosted();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window;
    UINT discoverMessage;
    bool markerSeen = false;
};
