/*
 * Implements CString over a std::string of code page 932 bytes, reading null pointers as empty
 * text. Searching, replacing and case-insensitive comparison step one character at a time through
 * charLength. It uses isLeadByte to treat a lead byte and its follower as one unit, so matches
 * start only at character boundaries.
 */
#include "CString.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

CString::CString(const char* text, int length)
{
    // A null text, or a length of zero or less, leaves the string empty.
    if (text && length > 0) m_text.assign(text, (size_t)length);
}

CString& CString::operator=(const char* text)
{
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(const char* text)
{
    if (text) m_text += text;
    return *this;
}

CString& CString::operator+=(char c)
{
    m_text += c;
    return *this;
}

CString operator+(const CString& a, const char* b)
{
    CString result(a);
    result += b;
    return result;
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up a va_list, so the size is taken from a copy and the original is kept for
    // the real formatting.
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (negative) and an empty result both leave the text empty.
    if (needed <= 0) {
        m_text.clear();
        return;
    }
    // One extra byte is needed for the terminator that vsnprintf writes: for "%d" with 42, needed
    // is 2 and the buffer holds 3.
    std::vector<char> buffer((size_t)needed + 1);
    vsnprintf(buffer.data(), buffer.size(), format, args);
    m_text.assign(buffer.data(), (size_t)needed);
}

int CString::Compare(const char* other) const
{
    return strcmp(m_text.c_str(), other ? other : "");
}

static int foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

int CString::CompareNoCase(const char* other) const
{
    const unsigned char* a = (const unsigned char*)m_text.c_str();
    const unsigned char* b = (const unsigned char*)(other ? other : "");
    for (;;) {
        // A double-byte character is compared as it is: its trail byte may
        // look like an ASCII letter but is not one.
        if (isLeadByte(*a) && a[1] != 0) {
            if (a[0] != b[0]) return a[0] - b[0];
            if (a[1] != b[1]) return a[1] - b[1];
            a += 2;
            b += 2;
            continue;
        }
        int ca = foldAscii(*a), cb = foldAscii(*b);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
        ++a;
        ++b;
    }
}

bool CString::isLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

int CString::charLength(size_t i) const
{
    // A lead byte in the last position has no trail byte, so it counts as a character of one byte.
    return (isLeadByte((unsigned char)m_text[i]) && i + 1 < m_text.size()) ? 2 : 1;
}

int CString::Find(char c, int start) const
{
    char sub[2] = {c, '\0'};
    return Find(sub, start);
}

int CString::Find(const char* sub, int start) const
{
    if (!sub || start < 0) return -1;
    size_t subLength = strlen(sub);
    // An empty pattern matches at start itself when start is not past the end: with "abc", a start
    // of 3 gives 3 and a start of 4 gives -1.
    if (subLength == 0) return (size_t)start <= m_text.size() ? start : -1;
    for (size_t i = 0; i < m_text.size(); i += (size_t)charLength(i)) {
        // The walk still begins at byte 0 so that it lands only on boundaries. A start inside a
        // double-byte character therefore moves on to the next character.
        if ((int)i < start) continue;
        if (m_text.compare(i, subLength, sub) == 0) return (int)i;
    }
    return -1;
}

int CString::ReverseFind(char c) const
{
    int found = -1;
    for (size_t i = 0; i < m_text.size(); i += (size_t)charLength(i)) {
        if (charLength(i) == 1 && m_text[i] == c) found = (int)i;
    }
    return found;
}

int CString::Replace(const char* oldText, const char* newText)
{
    if (!oldText || !*oldText) return 0;
    if (!newText) newText = "";
    size_t oldLength = strlen(oldText);
    std::string result;
    int count = 0;
    size_t i = 0;
    while (i < m_text.size()) {
        // Matches are tested only at character boundaries, and characters that do not match are
        // copied whole.
        if (m_text.compare(i, oldLength, oldText) == 0) {
            result += newText;
            i += oldLength;
            ++count;
        } else {
            size_t length = (size_t)charLength(i);
            result.append(m_text, i, length);
            i += length;
        }
    }
    if (count) m_text.swap(result);
    return count;
}

int CString::Replace(char oldChar, char newChar)
{
    char oldText[2] = {oldChar, '\0'};
    char newText[2] = {newChar, '\0'};
    return Replace(oldText, newText);
}

CString CString::Left(int count) const
{
    if (count <= 0) return CString();
    return CString(m_text.substr(0, (size_t)count));
}

CString CString::Mid(int first, int count) const
{
    if (first < 0) first = 0;
    // A first index at or past the end gives empty text; a count that runs past the end is cut
    // short by substr.
    if ((size_t)first >= m_text.size()) return CString();
    return CString(count < 0 ? m_text.substr((size_t)first)
                             : m_text.substr((size_t)first, (size_t)count));
}

bool CString::LoadString(unsigned id)
{
    m_text.clear();
    // A string resource holds at most 65535 UTF-16 units, each at most two
    // bytes in code page 932; grow until the text is certainly whole.
    for (int size = 256; size <= 256 * 1024; size *= 4) {
        std::vector<char> buffer((size_t)size);
        int length = ::LoadStringA(GetModuleHandleA(nullptr), id, buffer.data(), size);
        if (length <= 0) return false;
        // A length this close to the buffer size may have been cut, so only a shorter one counts
        // as whole. Otherwise the buffer grows fourfold, from 256 up to 262144 bytes.
        if (length < size - 2) {
            m_text.assign(buffer.data(), (size_t)length);
            return true;
        }
    }
    return false;
}
