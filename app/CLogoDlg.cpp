/*
 * Title strip dialog: setClientMode or setServerMode sets the mode text and colour, and OnCtlColor
 * paints the background and the statics with that mode's brush. OnPaint adds a white frame. Clicks
 * go to the listeners or to the home page.
 */
#include "CLogoDlg.h"

#include "CHomePage.h"
#include "CPaintDC.h"
#include "CPen.h"
#include "CRect.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CLogoDlg, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_BPROPATY, &CLogoDlg::OnBnClickedPropaty)
    ON_NOTIFY(NM_CLICK, IDC_HOMEPAGE, &CLogoDlg::OnNMClickHomePage)
END_MESSAGE_MAP()

CLogoDlg::CLogoDlg()
    : CDialog(IDD_LOGO_DIALOG),
      m_brushClient(0x028CFD),  // COLORREF values: 0x00BBGGRR
      m_brushServer(0x00FFFF),
      m_brushLed(0xB4FFFF),
      m_clientMode(0)
{
}

CLogoDlg::~CLogoDlg() = default;

void CLogoDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LED, m_led);
    DDX_Text(pDX, IDC_MODETEXT, m_modeText);
}

BOOL CLogoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

void CLogoDlg::addListener(CLogoDlgListener* listener)
{
    m_listeners.push_back(listener);
}

void CLogoDlg::setClientMode(int port)
{
    m_modeText.Format("Client [%d]", port);
    // Before the window exists only the text is stored; the mode flag is set either way and takes
    // effect at the next repaint.
    if (m_hWnd) UpdateData(false);
    m_clientMode = 1;
}

void CLogoDlg::setServerMode(int port)
{
    m_modeText.Format("Server [%d]", port);
    if (m_hWnd) UpdateData(false);
    m_clientMode = 0;
}

HBRUSH CLogoDlg::modeBrush() const
{
    return m_clientMode != 0 ? (HBRUSH)m_brushClient : (HBRUSH)m_brushServer;
}

HBRUSH CLogoDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (nCtlColor) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
        return modeBrush();
    case CTLCOLOR_STATIC:
        // Statics draw their text without a background of their own, so the returned brush shows
        // through; the lamp's control gets the lamp brush instead of the mode colour.
        pDC->SetBkMode(TRANSPARENT);
        return pWnd->GetDlgCtrlID() == IDC_LED ? (HBRUSH)m_brushLed : modeBrush();
    default:
        return brush;
    }
}

void CLogoDlg::OnPaint()
{
    CPaintDC dc(this);
    CPen pen(PS_SOLID, 1, 0xFFFFFF);
    HGDIOBJ previous = dc.SelectObject(pen);
    CRect rect;
    GetClientRect(&rect);
    int w = rect.Width(), h = rect.Height();
    // A white frame along the edge of the strip.
    dc.MoveTo(0, 0);
    // The client rect's right and bottom are exclusive, so the last drawable pixel is at w - 1, h
    // - 1.
    dc.LineTo(w - 1, 0);
    dc.LineTo(w - 1, h - 1);
    dc.LineTo(0, h - 1);
    dc.LineTo(0, 0);
    dc.SelectObject(previous);
}

void CLogoDlg::OnBnClickedPropaty()
{
    // A listener may register another one while it is called: the count is
    // read again after each call.
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->onPropaty();
}

void CLogoDlg::OnNMClickHomePage(NMHDR*, LRESULT* pResult)
{
    CHomePage::open(m_hWnd);
    *pResult = 0;
}
