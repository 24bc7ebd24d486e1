/*
 * Writes event-log lines alternately into LOG0.log and LOG1.log under one process-wide mutex. The
 * lazily created object takes its folder and ini file from the registered settings object, or "."
 * when none exists yet, and resumes from the stored file index and line count. Each write() stamps
 * the line with local time and a level tag, appends it, stores the new position and then passes
 * the line to every listener, all while holding the mutex.
 */
#include "KW_EVENTLOG.h"

#include "CTolvanePropaty.h"
#include "TextHelpers.h"
#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static KW_EVENTLOG* g_eventLog = nullptr;

KW_EVENTLOG* KW_EVENTLOG::getInstance()
{
    // The first call fixes the folder: a log created before any settings object registers writes
    // to "." for the rest of the process.
    if (g_eventLog == nullptr) g_eventLog = new KW_EVENTLOG();
    return g_eventLog;
}

void KW_EVENTLOG::deleteInstance()
{
    delete g_eventLog;
    g_eventLog = nullptr;
}

// Levels 0 to 3 pass the threshold, but nothing is written until setEnabled() sets enabled.
KW_EVENTLOG::KW_EVENTLOG()
    : mutex(nullptr), levelThreshold(3), lineCount(0), fileIndex(0), linesPerFile(2000),
      enabled(0), clock(&GetLocalTime)
{
    strcpy(name, "KW_EVENTLOG");
    mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (mutex == nullptr)
        trace("KW_EVENTLOG::KW_EVENTLOG() create mutex Error:%lu", GetLastError());
    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    if (settings != nullptr) {
        baseDir = settings->getBaseDir();
        iniPath = settings->getBaseIniPath();
    } else {
        baseDir = ".";
        iniPath = ".\\TolvaneForTcp.ini";
    }
    lineCount = (int)GetPrivateProfileIntA("LOG", "COUNT", 0, iniPath.c_str());
    if (lineCount < 0) lineCount = 0;
    int index = (int)GetPrivateProfileIntA("LOG", "INDEX", 0, iniPath.c_str());
    // Only the two files exist; anything else stored starts over at the first.
    fileIndex = (index == 1) ? 1 : 0;
}

KW_EVENTLOG::~KW_EVENTLOG()
{
    listeners.clear();
    // The listeners were cleared first, so this closing line goes only to the file, and only while
    // the log is enabled.
    write(LEVEL_EVENT, "END TolvaneForTcp -log close-");
    if (mutex) CloseHandle(mutex);
}

void KW_EVENTLOG::addListener(KW_EVENTLOGLISTENER* listener)
{
    listeners.push_back(listener);
}

std::string KW_EVENTLOG::makeFileName(int index)
{
    char fileName[32];
    snprintf(fileName, sizeof(fileName), "LOG%d.log", index);
    return fileName;
}

std::string KW_EVENTLOG::filePath(int index) const
{
    return baseDir + "\\" + makeFileName(index);
}

void KW_EVENTLOG::writeFormat(int level, const char* format, ...)
{
    if (enabled == 0 || level > levelThreshold) return;
    char text[TEXT_SIZE];
    va_list args;
    va_start(args, format);
    formatIntoV(text, sizeof(text), format, args);
    va_end(args);
    write(level, text);
}

void KW_EVENTLOG::write(int level, const char* text)
{
    if (enabled == 0 || level > levelThreshold) return;
    if (mutex) WaitForSingleObject(mutex, INFINITE);

    SYSTEMTIME now;
    clock(&now);
    // Any other level that passes the threshold gets an empty tag, so the stamp ends in two
    // colons.
    const char* tag = (level == 0) ? "ER" : (level == 2) ? "EV" : "";
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "%4d/%02d/%02d %02d:%02d:%02d:%s:", now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond, tag);
    std::string line = std::string(stamp) + (text ? text : "");

    appendToFile(line);
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (listeners[i]) listeners[i]->notifyEventLog(line.c_str());
    }
    if (mutex) ReleaseMutex(mutex);
}

void KW_EVENTLOG::appendToFile(const std::string& line)
{
    std::string path = filePath(fileIndex);
    // Binary mode: the line ends in exactly CR LF.
    FILE* file = fopen(path.c_str(), "ab");
    if (file == nullptr) {
        trace("LOG FILE OPEN ERROR! file=%s\n", path.c_str());
        return;
    }
    fprintf(file, "%s\r\n", line.c_str());
    fclose(file);

    // Example: the 2000th line in LOG0.log switches to index 1 and deletes LOG1.log, so the next
    // line starts that file afresh.
    if (++lineCount >= linesPerFile) {
        lineCount = 0;
        fileIndex = (fileIndex == 0) ? 1 : 0;
        DeleteFileA(filePath(fileIndex).c_str());
    }
    // The position is stored after every line, so a restart continues in the same file at the same
    // count.
    char number[16];
    snprintf(number, sizeof(number), "%d", fileIndex);
    WritePrivateProfileStringA("LOG", "INDEX", number, iniPath.c_str());
    snprintf(number, sizeof(number), "%d", lineCount);
    WritePrivateProfileStringA("LOG", "COUNT", number, iniPath.c_str());
}
