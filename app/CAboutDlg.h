#pragma once
#include "CDialog.h"

// The about box: the product title with the product version of the program
// file, and a link to the maker's home page. Run modally.
class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;

    CString m_version;  // text of static 1026

    // The line shown: the product title, a blank and versionText with every
    // "," made "-" and every ";" made ".".
    static CString makeVersionLine(const char* versionText);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnNMClickHomePage(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};
