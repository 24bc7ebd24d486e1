#pragma once
#include "CDialog.h"

// The mode dialog "動作選択": Server or Client. The opener sets m_mode to
// the current APPMODE, runs the dialog modally and on IDOK reads m_mode.
class CAppModeDlg : public CDialog {
public:
    explicit CAppModeDlg(CWnd* parent = nullptr);
    ~CAppModeDlg() override;

    int m_mode;  // selected radio button: 0 Server, 1 Client, -1 none

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBnClickedMode();
    DECLARE_MESSAGE_MAP()
};
