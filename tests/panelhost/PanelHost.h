#pragma once
#include "CSkyCom.h"
#include "CPanelRouter.h"
#include "CWnd.h"

#include <windows.h>

class CPropaty;

// A plain top-level window that hosts one panel on a real controller with
// the main dialog's own panel code (CPanelRouter): the Client or the Server
// panel by the settings' APPMODE, the controller's events routed to it, the
// panel taken down when the window closes. For tests and screenshots.
class PanelHost {
public:
    explicit PanelHost(CPropaty* settings);
    ~PanelHost();

    // The window with this caption, the panel in it and the controller
    // started; false when a window could not be made.
    bool create(HINSTANCE instance, const char* caption);
    int run();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void destroyPanel();

    CPropaty* settings;
    HWND window;
    CWnd windowView;
    CSkyCom com;
    CPanelRouter router;
};
