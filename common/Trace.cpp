/*
 * Prints diagnostics to stdout behind one process-wide flag that is on at start, flushing after
 * each call so lines appear at once.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdio>

static bool g_traceEnabled = true;

void setTraceEnabled(bool enabled)
{
    g_traceEnabled = enabled;
}

bool isTraceEnabled()
{
    return g_traceEnabled;
}

void trace(const char* format, ...)
{
    if (!g_traceEnabled) return;
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}
