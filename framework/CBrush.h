#pragma once
#include "CGdiObject.h"

// A solid brush, made when the object is made and deleted with it.
class CBrush : public CGdiObject {
public:
    explicit CBrush(COLORREF color) : CGdiObject(CreateSolidBrush(color)) {}

    operator HBRUSH() const { return (HBRUSH)m_hObject; }
};
