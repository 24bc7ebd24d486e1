#include "CPropatyDlg.h"

#include "AfxMessageBox.h"
#include "CPropaty.h"
#include "CTolvaneForTcpCom.h"
#include "KW_SKYPEMODEL.h"
#include "resource.h"

CPropatyDlg::CPropatyDlg(CPropaty* propaty, CTolvaneForTcpCom* com, CWnd* parent)
    : CDialog(IDD_PROPATY_DIALOG, parent),
      m_enableUser(0),
      m_autoConnect(0),
      m_soundMode(0),
      m_propaty(propaty),
      m_com(com)
{
}

CPropatyDlg::~CPropatyDlg() = default;

void CPropatyDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMBO_AUTOUSER, m_combo);
    DDX_Check(pDX, IDC_CHECK_ENABLEUSER, m_enableUser);
    DDX_Check(pDX, IDC_CHECK_AUTOCONNECT, m_autoConnect);
    DDX_Check(pDX, IDC_CHECK_SOUND, m_soundMode);
    // Whole handles only: a stored "bob" must never become "bobby".
    DDX_CBStringExact(pDX, IDC_COMBO_AUTOUSER, m_autoConnectUser);
}

BOOL CPropatyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_propaty || !m_com) return TRUE;

    m_soundMode = m_propaty->getSoundMode();
    m_enableUser = m_propaty->getEnableUser();
    m_autoConnect = m_propaty->getAutoConnect();
    m_autoConnectUser = m_propaty->getAutoConnectUser();
    fillContacts();
    enableByMode();
    // Selects the stored contact when a listed handle equals it, else shows
    // it as typed text; an empty one selects nothing.
    UpdateData(false);
    return TRUE;
}

void CPropatyDlg::fillContacts()
{
    KW_SKYPEMODEL* model = m_com->getSkypeModel();
    bool listed = false;
    if (model) {
        for (const KW_FRIEND& contact : model->getFriends()) {
            // At the end, in list order (the template's sorted style aside).
            m_combo.InsertString(-1, contact.getHandle().c_str());
            listed = true;
        }
    }
    if (!listed && !m_autoConnectUser.IsEmpty()) m_combo.InsertString(-1, m_autoConnectUser);
}

bool CPropatyDlg::isClientMode() const
{
    return m_propaty->getAppMode() != 0;
}

void CPropatyDlg::enableByMode()
{
    if (isClientMode()) {
        EnableDlgItem(IDC_CHECK_ENABLEUSER, false);
    } else {
        EnableDlgItem(IDC_CHECK_AUTOCONNECT, false);
        EnableDlgItem(IDC_COMBO_AUTOUSER, false);
    }
}

void CPropatyDlg::OnOK()
{
    if (!m_propaty) {
        CDialog::OnOK();
        return;
    }
    UpdateData(true);
    // The rule holds only where its controls can be changed: in Server mode
    // an ini with auto-connect on and no contact must not lock the dialog.
    if (isClientMode() && m_autoConnect != 0 && m_autoConnectUser.IsEmpty()) {
        AfxMessageBox("自動接続先のユーザIDが設定されていません。", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_propaty->setSoundMode(m_soundMode);
    m_propaty->setEnableUser(m_enableUser);
    m_propaty->setAutoConnect(m_autoConnect);
    m_propaty->setAutoConnectUser(m_autoConnectUser);
    saveSettings(m_propaty);
    CDialog::OnOK();
}

int CPropatyDlg::saveSettings(CPropaty* propaty)
{
    if (propaty->save() == 1) return 1;
    AfxMessageBox("設定ファイル TolvaneForVNC.ini に書き込めませんでした。\n"
                  "設定はこの起動の間だけ有効です。",
                  MB_OK | MB_ICONEXCLAMATION);
    return 0;
}
