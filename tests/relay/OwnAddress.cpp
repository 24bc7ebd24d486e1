/*
 * Finds this PC's IPv4 addresses in the comma form FTP commands use, from TOLVANE_LOCAL_ADDRESS
 * when it is set, otherwise from the interface the routing table picks for an outside address.
 * withOwnFtpAddress wraps each found address in caller-given text.
 */
#include "OwnAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdlib>

namespace relaytest {

std::string ftpForm(const std::string& dotted)
{
    in_addr address;
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) return std::string();
    // Read back from the text, octet by octet, so that no byte order of
    // this side decides the result.
    std::string out = dotted;
    for (char& c : out) {
        if (c == '.') c = ',';
    }
    return out;
}

std::vector<std::string> ownFtpAddresses()
{
    const char* set = getenv("TOLVANE_LOCAL_ADDRESS");
    if (set != nullptr && set[0] != '\0') return {ftpForm(set)};

    std::vector<std::string> found;
    // Any address outside this PC and its networks takes the default route.
    in_addr outside;
    inet_pton(AF_INET, "198.51.100.7", &outside);
    DWORD index = 0;
    if (GetBestInterface(outside.s_addr, &index) != NO_ERROR) return {"0,0,0,0"};
    ULONG size = 0;
    // The first call only reports the needed size in size; the fallback keeps the buffer non-empty
    // when it reports 0.
    GetIpAddrTable(nullptr, &size, FALSE);
    std::vector<unsigned char> buffer(size ? size : sizeof(MIB_IPADDRTABLE));
    MIB_IPADDRTABLE* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    // A failing table read gives an empty list, unlike the no-route case.
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR) return found;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // Only addresses of the chosen interface are kept; zero entries are skipped.
        if (table->table[i].dwIndex != index || table->table[i].dwAddr == 0) continue;
        in_addr a;
        a.s_addr = table->table[i].dwAddr;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, text, sizeof(text));
        found.push_back(ftpForm(text));
    }
    return found;
}

std::vector<std::string> withOwnFtpAddress(const std::string& before, const std::string& after)
{
    std::vector<std::string> lines;
    for (const std::string& a : ownFtpAddresses()) lines.push_back(before + a + after);
    return lines;
}

}  // namespace relaytest
