/*
 * Checks the KW_SOUND singleton and its wave resources. Cues play through the replaceable
 * KW_SOUND::player pointer, which the fixture swaps for a recorder and restores to PlaySoundA in
 * TearDown. deleteInstance runs on both sides, so each test builds a fresh instance with default
 * settings. A separate test parses each embedded wave header to confirm PCM format and duration.
 */
#include "KW_SOUND.h"
#include "UiTestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Played {
    uintptr_t id;
    HMODULE module;
    DWORD flags;
};
std::vector<Played> g_played;

BOOL WINAPI recordPlay(LPCSTR sound, HMODULE module, DWORD flags)
{
    // The sound argument carries a resource id in pointer form, so it is stored as an integer.
    g_played.push_back({(uintptr_t)sound, module, flags});
    return TRUE;
}

class UiSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_played.clear();
        KW_SOUND::player = &recordPlay;
        KW_SOUND::deleteInstance();
    }
    void TearDown() override
    {
        KW_SOUND::deleteInstance();
        KW_SOUND::player = &PlaySoundA;
    }

    static void playAll(KW_SOUND* sound)
    {
        sound->playGateOpen();
        sound->playGateClose();
        sound->playSelectReady();
        sound->playSelectNotReady();
    }
};

}  // namespace

TEST_F(UiSound, SingletonStartsEnabledWithoutOwner)
{
    KW_SOUND* sound = KW_SOUND::getInstance();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(KW_SOUND::getInstance(), sound);
    EXPECT_EQ(sound->m_enabled, 1);
    EXPECT_EQ(sound->m_owner, nullptr);
    KW_SOUND::deleteInstance();
    // With no instance left, the second call does nothing, and getInstance then builds a new one
    // with defaults.
    KW_SOUND::deleteInstance();  // twice is harmless
    EXPECT_EQ(KW_SOUND::getInstance()->m_enabled, 1);
}

TEST_F(UiSound, EachCuePlaysItsWaveAsynchronouslyFromTheOwnersModule)
{
    uitest::HostWindow owner;
    KW_SOUND* sound = KW_SOUND::getInstance();
    sound->setWindow(owner.hwnd());
    playAll(sound);
    ASSERT_EQ(g_played.size(), 4u);
    // Expected ids in playAll's order: gate open, gate close, select ready, select not ready.
    const uintptr_t ids[] = {141, 139, 140, 142};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_played[i].id, ids[i]);
        // Resources come from the executable's own module.
        EXPECT_EQ(g_played[i].module, GetModuleHandleA(nullptr));
        EXPECT_EQ(g_played[i].flags, (DWORD)0x40005);
        EXPECT_EQ(g_played[i].flags, (DWORD)(SND_RESOURCE | SND_ASYNC));
    }
}

TEST_F(UiSound, PlaysOnlyWhileTheSwitchIsOne)
{
    KW_SOUND* sound = KW_SOUND::getInstance();
    const struct {
        int enabled;
        size_t played;
    } cases[] = {{1, 4}, {0, 0}, {2, 0}, {-1, 0}, {1, 4}};
    for (const auto& c : cases) {
        g_played.clear();
        sound->m_enabled = c.enabled;  // the switch takes effect at the next cue
        playAll(sound);
        EXPECT_EQ(g_played.size(), c.played) << "enabled " << c.enabled;
    }
}

namespace {

struct WaveFormat {
    int id;
    int channels;
    int rate;
    int bits;
    double seconds;
};

uint32_t le32(const unsigned char* p)
{
    // Little-endian assembly; the top byte is widened before shifting so bit 31 is not shifted
    // into a signed int. Bytes 44 AC 00 00 give 0x44 + 0xAC·256 = 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t le16(const unsigned char* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

}  // namespace

TEST(UiResources, WaveSoundsArePcmInTheirFormats)
{
    const WaveFormat formats[] = {
        {IDR_WAVE_GATECLOSE, 2, 44100, 16, 1.15},
        {IDR_WAVE_SELECTREADY, 2, 11025, 8, 3.98},
        {IDR_WAVE_GATEOPEN, 2, 44100, 16, 1.62},
        {IDR_WAVE_SELECTNOTREADY, 2, 11025, 8, 4.76},
    };
    for (const WaveFormat& f : formats) {
        SCOPED_TRACE(f.id);
        HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(f.id), "WAVE");
        ASSERT_NE(info, nullptr);
        DWORD size = SizeofResource(nullptr, info);
        const unsigned char* p = (const unsigned char*)LockResource(LoadResource(nullptr, info));
        ASSERT_NE(p, nullptr);
        // 44 bytes cover the smallest standard header: RIFF tag (12), fmt chunk (24) and data
        // chunk header (8).
        ASSERT_GE(size, 44u);
        EXPECT_EQ(memcmp(p, "RIFF", 4), 0);
        // The RIFF length excludes its own 8-byte tag and length field.
        EXPECT_EQ(le32(p + 4), size - 8);
        EXPECT_EQ(memcmp(p + 8, "WAVEfmt ", 8), 0);
        uint32_t fmtSize = le32(p + 16);
        EXPECT_EQ(le16(p + 20), 1);  // PCM
        EXPECT_EQ(le16(p + 22), f.channels);
        EXPECT_EQ(le32(p + 24), (uint32_t)f.rate);
        // For 2 channels at 16 bits, blockAlign = 4, so the byte rate is 44100 · 4 = 176400.
        int blockAlign = f.channels * f.bits / 8;
        EXPECT_EQ(le32(p + 28), (uint32_t)(f.rate * blockAlign));
        EXPECT_EQ(le16(p + 32), blockAlign);
        EXPECT_EQ(le16(p + 34), f.bits);
        // The fmt body starts at 20 and runs fmtSize bytes, so the data chunk is expected right
        // after it, even if fmt is longer than 16 bytes.
        const unsigned char* data = p + 20 + fmtSize;
        ASSERT_EQ(memcmp(data, "data", 4), 0);
        uint32_t dataSize = le32(data + 4);
        EXPECT_LE((size_t)(data + 8 - p) + dataSize, (size_t)size);
        // Duration = data bytes / byte rate: 1.15 s at 176400 bytes/s is about 202860 bytes.
        double seconds = (double)dataSize / (f.rate * blockAlign);
        EXPECT_NEAR(seconds, f.seconds, 0.01);
    }
}
