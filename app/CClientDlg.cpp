/*
 * Client panel: on top of the shared panel it starts timer 3 at 100 ms, whose ticks try to connect
 * by themselves to the configured contact, and it refuses manual selection while auto-connect is
 * on.
 */
#include "CClientDlg.h"

#include "CPropaty.h"
#include "CTolvaneForTcpCom.h"
#include "KW_FRIEND.h"
#include "Trace.h"
#include "resource.h"

#include <string>

BEGIN_MESSAGE_MAP(CClientDlg, CPanelDlg)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CClientDlg::CClientDlg() : CPanelDlg(IDD_CLIENT_DIALOG), m_autoConnectCount(0) {}

CClientDlg::~CClientDlg()
{
    // Down while the object is whole, so that OnDestroy still runs.
    if (m_hWnd) DestroyWindow();
}

void CClientDlg::DoDataExchange(CDataExchange* pDX)
{
    CPanelDlg::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_MESSAGE, m_statusText);
}

BOOL CClientDlg::OnInitDialog()
{
    CPanelDlg::OnInitDialog();
    SetTimer(TIMER_AUTOCONNECT, AUTOCONNECT_MS);
    return TRUE;
}

void CClientDlg::setStripMode()
{
    // Without settings the strip shows port 0.
    m_logo.setClientMode(m_propaty ? m_propaty->getClientPort(0) : 0);
}

void CClientDlg::OnTimer(UINT_PTR id)
{
    if (id == TIMER_AUTOCONNECT) autoConnect();
    CPanelDlg::OnTimer(id);
}

void CClientDlg::autoConnect()
{
    // Nothing happens until the link is attached (status 1) and auto-connect is configured with a
    // non-empty contact.
    if (!m_propaty || !m_com || m_com->getAttachStatus() != 1) return;
    if (m_propaty->getAutoConnect() == 0) return;
    std::string wanted = m_propaty->getAutoConnectUser();
    if (wanted.empty()) return;
    m_com->selectUser(wanted.c_str());
    // Only the configured contact is ever connected: when it is not in the
    // contact list the selection stays elsewhere and nothing is attempted.
    KW_FRIEND* selected = m_com->getSelectedUser();
    if (!selected || selected->getHandle() != wanted) return;
    if (!m_com->isSelectedUserConnectable()) return;
    // A due attempt connects and sets the count back to 600. The count only falls on ticks that
    // pass every check above, so at 100 ms a tick, attempts are at least 60 s apart.
    if (m_autoConnectCount == 0) {
        m_autoConnectCount = AUTOCONNECT_INTERVAL;
        m_com->connect();
        showTempMessage("STREAM接続操作を行いました(自動)");
    } else {
        --m_autoConnectCount;
    }
}

void CClientDlg::selectUser()
{
    trace("CTolvaneForTcpDlg::OnBconnect()\n");
    if (m_propaty && m_propaty->getAutoConnect() != 0) {
        showTempMessage("自動接続モードです。ユーザの切り替えはできません。");
        return;
    }
    stepToNextUser();
}
