/*
 * Lets the user pick Server or Client with two radio buttons bound to m_mode by DDX_Radio; the
 * opener sets m_mode before running the dialog and reads it afterwards.
 */
#include "CAppModeDlg.h"

#include "resource.h"

BEGIN_MESSAGE_MAP(CAppModeDlg, CDialog)
    ON_BN_CLICKED(IDC_RADIO_SERVER, &CAppModeDlg::OnBnClickedMode)
    ON_BN_CLICKED(IDC_RADIO_CLIENT, &CAppModeDlg::OnBnClickedMode)
END_MESSAGE_MAP()

CAppModeDlg::CAppModeDlg(CWnd* parent) : CDialog(IDD_APPMODE_DIALOG, parent), m_mode(-1) {}

CAppModeDlg::~CAppModeDlg() = default;

void CAppModeDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_RADIO_SERVER, m_mode);
}

BOOL CAppModeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateData(false);
    return TRUE;
}

void CAppModeDlg::OnBnClickedMode()
{
    // Each click reads the radio group back into m_mode.
    UpdateData(true);
}
