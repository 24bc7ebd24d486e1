#pragma once
#include "CTolvaneForTcpComListener.h"

#include <windows.h>

class CClientDlg;
class CServerDlg;
class CPanelDlg;
class CPropaty;
class CTolvaneForTcpCom;
class CWnd;

// The panel of the main window and what the controller tells it: makes the
// Client or the Server panel by APPMODE, takes it down, and passes the
// controller's events on to the panel of the current APPMODE: the attach
// status only when it changed (starting from 0), the model change, the gate
// (with its sounds and, in Client mode, the "TOLVANEOPEN" broadcast on
// opening) and the rates of application 0. The main dialog is one; the
// panel tests and the panel host use it as it is. UI thread only.
class CPanelRouter : public CTolvaneForTcpComListener {
public:
    CPanelRouter(CPropaty* propaty, CTolvaneForTcpCom* com);
    ~CPanelRouter() override;
    CPanelRouter(const CPanelRouter&) = delete;
    CPanelRouter& operator=(const CPanelRouter&) = delete;

    // CTolvaneForTcpComListener
    void notifyEventLog(const char* line) override;
    void notifyAttachStatusChange() override;
    void notifyModelChange() override;
    void reserved3() override;
    void notifyStreamChange() override;
    void notifyTraffic(int appIndex, double sent, double received) override;

    // The panel of APPMODE, created as a child of parent, moved to (0, 0) at
    // its template's size and shown; it starts from the controller's state.
    // Null when its window could not be made.
    CPanelDlg* createPanel(CWnd* parent);
    // Takes the panel down (the Server panel gets WM_CLOSE first).
    void destroyPanel();
    // The panel of the current APPMODE, or null.
    CPanelDlg* panel();

    // The broadcast code of a product constant: "TolvaneForFTP" 1,
    // "TolvaneForCVS" 2, "TolvaneForVNC" 3, anything else 4.
    static int productCode(const char* product);

protected:
    UINT m_openMessage;  // "TOLVANEOPEN"
    CClientDlg* m_clientDlg;
    CServerDlg* m_serverDlg;
    int m_lastAttachStatus;  // attach status last passed to the panel
    int m_gateOpen;          // gate state last seen (1 open)

private:
    CPropaty* m_panelPropaty;
    CTolvaneForTcpCom* m_panelCom;
};
