#pragma once
#include <functional>

// Dispatches this thread's messages until condition() holds; false when
// timeoutMs passed first. Polls every few milliseconds.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Dispatches what is waiting now, without blocking.
void pumpPending();

// Removes a WM_QUIT left in this thread's queue (the link's hidden window
// posts one when it is destroyed).
void dropQuitMessage();
