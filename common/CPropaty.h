/*
 * Declares this product's concrete settings object. It implements every pure virtual of the base
 * and keeps the values the user can change in fields that load() and save() move to and from the
 * ini file. The remaining queries are answered with constants.
 */
#pragma once
#include "CTolvanePropaty.h"

// This product's settings, kept in "TolvaneForVNC.ini" in the current
// directory (the executable's folder).
class CPropaty : public CTolvanePropaty {
public:
    CPropaty();
    ~CPropaty() override;

    int getEnableUser() override { return enableUser; }
    void setEnableUser(int value) override { enableUser = value; }
    int isApplicationEnabled(int) override { return 1; }
    // The ports are constant whatever was loaded: index 1 gives 5800 and any other index 5900.
    // This replaces the base version, which reads reserved22, 24 and 26.
    int getClientPort(int index) override { return index == 1 ? 5800 : 5900; }
    // The index is ignored; the value is only kept for getStoredClientPort().
    void setClientPort(int, int port) override { clientPort = port; }
    int getAppMode() override { return appMode; }
    void setAppMode(int value) override { appMode = value; }
    const char* getServerHost(int) override { return "localhost"; }
    int getServerPort(int index) override { return index == 1 ? 5800 : 5900; }
    void setServerPort(int, int port) override { serverPort = port; }
    int getAutoConnect() override { return autoConnect; }
    void setAutoConnect(int value) override { autoConnect = value; }
    std::string getAutoConnectUser() override { return autoConnectUser; }
    // A null text is stored as an empty string.
    void setAutoConnectUser(const char* text) override { autoConnectUser = text ? text : ""; }
    int reserved16() override { return 0; }
    void reserved17(int) override {}
    void setSoundMode(int value) override { soundMode = value; }
    int getSoundMode() override { return soundMode; }
    int reserved22() override { return 0; }
    void reserved23(int) override {}
    int reserved24() override { return 0; }
    void reserved25(int) override {}
    int reserved26() override { return 0; }
    void reserved27(int) override {}
    int reserved28() override { return 0; }
    void reserved29(int) override {}
    int reserved30() override { return 0; }
    void reserved31(int) override {}
    int getMultiStream() override { return 0; }
    const char* getFtpApplicationName() override { return ""; }

    // Reads the settings file; missing keys give the defaults.
    void load();
    // Writes the five user settings; 1 when every write succeeded, else 0.
    int save();

    const std::string& getIniPath() const { return iniPath; }
    // The stored "PORT" values (read, kept, never used for a connection).
    int getStoredClientPort() const { return clientPort; }
    int getStoredServerPort() const { return serverPort; }

private:
    const char* iniFileName;
    // These are read from the current directory in the same construction as the base's own copies,
    // so both ini files share one folder.
    std::string currentDir;
    std::string iniPath;
    int appMode;
    int soundMode;
    int enableUser;
    int autoConnect;
    std::string autoConnectUser;
    int serverPort;
    int clientPort;
};
