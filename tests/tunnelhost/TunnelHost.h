#pragma once
#include "CSkyCom.h"
#include "CTolvaneForTcpComListener.h"

#include <windows.h>

#include <string>

// A program without dialogs around the controller: a plain top-level
// window, the controller started with it, commands read from standard input
// (one per line: connect, disconnect, next, select HANDLE, status, ticks,
// timing, quit),
// and every change of state printed as a "HOST ..." line on standard error
// for the scripts that drive it. The engine's own trace stays on standard
// output.
class TunnelHost : public CTolvaneForTcpComListener {
public:
    enum { WM_HOST_COMMAND = WM_APP + 40, LAMP_TIMER = 7, LAMP_MS = 100 };

    TunnelHost();
    ~TunnelHost() override;

    // Wanted contact: selected whenever the contact list holds it.
    void setWantedContact(const std::string& handle) { wanted = handle; }
    bool create(HINSTANCE instance, const char* modeText);
    void startReadingInput();
    int run();

    // CTolvaneForTcpComListener
    void notifyEventLog(const char* line) override {}
    void notifyAttachStatusChange() override;
    void notifyModelChange() override;
    void reserved3() override {}
    void notifyStreamChange() override;
    void notifyTraffic(int appIndex, double sent, double received) override;

    static void say(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI inputThread(void* argument);
    void onCommand(const std::string& line);
    void pollLamps();
    void printStatus();
    void printTiming();

    HWND window;
    CSkyCom com;
    std::string wanted;
    std::string lastContacts;
    int lastGate;
    int lamps[3];
    ULONGLONG startTicks;
};
