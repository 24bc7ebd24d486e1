#pragma once
#include <cstdarg>
#include <cstddef>

// Byte-oriented helpers on NUL-terminated 8-bit text shared by the Skype
// command parsers and the packet exchange. White space is bytes 9..13 and 32;
// punctuation is the printable ASCII bytes that are neither letters, digits
// nor space. Bytes 128 and above are neither.

bool isTokenSpace(unsigned char c);
bool isTokenPunct(unsigned char c);

// Writes 2 * length lower-case hex digits and a NUL into destination, which
// holds destinationSize bytes. Returns the number of digits written, or -1
// (destination made empty when it has room for that) if it is too small.
int hexEncode(int length, const void* source, char* destination, size_t destinationSize);

// 0..15 for a hex digit of either case, 0 for any other character.
int hexDigitValue(char c);

// Decodes hex text into at most destinationSize bytes. Returns the number of
// bytes written, or 0 for an empty text, an odd length or a result that
// would not fit (the destination is then untouched).
int hexDecode(const char* text, void* destination, size_t destinationSize);

// Cuts the next token out of source into destination (destinationSize bytes,
// always NUL-terminated). Leading white space is skipped; the token ends at
// white space, at the first character of delimiters when given, or at any
// punctuation when delimiters is null. Returns the position after the
// terminator, or null when the text ended (the last token is still
// delivered). A token longer than the destination is cut, the rest of it
// skipped, and a trace line printed; *truncated (when given) tells the caller.
const char* nextToken(const char* source, char* destination, size_t destinationSize,
                      const char* delimiters, bool* truncated = nullptr);

// Upper-cases the ASCII letters a..z in place; other bytes stay.
void toUpperInPlace(char* text);

// vsnprintf into a fixed buffer; the result is always NUL-terminated and a
// cut never splits a code page 932 double-byte character. Returns the
// length written.
int formatInto(char* destination, size_t destinationSize, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

int formatIntoV(char* destination, size_t destinationSize, const char* format, va_list args);
