#pragma once
#include <windows.h>
#include <commctrl.h>

// Message maps: each window class lists the messages it handles in a static
// table, which is searched from the most derived class towards CWnd. The
// first entry that matches handles the message; a handler that wants the
// base behaviour calls the base class's handler (which ends in
// CWnd::Default, the window's original procedure).
//
//   class CMyDlg : public CDialog {
//       void OnTimer(UINT_PTR id);
//       DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_TIMER()
//       ON_BN_CLICKED(1021, &CMyDlg::OnBconnect)
//   END_MESSAGE_MAP()

class CWnd;
class CDC;

struct MessageMapEntry {
    UINT message;      // first message of the entry (WM_COMMAND / WM_NOTIFY for controls)
    UINT messageLast;  // last message of the range (same as message for one)
    UINT code;         // notification code (WM_COMMAND, WM_NOTIFY)
    UINT id;           // control id (WM_COMMAND, WM_NOTIFY)
    LRESULT (*call)(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* base;          // the base class's map, null for CWnd
    const MessageMapEntry* entries;  // ends with an entry whose call is null
};

namespace message_thunk {

template <class> struct ClassOf;
template <class C, class R, class... A> struct ClassOf<R (C::*)(A...)> { typedef C type; };


template <auto F>
typename ClassOf<decltype(F)>::type* target(CWnd* wnd)
{
    return static_cast<typename ClassOf<decltype(F)>::type*>(wnd);
}

// void F()
template <auto F> LRESULT noArgs(CWnd* w, UINT, WPARAM, LPARAM)
{
    (target<F>(w)->*F)();
    return 0;
}
// void F(UINT_PTR id)
template <auto F> LRESULT timer(CWnd* w, UINT, WPARAM wp, LPARAM)
{
    (target<F>(w)->*F)((UINT_PTR)wp);
    return 0;
}
// void F(UINT id, LPARAM lParam)
template <auto F> LRESULT sysCommand(CWnd* w, UINT, WPARAM wp, LPARAM lp)
{
    (target<F>(w)->*F)((UINT)wp, lp);
    return 0;
}
// HCURSOR F()
template <auto F> LRESULT queryDragIcon(CWnd* w, UINT, WPARAM, LPARAM)
{
    return (LRESULT)(target<F>(w)->*F)();
}
// LRESULT F(WPARAM, LPARAM)
template <auto F> LRESULT message(CWnd* w, UINT, WPARAM wp, LPARAM lp)
{
    return (target<F>(w)->*F)(wp, lp);
}
// void F(NMHDR*, LRESULT*)
template <auto F> LRESULT notify(CWnd* w, UINT, WPARAM, LPARAM lp)
{
    LRESULT result = 0;
    (target<F>(w)->*F)(reinterpret_cast<NMHDR*>(lp), &result);
    return result;
}
// HBRUSH F(CDC*, CWnd*, UINT kind): defined in CWnd.h, which knows CDC and CWnd.
template <auto F> LRESULT ctlColor(CWnd* w, UINT message, WPARAM wp, LPARAM lp);

}  // namespace message_thunk

#define DECLARE_MESSAGE_MAP()                                              \
protected:                                                                 \
    static const MessageMap* GetThisMessageMap();                          \
    const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                             \
    const MessageMap* theClass::GetThisMessageMap()                        \
    {                                                                      \
        using ThisClass [[maybe_unused]] = theClass;                       \
        typedef baseClass TheBaseClass;                                    \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                  \
            {0, 0, 0, 0, nullptr}};                                        \
        static const MessageMap map = {TheBaseClass::GetThisMessageMap(), entries}; \
        return &map;                                                       \
    }

#define MESSAGE_ENTRY_(msg, thunk, fn) {msg, msg, 0, 0, &message_thunk::thunk<fn>},

#define ON_WM_TIMER() MESSAGE_ENTRY_(WM_TIMER, timer, &ThisClass::OnTimer)
#define ON_WM_PAINT() MESSAGE_ENTRY_(WM_PAINT, noArgs, &ThisClass::OnPaint)
#define ON_WM_CLOSE() MESSAGE_ENTRY_(WM_CLOSE, noArgs, &ThisClass::OnClose)
#define ON_WM_DESTROY() MESSAGE_ENTRY_(WM_DESTROY, noArgs, &ThisClass::OnDestroy)
#define ON_WM_SYSCOMMAND() MESSAGE_ENTRY_(WM_SYSCOMMAND, sysCommand, &ThisClass::OnSysCommand)
#define ON_WM_QUERYDRAGICON() \
    MESSAGE_ENTRY_(WM_QUERYDRAGICON, queryDragIcon, &ThisClass::OnQueryDragIcon)
// All WM_CTLCOLOR* messages; the handler gets the CTLCOLOR_* kind.
#define ON_WM_CTLCOLOR()                                                   \
    {WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, 0, 0,                           \
     &message_thunk::ctlColor<&ThisClass::OnCtlColor>},
// Any message (also WM_APP / WM_USER ranges): LRESULT fn(WPARAM, LPARAM).
#define ON_MESSAGE(msg, fn) MESSAGE_ENTRY_(msg, message, fn)
// WM_COMMAND with a notification code from control id: void fn().
#define ON_CONTROL(code, id, fn) {WM_COMMAND, WM_COMMAND, code, id, &message_thunk::noArgs<fn>},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_COMMAND(id, fn) ON_CONTROL(0, id, fn)
// WM_NOTIFY with a code from control id: void fn(NMHDR*, LRESULT* result).
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, WM_NOTIFY, (UINT)(code), id, &message_thunk::notify<fn>},
