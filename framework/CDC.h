#pragma once
#include <windows.h>

// A device context used for drawing; it does not own the handle. The
// objects selected into it stay the caller's to select back and delete.
class CDC {
public:
    CDC() = default;
    explicit CDC(HDC dc) : m_hDC(dc) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }

    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, GetStockObject(index)); }

    bool MoveTo(int x, int y) { return ::MoveToEx(m_hDC, x, y, nullptr) != 0; }
    bool LineTo(int x, int y) { return ::LineTo(m_hDC, x, y) != 0; }
    bool RoundRect(const RECT& rect, int cornerWidth, int cornerHeight)
    {
        return ::RoundRect(m_hDC, rect.left, rect.top, rect.right, rect.bottom, cornerWidth,
                           cornerHeight) != 0;
    }
    void FillRect(const RECT& rect, HBRUSH brush) { ::FillRect(m_hDC, &rect, brush); }
    bool DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon) != 0; }
};
