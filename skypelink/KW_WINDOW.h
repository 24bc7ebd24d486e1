#pragma once
#include <windows.h>

// The hidden window through which the Skype client reaches the program.
// Never shown; owned by the parent window it was built with.
class KW_WINDOW {
public:
    explicit KW_WINDOW(HWND parent);

    void setInstance(HINSTANCE instance);
    // 0, or -1 when the class cannot be registered.
    int registerClass();
    HWND create();
    HWND getHwnd() const { return hwnd; }
    // Destroys the window unless it is gone already.
    void destroy();

    static const char* const CLASS_NAME;

private:
    void initClass();

    char name[10];
    const char* title;
    HINSTANCE instance;
    HWND hwnd;
    WNDPROC procedure;
    int x, y, width, height;
    WNDCLASSA windowClass;
    HWND parent;
};
