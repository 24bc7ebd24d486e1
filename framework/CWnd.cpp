#include "CWnd.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Handle-to-object map of the permanent window objects.
std::mutex g_mapLock;
std::unordered_map<HWND, CWnd*> g_windows;

}  // namespace

CWnd::~CWnd()
{
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // The window outlives no object: take it down now (its last message
        // detaches it from this object). Only CWnd's own handlers are left
        // at this point; a class whose destroy handler must run destroys
        // the window in its own destructor (see CWnd.h).
        ::DestroyWindow(m_hWnd);
        if (m_hWnd) detach();
    }
    // Dispatches of this object still on the stack must not touch it again.
    for (DispatchFrame* frame = m_frame; frame; frame = frame->outer) frame->objectGone = true;
}

CWnd* CWnd::FromHandlePermanent(HWND h)
{
    if (!h) return nullptr;
    std::lock_guard<std::mutex> lock(g_mapLock);
    auto it = g_windows.find(h);
    return it == g_windows.end() ? nullptr : it->second;
}

void CWnd::attach(HWND h)
{
    m_hWnd = h;
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_windows[h] = this;
}

bool CWnd::SubclassWindow(HWND h)
{
    if (!h || m_hWnd || FromHandlePermanent(h)) return false;
    attach(h);
    m_oldProc = (WNDPROC)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)&CWnd::windowProc);
    return true;
}

bool CWnd::SubclassDlgItem(int id, CWnd* parent)
{
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, id));
}

HWND CWnd::UnsubclassWindow()
{
    HWND h = m_hWnd;
    if (h) detach();
    return h;
}

void CWnd::detach()
{
    if (m_oldProc && (WNDPROC)GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC) == &CWnd::windowProc) {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_oldProc);
    }
    {
        std::lock_guard<std::mutex> lock(g_mapLock);
        auto it = g_windows.find(m_hWnd);
        if (it != g_windows.end() && it->second == this) g_windows.erase(it);
    }
    m_hWnd = nullptr;
    m_oldProc = nullptr;
}

bool CWnd::DestroyWindow()
{
    if (!m_hWnd) return false;
    return ::DestroyWindow(m_hWnd) != 0;
}

CString CWnd::GetWindowText() const
{
    int length = ::GetWindowTextLengthA(m_hWnd);
    if (length <= 0) return CString();
    std::vector<char> buffer((size_t)length + 1);
    int copied = ::GetWindowTextA(m_hWnd, buffer.data(), length + 1);
    return CString(buffer.data(), copied);
}

void CWnd::SetWindowText(const char* text)
{
    ::SetWindowTextA(m_hWnd, text ? text : "");
}

CString CWnd::GetDlgItemText(int id) const
{
    CWnd item(GetDlgItem(id));
    CString text = item.m_hWnd ? item.GetWindowText() : CString();
    item.m_hWnd = nullptr;
    return text;
}

void CWnd::SetDlgItemText(int id, const char* text)
{
    ::SetDlgItemTextA(m_hWnd, id, text ? text : "");
}

bool CWnd::EnableDlgItem(int id, bool enable)
{
    HWND item = GetDlgItem(id);
    return item && ::EnableWindow(item, enable) != 0;
}

void CWnd::CenterWindow()
{
    RECT self, area;
    ::GetWindowRect(m_hWnd, &self);
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    int width = self.right - self.left, height = self.bottom - self.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

const MessageMap* CWnd::GetThisMessageMap()
{
    static const MessageMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

static bool matches(const MessageMapEntry& entry, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        return entry.message == WM_COMMAND && entry.code == HIWORD(wParam) &&
               entry.id == LOWORD(wParam);
    }
    if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        return entry.message == WM_NOTIFY && header && entry.code == header->code &&
               entry.id == header->idFrom;
    }
    return message >= entry.message && message <= entry.messageLast;
}

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageMapEntry* entry = map->entries; entry->call; ++entry) {
            if (matches(*entry, message, wParam, lParam)) {
                *result = entry->call(this, message, wParam, lParam);
                return true;
            }
        }
    }
    return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_oldProc) return CallWindowProcA(m_oldProc, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    if (!m_frame) return DefWindowProc(0, 0, 0);  // called outside any message
    return DefWindowProc(m_frame->message, m_frame->wParam, m_frame->lParam);
}

LRESULT CWnd::dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message being handled lives on the stack, not in the object: a
    // handler may end the object (delete it, or have its owner delete it),
    // and after such a handler nothing of the object is touched again.
    DispatchFrame frame = {message, wParam, lParam, m_frame, false};
    m_frame = &frame;
    LRESULT result = WindowProc(message, wParam, lParam);
    if (frame.objectGone) return result;
    m_frame = frame.outer;
    if (message == WM_NCDESTROY && m_hWnd) {
        detach();
        PostNcDestroy();  // last: the object may be gone after this
    }
    return result;
}

LRESULT CALLBACK CWnd::windowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = FromHandlePermanent(h);
    if (!wnd) return ::DefWindowProcA(h, message, wParam, lParam);
    return wnd->dispatch(message, wParam, lParam);
}
