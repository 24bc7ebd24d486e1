#pragma once
#include "CPanelDlg.h"

// Set once at start-up: 1 with the debug switch on the command line. Lets
// the Server panel's "open" button connect.
extern int g_debugMode;

// The Server panel (template 129): the side that the peer's Client opens
// tunnels to. Its first lamp shows only a connected link, its "open" button
// connects only in debug mode, and it has no auto-connect.
class CServerDlg : public CPanelDlg {
public:
    CServerDlg();
    ~CServerDlg() override;

protected:
    void OnClose();
    DECLARE_MESSAGE_MAP()

    void setStripMode() override;
    void openGate() override;
    const char* connectTraceName() const override { return "CServerDlg"; }
    const char* attachTraceName() const override { return "CServerDlg"; }
};
