/*
 * Hosts one panel, made by CPanelRouter from the settings, in a plain top-level window on a real
 * CSkyCom controller. create must run first: it registers the class, makes the window, sets up the
 * sound singleton, has the router build the panel inside windowView, sizes the window to the
 * panel, and only then registers the router and starts the controller. run then drives the message
 * loop until the window is destroyed. The static g_host lets the static window procedure reach the
 * live host on WM_CLOSE; the destructor clears it again.
 */
#include "PanelHost.h"

#include "CPanelDlg.h"
#include "CPropaty.h"
#include "HostProcess.h"
#include "KW_SOUND.h"

#include <cstring>

static PanelHost* g_host = nullptr;

PanelHost::PanelHost(CPropaty* settings)
    : settings(settings), window(nullptr), router(settings, &com)
{
    // Only one host can be reached this way; a second host would replace the first in g_host.
    g_host = this;
}

PanelHost::~PanelHost()
{
    destroyPanel();
    windowView.m_hWnd = nullptr;
    g_host = nullptr;
    // Releases the sound singleton that create configured, so a later getInstance starts fresh.
    KW_SOUND::deleteInstance();
}

bool PanelHost::create(HINSTANCE instance, const char* caption)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = &PanelHost::windowProc;
    wc.hInstance = instance;
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "TolvanePanelHost";
    // Registering the same class twice in one process fails, so create succeeds at most once per
    // process.
    if (!RegisterClassA(&wc)) return false;
    window = CreateWindowExA(0, wc.lpszClassName, caption,
                             WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 20, 20,
                             400, 120, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    // The panel is made as a child of windowView, so it must wrap the window before createPanel.
    windowView.m_hWnd = window;

    KW_SOUND* sound = KW_SOUND::getInstance();
    sound->setWindow(window);
    sound->m_enabled = settings->getSoundMode();

    CPanelDlg* panel = router.createPanel(&windowView);
    if (!panel) return false;
    // The host fits the panel, as the main dialog does.
    RECT panelRect, frame = {0, 0, 0, 0};
    panel->GetWindowRect(&panelRect);
    int width = panelRect.right - panelRect.left, height = panelRect.bottom - panelRect.top;
    frame.right = width;
    frame.bottom = height;
    // A 300x100 panel gives frame {0,0,300,100}; widening it by the caption and borders makes the
    // client area exactly the panel's size.
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(window, GWL_STYLE), FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(window, SW_SHOW);

    // The router is added as a listener before init, so events raised by init already find the
    // panel.
    com.addListener(&router);
    com.init(window);
    return true;
}

int PanelHost::run()
{
    return runMessageLoop();
}

void PanelHost::destroyPanel()
{
    router.destroyPanel();
}

LRESULT CALLBACK PanelHost::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // The router takes the panel down before DestroyWindow removes its child windows.
        if (g_host) g_host->destroyPanel();
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
