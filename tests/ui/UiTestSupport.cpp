#include "UiTestSupport.h"

#include "CDialog.h"

#include "CString.h"
#include "CWinApp.h"

#include <gtest/gtest.h>

#include <map>

namespace uitest {

void ensureControls()
{
    static bool done = CWinApp::initControlClasses();
    (void)done;
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

namespace {

struct FindRequest {
    const char* caption;
    HWND found;
};

BOOL CALLBACK matchCaption(HWND h, LPARAM lParam)
{
    FindRequest* request = reinterpret_cast<FindRequest*>(lParam);
    char text[512] = "";
    GetWindowTextA(h, text, sizeof(text));
    if (strcmp(text, request->caption) == 0 && IsWindowEnabled(h)) {
        request->found = h;
        return FALSE;
    }
    return TRUE;
}

struct ModalRun {
    std::string caption;
    std::function<void(HWND)> script;
    ULONGLONG deadline;
    DWORD timeoutMs;
    HWND dialog = nullptr;
    bool scriptRan = false;
    bool timedOut = false;
};

std::map<UINT_PTR, ModalRun*> g_runs;

void CALLBACK modalTick(HWND, UINT, UINT_PTR id, DWORD)
{
    auto it = g_runs.find(id);
    if (it == g_runs.end()) return;
    ModalRun* run = it->second;
    if (!run->scriptRan) {
        HWND h = findThreadWindow(run->caption.c_str());
        if (h) {
            run->scriptRan = true;
            run->dialog = h;
            run->deadline = GetTickCount64() + run->timeoutMs;
            run->script(h);  // may nest another runModal
            return;
        }
    }
    if (GetTickCount64() > run->deadline && !run->timedOut) {
        run->timedOut = true;
        HWND h = run->dialog ? run->dialog : findThreadWindow(run->caption.c_str());
        CDialog* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(h));
        if (dialog) {
            dialog->EndDialog(IDABORT);
        } else if (h && IsWindow(h)) {
            EndDialog(h, IDABORT);
        }
    }
}

}  // namespace

HWND findThreadWindow(const char* caption)
{
    FindRequest request = {caption, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &matchCaption, reinterpret_cast<LPARAM>(&request));
    return request.found;
}

INT_PTR runModal(const std::function<INT_PTR()>& doModal, const char* caption,
                 const std::function<void(HWND)>& script, DWORD timeoutMs)
{
    ModalRun run;
    run.caption = caption;
    run.script = script;
    run.timeoutMs = timeoutMs;
    run.deadline = GetTickCount64() + timeoutMs;
    UINT_PTR id = SetTimer(nullptr, 0, 10, &modalTick);
    g_runs[id] = &run;
    INT_PTR result = doModal();
    KillTimer(nullptr, id);
    g_runs.erase(id);
    EXPECT_TRUE(run.scriptRan) << "no window \"" << caption << "\" appeared";
    EXPECT_FALSE(run.timedOut) << "the window stayed open after the script";
    return result;
}

void click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << "no control " << id;
    SendMessageA(button, BM_CLICK, 0, 0);
}

std::string itemText(HWND dialog, int id)
{
    char text[1024] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

LRESULT notifyFrom(HWND control, UINT code)
{
    NMHDR header;
    header.hwndFrom = control;
    header.idFrom = (UINT_PTR)GetDlgCtrlID(control);
    header.code = code;
    return SendMessageA(GetParent(control), WM_NOTIFY, header.idFrom, (LPARAM)&header);
}

COLORREF brushColor(HBRUSH brush)
{
    LOGBRUSH info;
    if (!brush || GetObjectA(brush, sizeof(info), &info) != sizeof(info)) return CLR_INVALID;
    if (info.lbStyle != BS_SOLID) return CLR_INVALID;
    return info.lbColor;
}

HostWindow::HostWindow(int width, int height)
{
    static ATOM atom = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TolvaneUiTestHost";
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        return RegisterClassA(&wc);
    }();
    (void)atom;
    m_hWnd = CreateWindowExA(0, "TolvaneUiTestHost", "host", WS_POPUP | WS_VISIBLE, 10, 10,
                             width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HostWindow::~HostWindow()
{
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

Canvas::Canvas(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_previous = SelectObject(m_dc, m_bitmap);
    RECT all = {0, 0, width, height};
    FillRect(m_dc, &all, (HBRUSH)GetStockObject(GRAY_BRUSH));
}

Canvas::~Canvas()
{
    SelectObject(m_dc, m_previous);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

std::string exeDirectory()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof(path));
    CString text(path);
    int slash = text.ReverseFind('\\');
    return slash < 0 ? std::string() : text.Left(slash + 1).str();
}

}  // namespace uitest
