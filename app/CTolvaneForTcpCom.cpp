#include "CTolvaneForTcpCom.h"

#include "CTolvaneForTcpComListener.h"
#include "KW_A2AMODEL.h"
#include "KW_EVENTLOG.h"
#include "KW_SKYPECOM.h"
#include "KW_SKYPEMODEL.h"
#include "KW_SOCKETTCP.h"
#include "Product.h"

#include <cstring>

CTolvaneForTcpCom::CTolvaneForTcpCom()
    : m_ownerWnd(nullptr), m_skypeCom(nullptr), m_skypeModel(nullptr), m_a2aModel(nullptr)
{
    KW_EVENTLOG::getInstance()->addListener(this);
}

CTolvaneForTcpCom::~CTolvaneForTcpCom()
{
    m_listeners.clear();
    // Nothing that reaches the Skype link from here on (a text from the
    // client, a failed send) may find a user that is about to be freed:
    // all three leave the link first, in the reverse order of init, and
    // only then are the models freed.
    if (m_skypeCom != nullptr) {
        if (m_a2aModel != nullptr) m_skypeCom->removeUser(m_a2aModel);
        if (m_skypeModel != nullptr) m_skypeCom->removeUser(m_skypeModel);
        m_skypeCom->removeUser(this);
    }
    KW_A2AMODEL::deleteInstance();
    m_a2aModel = nullptr;
    KW_SKYPEMODEL::deleteInstance();
    m_skypeModel = nullptr;
    KW_SKYPECOM::deleteInstance();
    m_skypeCom = nullptr;
    KW_EVENTLOG::deleteInstance();
    std::vector<CTolvaneForTcpComListener*>().swap(m_listeners);
}

void CTolvaneForTcpCom::addListener(CTolvaneForTcpComListener* listener)
{
    m_listeners.push_back(listener);
}

void CTolvaneForTcpCom::linkEngine()
{
    // Registration order is notification order: the controller hears every
    // attach change before the contact model and the tunnel model do.
    m_skypeCom = KW_SKYPECOM::getInstance();
    m_skypeCom->addUser(this);
    m_skypeModel = KW_SKYPEMODEL::getInstance();
    m_skypeModel->addListener(this);
    m_a2aModel = KW_A2AMODEL::getInstance();
    m_a2aModel->addListener(this);
    m_a2aModel->setApplicationName(0, "TolvaneForVnc2000");
    if (strcmp(TOLVANE_PRODUCT_NAME, "TolvaneForVNC") == 0)
        m_a2aModel->setApplicationName(1, "TolvaneForVnc2100");
}

void CTolvaneForTcpCom::init(HWND owner)
{
    m_ownerWnd = owner;
    linkEngine();
    m_skypeCom->start(owner);
    // Opens and closes a listening socket once; only its trace lines remain.
    KW_SOCKETTCP probe;
    probe.createServerSocketAnyPort(100);
}

int CTolvaneForTcpCom::getAttachStatus()
{
    if (m_skypeCom == nullptr) return 0;
    return m_skypeCom->getAttachStatus();
}

void CTolvaneForTcpCom::connect()
{
    if (m_a2aModel != nullptr) m_a2aModel->connectSelectedFriend();
}

void CTolvaneForTcpCom::disconnect()
{
    if (m_a2aModel != nullptr) m_a2aModel->disconnectAll();
}

KW_FRIEND* CTolvaneForTcpCom::getSelectedUser()
{
    return m_skypeModel != nullptr ? m_skypeModel->getSelectedFriend() : nullptr;
}

int CTolvaneForTcpCom::getSelectedUserStatus()
{
    return m_skypeModel != nullptr ? m_skypeModel->getSelectedFriendStatus() : -1;
}

int CTolvaneForTcpCom::isSelectedUserConnectable()
{
    return m_skypeModel != nullptr ? m_skypeModel->isSelectedFriendConnectable() : 0;
}

void CTolvaneForTcpCom::selectNextUser()
{
    if (m_skypeModel != nullptr) m_skypeModel->selectNextFriend();
}

void CTolvaneForTcpCom::selectUser(const char* handle)
{
    if (m_skypeModel != nullptr) m_skypeModel->selectFriend(handle != nullptr ? handle : "");
}

int CTolvaneForTcpCom::hasAnyStream()
{
    return m_a2aModel != nullptr ? m_a2aModel->hasAnyStream() : 0;
}

int CTolvaneForTcpCom::isLinkWaiting()
{
    return m_a2aModel != nullptr ? m_a2aModel->isLinkWaiting() : 0;
}

int CTolvaneForTcpCom::isLinkConnected()
{
    return m_a2aModel != nullptr ? m_a2aModel->isLinkConnected() : 0;
}

int CTolvaneForTcpCom::isPeerLinkConnected()
{
    return m_a2aModel != nullptr ? m_a2aModel->isPeerLinkConnected() : 0;
}

void CTolvaneForTcpCom::notifyConnectStatsuChange(int status)
{
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->notifyAttachStatusChange();
    if (status != 0) return;
    // The link is lost: every stream goes at once, and so do the contacts.
    if (m_a2aModel != nullptr) m_a2aModel->cancelAll();
    if (m_skypeModel != nullptr) m_skypeModel->reset();
}

void CTolvaneForTcpCom::notifyModelChange()
{
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->notifyModelChange();
}

void CTolvaneForTcpCom::notifyStreamChange()
{
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->notifyStreamChange();
}

void CTolvaneForTcpCom::notifyTraffic(int appIndex, double sent, double received)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->notifyTraffic(appIndex, sent, received);
}

void CTolvaneForTcpCom::notifyEventLog(const char* line)
{
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->notifyEventLog(line);
}
