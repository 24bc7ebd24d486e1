#pragma once
#include <windows.h>

// The program's four sound cues, played asynchronously from the WAVE
// resources of the module that owns the main dialog. A process-wide object
// with an on/off switch that mirrors the SOUNDMODE setting. UI thread only.
class KW_SOUND {
public:
    // Plays a sound resource (PlaySoundA's form). Tests put a recorder here.
    typedef BOOL(WINAPI* Player)(LPCSTR sound, HMODULE module, DWORD flags);
    static Player player;

    static KW_SOUND* getInstance();
    static void deleteInstance();

    void setWindow(HWND owner) { m_owner = owner; }

    void playGateOpen();        // WAVE 141
    void playGateClose();       // WAVE 139
    void playSelectReady();     // WAVE 140
    void playSelectNotReady();  // WAVE 142

    HWND m_owner;   // window whose module holds the sounds
    int m_enabled;  // 1 = cues play; any other value = silent

private:
    KW_SOUND();
    KW_SOUND(const KW_SOUND&) = delete;
    KW_SOUND& operator=(const KW_SOUND&) = delete;
    void play(int resourceId);
};
