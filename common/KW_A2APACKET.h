#pragma once
#include <cstddef>
#include <cstdint>

// The unit the tunnel carries: a 40-byte little-endian header followed by
// dataSize payload bytes. Both programs must agree on every offset.
#pragma pack(push, 1)
struct KW_A2APACKET {
    uint16_t headerSize;        // 0: always 40
    uint16_t dataSize;          // 2: payload bytes
    uint16_t fixedWord1;        // 4: 2
    uint16_t fixedWord2;        // 6: 1
    uint16_t port;              // 8: port of the socket the packet concerns
    uint16_t kind;              // 10: see Kind
    uint16_t command;           // 12: see Command (kinds 1 and 2)
    uint16_t reserved14;        // 14
    uint16_t result;            // 16: connect reply: 1 OK, 2 NG
    uint16_t errorCode;         // 18: connect reply NG: socket error
    uint16_t linkState;         // 20: sender's link connection state
    uint16_t linkFreeSlots;     // 22: free entries towards sender's link
    uint16_t dataLinkState;     // 24
    uint16_t dataLinkFreeSlots; // 26
    uint32_t seqNo;             // 28: sending stream's packet counter
    uint8_t reserved32[8];      // 32

    enum { HEADER_SIZE = 40, MAX_DATA_SIZE = 10240 };
    enum Kind { KIND_NULL = 0, KIND_LINK_CONTROL = 1, KIND_DATALINK_CONTROL = 2,
                KIND_LINK_DATA = 3, KIND_DATALINK_DATA = 4 };
    enum Command { CMD_NONE = 0, CMD_CONNECT_REQUEST = 1, CMD_CONNECT_REPLY = 2,
                   CMD_DISCONNECT_REQUEST = 3 };
    enum Result { RESULT_OK = 1, RESULT_NG = 2 };

    // Clears the 40 header bytes and sets headerSize, fixedWord1 and fixedWord2.
    static void init(void* packet);

    // A packet decoded from the peer's text: at least 40 bytes, headerSize 40,
    // dataSize at most 10240 and exactly 40 + dataSize bytes long. Prints a
    // trace line and returns 0 for anything else.
    static int checkReceived(const void* data, int length);

    // A packet taken from a queue entry of entrySize bytes: headerSize 40 and
    // the whole packet inside the entry.
    static int checkStored(const void* data, size_t entrySize);

    unsigned char* payload() { return reinterpret_cast<unsigned char*>(this) + HEADER_SIZE; }
    const unsigned char* payload() const
    {
        return reinterpret_cast<const unsigned char*>(this) + HEADER_SIZE;
    }
    int totalSize() const { return headerSize + dataSize; }
};
#pragma pack(pop)

static_assert(sizeof(KW_A2APACKET) == 40, "the packet header is 40 bytes on the wire");
