#pragma once
#include <cstring>
#include <string>

// One contact of the signed-in user. The handle is copied with at most 50
// bytes and zero-filled, so a handle of exactly 50 bytes has no terminating
// NUL: read it through getHandle() or with its length bound.
struct KW_FRIEND {
    enum { HANDLE_SIZE = 50, APPLICATIONS = 5 };

    char handle[50];
    int onlineStatus;       // 1 offline or not yet known, 2 online
    int connectable[5];     // per tunnel application 0..4: 1 = can be connected

    std::string getHandle() const { return std::string(handle, strnlen(handle, sizeof(handle))); }
    // True when the handle equals text over at most 50 bytes.
    bool hasHandle(const char* text) const { return strncmp(handle, text, sizeof(handle)) == 0; }
};

// Copies a handle into a 50-byte field: at most 50 bytes, the rest zeroed.
inline void copyHandle(char (&field)[50], const char* text)
{
    size_t i = 0;
    for (; i < sizeof(field) && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < sizeof(field); ++i) field[i] = '\0';
}
