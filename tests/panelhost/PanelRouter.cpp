/*
 * Forwards the controller's events to the panel, or drops them while panel is null. lastAttach
 * passes only changes: statuses 0,1,1,3 reach the panel as 1,3.
 */
#include "PanelRouter.h"

#include "CPanelDlg.h"
#include "CTolvaneForTcpCom.h"

void PanelRouter::notifyAttachStatusChange()
{
    int status = com->getAttachStatus();
    if (status == lastAttach) return;
    lastAttach = status;
    if (panel) panel->changeAttachStatus(status);
}

void PanelRouter::notifyModelChange()
{
    if (panel) panel->changeUser();
}

void PanelRouter::notifyStreamChange()
{
    if (panel) panel->changeGateStatus(com->hasAnyStream());
}

void PanelRouter::notifyTraffic(int appIndex, double sent, double received)
{
    if (panel && appIndex == 0) panel->changeRate(sent, received);
}
