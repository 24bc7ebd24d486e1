/*
 * Byte-level text helpers for character classes, hex encoding of packet bytes, a tokenizer and
 * bounded printf. Each one checks sizes against the buffer it is given before writing, and reports
 * oversized input through trace() and its return value.
 */
#include "TextHelpers.h"

#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool isTokenSpace(unsigned char c)
{
    return (c >= 9 && c <= 13) || c == 32;
}

bool isTokenPunct(unsigned char c)
{
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}

int hexEncode(int length, const void* source, char* destination, size_t destinationSize)
{
    static const char digits[] = "0123456789abcdef";
    if (destinationSize == 0) return -1;
    if (length <= 0) {
        destination[0] = '\0';
        return 0;
    }
    // The output needs 2 * length digits plus the NUL. With destinationSize 9, (9 - 1) / 2 = 4
    // bytes fit, while 5 would need 11.
    if ((size_t)length > (destinationSize - 1) / 2) {
        trace("hexEncode: output buffer too small (%d bytes for %d)\n", (int)destinationSize, length);
        destination[0] = '\0';
        return -1;
    }
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (int i = 0; i < length; ++i) {
        // The high nibble comes first, so byte 0x3A becomes '3' then 'a'.
        destination[2 * i] = digits[in[i] >> 4];
        destination[2 * i + 1] = digits[in[i] & 0x0f];
    }
    destination[2 * length] = '\0';
    return 2 * length;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A non-hex character counts as 0 instead of failing, so "zz" decodes to byte 0 with no trace.
    return 0;
}

int hexDecode(const char* text, void* destination, size_t destinationSize)
{
    size_t length = strlen(text);
    // The odd-length test comes first, so a one-character text prints a trace while an empty one
    // returns 0 silently.
    if (length % 2 != 0) {
        trace("受信データの文字数が奇数です\n");
        return 0;
    }
    if (length == 0) return 0;
    size_t bytes = length / 2;
    // The second limit keeps the byte count inside the int return value.
    if (bytes > destinationSize || bytes > 0x7fffffff) {
        trace("hexDecode: %u bytes do not fit in %u\n", (unsigned)bytes, (unsigned)destinationSize);
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = (unsigned char)(hexDigitValue(text[2 * i]) * 16 + hexDigitValue(text[2 * i + 1]));
    }
    return (int)bytes;
}

const char* nextToken(const char* source, char* destination, size_t destinationSize,
                      const char* delimiters, bool* truncated)
{
    if (truncated) *truncated = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
    while (*p && isTokenSpace(*p)) ++p;

    size_t written = 0;
    bool cut = false;
    // Only the first character of delimiters counts. An empty delimiters string leaves white space
    // as the only terminator, whereas null makes every punctuation byte one.
    const unsigned char delimiter =
        (delimiters != nullptr) ? static_cast<unsigned char>(delimiters[0]) : 0;
    while (*p) {
        unsigned char c = *p;
        bool ends = isTokenSpace(c);
        if (!ends) {
            if (delimiters != nullptr)
                ends = (delimiter != 0 && c == delimiter);
            else
                ends = isTokenPunct(c);
        }
        if (ends) {
            if (destinationSize > 0) destination[written] = '\0';
            if (cut) {
                trace("nextToken: token cut to %u bytes\n", (unsigned)written);
                if (truncated) *truncated = true;
            }
            // The terminator is consumed. For "ab,cd" with delimiters ",", the first call yields
            // "ab" and returns a pointer to 'c'.
            return reinterpret_cast<const char*>(p + 1);
        }
        // One byte is kept for the NUL. With destinationSize 4, the token "abcdef" is delivered as
        // "abc", and scanning still runs past 'f' to its terminator.
        if (written + 1 < destinationSize)
            destination[written++] = (char)c;
        else
            cut = true;
        ++p;
    }
    // The text has ended: the last token is delivered, but the null return tells the caller there
    // is no next position. A source of only white space arrives here with an empty token.
    if (destinationSize > 0) destination[written] = '\0';
    if (cut) {
        trace("nextToken: token cut to %u bytes\n", (unsigned)written);
        if (truncated) *truncated = true;
    }
    return nullptr;
}

void toUpperInPlace(char* text)
{
    for (; *text; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = (char)(*text - 'a' + 'A');
    }
}

// Length of the longest prefix of text (at most limit bytes) that does not
// end inside a code page 932 double-byte character.
static size_t cp932Boundary(const char* text, size_t limit)
{
    size_t i = 0;
    while (i < limit) {
        unsigned char c = (unsigned char)text[i];
        // Lead bytes of code page 932 are 0x81..0x9F and 0xE0..0xFC, and the byte after a lead
        // byte is taken as its pair.
        bool lead = (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
        size_t width = lead ? 2 : 1;
        // Example: with limit 5, text "ab" followed by double-byte characters stops at 4, since
        // the second pair would end at 6.
        if (i + width > limit) break;
        i += width;
    }
    return i;
}

int formatIntoV(char* destination, size_t destinationSize, const char* format, va_list args)
{
    if (destinationSize == 0) return 0;
    // vsnprintf returns the full length it wanted rather than what it stored, which is how a cut
    // is detected.
    int wanted = vsnprintf(destination, destinationSize, format, args);
    if (wanted < 0) {
        destination[0] = '\0';
        return 0;
    }
    if ((size_t)wanted < destinationSize) return wanted;
    // After a cut the buffer holds destinationSize - 1 bytes; the boundary walk may drop one more
    // byte so that a double-byte character is not split.
    size_t keep = cp932Boundary(destination, destinationSize - 1);
    destination[keep] = '\0';
    return (int)keep;
}

int formatInto(char* destination, size_t destinationSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = formatIntoV(destination, destinationSize, format, args);
    va_end(args);
    return length;
}
