#pragma once
#include "KW_SKYPEAPPLICATION.h"
#include "KW_SKYPEAPPLICATIONLISTENER.h"
#include "KW_SKYPECOM.h"

#include <windows.h>

#include <vector>

class KW_A2AMODELLISTENER;

// Root of the app-to-app tunnel: five application slots, the 20 ms and
// 1000 ms thread timers that drive them, and the dispatch of the Skype
// client's application texts. One instance per process.
class KW_A2AMODEL : public KW_SKYPECOMUSER, public KW_SKYPEAPPLICATIONLISTENER {
public:
    enum { APPLICATIONS = 5, WORD_SIZE = 256, INTERVAL_MS = 20, TRAFFIC_MS = 1000 };

    static KW_A2AMODEL* getInstance();
    static void deleteInstance();

    void setApplicationName(int index, const char* name);
    void addListener(KW_A2AMODELLISTENER* listener);
    void createA2AApplication();
    void connectSelectedFriend();
    void disconnectAll();
    void cancelAll();
    int hasAnyStream();
    int isLinkWaiting();
    int isLinkConnected();
    int isPeerLinkConnected();

    // KW_SKYPECOMUSER
    void notifyConnectStatsuChange(int status) override;
    void notifyA2Adata(const char* text) override;
    // KW_SKYPEAPPLICATIONLISTENER
    void notifyStreamChange() override;
    void notifyTraffic(int appIndex, double sent, double received) override;

    static void CALLBACK intervalTimerProc(HWND, UINT, UINT_PTR, DWORD);
    static void CALLBACK trafficTimerProc(HWND, UINT, UINT_PTR, DWORD);

    KW_SKYPEAPPLICATION* getApplication(int index) { return &applications[index]; }
    // 20 ms ticks handled since the model was made.
    unsigned long getIntervalTicks() const { return intervalTicks; }
    // The two thread timers, for a test that sends their WM_TIMER itself.
    UINT_PTR getIntervalTimerId() const { return intervalTimerId; }
    UINT_PTR getTrafficTimerId() const { return trafficTimerId; }

private:
    KW_A2AMODEL();
    ~KW_A2AMODEL() override;
    KW_A2AMODEL(const KW_A2AMODEL&) = delete;
    KW_A2AMODEL& operator=(const KW_A2AMODEL&) = delete;

    KW_SKYPEAPPLICATION* findApplication(const char* name);

    char tag[12];
    UINT_PTR intervalTimerId;
    UINT_PTR trafficTimerId;
    std::vector<KW_A2AMODELLISTENER*> listeners;
    KW_SKYPEAPPLICATION applications[APPLICATIONS];
    unsigned long intervalTicks;
};
