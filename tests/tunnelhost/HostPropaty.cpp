/*
 * Holds settings that can replace each application's client and server ports and the server host.
 * Each getter returns the override when one is set and otherwise falls back to CPropaty. A port of
 * 0 or an empty host means there is no override.
 */
#include "HostPropaty.h"

HostPropaty::HostPropaty()
{
    for (int i = 0; i < OVERRIDDEN_APPLICATIONS; ++i) {
        clientPorts[i] = 0;
        serverPorts[i] = 0;
    }
}

int HostPropaty::getClientPort(int index)
{
    // Only a positive override counts, and an index out of range always goes to the base settings.
    if (index >= 0 && index < OVERRIDDEN_APPLICATIONS && clientPorts[index] > 0)
        return clientPorts[index];
    return CPropaty::getClientPort(index);
}

int HostPropaty::getServerPort(int index)
{
    if (index >= 0 && index < OVERRIDDEN_APPLICATIONS && serverPorts[index] > 0)
        return serverPorts[index];
    return CPropaty::getServerPort(index);
}

const char* HostPropaty::getServerHost(int index)
{
    if (!host.empty()) return host.c_str();
    return CPropaty::getServerHost(index);
}

void HostPropaty::overridePorts(int index, int clientPort, int serverPort)
{
    // An index out of range is ignored without notice, and passing 0 for a port clears that
    // override.
    if (index < 0 || index >= OVERRIDDEN_APPLICATIONS) return;
    clientPorts[index] = clientPort;
    serverPorts[index] = serverPort;
}

void HostPropaty::overrideHost(const char* text)
{
    // A null text gives an empty host, which turns the host override off.
    host = text != nullptr ? text : "";
}
