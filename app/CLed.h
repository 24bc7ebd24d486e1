#pragma once
#include "CBrush.h"
#include "CDC.h"
#include "CRect.h"
#include "CStatic.h"

// The round lamp of the title strip: a static control that paints two
// nested rounded rectangles, the outer white, the inner in the colour of
// its state (0 green, 1 blue, 2 red, 3 yellow, any other value green).
class CLed : public CStatic {
public:
    CLed();
    ~CLed() override;

    int m_state;  // written by the panels, who then repaint the lamp

    // Paints the lamp over rect (what WM_PAINT and WM_PRINTCLIENT draw).
    void draw(CDC& dc, const CRect& rect);

protected:
    void OnPaint();
    LRESULT OnPrintClient(WPARAM dc, LPARAM flags);
    DECLARE_MESSAGE_MAP()

private:
    HBRUSH stateBrush() const;

    CBrush m_brushGreen;
    CBrush m_brushBlue;
    CBrush m_brushRed;
    CBrush m_brushYellow;
    CBrush m_brushWhite;
};
