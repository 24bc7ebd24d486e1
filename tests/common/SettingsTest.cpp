/*
 * Tests CPropaty, which loads settings from an ini and saves them back. Every test makes a TempDir
 * first, because the ini paths are expected to lie in the current folder. The saved files are read
 * back with GetPrivateProfileStringA, apart from CPropaty, so save and load are checked against
 * the file itself. Other tests check the fixed answers of the base class CTolvanePropaty and a
 * folder whose name ends in a double-byte character.
 */
#include "CPropaty.h"
#include "TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// "<missing>" marks an absent key, so it can be told apart from a key saved with an empty value.
static std::string iniValue(const std::string& path, const char* section, const char* key)
{
    char buf[512];
    GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof(buf), path.c_str());
    return buf;
}

// Without an ini, load keeps the defaults. The first save writes five keys but neither port.
TEST(Settings, DefaultsWithoutFileAndFirstSaveWritesFiveKeys)
{
    TempDir dir;
    CPropaty p;
    // Constructing a CPropaty makes it the object that CTolvanePropaty::getInstance returns.
    EXPECT_EQ(CTolvanePropaty::getInstance(), &p);
    EXPECT_EQ(p.getIniPath(), dir.file("TolvaneForVNC.ini"));
    EXPECT_EQ(p.getBaseIniPath(), dir.file("TolvaneForTcp.ini"));
    p.load();
    EXPECT_EQ(p.getAppMode(), 0);
    EXPECT_EQ(p.getSoundMode(), 1);
    EXPECT_EQ(p.getEnableUser(), 0);
    EXPECT_EQ(p.getAutoConnect(), 0);
    EXPECT_EQ(p.getAutoConnectUser(), "");
    EXPECT_EQ(p.getStoredClientPort(), 5900);
    EXPECT_EQ(p.getStoredServerPort(), 5900);

    ASSERT_EQ(p.save(), 1);
    std::string content = dir.read("TolvaneForVNC.ini");
    EXPECT_NE(content.find("[SYSTEM]"), std::string::npos);
    EXPECT_EQ(iniValue(p.getIniPath(), "SYSTEM", "APPMODE"), "0");
    EXPECT_EQ(iniValue(p.getIniPath(), "SYSTEM", "ENABLEUSER"), "0");
    EXPECT_EQ(iniValue(p.getIniPath(), "SYSTEM", "SOUNDMODE"), "1");
    EXPECT_EQ(iniValue(p.getIniPath(), "CLIENT", "AUTOCONNECT"), "0");
    EXPECT_EQ(iniValue(p.getIniPath(), "CLIENT", "AUTOCONNECTUSER"), "");
    EXPECT_EQ(iniValue(p.getIniPath(), "CLIENT", "PORT"), "<missing>");
    EXPECT_EQ(iniValue(p.getIniPath(), "SERVER", "PORT"), "<missing>");
}

// Values set on one object are saved, and that object is destroyed; they come back in a fresh
// object only through the file.
TEST(Settings, SaveAndLoadRoundTrip)
{
    TempDir dir;
    {
        CPropaty p;
        p.setAppMode(1);
        p.setEnableUser(1);
        p.setSoundMode(0);
        p.setAutoConnect(1);
        p.setAutoConnectUser("bob.smith");
        ASSERT_EQ(p.save(), 1);
    }
    CPropaty q;
    q.load();
    EXPECT_EQ(q.getAppMode(), 1);
    EXPECT_EQ(q.getEnableUser(), 1);
    EXPECT_EQ(q.getSoundMode(), 0);
    EXPECT_EQ(q.getAutoConnect(), 1);
    EXPECT_EQ(q.getAutoConnectUser(), "bob.smith");
}

// Stored ports are only read and written back. The ports in use come from a fixed answer: 5800 for
// index 1, and 5900 plus host "localhost" for every other index tried, including -1 and 7.
TEST(Settings, StoredPortsNeverChangeThePortsInUse)
{
    TempDir dir;
    dir.write("TolvaneForVNC.ini", "[CLIENT]\r\nPORT=1234\r\n[SERVER]\r\nPORT=4321\r\n");
    CPropaty p;
    p.load();
    EXPECT_EQ(p.getStoredClientPort(), 1234);
    EXPECT_EQ(p.getStoredServerPort(), 4321);
    for (int index : {-1, 0, 2, 3, 4, 7}) {
        EXPECT_EQ(p.getClientPort(index), 5900) << index;
        EXPECT_EQ(p.getServerPort(index), 5900) << index;
        EXPECT_STREQ(p.getServerHost(index), "localhost");
    }
    EXPECT_EQ(p.getClientPort(1), 5800);
    EXPECT_EQ(p.getServerPort(1), 5800);
    ASSERT_EQ(p.save(), 1);
    EXPECT_EQ(iniValue(p.getIniPath(), "CLIENT", "PORT"), "1234");
    EXPECT_EQ(iniValue(p.getIniPath(), "SERVER", "PORT"), "4321");
}

TEST(Settings, ReadingOddValues)
{
    TempDir dir;
    // The 300-character user is longer than the 260 characters load keeps.
    dir.write("TolvaneForVNC.ini", "[SYSTEM]\r\nAPPMODE=2\r\nENABLEUSER=7\r\nSOUNDMODE=abc\r\n"
                                   "[CLIENT]\r\nAUTOCONNECTUSER=" + std::string(300, 'u') + "\r\n");
    CPropaty p;
    // A null user reads back as empty text.
    p.setAutoConnectUser(nullptr);
    EXPECT_EQ(p.getAutoConnectUser(), "");
    p.load();
    EXPECT_EQ(p.getAppMode(), 0);      // only 1 means Client mode
    EXPECT_EQ(p.getEnableUser(), 7);   // other flags are kept as stored
    EXPECT_EQ(p.getSoundMode(), 0);    // text without digits reads as 0
    EXPECT_EQ(p.getAutoConnectUser(), std::string(260, 'u'));
    // A second load over a file that holds only APPMODE=1 turns the mode to 1.
    dir.write("TolvaneForVNC.ini", "[SYSTEM]\r\nAPPMODE=1\r\n");
    p.load();
    EXPECT_EQ(p.getAppMode(), 1);
}

// The base class answers fixed values. Qualified calls skip CPropaty's overrides and reach the
// base port table: 21 for index 0, 5900 for 3, 0 past the end at 5, and -1 for client port 3.
TEST(Settings, FixedAnswersAndBaseTable)
{
    TempDir dir;
    CPropaty p;
    CTolvanePropaty& base = p;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(base.isApplicationEnabled(i), 1);
    EXPECT_EQ(base.getMultiStream(), 0);
    EXPECT_STREQ(base.getFtpApplicationName(), "");
    EXPECT_EQ(base.reserved16(), 0);
    EXPECT_STREQ(getProfileName(0), "ＦＴＰ");
    EXPECT_STREQ(getProfileName(4), "設定４");
    EXPECT_EQ(base.CTolvanePropaty::getServerPort(0), 21);
    EXPECT_EQ(base.CTolvanePropaty::getServerPort(3), 5900);
    EXPECT_EQ(base.CTolvanePropaty::getServerPort(5), 0);
    EXPECT_EQ(base.CTolvanePropaty::getClientPort(1), 0);
    EXPECT_EQ(base.CTolvanePropaty::getClientPort(3), -1);
    EXPECT_STREQ(base.CTolvanePropaty::getServerHost(0), "127.0.0.1");
}

TEST(Settings, SaveReportsFailure)
{
    TempDir dir;
    // A folder where the file should be: every write fails.
    CreateDirectoryA(dir.file("TolvaneForVNC.ini").c_str(), nullptr);
    CPropaty p;
    EXPECT_EQ(p.save(), 0);
    // Removed here because TempDir deletes only files.
    RemoveDirectoryA(dir.file("TolvaneForVNC.ini").c_str());
}

// A folder whose name ends in "表" (0x95 0x5C in code page 932): its last
// byte is no separator, so the ini lies inside that folder.
TEST(Settings, FolderEndingInADoubleByteCharacterWithTrailByte5C)
{
    TempDir dir;
    std::string folder = dir.path() + "\\ソフト表";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // Switching into the new folder before constructing CPropaty makes the ini path start from it.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    {
        CPropaty p;
        EXPECT_EQ(p.getIniPath(), folder + "\\TolvaneForVNC.ini");
        p.setAppMode(1);
        ASSERT_EQ(p.save(), 1);
    }
    CPropaty q;
    q.load();
    EXPECT_EQ(q.getAppMode(), 1);
    // The saved ini must be a file inside the folder, not a folder of its own.
    EXPECT_EQ(GetFileAttributesA((folder + "\\TolvaneForVNC.ini").c_str()) &
                  FILE_ATTRIBUTE_DIRECTORY,
              0u);
    // The folder stops being current before it is deleted, since Windows does not remove a
    // directory that a process has as its current directory.
    SetCurrentDirectoryA(dir.path().c_str());
    DeleteFileA((folder + "\\TolvaneForVNC.ini").c_str());
    RemoveDirectoryA(folder.c_str());
}
