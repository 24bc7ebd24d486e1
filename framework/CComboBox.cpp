/*
 * Reads one combo box entry's text by first asking for its length, then copying it into a buffer
 * one byte larger for the terminator.
 */
#include "CComboBox.h"

#include <vector>

CString CComboBox::GetLBText(int index) const
{
    LRESULT length = send(CB_GETLBTEXTLEN, (WPARAM)index);
    if (length == CB_ERR || length <= 0) return CString();
    std::vector<char> buffer((size_t)length + 1);
    LRESULT copied = send(CB_GETLBTEXT, (WPARAM)index, (LPARAM)buffer.data());
    if (copied == CB_ERR) return CString();
    return CString(buffer.data(), (int)copied);
}
