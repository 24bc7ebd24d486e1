#pragma once

// Receives every finished event-log line (without the line end).
class KW_EVENTLOGLISTENER {
public:
    virtual ~KW_EVENTLOGLISTENER() = default;
    virtual void notifyEventLog(const char* line) = 0;
};
