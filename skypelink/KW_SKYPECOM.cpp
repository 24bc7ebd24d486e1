/*
 * Links the program to the local Skype client through window messages, as a process-wide
 * singleton. start creates a hidden window and broadcasts the registered discover message. The
 * window procedure turns the registered attach message into an attach status and records the
 * client's window, and it splits WM_COPYDATA from that window by keyword and fans it out to the
 * registered KW_SKYPECOMUSER objects. sendCommand sends commands back as synchronous WM_COPYDATA;
 * a refused send detaches the link, and a 5000 ms timer broadcasts discover again while no client
 * window is known.
 */
#include "KW_SKYPECOM.h"

#include "KW_EVENTLOG.h"
#include "KW_WINDOW.h"
#include "Trace.h"

#include <cstring>
#include <vector>

static KW_SKYPECOM* g_skypeCom = nullptr;

KW_SKYPECOM* KW_SKYPECOM::getInstance()
{
    if (g_skypeCom == nullptr) g_skypeCom = new KW_SKYPECOM();
    return g_skypeCom;
}

// The global is cleared before delete. Messages the window procedure gets while the destructor
// destroys the window then find no instance and go to DefWindowProcA, and a later getInstance
// builds a fresh object.
void KW_SKYPECOM::deleteInstance()
{
    KW_SKYPECOM* old = g_skypeCom;
    g_skypeCom = nullptr;
    delete old;
}

KW_SKYPECOM::KW_SKYPECOM()
    : parentWindow(nullptr), attachMessage(0), discoverMessage(0), ownWindow(nullptr),
      clientWindow(nullptr), window(nullptr), attachStatus(SKYCOM_NOT_ATTACHED), timerStarted(false)
{
    strcpy(name, "KW_SKYPECOM");
    attachMessage = RegisterWindowMessageA("SkypeControlAPIAttach");
    trace("RegisterWindowMessage(Get SkypeControlAPIAttach Message):message=%x\n", attachMessage);
    discoverMessage = RegisterWindowMessageA("SkypeControlAPIDiscover");
    trace("RegisterWindowMessage(Get SkypeControlAPIDiscover):message=%x\n", discoverMessage);
}

KW_SKYPECOM::~KW_SKYPECOM()
{
    if (window != nullptr) {
        window->destroy();
        delete window;
        window = nullptr;
    }
    // The users are only forgotten here, not deleted.
    users.clear();
}

void KW_SKYPECOM::addUser(KW_SKYPECOMUSER* user)
{
    users.push_back(user);
}

void KW_SKYPECOM::removeUser(KW_SKYPECOMUSER* user)
{
    if (user == nullptr) return;
    for (KW_SKYPECOMUSER*& entry : users) {
        if (entry == user) entry = nullptr;
    }
}

bool KW_SKYPECOM::hasUser(const KW_SKYPECOMUSER* user) const
{
    if (user == nullptr) return false;
    for (const KW_SKYPECOMUSER* entry : users) {
        if (entry == user) return true;
    }
    return false;
}

void KW_SKYPECOM::start(HWND parent)
{
    parentWindow = parent;
    window = new KW_WINDOW(parent);
    // The hidden window takes the parent's module instance; when the parent gives none, the
    // executable's own module is used.
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(parent, GWLP_HINSTANCE);
    if (instance == nullptr) instance = GetModuleHandleA(nullptr);
    window->setInstance(instance);
    window->registerClass();
    ownWindow = window->create();
    trace("Message to skype(0):skypeControlAPIDiscover\n");
    broadcastMessage();
}

int KW_SKYPECOM::getAttachStatus()
{
    return attachStatus;
}

void KW_SKYPECOM::broadcastMessage()
{
    // Rediscovery stops once a client window is known. sendCommand clears it on failure, so the
    // next timer tick broadcasts again.
    if (clientWindow != nullptr) return;
    BOOL result = PostMessageA(HWND_BROADCAST, discoverMessage, (WPARAM)ownWindow, 0);
    trace("●<-broadcastMessage() to skype ret=%d\n", (int)result);
}

LRESULT CALLBACK KW_SKYPECOM::skypeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        trace("KW_SKYPECOM::skypeWndProc() WM_DESTROY MESSAGE\n");
        PostQuitMessage(0);
        return 0;
    }
    KW_SKYPECOM* self = g_skypeCom;
    if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
    // The timer is set on the first message that finds an instance, not when the window is
    // created.
    if (!self->timerStarted) {
        // The rediscovery timer runs for the window's whole life.
        self->timerStarted = true;
        SetTimer(hwnd, DISCOVER_TIMER_ID, DISCOVER_INTERVAL_MS, nullptr);
    }
    switch (message) {
    case WM_COPYDATA:
        return self->onCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam), (HWND)wParam);
    case WM_TIMER:
        self->broadcastMessage();
        return 0;
    default: {
        // Messages other than the attach message get 0 from onAttachMessage and go on to
        // DefWindowProcA.
        LRESULT handled = self->onAttachMessage(message, wParam, lParam);
        if (handled != 0) return handled;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    }
}

LRESULT KW_SKYPECOM::onAttachMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != attachMessage) return 0;
    switch (lParam) {
    // lParam selects the new status. wParam carries the client's window only on success, and
    // onCopyData and sendCommand then accept and address only that window.
    case 0:
        trace("CTLAPI->:SKYPECONTROLAPI_ATTACH_SUCCESS, SkypeHandle=%x\n", (unsigned)wParam);
        attachStatus = SKYCOM_ATTACHED;
        clientWindow = (HWND)wParam;
        break;
    case 1:
        // A pending-authorization message does not demote a link that is already attached.
        if (attachStatus != SKYCOM_ATTACHED) attachStatus = SKYCOM_PENDING_AUTHORIZATION;
        trace("CTLAPI->:SKYPECONTROLAPI_ATTACH_PENDING_AUTHORIZATION\n");
        break;
    case 2:
        trace("CTLAPI->:SKYPECONTROLAPI_ATTACH_REFUSE\n");
        attachStatus = SKYCOM_REFUSED;
        break;
    case 3:
        trace("CTLAPI->:SKYPECONTROLAPI_ATTCH_NOT_AVAILABLE\n");
        attachStatus = SKYCOM_NOT_AVAILABLE;
        break;
    case 0x8001:
        attachStatus = SKYCOM_API_AVAILABLE;
        trace("CTLAPI->:SKYPECONTROLAPI_ATTCH_API_AVAILABLE\n");
        break;
    default:
        break;
    }
    // Users are told the status even when an unknown lParam left it unchanged, and the attach
    // message always counts as handled.
    notifyStatusToUsers();
    trace("**MSG OWARI\n");
    return 1;
}

void KW_SKYPECOM::notifyStatusToUsers()
{
    // A user's own sends may change the list or the status meanwhile: both
    // are read afresh for every user.
    for (size_t i = 0; i < users.size(); ++i) {
        if (users[i] != nullptr) users[i]->notifyConnectStatsuChange(attachStatus);
    }
}

LRESULT KW_SKYPECOM::onCopyData(const COPYDATASTRUCT* data, HWND sender)
{
    // Copies from any window other than the attached client, or sent before attachment, are
    // refused with 0.
    if (clientWindow == nullptr || sender != clientWindow || data == nullptr) return 0;
    DWORD count = data->cbData;
    if (count > 0 && data->lpData == nullptr) count = 0;
    char traceBuffer[TRACE_LIMIT + 1];
    memset(traceBuffer, 0, sizeof(traceBuffer));
    // The trace shows at most 512 bytes: a 600-byte message is traced as its first 512.
    size_t shown = count < (DWORD)TRACE_LIMIT ? count : (size_t)TRACE_LIMIT;
    if (shown > 0) memcpy(traceBuffer, data->lpData, shown);
    trace("->(%u): %.*s\n", (unsigned)data->dwData, (int)shown, traceBuffer);
    // Only a count that fits in an int is dispatched; an empty copy is still acknowledged with 1.
    if (count != 0 && count <= 0x7fffffff)
        dispatchNotification(static_cast<const char*>(data->lpData), (int)count);
    return 1;
}

void KW_SKYPECOM::dispatchNotification(const char* data, int length)
{
    if (length <= 0 || data == nullptr) return;
    // The client's text is taken only within its byte count: a private
    // NUL-terminated copy keeps every parser inside what was received, also
    // when the terminating NUL is missing or a keyword ends the text.
    std::vector<char> copy(data, data + length);
    copy.push_back('\0');
    const char* text = copy.data();
    const size_t size = (size_t)length;

    struct Keyword {
        const char* word;
        int slot;  // 5 whole text, 1..4 text after the keyword, 0 ignored
    };
    // Keywords match by prefix in this order, and the first match wins. USERS comes before USER,
    // so "USERS a, b" reaches notifyUsers with "a, b" and not notifyUser with " a, b".
    static const Keyword keywords[] = {
        {"CREATE", 5},     {"DELETE", 5},      {"ALTER", 5},
        {"APPLICATION", 5}, {"CONNSTATUS", 0}, {"CURRENTUSERHANDLE", 1},
        {"USERSTATUS", 2}, {"USERS", 3},       {"USER", 4},
        {"CALL", 0},
    };
    for (const Keyword& keyword : keywords) {
        size_t keywordLength = strlen(keyword.word);
        if (size < keywordLength || memcmp(text, keyword.word, keywordLength) != 0) continue;
        // Slot 0 keywords are dropped without the unsupported-format trace.
        if (keyword.slot == 0) return;
        // The byte after the keyword is the client's separator; it is skipped
        // unexamined, but never beyond the received text.
        size_t offset = keywordLength + 1;
        // Example: a bare "USERS" of 5 bytes gives offset 6, clamped to 5, so rest is the copy's
        // terminating NUL, an empty string.
        if (offset > size) offset = size;
        const char* rest = text + offset;
        for (size_t i = 0; i < users.size(); ++i) {
            KW_SKYPECOMUSER* user = users[i];
            if (user == nullptr) continue;
            switch (keyword.slot) {
            case 1: user->notifyCurrentUser(rest); break;
            case 2: user->notifyCurrentUserOnlineStatus(rest); break;
            case 3: user->notifyUsers(rest); break;
            case 4: user->notifyUser(rest); break;
            // Slot 5 hands over the whole copy, keyword included.
            default: user->notifyA2Adata(text); break;
            }
        }
        return;
    }
    trace("未サポートの書式\n");
}

LRESULT KW_SKYPECOM::sendCommand(const char* text)
{
    COPYDATASTRUCT data;
    size_t length = strlen(text);
    data.dwData = 0;
    // The byte count includes the terminating NUL.
    data.cbData = (DWORD)(length + 1);
    data.lpData = const_cast<char*>(text);

    char traceBuffer[TRACE_LIMIT + 1];
    memset(traceBuffer, 0, sizeof(traceBuffer));
    size_t shown = length < (size_t)TRACE_LIMIT ? length : (size_t)TRACE_LIMIT;
    memcpy(traceBuffer, text, shown);
    trace("<-(%u): %.*s\n", (unsigned)data.dwData, (int)shown, traceBuffer);

    LRESULT result = 0;
    // Without an attached client, nothing is sent and the call fails the same way as a refused
    // send.
    if (clientWindow != nullptr)
        result = SendMessageA(clientWindow, WM_COPYDATA, (WPARAM)ownWindow, (LPARAM)&data);
    if (result != 0) return result;

    trace("Message to skype failure!!! ret=%d\n", 0);
    trace("★SKYCOMSTATUS CHANGE SKYPECONTROLAPI_NO_ATTACH\n");
    // Clearing clientWindow here lets broadcastMessage run again on the next timer tick.
    clientWindow = nullptr;
    attachStatus = SKYCOM_NOT_ATTACHED;
    KW_EVENTLOG::getInstance()->write(KW_EVENTLOG::LEVEL_EVENT,
                                      "SkypeDriverへの通知に失敗しました。Skypeは未接続");
    for (size_t i = 0; i < users.size(); ++i) {
        if (users[i] != nullptr) users[i]->notifyConnectStatsuChange(SKYCOM_NOT_ATTACHED);
    }
    return 0;
}
