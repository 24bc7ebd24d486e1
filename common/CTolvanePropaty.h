#pragma once
#include <string>

// Abstract settings object. The one instance (the main dialog's CPropaty)
// registers itself at construction; every other part reaches it through
// getInstance() and its virtual operations, whose order is fixed.
class CTolvanePropaty {
public:
    CTolvanePropaty();
    virtual ~CTolvanePropaty();

    virtual int getEnableUser();
    virtual void setEnableUser(int value);
    virtual int isApplicationEnabled(int index);
    virtual void reserved3(int, int);
    virtual int getClientPort(int index);
    virtual void setClientPort(int index, int port);
    virtual int getAppMode();
    virtual void setAppMode(int value);
    virtual const char* getServerHost(int index);
    virtual void reserved9(int, int);
    virtual int getServerPort(int index);
    virtual void setServerPort(int index, int port);
    virtual int getAutoConnect() = 0;
    virtual void setAutoConnect(int value) = 0;
    virtual std::string getAutoConnectUser() = 0;
    virtual void setAutoConnectUser(const char* text) = 0;
    virtual int reserved16() = 0;
    virtual void reserved17(int) = 0;
    virtual void setSoundMode(int value) = 0;
    virtual int getSoundMode() = 0;
    virtual void reserved20() {}
    virtual void reserved21() {}
    virtual int reserved22() = 0;
    virtual void reserved23(int) = 0;
    virtual int reserved24() = 0;
    virtual void reserved25(int) = 0;
    virtual int reserved26() = 0;
    virtual void reserved27(int) = 0;
    virtual int reserved28() = 0;
    virtual void reserved29(int) = 0;
    virtual int reserved30() = 0;
    virtual void reserved31(int) = 0;
    virtual int getMultiStream() = 0;
    virtual const char* getFtpApplicationName() = 0;

    // The registered instance; never creates one (null before the first).
    static CTolvanePropaty* getInstance();

    // Folder and ini file of the base part: the event log keeps its files
    // and its position ("TolvaneForTcp.ini") there.
    const std::string& getBaseDir() const { return currentDir; }
    const std::string& getBaseIniPath() const { return iniPath; }

protected:
    // The process's current directory, or "." when it cannot be read.
    static std::string readCurrentDirectory();

private:
    const char* iniFileName;
    std::string currentDir;
    std::string iniPath;
};

// Display name of an application slot 0..4, used in event-log texts; any
// other index gives "".
const char* getProfileName(int index);
