#include "CDialog.h"

#include "CWinApp.h"
#include "Trace.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOKCommand)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancelCommand)
    ON_COMMAND(ID_HELP, &CDialog::OnHelpCommand)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent)
{
}

CDialog::~CDialog() = default;

// The dialog procedure only introduces the window to its object: at
// WM_INITDIALOG the object subclasses the dialog window, and from then on
// every message goes through CWnd::WindowProc; the dialog manager's own
// handling is what CWnd::Default reaches, and this procedure answers FALSE
// ("not handled") to it.
INT_PTR CALLBACK CDialog::dialogProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_INITDIALOG || FromHandlePermanent(h)) return FALSE;
    CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
    if (!dialog || !dialog->SubclassWindow(h)) return FALSE;
    return (INT_PTR)dialog->dispatch(WM_INITDIALOG, wParam, lParam);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

INT_PTR CDialog::DoModal()
{
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWinApp* app = CWinApp::current();
        CWnd* main = app ? app->m_pMainWnd : nullptr;
        if (main && main != this && IsWindow(main->m_hWnd)) owner = main->m_hWnd;
    }
    // A dialog is owned by a top-level window: given a child (a panel, a
    // control), the window it sits in is the one to disable, or its caption,
    // menu and close box would go on working under the dialog.
    if (owner && ::IsWindow(owner)) {
        HWND top = ::GetAncestor(owner, GA_ROOT);
        if (top) owner = top;
    }
    if (m_hWnd) return -1;
    m_modal = true;
    m_ended = false;
    m_modalResult = -1;
    // The owner's pop-up that runs now (the owner itself when none does).
    HWND runningPopup = owner ? ::GetLastActivePopup(owner) : nullptr;
    HWND h = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), owner,
                                &CDialog::dialogProc, reinterpret_cast<LPARAM>(this));
    if (!h) {
        m_modal = false;
        return -1;
    }
    bool ownerDisabled = owner && ::IsWindowEnabled(owner) && ::EnableWindow(owner, FALSE) == 0;
    runModalLoop();
    // The owner comes back before the dialog goes, so that the activation
    // passes to it and not to some other program's window.
    if (ownerDisabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
    if (owner && ::IsWindow(owner)) activateAfterModal(owner, runningPopup);
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    m_modal = false;
    return m_modalResult;
}

// The activation goes back to the owner. An owner still disabled by an
// outer modal dialog (this one was opened while that one runs) cannot take
// it: it goes to the pop-up that was running when this one opened, if that
// one still runs (shown and enabled).
void CDialog::activateAfterModal(HWND owner, HWND runningPopup)
{
    if (::IsWindowEnabled(owner)) {
        ::SetActiveWindow(owner);
        return;
    }
    if (runningPopup && runningPopup != owner && runningPopup != m_hWnd &&
        ::IsWindow(runningPopup) && ::IsWindowVisible(runningPopup) &&
        ::IsWindowEnabled(runningPopup)) {
        ::SetActiveWindow(runningPopup);
    }
}

void CDialog::runModalLoop()
{
    bool shown = false;
    MSG msg;
    while (!m_ended && m_hWnd) {
        if (!shown && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            shown = true;
            if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
            continue;
        }
        BOOL got = g_getMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage((int)msg.wParam);  // for the loop outside
            break;
        }
        if (got == -1) {
            // One message could not be taken (under Wine: a WM_COPYDATA too
            // large to copy); the ones behind it still can.
            trace("CDialog::runModalLoop():GetMessage failed error=%lu\n", GetLastError());
            continue;
        }
        if (m_hWnd && IsDialogMessageA(m_hWnd, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd) return false;
    m_templateId = templateId;
    if (parent) m_pParentWnd = parent;
    HWND h = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId),
                                m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr,
                                &CDialog::dialogProc, reinterpret_cast<LPARAM>(this));
    return h != nullptr;
}

void CDialog::EndDialog(INT_PTR result)
{
    if (m_modal) {
        m_modalResult = result;
        m_ended = true;
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);  // wakes the modal loop
        return;
    }
    ::EndDialog(m_hWnd, result);
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return true;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnHelpCommand()
{
    CWinApp* app = CWinApp::current();
    if (app) app->OnCommand(ID_HELP);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}
