/*
 * Tests KW_A2APACKET as a 40-byte header laid over raw byte buffers. init fills the header, fields
 * are set through a reinterpret_cast, and the check functions judge a buffer length against the
 * headerSize and dataSize fields. The hex text from hexEncode and offsetof fix the byte layout in
 * place.
 */
#include "KW_A2APACKET.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// init must write exactly 40 bytes. The first 8 are fixed, bytes 8 to 39 are zero, and the 0xAA
// filler from byte 40 on shows the payload is left alone.
TEST(Packet, InitWritesExactlyTheHeader)
{
    unsigned char buf[48];
    memset(buf, 0xAA, sizeof(buf));
    KW_A2APACKET::init(buf);
    const unsigned char expected[8] = {0x28, 0, 0, 0, 2, 0, 1, 0};
    EXPECT_EQ(memcmp(buf, expected, 8), 0);
    for (int i = 8; i < 40; ++i) EXPECT_EQ(buf[i], 0) << i;
    for (int i = 40; i < 48; ++i) EXPECT_EQ(buf[i], 0xAA) << "init touched payload byte " << i;
}

// A connect reply carrying an error code is compared slice by slice, so a failure points at the
// field that moved.
TEST(Packet, ConnectReplyGoldenHex)
{
    unsigned char buf[40];
    KW_A2APACKET::init(buf);
    KW_A2APACKET* p = reinterpret_cast<KW_A2APACKET*>(buf);
    p->port = 5900;
    p->kind = KW_A2APACKET::KIND_LINK_CONTROL;
    p->command = KW_A2APACKET::CMD_CONNECT_REPLY;
    p->result = KW_A2APACKET::RESULT_NG;
    p->errorCode = 10061;
    char text[81];
    // 40 bytes give 80 hex digits; the 81st character holds the NUL.
    ASSERT_EQ(hexEncode(40, buf, text, sizeof(text)), 80);
    std::string hex = text;
    EXPECT_EQ(hex.substr(0, 16), "2800000002000100");
    EXPECT_EQ(hex.substr(16, 12), "0c1701000200");
    EXPECT_EQ(hex.substr(28, 4), "0000");
    EXPECT_EQ(hex.substr(32, 8), "02004d27");
    EXPECT_EQ(hex.substr(40), std::string(40, '0'));
}

// Fixing the offsets makes any change to field order or packing show up here.
TEST(Packet, FieldOffsetsAreTheWireLayout)
{
    EXPECT_EQ(offsetof(KW_A2APACKET, port), 8u);
    EXPECT_EQ(offsetof(KW_A2APACKET, result), 16u);
    EXPECT_EQ(offsetof(KW_A2APACKET, linkState), 20u);
    EXPECT_EQ(offsetof(KW_A2APACKET, dataLinkFreeSlots), 26u);
    EXPECT_EQ(offsetof(KW_A2APACKET, seqNo), 28u);
    EXPECT_EQ(offsetof(KW_A2APACKET, reserved32), 32u);
}

// The buffer is never smaller than 40 bytes, so init and the header writes always fit. For length
// 39 the buffer still has 40 bytes, but only 39 are passed to the check.
static std::vector<unsigned char> packet(int headerSize, int dataSize, int length)
{
    std::vector<unsigned char> buf(length < 40 ? 40 : length, 0);
    KW_A2APACKET::init(buf.data());
    KW_A2APACKET* p = reinterpret_cast<KW_A2APACKET*>(buf.data());
    p->headerSize = (uint16_t)headerSize;
    p->dataSize = (uint16_t)dataSize;
    return buf;
}

// A received packet passes only when headerSize is 40, dataSize is at most 10240, and the length
// equals 40 + dataSize exactly.
TEST(Packet, ReceivedPacketChecks)
{
    struct Case {
        int headerSize, dataSize, length, ok;
    } cases[] = {
        {40, 0, 40, 1},
        {40, 10240, 10280, 1},
        {40, 5, 45, 1},
        {0, 0, 40, 0},        // no header
        {41, 0, 40, 0},       // wrong header size
        {40, 10241, 10281, 0},  // payload above the limit
        {40, 5, 44, 0},       // shorter than it says
        {40, 5, 46, 0},       // longer than it says
        {40, 0, 39, 0},       // not even a header
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> buf = packet(c.headerSize, c.dataSize, c.length);
        EXPECT_EQ(KW_A2APACKET::checkReceived(buf.data(), c.length), c.ok)
            << c.headerSize << "/" << c.dataSize << "/" << c.length;
    }
}

// A stored packet is judged against the buffer size it is given. With 30976, dataSize may reach
// 30936 (30976 - 40) and 30937 fails, and a zero headerSize fails regardless of size.
TEST(Packet, StoredPacketChecks)
{
    std::vector<unsigned char> buf = packet(40, 10240, 30976);
    EXPECT_EQ(KW_A2APACKET::checkStored(buf.data(), 30976), 1);
    reinterpret_cast<KW_A2APACKET*>(buf.data())->dataSize = 30936;
    EXPECT_EQ(KW_A2APACKET::checkStored(buf.data(), 30976), 1);
    reinterpret_cast<KW_A2APACKET*>(buf.data())->dataSize = 30937;
    EXPECT_EQ(KW_A2APACKET::checkStored(buf.data(), 30976), 0);
    reinterpret_cast<KW_A2APACKET*>(buf.data())->dataSize = 0;
    reinterpret_cast<KW_A2APACKET*>(buf.data())->headerSize = 0;
    EXPECT_EQ(KW_A2APACKET::checkStored(buf.data(), 30976), 0);
}
