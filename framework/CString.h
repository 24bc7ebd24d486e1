#pragma once
#include <windows.h>

#include <cstdarg>
#include <string>

// An 8-bit text in the Japanese ANSI code page (932). Searching and
// replacing step over double-byte characters, so the trail byte of a
// character such as "表" (0x95 0x5C) is never taken for a backslash, and a
// case-insensitive comparison folds only the ASCII letters.
class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const char* text, int length);
    CString(const std::string& text) : m_text(text) {}

    int GetLength() const { return (int)m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    CString& operator=(const char* text);
    CString& operator+=(const char* text);
    CString& operator+=(char c);
    friend CString operator+(const CString& a, const char* b);

    // printf-style formatting; the text may have any length.
    void Format(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void FormatV(const char* format, va_list args);

    // Byte comparison (<0, 0, >0), and the same with ASCII letters folded.
    int Compare(const char* other) const;
    int CompareNoCase(const char* other) const;

    // Byte index of the first match at or after start, at a character
    // boundary; -1 when there is none.
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    // Byte index of the last single-byte character c; -1 when there is none.
    int ReverseFind(char c) const;
    // Replaces every whole-character match; returns how many were replaced.
    int Replace(const char* oldText, const char* newText);
    int Replace(char oldChar, char newChar);

    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;

    // Loads string resource id of the program; false (text empty) when absent.
    bool LoadString(unsigned id);

    // True when c starts a double-byte character of code page 932.
    static bool isLeadByte(unsigned char c);

private:
    // Length in bytes of the character that starts at byte i.
    int charLength(size_t i) const;

    std::string m_text;
};

inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator!=(const CString& a, const CString& b) { return a.str() != b.str(); }
