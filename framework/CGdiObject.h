#pragma once
#include <windows.h>

// A GDI object owned by the C++ object: deleted with it. Select it into a
// device context only for the time of a drawing, and select the previous
// object back before this one goes.
class CGdiObject {
public:
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    ~CGdiObject()
    {
        if (m_hObject) DeleteObject(m_hObject);
    }

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }

protected:
    explicit CGdiObject(HGDIOBJ object) : m_hObject(object) {}

    HGDIOBJ m_hObject;
};
