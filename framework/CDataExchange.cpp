/*
 * Implements the DDX helpers that a dialog's DoDataExchange calls. Each one tests
 * m_bSaveAndValidate to copy a value either from a control into a member or from the member into
 * the control, finding the control with GetDlgItem and working it through its messages. Both combo
 * helpers share one routine, which wraps the control's handle in a temporary CComboBox.
 */
#include "CDataExchange.h"

#include "CComboBox.h"
#include "CWnd.h"

HWND CDataExchange::control(int id) const
{
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    HWND button = pDX->control(id);
    if (pDX->m_bSaveAndValidate) {
        value = (int)SendMessageA(button, BM_GETCHECK, 0, 0);
    } else {
        int state = (value >= 0 && value <= 2) ? value : 0;
        SendMessageA(button, BM_SETCHECK, (WPARAM)state, 0);
    }
}

static bool isRadioButton(HWND h)
{
    return (SendMessageA(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

void DDX_Radio(CDataExchange* pDX, int id, int& value)
{
    HWND h = pDX->control(id);
    // The value stays -1 when no button of the group is checked.
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    while (h) {
        if (isRadioButton(h)) {
            if (pDX->m_bSaveAndValidate) {
                if (SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
            } else {
                SendMessageA(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++index;
        }
        h = GetWindow(h, GW_HWNDNEXT);
        // The group ends just before the next control that carries WS_GROUP. The first button's
        // own WS_GROUP is never tested, because the test runs only after stepping on to the next
        // window.
        if (h && (GetWindowLongA(h, GWL_STYLE) & WS_GROUP)) break;
    }
}

// exact: towards the control, only an entry equal to the text is selected.
static void exchangeComboText(CDataExchange* pDX, int id, CString& value, bool exact)
{
    CComboBox combo;
    combo.m_hWnd = pDX->control(id);
    // The low two style bits hold the combo kind. Only CBS_DROPDOWNLIST has no edit field, so its
    // text has to come from the selected entry.
    bool hasEdit = (GetWindowLongA(combo.m_hWnd, GWL_STYLE) & 3) != CBS_DROPDOWNLIST;
    if (pDX->m_bSaveAndValidate) {
        if (hasEdit) {
            value = combo.GetWindowText();
        } else {
            int selected = combo.GetCurSel();
            value = selected == CB_ERR ? CString() : combo.GetLBText(selected);
        }
    } else if (!exact) {
        if (combo.SelectString(-1, value) == CB_ERR && hasEdit) combo.SetWindowText(value);
    } else {
        // Passing CB_ERR to SetCurSel clears any selection, so text with no exact match leaves
        // nothing selected.
        int found = value.IsEmpty() ? CB_ERR : combo.FindStringExact(-1, value);
        combo.SetCurSel(found);
        if (found == CB_ERR && hasEdit) combo.SetWindowText(value);
    }
    // Detaches the handle so that the temporary object no longer refers to the dialog's control
    // when it goes.
    combo.m_hWnd = nullptr;
}

void DDX_CBString(CDataExchange* pDX, int id, CString& value)
{
    exchangeComboText(pDX, id, value, false);
}

void DDX_CBStringExact(CDataExchange* pDX, int id, CString& value)
{
    exchangeComboText(pDX, id, value, true);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (!control.m_hWnd) control.SubclassDlgItem(id, pDX->m_pDlgWnd);
}
