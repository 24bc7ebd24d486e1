#pragma once
#include "CDataExchange.h"
#include "CWnd.h"

// A dialog built from a dialog template of the program's resources, run
// modally (DoModal, with its own message loop; modal dialogs nest) or
// modelessly (Create, for example as a child panel inside another dialog).
//
// A derived dialog overrides OnInitDialog (call the base first: it performs
// the first exchange towards the controls), DoDataExchange, OnOK and
// OnCancel, and adds handlers through its message map.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; the value given to EndDialog, or -1 when the
    // dialog could not be made. The owner is the
    // top-level window of the parent given (the parent itself when it is
    // one), else the application's main window; it is disabled while the
    // dialog runs and enabled and activated again when it ends.
    // The dialog's own loop shows the dialog when its queue first runs
    // empty, unless it is visible by then (a minimised dialog stays
    // minimised). It ends with EndDialog, when the window is destroyed, or
    // on WM_QUIT, which it posts again for the loop outside; a failed
    // GetMessage is traced and the loop goes on.
    virtual INT_PTR DoModal();
    // Creates the dialog modelessly (a child of parent when the template
    // says WS_CHILD); false when it could not be made.
    bool Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(INT_PTR result);
    // Runs DoDataExchange: from the controls into the members when
    // saveAndValidate is true, else the other way.
    bool UpdateData(bool saveAndValidate = true);

    UINT templateId() const { return m_templateId; }

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // The default button: exchange from the controls, then end with IDOK.
    virtual void OnOK();
    // Cancel (also Escape and the close box): end with IDCANCEL.
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

private:
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }
    // ID_HELP goes on to the application (CWinApp::OnCommand).
    void OnHelpCommand();
    static INT_PTR CALLBACK dialogProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);

    // The modal loop of DoModal.
    void runModalLoop();
    void activateAfterModal(HWND owner, HWND runningPopup);

    UINT m_templateId;
    CWnd* m_pParentWnd;
    bool m_modal = false;       // running in DoModal
    bool m_ended = false;       // EndDialog was called in DoModal
    INT_PTR m_modalResult = -1;
};
