#pragma once
#include "CString.h"

#include <windows.h>

class CWnd;

// One data exchange between a dialog's members and its controls, run by
// CDialog::UpdateData through the dialog's DoDataExchange. Towards the
// controls when m_bSaveAndValidate is false, from them when it is true.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate)
    {
    }

    CWnd* m_pDlgWnd;
    bool m_bSaveAndValidate;

    // The dialog's control id (null when the template has none).
    HWND control(int id) const;
};

// Text of any control.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// Check box state: 0 unchecked, 1 checked, 2 indeterminate; any other value
// is shown unchecked.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// Radio group whose first button is id (the group ends at the next control
// with WS_GROUP): the index of the checked button, -1 for none. A value that
// is no button's index checks none.
void DDX_Radio(CDataExchange* pDX, int id, int& value);
// Combo box text. Towards the control: selects the first entry that begins
// with the text (ignoring case), else puts the text in the edit field. From
// the control: the edit field's text (the selected entry's for a list
// without edit field).
void DDX_CBString(CDataExchange* pDX, int id, CString& value);
// Combo box text, whole entries only. Towards the control: selects the
// entry equal to the text (ignoring case); any other text, and an empty one,
// selects nothing and goes into the edit field as it is. From the control:
// as DDX_CBString.
void DDX_CBStringExact(CDataExchange* pDX, int id, CString& value);
// Binds a control object to its control by subclassing it (first time only).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
