#pragma once
#include "CGdiObject.h"

// A cosmetic pen, made when the object is made and deleted with it.
class CPen : public CGdiObject {
public:
    CPen(int style, int width, COLORREF color) : CGdiObject(CreatePen(style, width, color)) {}

    operator HPEN() const { return (HPEN)m_hObject; }
};
