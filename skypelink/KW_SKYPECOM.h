#pragma once
#include "KW_SKYPECOMUSER.h"

#include <windows.h>

#include <vector>

class KW_WINDOW;

// Attach status of the link to the Skype client.
enum SKYCOMSTATUS {
    SKYCOM_NOT_ATTACHED = 0,
    SKYCOM_ATTACHED = 1,
    SKYCOM_PENDING_AUTHORIZATION = 2,
    SKYCOM_REFUSED = 3,
    SKYCOM_NOT_AVAILABLE = 4,
    SKYCOM_API_AVAILABLE = 0x8001,
};

// The program's only channel to the local Skype client: the hidden window,
// the discover/attach handshake, commands sent as WM_COPYDATA, and the
// client's replies and notifications dispatched by keyword to the users.
// User-interface thread only.
class KW_SKYPECOM {
public:
    enum { DISCOVER_TIMER_ID = 1, DISCOVER_INTERVAL_MS = 5000, TRACE_LIMIT = 512 };

    static KW_SKYPECOM* getInstance();
    static void deleteInstance();

    void addUser(KW_SKYPECOMUSER* user);
    // Takes a user off the list before it is freed. Its place is emptied, not
    // closed up, so a fan-out that is running meanwhile skips it and still
    // reaches every user after it.
    void removeUser(KW_SKYPECOMUSER* user);
    bool hasUser(const KW_SKYPECOMUSER* user) const;
    // Creates the hidden window owned by parent and broadcasts the discover
    // message; the window's timer rediscovers every 5000 ms while detached.
    void start(HWND parent);
    int getAttachStatus();
    // Sends one command to the client. Nonzero: taken; 0: the link is
    // treated as lost (detached, users told 0, rediscovery on the next tick).
    LRESULT sendCommand(const char* text);

    HWND getOwnWindow() const { return ownWindow; }
    HWND getClientWindow() const { return clientWindow; }
    UINT getAttachMessage() const { return attachMessage; }
    UINT getDiscoverMessage() const { return discoverMessage; }

    // Message handling, reached from the window procedure.
    void broadcastMessage();
    LRESULT onCopyData(const COPYDATASTRUCT* data, HWND sender);
    LRESULT onAttachMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void dispatchNotification(const char* text, int length);

    static LRESULT CALLBACK skypeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    KW_SKYPECOM();
    ~KW_SKYPECOM();
    KW_SKYPECOM(const KW_SKYPECOM&) = delete;
    KW_SKYPECOM& operator=(const KW_SKYPECOM&) = delete;

    void notifyStatusToUsers();

    char name[12];
    HWND parentWindow;
    UINT attachMessage;
    UINT discoverMessage;
    HWND ownWindow;
    HWND clientWindow;
    KW_WINDOW* window;
    std::vector<KW_SKYPECOMUSER*> users;
    int attachStatus;
    bool timerStarted;
};
