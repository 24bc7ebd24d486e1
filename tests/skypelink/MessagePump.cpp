/*
 * Runs this thread's message loop for tests, either once without blocking or until a condition
 * holds or time runs out.
 */
#include "MessagePump.h"

#include <windows.h>

void pumpPending()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A posted WM_QUIT is removed and skipped, so the pumping goes on.
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        pumpPending();
        if (condition()) return true;
        // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
        if ((int)(GetTickCount() - start) > timeoutMs) return false;
        // Sleeps at most 5 ms, or less when input arrives, before testing again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void dropQuitMessage()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}
