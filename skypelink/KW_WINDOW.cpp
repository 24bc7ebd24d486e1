/*
 * Builds the hidden window that KW_SKYPECOM::skypeWndProc serves. The constructor fills a
 * WNDCLASSA for class SKYPEWINDOW. setInstance must run before registerClass and create so that
 * both use the module handle. destroy can be called repeatedly because it clears hwnd.
 */
#include "KW_WINDOW.h"

#include "KW_SKYPECOM.h"

#include <cstring>

const char* const KW_WINDOW::CLASS_NAME = "SKYPEWINDOW";

KW_WINDOW::KW_WINDOW(HWND parent)
    : title(nullptr), instance(nullptr), hwnd(nullptr), procedure(&KW_SKYPECOM::skypeWndProc),
      x(CW_USEDEFAULT), y(CW_USEDEFAULT), width(CW_USEDEFAULT), height(CW_USEDEFAULT),
      parent(parent)
{
    strcpy(name, "KW_WINDOW");
    memset(&windowClass, 0, sizeof(windowClass));
    initClass();
}

void KW_WINDOW::initClass()
{
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    // Still null here; setInstance later puts the module handle into both instance and this class
    // field.
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = CLASS_NAME;
    x = y = width = height = CW_USEDEFAULT;
}

void KW_WINDOW::setInstance(HINSTANCE value)
{
    instance = value;
    windowClass.hInstance = value;
}

int KW_WINDOW::registerClass()
{
    // A nonzero atom means the class was registered.
    if (RegisterClassA(&windowClass) != 0) return 0;
    // A class left registered by an earlier link object of this process is
    // the same class: nothing to complain about.
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return 0;
    MessageBoxA(nullptr, "This program requires Windows NT!", CLASS_NAME, MB_ICONERROR);
    return -1;
}

HWND KW_WINDOW::create()
{
    // Position and size are all CW_USEDEFAULT and the style has no WS_VISIBLE, so the window stays
    // hidden unless something shows it.
    hwnd = CreateWindowExA(0, CLASS_NAME, title, WS_SYSMENU | WS_MINIMIZEBOX, x, y, width, height,
                           parent, nullptr, instance, nullptr);
    return hwnd;
}

void KW_WINDOW::destroy()
{
    if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
    hwnd = nullptr;
}
