#pragma once
#include "CString.h"
#include "MessageMap.h"

#include <windows.h>

class CDC;

// A window object. A CWnd becomes the owner of its window (a "permanent"
// object) when it subclasses it or creates it as a dialog: its window
// procedure is then replaced, every message goes through WindowProc and the
// message map, and the object is found from the handle with
// FromHandlePermanent. A CWnd made from a bare handle is only a view of that
// window: it dispatches nothing and destroys nothing.
//
// Window objects belong to the thread that runs their windows (the
// user-interface thread).
//
// Lifetime: destroy the window (DestroyWindow) while the object is whole, then
// delete the object. The destructor of CWnd still takes down a window that
// exists, but by then the derived parts are gone and their handlers
// (OnDestroy: timers, child windows) no longer run; a class that relies on
// its destroy handler therefore calls DestroyWindow in its own destructor.
// A handler may end its own object: the dispatcher touches nothing of an
// object after a handler during which it was deleted.
class CWnd {
public:
    CWnd() = default;
    explicit CWnd(HWND view) : m_hWnd(view) {}
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object that owns window h, or null.
    static CWnd* FromHandlePermanent(HWND h);

    // Takes over window h: replaces its procedure with the framework's.
    bool SubclassWindow(HWND h);
    bool SubclassDlgItem(int id, CWnd* parent);
    // Gives the window its own procedure back and forgets it.
    HWND UnsubclassWindow();
    bool DestroyWindow();

    // Text of the window / of a child control, in code page 932.
    CString GetWindowText() const;
    void SetWindowText(const char* text);
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    CString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const char* text);
    bool EnableDlgItem(int id, bool enable);
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }

    bool EnableWindow(bool enable) { return ::EnableWindow(m_hWnd, enable) != 0; }
    bool IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd) != 0; }
    bool ShowWindow(int command) { return ::ShowWindow(m_hWnd, command) != 0; }
    bool IsWindowVisible() const { return ::IsWindowVisible(m_hWnd) != 0; }
    bool IsIconic() const { return ::IsIconic(m_hWnd) != 0; }
    void Invalidate(bool erase = true) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }

    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void MoveWindow(int x, int y, int width, int height, bool repaint = true)
    {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    bool SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags) != 0;
    }
    // Centres the window over its owner (or the screen when it has none).
    void CenterWindow();

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    bool KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id) != 0; }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::PostMessageA(m_hWnd, message, wParam, lParam) != 0;
    }
    HMENU GetSystemMenu(bool revert) { return ::GetSystemMenu(m_hWnd, revert); }
    HICON SetIcon(HICON icon, bool big)
    {
        return (HICON)SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, (LPARAM)icon);
    }
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK)
    {
        return ::MessageBoxA(m_hWnd, text, caption, type);
    }

    // Runs a message through the message map, else the original procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // The original window procedure with the given message.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The original window procedure with the message being handled.
    LRESULT Default();
    // Called after the last message (WM_NCDESTROY), once the object has let
    // go of the window; the object may delete itself here.
    virtual void PostNcDestroy() {}

    // Finds the handler of a message; true (and its result) when there is one.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }

    // Base handlers: each gives the message to the original procedure.
    void OnTimer(UINT_PTR) { Default(); }
    void OnPaint() { Default(); }
    void OnClose() { Default(); }
    void OnDestroy() { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return (HBRUSH)Default(); }
    HCURSOR OnQueryDragIcon() { return (HCURSOR)Default(); }

    // Makes this object the owner of window h, without subclassing it yet.
    void attach(HWND h);

private:
    static LRESULT CALLBACK windowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void detach();

    // One message being dispatched to this object; nested dispatches form
    // a chain. The destructor marks every frame of the chain, so that a
    // dispatch whose handler ended the object returns without touching it.
    struct DispatchFrame {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DispatchFrame* outer;
        bool objectGone;
    };
    DispatchFrame* m_frame = nullptr;
    WNDPROC m_oldProc = nullptr;

    friend class CDialog;
};

#include "CDC.h"

namespace message_thunk {
template <auto F> LRESULT ctlColor(CWnd* w, UINT message, WPARAM wp, LPARAM lp)
{
    CDC dc((HDC)wp);
    CWnd view((HWND)lp);
    CWnd* control = CWnd::FromHandlePermanent((HWND)lp);
    HBRUSH brush = (target<F>(w)->*F)(&dc, control ? control : &view,
                                      message - WM_CTLCOLORMSGBOX);
    view.m_hWnd = nullptr;
    return (LRESULT)brush;
}
}  // namespace message_thunk
