/*
 * Paints the state lamp itself for both WM_PAINT and WM_PRINTCLIENT, through one draw routine that
 * picks the inner brush from m_state.
 */
#include "CLed.h"

#include "CPaintDC.h"

BEGIN_MESSAGE_MAP(CLed, CStatic)
    ON_WM_PAINT()
    ON_MESSAGE(WM_PRINTCLIENT, &CLed::OnPrintClient)
END_MESSAGE_MAP()

CLed::CLed()
    : m_state(0),
      m_brushGreen(0x00FF00),  // COLORREF values: 0x00BBGGRR
      m_brushBlue(0xFF0000),
      m_brushRed(0x0000FF),
      m_brushYellow(0x00FFFF),
      m_brushWhite(0xFFFFFF)
{
}

CLed::~CLed() = default;

HBRUSH CLed::stateBrush() const
{
    switch (m_state) {
    case 1: return m_brushBlue;
    case 2: return m_brushRed;
    case 3: return m_brushYellow;
    default: return m_brushGreen;
    }
}

void CLed::draw(CDC& dc, const CRect& rect)
{
    // The white outer shape leaves a 2-pixel white ring around the coloured inner one. The
    // previous brush is put back afterwards, so the DC keeps the brush it came with.
    HGDIOBJ previous = dc.SelectObject(m_brushWhite);
    dc.RoundRect(rect, 6, 6);
    dc.SelectObject(stateBrush());
    dc.RoundRect(CRect(rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2), 6, 6);
    dc.SelectObject(previous);
}

void CLed::OnPaint()
{
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    draw(dc, rect);
}

LRESULT CLed::OnPrintClient(WPARAM dc, LPARAM)
{
    CDC target((HDC)dc);
    CRect rect;
    GetClientRect(&rect);
    draw(target, rect);
    return 0;
}
