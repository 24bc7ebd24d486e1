/*
 * Keeps one tunnel model per process, made on first getInstance and freed by deleteInstance. It
 * registers with KW_SKYPECOM and with each of its five application slots, then starts two thread
 * timers. Client texts arrive in notifyA2Adata and go to the slot whose name they carry. Stream
 * and traffic notices from the slots are passed on to the model's own listeners. The timer
 * callbacks reach the model only through g_a2aModel, so they do nothing once that pointer is
 * cleared.
 */
#include "KW_A2AMODEL.h"

#include "CTolvanePropaty.h"
#include "KW_A2AMODELLISTENER.h"
#include "KW_SKYPEMODEL.h"
#include "TextHelpers.h"
#include "Trace.h"

#include <cstring>

static KW_A2AMODEL* g_a2aModel = nullptr;

KW_A2AMODEL* KW_A2AMODEL::getInstance()
{
    if (g_a2aModel == nullptr) g_a2aModel = new KW_A2AMODEL();
    return g_a2aModel;
}

void KW_A2AMODEL::deleteInstance()
{
    // The object is deleted while the pointer still holds it, and its destructor kills both
    // timers. The pointer is cleared afterwards, so the next getInstance builds a fresh model.
    KW_A2AMODEL* model = g_a2aModel;
    if (model == nullptr) return;
    delete model;
    g_a2aModel = nullptr;
}

KW_A2AMODEL::KW_A2AMODEL() : intervalTimerId(0), trafficTimerId(0), intervalTicks(0)
{
    strcpy(tag, "KW_A2AMODEL");
    // Registered with KW_SKYPECOM so that connect-status changes and application texts reach this
    // model. Each slot reports back through addListener(this).
    KW_SKYPECOM::getInstance()->addUser(this);
    for (int i = 0; i < APPLICATIONS; ++i) applications[i].addListener(this);
    // These timers have no window, so they fire through this thread's message loop. Their static
    // callbacks find the model only through g_a2aModel.
    intervalTimerId = SetTimer(nullptr, 0, INTERVAL_MS, &KW_A2AMODEL::intervalTimerProc);
    trafficTimerId = SetTimer(nullptr, 0, TRAFFIC_MS, &KW_A2AMODEL::trafficTimerProc);
}

KW_A2AMODEL::~KW_A2AMODEL()
{
    KillTimer(nullptr, intervalTimerId);
    KillTimer(nullptr, trafficTimerId);
    listeners.clear();
}

void KW_A2AMODEL::setApplicationName(int index, const char* name)
{
    // An index out of range is ignored. setName also stores the index, which the slot later
    // reports as appIndex in its traffic notices.
    if (index < 0 || index >= APPLICATIONS) return;
    applications[index].setName(index, name);
}

void KW_A2AMODEL::addListener(KW_A2AMODELLISTENER* listener)
{
    listeners.push_back(listener);
}

void KW_A2AMODEL::createA2AApplication()
{
    trace("KW_A2AMODEL::createA2AApplication()\n");
    for (int i = 0; i < APPLICATIONS; ++i) applications[i].createApplication();
}

void KW_A2AMODEL::connectSelectedFriend()
{
    KW_FRIEND* selected = KW_SKYPEMODEL::getInstance()->getSelectedFriend();
    if (selected == nullptr) {
        trace("KW_A2AMODEL::connectSelectedFriend() no contact selected\n");
        return;
    }
    // The record's handle field need not end with a NUL.
    char handle[sizeof(selected->handle) + 1];
    size_t length = strnlen(selected->handle, sizeof(selected->handle));
    memcpy(handle, selected->handle, length);
    handle[length] = '\0';
    if (handle[0] == '\0') return;

    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    for (int i = 0; i < APPLICATIONS; ++i) {
        KW_SKYPEAPPLICATION& application = applications[i];
        // Each enabled, named slot that has no stream with this contact yet sends its own CONNECT,
        // so one selection may connect through several slots.
        if (settings->isApplicationEnabled(i) != 0 && application.getName()[0] != '\0' &&
            application.hasStreamWithUser(handle) == 0)
            application.connect(handle);
    }
}

void KW_A2AMODEL::disconnectAll()
{
    for (int i = 0; i < APPLICATIONS; ++i) applications[i].disconnectAll();
}

void KW_A2AMODEL::cancelAll()
{
    for (int i = 0; i < APPLICATIONS; ++i) applications[i].cancelStreams();
}

int KW_A2AMODEL::hasAnyStream()
{
    for (int i = 0; i < APPLICATIONS; ++i) {
        if (!applications[i].getStreams().empty()) return 1;
    }
    return 0;
}

int KW_A2AMODEL::isLinkWaiting()
{
    // Only slot 0 is asked, so streams of the other four slots never make this 1. The same holds
    // for the two probes below.
    return applications[0].isAnyLinkWaiting();
}

int KW_A2AMODEL::isLinkConnected()
{
    return applications[0].isAnyLinkConnected();
}

int KW_A2AMODEL::isPeerLinkConnected()
{
    return applications[0].isAnyPeerLinkConnected();
}

void KW_A2AMODEL::notifyConnectStatsuChange(int status)
{
    trace("KW_A2AMODEL::notifyConnectStatsuChange(%d)\n", status);
    // Status 1 makes every named slot send CREATE APPLICATION; any other status is only traced.
    if (status == 1) createA2AApplication();
}

KW_SKYPEAPPLICATION* KW_A2AMODEL::findApplication(const char* name)
{
    // An empty name matches nothing, so unnamed slots are never returned. Names are compared on at
    // most NAME_SIZE characters.
    if (name[0] == '\0') return nullptr;
    for (int i = 0; i < APPLICATIONS; ++i) {
        const char* own = applications[i].getName();
        if (own[0] != '\0' && strncmp(own, name, KW_SKYPEAPPLICATION::NAME_SIZE) == 0)
            return &applications[i];
    }
    return nullptr;
}

void KW_A2AMODEL::notifyA2Adata(const char* text)
{
    char first[WORD_SIZE] = {0};
    char second[WORD_SIZE] = {0};
    char third[WORD_SIZE] = {0};

    // Example: for "APPLICATION app1 STREAMS bob:1" the slot named app1 is found, and the words
    // after the name go to its application(). An ALTER APPLICATION text goes to
    // replyAlterApplication in the same way.
    const char* p = nextToken(text, first, sizeof(first), nullptr);
    if (strcmp(first, "CREATE") == 0) {
        for (int i = 0; i < APPLICATIONS; ++i) {
            // The whole text is offered to each slot in turn until one recognises it as the echo
            // of its own CREATE command.
            if (applications[i].replyCreateApplication(text) == 1) break;
        }
        return;
    }
    if (strcmp(first, "DELETE") == 0) return;

    if (strcmp(first, "ALTER") == 0 && p != nullptr) {
        const char* q = nextToken(p, second, sizeof(second), nullptr);
        if (strcmp(second, "APPLICATION") == 0 && q != nullptr) {
            const char* rest = nextToken(q, third, sizeof(third), nullptr);
            if (third[0] != '\0') {
                KW_SKYPEAPPLICATION* application = findApplication(third);
                if (application != nullptr) application->replyAlterApplication(rest ? rest : "");
                return;
            }
        }
    } else if (strcmp(first, "APPLICATION") == 0 && p != nullptr) {
        const char* rest = nextToken(p, second, sizeof(second), nullptr);
        if (second[0] != '\0') {
            KW_SKYPEAPPLICATION* application = findApplication(second);
            if (application != nullptr) application->application(rest ? rest : "");
            return;
        }
    }
    trace("KW_A2AMODEL::notifyA2Adata():未サポート書式：%s\n", text);
}

void KW_A2AMODEL::notifyStreamChange()
{
    for (size_t i = 0; i < listeners.size(); ++i) listeners[i]->notifyStreamChange();
}

void KW_A2AMODEL::notifyTraffic(int appIndex, double sent, double received)
{
    for (size_t i = 0; i < listeners.size(); ++i) listeners[i]->notifyTraffic(appIndex, sent, received);
}

void CALLBACK KW_A2AMODEL::intervalTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    KW_A2AMODEL* model = g_a2aModel;
    if (model == nullptr) return;
    ++model->intervalTicks;
    for (int i = 0; i < APPLICATIONS; ++i) model->applications[i].intervalTimer();
}

void CALLBACK KW_A2AMODEL::trafficTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    KW_A2AMODEL* model = g_a2aModel;
    if (model == nullptr) return;
    for (int i = 0; i < APPLICATIONS; ++i) model->applications[i].trafficTimer();
}
