#pragma once
#include "KW_A2AMODELLISTENER.h"
#include "KW_EVENTLOGLISTENER.h"
#include "KW_SKYPECOMUSER.h"
#include "MODELLISTENER.h"

#include <windows.h>

#include <string>
#include <vector>

class CTolvaneForTcpComListener;
class KW_A2AMODEL;
class KW_SKYPECOM;
class KW_SKYPEMODEL;
struct KW_FRIEND;

// The one way from the user interface to the engine: starts the Skype link,
// the contact model and the tunnel model in their fixed order, offers the
// panels a small facade, and passes the engine's notifications on to its
// listeners. Everything it needs from a window is the owner's handle. UI
// thread only.
class CTolvaneForTcpCom : public KW_SKYPECOMUSER,
                          public MODELLISTENER,
                          public KW_A2AMODELLISTENER,
                          public KW_EVENTLOGLISTENER {
public:
    CTolvaneForTcpCom();
    ~CTolvaneForTcpCom() override;
    CTolvaneForTcpCom(const CTolvaneForTcpCom&) = delete;
    CTolvaneForTcpCom& operator=(const CTolvaneForTcpCom&) = delete;

    void addListener(CTolvaneForTcpComListener* listener);
    // Links the engine, names the tunnel applications, starts the Skype
    // link with owner as the parent of its hidden window.
    void init(HWND owner);

    // Facade; before init they do nothing and answer 0 or null.
    int getAttachStatus();
    void connect();
    void disconnect();
    KW_FRIEND* getSelectedUser();
    int getSelectedUserStatus();
    int isSelectedUserConnectable();
    void selectNextUser();
    void selectUser(const char* handle);
    int hasAnyStream();
    int isLinkWaiting();
    int isLinkConnected();
    int isPeerLinkConnected();

    // KW_SKYPECOMUSER
    void notifyConnectStatsuChange(int status) override;
    // MODELLISTENER
    void notifyModelChange() override;
    // KW_A2AMODELLISTENER
    void notifyStreamChange() override;
    void notifyTraffic(int appIndex, double sent, double received) override;
    // KW_EVENTLOGLISTENER
    void notifyEventLog(const char* line) override;

    KW_SKYPEMODEL* getSkypeModel() const { return m_skypeModel; }
    KW_A2AMODEL* getA2AModel() const { return m_a2aModel; }

protected:
    // Steps of init before the Skype link starts: obtain the three engine
    // singletons, register with them, name the applications.
    void linkEngine();

    HWND m_ownerWnd;
    KW_SKYPECOM* m_skypeCom;
    KW_SKYPEMODEL* m_skypeModel;
    KW_A2AMODEL* m_a2aModel;
    std::vector<CTolvaneForTcpComListener*> m_listeners;
};
