#include "CQuorvelOneDlg.h"

#include "AfxMessageBox.h"
#include "CAboutDlg.h"
#include "CAppModeDlg.h"
#include "CClientDlg.h"
#include "CPaintDC.h"
#include "CPropatyDlg.h"
#include "CServerDlg.h"
#include "KW_SOUND.h"
#include "Product.h"
#include "Trace.h"
#include "resource.h"

#include <cstring>

// The controller is started once per process.
static int g_controllerStarted = 0;

BEGIN_MESSAGE_MAP(CQuorvelOneDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CQuorvelOneDlg::CQuorvelOneDlg(CWnd* parent)
    // The router keeps the addresses of the settings and the controller,
    // which are made right after it.
    : CDialog(IDD_QUORVELONE_DIALOG, parent),
      CPanelRouter(&m_propaty, &m_com),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_forceClose(0)
{
}

CQuorvelOneDlg::~CQuorvelOneDlg() = default;

void CQuorvelOneDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

// Enter and Escape (and any IDOK / IDCANCEL command) never end the program:
// it ends only through OnClose.
void CQuorvelOneDlg::OnOK() {}

void CQuorvelOneDlg::OnCancel() {}

BOOL CQuorvelOneDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    HMENU systemMenu = GetSystemMenu(false);
    if (systemMenu) {
        CString text;
        text.LoadString(IDS_APPMODE);
        if (!text.IsEmpty()) {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_APPMODE, text);
        }
        text.LoadString(IDS_ABOUTBOX);
        if (!text.IsEmpty()) {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, text);
        }
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_openMessage = RegisterWindowMessageA("TOLVANEOPEN");
    CenterWindow();
    SetWindowText(TOLVANE_PRODUCT_TITLE);

    m_propaty.load();
    createChildDialog();
    CenterWindow();

    KW_SOUND* sound = KW_SOUND::getInstance();
    sound->setWindow(m_hWnd);
    sound->m_enabled = m_propaty.getSoundMode();

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    GetStartupInfoA(&startup);
    ShowWindow((startup.wShowWindow & 2) ? SW_MINIMIZE : SW_SHOW);

    SetTimer(START_TIMER, 1000);
    return TRUE;
}

void CQuorvelOneDlg::createChildDialog()
{
    CPanelDlg* created = createPanel(this);
    if (!created) return;
    RECT panelRect;
    created->GetWindowRect(&panelRect);
    int width = panelRect.right - panelRect.left;
    int height = panelRect.bottom - panelRect.top;

    RECT window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    int newWidth = (window.right - window.left) - (client.right - client.left) + width;
    int newHeight = (window.bottom - window.top) - (client.bottom - client.top) + height;
    SetWindowPos(nullptr, 0, 0, newWidth, newHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

void CQuorvelOneDlg::destroyChildDialog()
{
    destroyPanel();
}

void CQuorvelOneDlg::OnTimer(UINT_PTR id)
{
    if (id == START_TIMER) {
        KillTimer(START_TIMER);
        if (!IsWindowVisible()) {
            SetTimer(START_TIMER, 100);
        } else if (g_controllerStarted == 0) {
            g_controllerStarted = 1;
            m_com.addListener(this);
            m_com.init(m_hWnd);
        }
    }
    CDialog::OnTimer(id);
}

// The menu's own items open dialogs of their own. While one of our modal
// dialogs runs, the window is disabled and the menu cannot be opened, but a
// command posted by another program still arrives: it is dropped, since a
// mode change under that dialog would free the panel still running it.
void CQuorvelOneDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    switch (id & 0xFFF0) {
    case IDM_ABOUTBOX: {
        if (!IsWindowEnabled()) break;
        CAboutDlg about(this);
        about.DoModal();
        break;
    }
    case IDM_APPMODE:
        if (!IsWindowEnabled()) break;
        changeMode();
        break;
    default:
        CDialog::OnSysCommand(id, lParam);
        break;
    }
}

bool CQuorvelOneDlg::refusedWhileConnected()
{
    if (m_com.hasAnyStream() != 1) return false;
    AfxMessageBox("接続中は変更できません.", MB_OK);
    return true;
}

void CQuorvelOneDlg::changeMode()
{
    if (refusedWhileConnected()) return;
    CAppModeDlg dialog(this);
    int oldMode = m_propaty.getAppMode();
    dialog.m_mode = oldMode;
    if (dialog.DoModal() != IDOK) return;
    // A peer may have opened a stream while the dialog was open.
    if (refusedWhileConnected()) return;
    // OK without a chosen mode (no radio button set) changes nothing.
    if (dialog.m_mode != 0 && dialog.m_mode != 1) return;
    m_propaty.setAppMode(dialog.m_mode);
    if (dialog.m_mode != oldMode) {
        destroyChildDialog();
        createChildDialog();
    }
    CPropatyDlg::saveSettings(&m_propaty);
}

void CQuorvelOneDlg::forceClose()
{
    m_forceClose = 1;
    SendMessage(WM_CLOSE);
}

LRESULT CQuorvelOneDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_FORCE_CLOSE:
        forceClose();
        return 1;
    case WM_PANEL_CONNECT:
        if (CPanelDlg* p = panel()) p->connect();
        return 1;
    case WM_PANEL_DISCONNECT:
        if (CPanelDlg* p = panel()) p->disconnect();
        return 1;
    case WM_PANEL_SELECT:
        if (CPanelDlg* p = panel()) p->selectUser();
        return 1;
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
}

void CQuorvelOneDlg::OnClose()
{
    if (m_forceClose != 1 && m_com.isLinkConnected() == 1) {
        if (AfxMessageBox("接続中ですが終了しますか？", MB_YESNO) != IDYES) return;
    }
    // OnCancel does nothing (Escape), so the close ends the modal loop here.
    EndDialog(IDCANCEL);
}

void CQuorvelOneDlg::OnDestroy()
{
    CDialog::OnDestroy();
    destroyChildDialog();
    KW_SOUND::deleteInstance();
}

void CQuorvelOneDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    int x = (rect.right - rect.left - iconWidth + 1) / 2;
    int y = (rect.bottom - rect.top - iconHeight + 1) / 2;
    DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

HCURSOR CQuorvelOneDlg::OnQueryDragIcon()
{
    return (HCURSOR)m_hIcon;
}
