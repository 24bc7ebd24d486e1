/*
 * Keeps this product's settings in an ini file through the Win32 private-profile calls. The
 * constructor fixes the file's path once from the current directory. load() copies each key into
 * the object through its virtual setters, and save() writes five values back through the getters,
 * so overriding one of those changes what is stored.
 */
#include "CPropaty.h"

#include "Trace.h"

#include <windows.h>

#include <cstdio>

CPropaty::CPropaty()
    : iniFileName("TolvaneForVNC.ini"), appMode(0), soundMode(1), enableUser(0), autoConnect(0),
      serverPort(0), clientPort(0)
{
    currentDir = readCurrentDirectory();
    iniPath = currentDir + "\\" + iniFileName;
}

CPropaty::~CPropaty() = default;

void CPropaty::load()
{
    const char* path = iniPath.c_str();
    // A missing key or a missing file gives the default 0, so a first run starts in Server mode.
    int mode = (int)GetPrivateProfileIntA("SYSTEM", "APPMODE", 0, path);
    // Only the two values the mode dialog stores mean anything: 1 Client, else Server.
    setAppMode(mode == 1 ? 1 : 0);
    setEnableUser((int)GetPrivateProfileIntA("SYSTEM", "ENABLEUSER", 0, path));
    setSoundMode((int)GetPrivateProfileIntA("SYSTEM", "SOUNDMODE", 1, path));
    setAutoConnect((int)GetPrivateProfileIntA("CLIENT", "AUTOCONNECT", 0, path));
    char user[261] = {0};
    GetPrivateProfileStringA("CLIENT", "AUTOCONNECTUSER", "", user, sizeof(user), path);
    setAutoConnectUser(user);
    setClientPort(0, (int)GetPrivateProfileIntA("CLIENT", "PORT", 5900, path));
    setServerPort(0, (int)GetPrivateProfileIntA("SERVER", "PORT", 5900, path));
}

int CPropaty::save()
{
    const char* path = iniPath.c_str();
    char number[16];
    int ok = 1;
    // Each write is tried even after an earlier one fails; ok only remembers that some write
    // failed, for the single trace line.
    auto writeInt = [&](const char* section, const char* key, int value) {
        snprintf(number, sizeof(number), "%d", value);
        if (!WritePrivateProfileStringA(section, key, number, path)) ok = 0;
    };
    writeInt("SYSTEM", "APPMODE", getAppMode());
    writeInt("SYSTEM", "ENABLEUSER", getEnableUser());
    writeInt("SYSTEM", "SOUNDMODE", getSoundMode());
    writeInt("CLIENT", "AUTOCONNECT", getAutoConnect());
    std::string user = getAutoConnectUser();
    if (!WritePrivateProfileStringA("CLIENT", "AUTOCONNECTUSER", user.c_str(), path)) ok = 0;
    if (!ok) trace("CPropaty::save() failed to write %s (error %lu)\n", path, GetLastError());
    return ok;
}
