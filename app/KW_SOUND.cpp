/*
 * Holds the lazily made sound singleton and plays its four cues through the replaceable player
 * pointer, taking the module handle from the owner window on each play.
 */
#include "KW_SOUND.h"

#include "resource.h"

#include <mmsystem.h>

KW_SOUND::Player KW_SOUND::player = &PlaySoundA;

static KW_SOUND* g_sound = nullptr;

KW_SOUND::KW_SOUND() : m_owner(nullptr), m_enabled(1) {}

KW_SOUND* KW_SOUND::getInstance()
{
    // Made on first use; deleteInstance frees it, and the next call makes a new one with cues
    // enabled again.
    if (!g_sound) g_sound = new KW_SOUND();
    return g_sound;
}

void KW_SOUND::deleteInstance()
{
    delete g_sound;
    g_sound = nullptr;
}

void KW_SOUND::play(int resourceId)
{
    if (m_enabled != 1) return;
    HMODULE module = (HMODULE)GetWindowLongPtrA(m_owner, GWLP_HINSTANCE);
    // Asynchronous: a cue that still plays is cut off by the next one.
    player(MAKEINTRESOURCEA(resourceId), module, SND_RESOURCE | SND_ASYNC);
}

void KW_SOUND::playGateOpen()
{
    play(IDR_WAVE_GATEOPEN);
}

void KW_SOUND::playGateClose()
{
    play(IDR_WAVE_GATECLOSE);
}

void KW_SOUND::playSelectReady()
{
    play(IDR_WAVE_SELECTREADY);
}

void KW_SOUND::playSelectNotReady()
{
    play(IDR_WAVE_SELECTNOTREADY);
}
