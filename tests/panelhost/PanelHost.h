#pragma once
#include "CSkyCom.h"
#include "PanelRouter.h"
#include "CWnd.h"

#include <windows.h>

class CPanelDlg;
class CPropaty;

// A plain top-level window that hosts one panel on a real controller, the
// way the main dialog does: it creates the Client or the Server panel with
// the settings and the controller, passes the controller's events on to it
// (the attach status only when it changes, starting from 0) and takes the
// panel down when it closes. For tests and screenshots.
class PanelHost {
public:
    PanelHost(CPropaty* settings, bool clientMode);
    ~PanelHost();

    // The window with this caption, the panel in it and the controller
    // started; false when a window could not be made.
    bool create(HINSTANCE instance, const char* caption);
    int run();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void destroyPanel();

    CPropaty* settings;
    bool clientMode;
    HWND window;
    CWnd windowView;
    CSkyCom com;
    CPanelDlg* panel;
    PanelRouter router;
};
