// The address the FTP rewrite announces: this PC's own, towards the internet.
#include "KW_SOCKETTCP.h"
#include "OwnAddress.h"

#include <ws2tcpip.h>

#include <gmock/gmock.h>

using namespace relaytest;

TEST(RelayLocalAddress, IsThisPcsAddressTowardsTheInternet)
{
    in_addr address;
    address.s_addr = KW_SOCKETTCP::getLocalAddress();
    char dotted[INET_ADDRSTRLEN] = {};
    ASSERT_NE(inet_ntop(AF_INET, &address, dotted, sizeof(dotted)), nullptr);
    EXPECT_THAT(ftpForm(dotted), testing::AnyOfArray(ownFtpAddresses()));
}
