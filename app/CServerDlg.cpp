/*
 * Defines the process-wide debug flag and the Server panel's overrides. Its strip is given the
 * Server port from the settings, and its open button connects only in debug mode.
 */
#include "CServerDlg.h"

#include "CPropaty.h"
#include "resource.h"

int g_debugMode = 0;

BEGIN_MESSAGE_MAP(CServerDlg, CPanelDlg)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CServerDlg::CServerDlg() : CPanelDlg(IDD_SERVER_DIALOG) {}

CServerDlg::~CServerDlg()
{
    // Down while the object is whole, so that OnDestroy still runs.
    if (m_hWnd) DestroyWindow();
}

void CServerDlg::OnClose()
{
    CPanelDlg::OnClose();
}

void CServerDlg::setStripMode()
{
    m_logo.setServerMode(m_propaty ? m_propaty->getServerPort(0) : 0);
}

void CServerDlg::openGate()
{
    // Outside debug mode the button only shows a message and starts no connection.
    if (g_debugMode == 1) {
        connect();
    } else {
        showTempMessage("SERVERからの接続はできません");
    }
}
