#pragma once
#include "CComboBox.h"
#include "CDialog.h"

class CPropaty;
class CTolvaneForTcpCom;

// The options dialog "プロパティ設定" (template 132), run modally by either
// panel: sound cues (SOUNDMODE), streams from any listed contact
// (ENABLEUSER, Server mode), and auto-connect with its contact (AUTOCONNECT,
// AUTOCONNECTUSER, Client mode). The contacts of the controller's contact
// model are offered in the combo box. OK checks the auto-connect rule,
// stores the four values and saves the ini file at once.
class CPropatyDlg : public CDialog {
public:
    CPropatyDlg(CPropaty* propaty = nullptr, CTolvaneForTcpCom* com = nullptr,
                CWnd* parent = nullptr);
    ~CPropatyDlg() override;

    CComboBox m_combo;
    int m_enableUser;
    int m_autoConnect;
    int m_soundMode;
    CString m_autoConnectUser;
    CPropaty* m_propaty;       // not owned; set before the dialog runs
    CTolvaneForTcpCom* m_com;  // not owned; set before the dialog runs

    // Writes the settings file; a failed write is shown in a message box
    // (the values stay in effect for this run). 1 when it was written.
    static int saveSettings(CPropaty* propaty);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    // Disables what the mode does not use: ENABLEUSER in Client mode, the
    // auto-connect controls in Server mode (APPMODE 0).
    void enableByMode();
    bool isClientMode() const;
    void fillContacts();
};
