// uishowcase: shows the title strip (in Client mode, with its lamp) in a
// small captioned window and the about box below it, for screenshots and
// end-to-end checks of painting and links. Ends when the about box closes.
//
//   uishowcase [lamp-state]
#include "CAboutDlg.h"
#include "CDialog.h"
#include "CLogoDlg.h"
#include "CRect.h"
#include "CWinApp.h"
#include "Product.h"
#include "resource.h"

#include <cstdlib>

namespace {

const int LEFT = 24;
const int TOP = 24;
const int GAP = 24;
CWnd* g_host = nullptr;
UINT_PTR g_placeTimer = 0;

// Puts the about box under the strip's window once it exists.
void CALLBACK placeAboutBox(HWND, UINT, UINT_PTR, DWORD)
{
    HWND about = GetActiveWindow();
    if (!about || about == g_host->m_hWnd) return;
    KillTimer(nullptr, g_placeTimer);
    RECT host;
    GetWindowRect(g_host->m_hWnd, &host);
    SetWindowPos(about, nullptr, LEFT, host.bottom + GAP, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

int main(int argc, char** argv)
{
    int lamp = argc > 1 ? atoi(argv[1]) : 0;
    CWinApp::initControlClasses();

    CDialog host(IDD_QUORVELONE_DIALOG);
    if (!host.Create(IDD_QUORVELONE_DIALOG)) return 1;
    host.SetWindowText(TOLVANE_PRODUCT_TITLE);
    g_host = &host;

    CLogoDlg logo;
    if (!logo.Create(IDD_LOGO_DIALOG, &host)) return 1;
    logo.setClientMode(5900);
    logo.m_led.m_state = lamp;
    CRect strip;
    logo.GetWindowRect(&strip);
    logo.MoveWindow(0, 0, strip.Width(), strip.Height());
    logo.ShowWindow(SW_SHOW);

    // The host's client area is exactly the strip.
    CRect window, client;
    host.GetWindowRect(&window);
    host.GetClientRect(&client);
    host.SetWindowPos(nullptr, LEFT, TOP, window.Width() - client.Width() + strip.Width(),
                      window.Height() - client.Height() + strip.Height(), SWP_NOZORDER);
    host.ShowWindow(SW_SHOW);

    g_placeTimer = SetTimer(nullptr, 0, 20, &placeAboutBox);
    // Not owned by the strip's window, which stays enabled for link clicks.
    CAboutDlg about;
    about.DoModal();
    logo.DestroyWindow();
    host.DestroyWindow();
    return 0;
}
