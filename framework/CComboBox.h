#pragma once
#include "CWnd.h"

// A combo box control, usually bound to a dialog item by data exchange.
class CComboBox : public CWnd {
public:
    int GetCount() const { return (int)send(CB_GETCOUNT); }
    int GetCurSel() const { return (int)send(CB_GETCURSEL); }
    int SetCurSel(int index) { return (int)send(CB_SETCURSEL, (WPARAM)index); }
    int AddString(const char* text) { return (int)send(CB_ADDSTRING, 0, (LPARAM)text); }
    int InsertString(int index, const char* text)
    {
        return (int)send(CB_INSERTSTRING, (WPARAM)index, (LPARAM)text);
    }
    void ResetContent() { send(CB_RESETCONTENT); }
    // First entry after startAfter (-1: from the top) that begins with text,
    // ignoring case, wrapping round; CB_ERR when none.
    int FindString(int startAfter, const char* text) const
    {
        return (int)send(CB_FINDSTRING, (WPARAM)startAfter, (LPARAM)text);
    }
    // First entry after startAfter (-1: from the top) equal to text,
    // ignoring case, wrapping round; CB_ERR when none.
    int FindStringExact(int startAfter, const char* text) const
    {
        return (int)send(CB_FINDSTRINGEXACT, (WPARAM)startAfter, (LPARAM)text);
    }
    int SelectString(int startAfter, const char* text)
    {
        return (int)send(CB_SELECTSTRING, (WPARAM)startAfter, (LPARAM)text);
    }
    CString GetLBText(int index) const;

private:
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
};
