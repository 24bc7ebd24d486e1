#pragma once
// Diagnostic trace: one formatted line per event on standard output. It is
// visible in the debug console of the program (and on the terminal under Wine).
void trace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
