#pragma once
// Diagnostic trace: one formatted line per event on standard output. It is
// visible in the debug console of the program (and on the terminal under Wine).
void trace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Turns the trace on (the default) or off. Off, trace() formats and writes
// nothing: the program turns it off when its output goes to the null device,
// since under Wine each line written there from a windowed program costs
// milliseconds of the thread that carries the data.
void setTraceEnabled(bool enabled);
bool isTraceEnabled();
