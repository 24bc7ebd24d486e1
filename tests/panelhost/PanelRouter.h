#pragma once
#include "CTolvaneForTcpComListener.h"

class CPanelDlg;
class CTolvaneForTcpCom;

// Passes the controller's events on to a panel as the main dialog does: the
// attach status only when it changes (starting from 0), the model change,
// the gate from hasAnyStream, the rates of application 0. Used by the panel
// host program and the panel tests.
class PanelRouter : public CTolvaneForTcpComListener {
public:
    explicit PanelRouter(CTolvaneForTcpCom* com) : com(com) {}
    void notifyEventLog(const char*) override {}
    void notifyAttachStatusChange() override;
    void notifyModelChange() override;
    void reserved3() override {}
    void notifyStreamChange() override;
    void notifyTraffic(int appIndex, double sent, double received) override;

    CTolvaneForTcpCom* com;
    CPanelDlg* panel = nullptr;  // not owned; null: events are dropped
    int lastAttach = 0;
};
