#pragma once
// Helpers for tests that drive the program's windows in-process, on the
// test's own thread (the UI thread): modal dialogs are driven from a thread
// timer that runs inside their modal loop, so nothing races and no window
// of another test process is ever touched.
#include <windows.h>

#include <functional>
#include <string>

namespace uitest {

// Registers the common-control classes once (the link control included).
void ensureControls();

// Pumps this thread's messages until done() is true or timeoutMs passed;
// returns done().
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);

// A top-level window of this thread whose caption is text (code page 932),
// or null.
HWND findThreadWindow(const char* caption);

// Runs doModal on this thread. Once a window of this thread with the
// caption shows up (looked for every 10 ms inside the modal loop), script
// runs with it, on this thread. A dialog that does not appear, or is still
// open timeoutMs after the script ran, fails the test and is closed.
// Returns what doModal returned. Calls nest: a script may run another.
INT_PTR runModal(const std::function<INT_PTR()>& doModal, const char* caption,
                 const std::function<void(HWND)>& script, DWORD timeoutMs = 30000);

// Clicks a button of a dialog (BM_CLICK, handled before this returns).
void click(HWND dialog, int id);
// Text of a dialog's control as the control holds it (code page 932).
std::string itemText(HWND dialog, int id);
// Sends the parent of a control the WM_NOTIFY that the control would send;
// returns the parent's answer.
LRESULT notifyFrom(HWND control, UINT code);

// The colour of a solid brush (CLR_INVALID for another kind of handle).
COLORREF brushColor(HBRUSH brush);

// A plain top-level window to host child dialogs.
class HostWindow {
public:
    HostWindow(int width = 400, int height = 120);
    ~HostWindow();
    HWND hwnd() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

// A 32-bit memory bitmap selected into a memory DC, for reading back what
// a window paints (WM_PRINTCLIENT).
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    HDC dc() const { return m_dc; }
    COLORREF pixel(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_previous;
};

// Directory of the test executable (with a trailing backslash).
std::string exeDirectory();

}  // namespace uitest
