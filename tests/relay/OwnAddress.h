#pragma once
// This PC's IPv4 address as the FTP rewrite must announce it, learnt apart
// from the code under test.
#include <string>
#include <vector>

namespace relaytest {

// The address in the form of FTP commands, "h1,h2,h3,h4", first octet
// first. TOLVANE_LOCAL_ADDRESS (dotted), when set, is the one address of a
// PC the test set up itself. Otherwise the routing table gives the interface
// towards the internet and the answer holds each of its addresses; it is
// {"0,0,0,0"} when there is no route outwards (the program then writes
// zeros).
std::vector<std::string> ownFtpAddresses();

// The lines an FTP rewrite may write: before, one of this PC's addresses
// as above, after.
std::vector<std::string> withOwnFtpAddress(const std::string& before, const std::string& after);

// "h1,h2,h3,h4" of a dotted address; empty when it is not one.
std::string ftpForm(const std::string& dotted);

}  // namespace relaytest
