/*
 * Plays the client's API window as a message-only window that records each WM_COPYDATA it gets and
 * answers it. The constructor stores this object in the window's user data, so the static
 * windowProc can find the fields it fills. attach, notify, notifyBytes and notifyAs send
 * synchronously with SendMessageA and return the link window's answer.
 */
#include "FakeClient.h"

#include <cstring>

static const char* const FAKE_CLASS = "LinkTestFakeClient";

FakeClient::FakeClient()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &FakeClient::windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = FAKE_CLASS;
    // A second FakeClient registers the same class name again; that call fails, and its window
    // uses the class already registered.
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, FAKE_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    // Until this runs, windowProc finds no object and hands messages sent during window creation
    // to DefWindowProcA.
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)this);
}

FakeClient::~FakeClient()
{
    DestroyWindow(window);
}

LRESULT FakeClient::attach(HWND linkWindow, LPARAM value)
{
    return SendMessageA(linkWindow, RegisterWindowMessageA("SkypeControlAPIAttach"), (WPARAM)window, value);
}

LRESULT FakeClient::notify(HWND linkWindow, const std::string& text)
{
    // The count includes the terminator, so "abc" goes out as 4 bytes.
    return notifyBytes(linkWindow, text.c_str(), (DWORD)(text.size() + 1));
}

LRESULT FakeClient::notifyBytes(HWND linkWindow, const void* data, DWORD count, HWND sender)
{
    COPYDATASTRUCT record;
    record.dwData = 0;
    record.cbData = count;
    record.lpData = const_cast<void*>(data);
    // A null sender falls back to this window.
    return SendMessageA(linkWindow, WM_COPYDATA, (WPARAM)(sender != nullptr ? sender : window), (LPARAM)&record);
}

LRESULT FakeClient::notifyAs(HWND linkWindow, const std::string& text, HWND sender)
{
    COPYDATASTRUCT record;
    record.dwData = 0;
    record.cbData = (DWORD)(text.size() + 1);
    record.lpData = const_cast<char*>(text.c_str());
    // Unlike notifyBytes, a null sender is passed on unchanged.
    return SendMessageA(linkWindow, WM_COPYDATA, (WPARAM)sender, (LPARAM)&record);
}

LRESULT CALLBACK FakeClient::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    FakeClient* self = reinterpret_cast<FakeClient*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == WM_COPYDATA) {
        const COPYDATASTRUCT* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const char* text = static_cast<const char*>(record->lpData);
        // strnlen stops at cbData, so data without a NUL is cut at its count rather than read past
        // it. A count of 0 gives an empty text.
        self->commands.push_back(std::string(text, strnlen(text, record->cbData)));
        // The raw count is kept apart from the text, so "abc" sent with its NUL records "abc" and
        // 4.
        self->byteCounts.push_back(record->cbData);
        self->senders.push_back((HWND)wParam);
        // The hook sees the text just recorded, so it can inspect or send from inside the call.
        if (self->hook) return self->hook(self->commands.back());
        return self->result;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
