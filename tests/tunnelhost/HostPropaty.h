#pragma once
#include "CPropaty.h"

#include <string>

// The product's settings, read from the ini file beside the executable,
// with the ports and the target host of applications 0 and 1 optionally
// replaced from the command line, so that several copies can run on one
// machine without sharing a port.
class HostPropaty : public CPropaty {
public:
    enum { OVERRIDDEN_APPLICATIONS = 2 };

    HostPropaty();

    int getClientPort(int index) override;
    int getServerPort(int index) override;
    const char* getServerHost(int index) override;

    void overridePorts(int index, int clientPort, int serverPort);
    void overrideHost(const char* host);

private:
    int clientPorts[OVERRIDDEN_APPLICATIONS];
    int serverPorts[OVERRIDDEN_APPLICATIONS];
    std::string host;
};
