#pragma once
#include "CPanelDlg.h"

// The Client panel (template 130): the side that opens tunnels to a
// contact. Its first lamp also lights, with "L", while a local listening
// socket waits; "open" always connects; "select" is refused in auto-connect
// mode; timer 3 connects by itself to the configured contact.
class CClientDlg : public CPanelDlg {
public:
    CClientDlg();
    ~CClientDlg() override;

    void selectUser() override;

protected:
    enum { AUTOCONNECT_MS = 100, AUTOCONNECT_INTERVAL = 600 };

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    void setStripMode() override;
    void openGate() override { connect(); }
    bool showsWaitingLink() const override { return true; }
    const char* connectTraceName() const override { return "CTolvaneForTcpDlg"; }
    const char* attachTraceName() const override { return "CClientDlg"; }

    // One tick of timer 3.
    void autoConnect();

    CString m_statusText;     // exchanged with the message line; empty
    int m_autoConnectCount;   // ticks until the next attempt; 0: due
};
