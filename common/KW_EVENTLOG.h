#pragma once
#include "KW_EVENTLOGLISTENER.h"

#include <windows.h>

#include <string>
#include <vector>

// Process-wide log of user-visible events, written to two alternating files
// LOG0.log / LOG1.log in the settings' base folder, with its position kept
// in section "LOG" of the base ini file. It starts switched off.
class KW_EVENTLOG {
public:
    typedef void (*Clock)(SYSTEMTIME* now);
    enum { LEVEL_ERROR = 0, LEVEL_EVENT = 2, TEXT_SIZE = 100 };

    static KW_EVENTLOG* getInstance();
    static void deleteInstance();

    void addListener(KW_EVENTLOGLISTENER* listener);
    void write(int level, const char* text);
    // Formats the text into a 100-byte buffer (cut, never overrun) and
    // writes it; nothing is formatted while the log is off.
    void writeFormat(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    void setEnabled(int value) { enabled = value; }
    int isEnabled() const { return enabled; }
    // Replaces the local-time source (tests).
    void setClock(Clock clock) { this->clock = clock; }
    int getFileIndex() const { return fileIndex; }
    int getLineCount() const { return lineCount; }
    static std::string makeFileName(int index);

private:
    KW_EVENTLOG();
    ~KW_EVENTLOG();
    KW_EVENTLOG(const KW_EVENTLOG&) = delete;
    KW_EVENTLOG& operator=(const KW_EVENTLOG&) = delete;

    void appendToFile(const std::string& line);
    std::string filePath(int index) const;

    char name[12];
    HANDLE mutex;
    std::vector<KW_EVENTLOGLISTENER*> listeners;
    int levelThreshold;
    int lineCount;
    int fileIndex;
    int linesPerFile;
    int enabled;
    Clock clock;
    std::string baseDir;
    std::string iniPath;
};
