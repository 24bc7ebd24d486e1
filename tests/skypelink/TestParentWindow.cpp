/*
 * Registers a window class and creates one top-level window whose procedure records the wParam of
 * each discover message in discovers and sets a flag for a private marker message. The procedure
 * finds its object through GWLP_USERDATA, which is set only after creation, so messages that come
 * earlier go to DefWindowProcA.
 */
#include "TestParentWindow.h"

#include "MessagePump.h"

static const char* const PARENT_CLASS = "LinkTestParent";
// A private id in the WM_APP range, used only as the flush marker.
static const UINT WM_MARKER = WM_APP + 77;

TestParentWindow::TestParentWindow()
{
    // RegisterWindowMessageA gives every process the same id for the same string, so this matches
    // the broadcast sent by others.
    discoverMessage = RegisterWindowMessageA("SkypeControlAPIDiscover");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &TestParentWindow::windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = PARENT_CLASS;
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, PARENT_CLASS, "link test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)this);
}

TestParentWindow::~TestParentWindow()
{
    if (IsWindow(window)) DestroyWindow(window);
    dropQuitMessage();
}

void TestParentWindow::flushPosted()
{
    markerSeen = false;
    PostMessageA(window, WM_MARKER, 0, 0);
    // Posted messages to this thread are taken in order, so the marker comes after everything
    // posted before it; after 30 seconds the wait ends without reporting whether the marker
    // arrived.
    pumpUntil([this] { return markerSeen; }, 30000);
}

LRESULT CALLBACK TestParentWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TestParentWindow* self = reinterpret_cast<TestParentWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        if (message == self->discoverMessage) {
            self->discovers.push_back((HWND)wParam);
            return 0;
        }
        if (message == WM_MARKER) {
            self->markerSeen = true;
            return 0;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
