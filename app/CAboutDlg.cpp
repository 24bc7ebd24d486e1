/*
 * Shows the about box: on init it builds one version line from getVersionText and pushes it into
 * the version static through DDX, and a click on the home-page link opens that page, owned by the
 * dialog.
 */
#include "CAboutDlg.h"

#include "CHomePage.h"
#include "Product.h"
#include "VersionText.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_NOTIFY(NM_CLICK, IDC_HOMEPAGE, &CAboutDlg::OnNMClickHomePage)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_VERSION, m_version);
}

CString CAboutDlg::makeVersionLine(const char* versionText)
{
    CString version(versionText);
    // Example: "1,2,0;5" becomes "1-2-0.5" after the two replacements.
    version.Replace(",", "-");
    version.Replace(";", ".");
    CString line;
    line.Format("%s %s", TOLVANE_PRODUCT_TITLE, version.GetString());
    return line;
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_version = makeVersionLine(getVersionText());
    UpdateData(false);
    return TRUE;
}

void CAboutDlg::OnNMClickHomePage(NMHDR*, LRESULT* pResult)
{
    CHomePage::open(m_hWnd);
    *pResult = 0;
}
