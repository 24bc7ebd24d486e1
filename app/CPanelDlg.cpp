#include "CPanelDlg.h"

#include "CPropaty.h"
#include "CPropatyDlg.h"
#include "CTolvaneForTcpCom.h"
#include "KW_FRIEND.h"
#include "KW_SOUND.h"
#include "Trace.h"
#include "resource.h"

#include <cstdarg>
#include <cstdio>
#include <string>

BEGIN_MESSAGE_MAP(CPanelDlg, CDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_BCONNECT, &CPanelDlg::OnBconnect)
    ON_BN_CLICKED(IDC_BSELECT, &CPanelDlg::OnBselect)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// Colours are COLORREF values: 0x00BBGGRR.
static const COLORREF BLUE = 0xFF0000;
static const COLORREF GREEN = 0x00FF00;
static const COLORREF WHITE = 0xFFFFFF;

CPanelDlg::CPanelDlg(UINT templateId)
    : CDialog(templateId),
      m_propaty(nullptr),
      m_com(nullptr),
      m_brushGrey(0x646464),
      m_brushBlack(0x000000),
      m_brushGreen(GREEN),
      m_brushRed(0x0000FF),
      m_textColor(WHITE),
      m_userState(0),
      m_linkWaiting(0),
      m_linkConnected(0),
      m_peerLinkConnected(0)
{
}

CPanelDlg::~CPanelDlg()
{
    // The panels destroy their window in their own destructors; this only
    // catches a window that is still there, while the timers and the strip
    // of this part can still be taken down.
    if (m_hWnd) DestroyWindow();
}

BOOL CPanelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    RECT client;
    GetClientRect(&client);

    m_logo.Create(IDD_LOGO_DIALOG, this);
    m_logo.addListener(this);
    setStripMode();
    RECT strip;
    m_logo.GetWindowRect(&strip);
    m_logo.MoveWindow(0, 0, client.right - client.left, strip.bottom - strip.top);
    m_logo.ShowWindow(SW_SHOW);

    if (m_com) m_msg.m_attachStatus = m_com->getAttachStatus();
    // The lamp tells the current status from the start: red unless the link
    // is attached or waits for authorisation.
    if (!setAttachLamp(m_msg.m_attachStatus)) setAttachLamp(0);
    if (m_com) {
        // A panel made while the program runs (a mode change) starts from
        // what the controller knows now, not from the template: the selected
        // contact, the gate with its buttons, and the message line.
        changeUser();
        changeGateStatus(m_com->hasAnyStream() == 1 ? 1 : 0);
        refreshMessageLine();
    }

    SetTimer(TIMER_MESSAGE, TIMER_MS);
    SetTimer(TIMER_LAMPS, TIMER_MS);
    return TRUE;
}

void CPanelDlg::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(TIMER_MESSAGE);
    KillTimer(TIMER_LAMPS);
    KillTimer(TIMER_AUTOCONNECT);
    m_logo.DestroyWindow();
}

HBRUSH CPanelDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_BTN || nCtlColor == CTLCOLOR_DLG) return m_brushGrey;
    if (nCtlColor != CTLCOLOR_STATIC) return brush;

    pDC->SetBkMode(TRANSPARENT);
    switch (pWnd->GetDlgCtrlID()) {
    case IDC_LAMP_LINK:
        pDC->SetTextColor(m_textColor);
        return (m_linkConnected || (showsWaitingLink() && m_linkWaiting)) ? m_brushGreen
                                                                          : m_brushBlack;
    case IDC_LAMP_PEER:
        pDC->SetTextColor(m_textColor);
        return m_peerLinkConnected ? m_brushGreen : m_brushBlack;
    case IDC_USERNAME:
        pDC->SetTextColor(m_userState == 2 ? GREEN : BLUE);
        return m_brushBlack;
    case IDC_MESSAGE: {
        // An alert ("...!") shows white on red; a line that begins with "!"
        // does not count as one.
        CString text = pWnd->GetWindowText();
        bool alert = !text.IsEmpty() && text.Find('!') > 0;
        pDC->SetTextColor(alert ? WHITE : GREEN);
        return alert ? m_brushRed : m_brushBlack;
    }
    default:
        pDC->SetTextColor(m_textColor);
        return m_brushGrey;
    }
}

void CPanelDlg::OnTimer(UINT_PTR id)
{
    if (id == TIMER_MESSAGE) {
        refreshMessageLine();
    } else if (id == TIMER_LAMPS && m_com) {
        if (m_com->getAttachStatus() == 1) {
            m_linkWaiting = showsWaitingLink() ? m_com->isLinkWaiting() : 0;
            m_linkConnected = m_com->isLinkConnected();
            m_peerLinkConnected = m_com->isPeerLinkConnected();
        } else {
            m_linkWaiting = m_linkConnected = m_peerLinkConnected = 0;
        }
        // Set on every tick: this also repaints the lamps in their colours.
        SetDlgItemText(IDC_LAMP_LINK, (showsWaitingLink() && !m_linkConnected) ? "L" : "C");
        SetDlgItemText(IDC_LAMP_PEER, "P");
    }
    CDialog::OnTimer(id);
}

void CPanelDlg::refreshMessageLine()
{
    m_msg.update();
    CString line = m_msg.getMessage();
    if (line != GetDlgItemText(IDC_MESSAGE)) SetDlgItemText(IDC_MESSAGE, line);
}

bool CPanelDlg::setAttachLamp(int status)
{
    int state;
    switch (status) {
    case 0: state = 2; break;  // not attached: red
    case 1: state = 0; break;  // attached: green
    case 2: state = 1; break;  // waiting for authorisation: blue
    case 3: state = 2; break;  // refused: red
    default: return false;
    }
    m_logo.m_led.m_state = state;
    if (m_logo.m_led.m_hWnd) m_logo.m_led.Invalidate(true);
    return true;
}

void CPanelDlg::changeAttachStatus(int status)
{
    trace("%s::changeAttachStatus():notify from SkypeCom status chenge %d\n", attachTraceName(),
          status);
    m_msg.m_attachStatus = status;
    setAttachLamp(status);
}

void CPanelDlg::changeUser()
{
    if (!m_com) return;
    KW_FRIEND* user = m_com->getSelectedUser();
    SetDlgItemText(IDC_USERNAME, user ? user->getHandle().c_str() : "");
    m_userState = 0;
    if (m_com->getSelectedUserStatus() == 2) m_userState = m_com->isSelectedUserConnectable() ? 2 : 1;
    HWND name = GetDlgItem(IDC_USERNAME);
    if (name) InvalidateRect(name, nullptr, TRUE);
}

void CPanelDlg::changeGateStatus(int open)
{
    m_msg.m_gateStatus = open;
    bool closed = open != 1;
    SetDlgItemText(IDC_BCONNECT, closed ? "open" : "close");
    EnableDlgItem(IDC_BSELECT, closed);
    m_logo.EnableDlgItem(IDC_BPROPATY, closed);
}

void CPanelDlg::changeRate(double sent, double received)
{
    m_msg.m_sendRate = sent;
    m_msg.m_receiveRate = received;
}

void CPanelDlg::OnBconnect()
{
    trace("%s::OnBconnect()\n", connectTraceName());
    if (!m_com || !m_propaty) return;
    if (GetDlgItemText(IDC_BCONNECT) == "open") {
        openGate();
    } else {
        disconnect();
    }
}

void CPanelDlg::connect()
{
    if (!m_com || !m_propaty) return;
    if (m_com->isSelectedUserConnectable()) {
        m_com->connect();
        showTempMessage("接続操作を行いました");
    } else {
        showTempMessage("現在選択中のユーザは接続可能状態ではありません");
    }
}

void CPanelDlg::disconnect()
{
    if (!m_com) return;
    // The handle is taken before the streams go; it may fill its 50 bytes
    // without a terminating NUL.
    KW_FRIEND* user = m_com->getSelectedUser();
    std::string handle = user ? user->getHandle() : std::string();
    m_com->disconnect();
    if (handle.empty()) {
        showTempMessage("SKYPE STREAM切断操作を行いました");
    } else {
        showTempMessage("%sへのSKYPE STREAM切断操作を行いました", handle.c_str());
    }
}

void CPanelDlg::OnBselect()
{
    selectUser();
}

void CPanelDlg::selectUser()
{
    stepToNextUser();
}

void CPanelDlg::stepToNextUser()
{
    HWND button = GetDlgItem(IDC_BSELECT);
    if (!button || !::IsWindowEnabled(button)) {
        showTempMessage("現在ユーザ切り替えはできません。");
        return;
    }
    if (!m_com) return;
    m_com->selectNextUser();
    KW_SOUND* sound = KW_SOUND::getInstance();
    if (m_com->isSelectedUserConnectable()) {
        sound->playSelectReady();
    } else {
        sound->playSelectNotReady();
    }
}

void CPanelDlg::onPropaty()
{
    if (!m_propaty) return;
    CPropatyDlg dialog(m_propaty, m_com, this);
    if (dialog.DoModal() != IDOK) return;
    KW_SOUND::getInstance()->m_enabled = m_propaty->getSoundMode();
    setStripMode();
}

void CPanelDlg::showTempMessage(const char* format, ...)
{
    char text[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_msg.setTempMessage(text);
}
