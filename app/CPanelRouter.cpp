/*
 * Routes the controller's notifications to the panel that matches the stored APPMODE and filters
 * repeats: attach changes pass only when the status differs, and gate sounds play only on an open
 * or close edge. It owns the panel it creates through createPanel and deletes it in destroyPanel
 * or the destructor. APPMODE is read on each call, so after a mode change, events reach a panel
 * only once createPanel has made one for the new mode.
 */
#include "CPanelRouter.h"

#include "CClientDlg.h"
#include "CPropaty.h"
#include "CServerDlg.h"
#include "CTolvaneForTcpCom.h"
#include "KW_SOUND.h"
#include "Product.h"
#include "Trace.h"
#include "resource.h"

#include <cstring>

CPanelRouter::CPanelRouter(CPropaty* propaty, CTolvaneForTcpCom* com)
    : m_openMessage(RegisterWindowMessageA("TOLVANEOPEN")),
      m_clientDlg(nullptr),
      m_serverDlg(nullptr),
      m_lastAttachStatus(0),
      m_gateOpen(0),
      m_panelPropaty(propaty),
      m_panelCom(com)
{
}

CPanelRouter::~CPanelRouter()
{
    destroyPanel();
}

int CPanelRouter::productCode(const char* product)
{
    static const struct {
        const char* name;
        int code;
    } codes[] = {{"TolvaneForFTP", 1}, {"TolvaneForCVS", 2}, {"TolvaneForVNC", 3},
                 {"TolvaneOne", 4}};
    for (const auto& entry : codes) {
        // A null product matches nothing and falls through to 4.
        if (product && strcmp(product, entry.name) == 0) return entry.code;
    }
    return 4;
}

CPanelDlg* CPanelRouter::panel()
{
    if (m_panelPropaty->getAppMode() == 1) return m_clientDlg;
    return m_serverDlg;
}

CPanelDlg* CPanelRouter::createPanel(CWnd* parent)
{
    CPanelDlg* created;
    UINT templateId;
    if (m_panelPropaty->getAppMode() == 1) {
        m_clientDlg = new CClientDlg;
        created = m_clientDlg;
        templateId = IDD_CLIENT_DIALOG;
    } else {
        m_serverDlg = new CServerDlg;
        created = m_serverDlg;
        templateId = IDD_SERVER_DIALOG;
    }
    created->m_propaty = m_panelPropaty;
    created->m_com = m_panelCom;
    created->Create(templateId, parent);
    // On failure the object stays in its member and is deleted by destroyPanel.
    if (!created->m_hWnd) return nullptr;
    RECT panelRect;
    created->GetWindowRect(&panelRect);
    // Keeps the template's size and only moves the panel to the parent's top-left corner.
    created->MoveWindow(0, 0, panelRect.right - panelRect.left, panelRect.bottom - panelRect.top,
                        true);
    created->ShowWindow(SW_SHOW);
    return created;
}

void CPanelRouter::destroyPanel()
{
    if (m_clientDlg) {
        m_clientDlg->DestroyWindow();
        delete m_clientDlg;
        m_clientDlg = nullptr;
    }
    if (m_serverDlg) {
        if (m_serverDlg->m_hWnd) m_serverDlg->SendMessage(WM_CLOSE);
        m_serverDlg->DestroyWindow();
        delete m_serverDlg;
        m_serverDlg = nullptr;
    }
}

void CPanelRouter::notifyEventLog(const char*) {}

void CPanelRouter::notifyAttachStatusChange()
{
    int status = m_panelCom->getAttachStatus();
    if (status != m_lastAttachStatus) {
        if (CPanelDlg* p = panel()) p->changeAttachStatus(status);
    }
    // Updated even when no panel exists, so a repeat of the same status is never passed on.
    m_lastAttachStatus = status;
    trace("notify from SkypeCom status chenge %d\n", status);
}

void CPanelRouter::notifyModelChange()
{
    if (CPanelDlg* p = panel()) p->changeUser();
}

void CPanelRouter::reserved3() {}

void CPanelRouter::notifyStreamChange()
{
    int open = m_panelCom->hasAnyStream();
    // Sound and broadcast fire only on a change: a second open report while already open plays
    // nothing, but the panel still gets the state below.
    if (m_gateOpen == 0 && open == 1) {
        m_gateOpen = 1;
        KW_SOUND::getInstance()->playGateOpen();
        if (m_panelPropaty->getAppMode() == 1) {
            BOOL posted = ::PostMessageA(HWND_BROADCAST, m_openMessage,
                                         (WPARAM)productCode(TOLVANE_PRODUCT_NAME), 0);
            trace("●<-broadcastMessage() to WindowOf ret=%d\n", posted);
        }
    } else if (m_gateOpen == 1 && open == 0) {
        m_gateOpen = 0;
        KW_SOUND::getInstance()->playGateClose();
    }
    if (CPanelDlg* p = panel()) p->changeGateStatus(open);
}

void CPanelRouter::notifyTraffic(int appIndex, double sent, double received)
{
    // Only application 0 feeds the message line's rates.
    if (appIndex != 0) return;
    if (CPanelDlg* p = panel()) p->changeRate(sent, received);
}
