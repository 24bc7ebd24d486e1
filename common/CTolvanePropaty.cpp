/*
 * Supplies the settings base. Its constructor finds the base folder and ini path and stores the
 * object in a file-level pointer that getInstance() returns, so the last object constructed is the
 * one every caller reaches. The non-pure virtuals give fixed defaults: client ports are routed to
 * the subclass's reserved getters, and server ports come from a fixed table.
 */
#include "CTolvanePropaty.h"

#include "Trace.h"

#include <windows.h>

#include <vector>

static CTolvanePropaty* g_propatyInstance = nullptr;

CTolvanePropaty::CTolvanePropaty() : iniFileName("TolvaneForTcp.ini")
{
    currentDir = readCurrentDirectory();
    iniPath = currentDir + "\\" + iniFileName;
    g_propatyInstance = this;
}

CTolvanePropaty::~CTolvanePropaty() = default;

CTolvanePropaty* CTolvanePropaty::getInstance()
{
    return g_propatyInstance;
}

std::string CTolvanePropaty::readCurrentDirectory()
{
    // Called with no buffer, GetCurrentDirectoryA returns the size needed including the
    // terminator, or 0 on failure.
    DWORD needed = GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) {
        trace("CTolvanePropaty: current directory unreadable (error %lu)\n", GetLastError());
        return ".";
    }
    // If the directory grows between the two calls, the second call reports a size of at least
    // buffer.size(), and the result is rejected rather than cut.
    std::vector<char> buffer(needed + 1);
    DWORD length = GetCurrentDirectoryA((DWORD)buffer.size(), buffer.data());
    if (length == 0 || length >= buffer.size()) {
        trace("CTolvanePropaty: current directory unreadable (error %lu)\n", GetLastError());
        return ".";
    }
    std::string dir(buffer.data(), length);
    // A root such as "C:\" already ends in the separator we add. The last
    // character is found as code page 932 text: the second byte of a
    // double-byte character such as "表" (0x95 0x5C) is no separator.
    if (!dir.empty()) {
        const char* end = dir.c_str() + dir.size();
        const char* last = CharPrevA(dir.c_str(), end);
        // CharPrevA steps back over a whole character, so last + 1 == end holds only when the
        // final character is a single byte.
        if (last + 1 == end && *last == '\\') dir.pop_back();
    }
    return dir;
}

int CTolvanePropaty::getEnableUser() { return 0; }
void CTolvanePropaty::setEnableUser(int) {}
int CTolvanePropaty::isApplicationEnabled(int) { return 0; }
void CTolvanePropaty::reserved3(int, int) {}

int CTolvanePropaty::getClientPort(int index)
{
    switch (index) {
    case 0: return reserved22();
    case 1: return reserved24();
    case 2: return reserved26();
    default: return -1;
    }
}

void CTolvanePropaty::setClientPort(int, int) {}
int CTolvanePropaty::getAppMode() { return 0; }
void CTolvanePropaty::setAppMode(int) {}
const char* CTolvanePropaty::getServerHost(int) { return "127.0.0.1"; }
void CTolvanePropaty::reserved9(int, int) {}

int CTolvanePropaty::getServerPort(int index)
{
    static const int ports[] = {21, 80, 2401, 5900, 9023};
    return (index >= 0 && index < 5) ? ports[index] : 0;
}

void CTolvanePropaty::setServerPort(int, int) {}

const char* getProfileName(int index)
{
    static const char* const names[] = {"ＦＴＰ", "設定１", "設定２", "設定３", "設定４"};
    return (index >= 0 && index < 5) ? names[index] : "";
}
