/*
 * Prepares and validates the 40-byte packet header. Both checks copy the header into a local
 * before reading its fields, so the input is read without depending on its alignment.
 */
#include "KW_A2APACKET.h"

#include "Trace.h"

#include <cstring>

void KW_A2APACKET::init(void* packet)
{
    // Only the header is cleared; any payload bytes after it stay as they are.
    memset(packet, 0, HEADER_SIZE);
    KW_A2APACKET* header = static_cast<KW_A2APACKET*>(packet);
    header->headerSize = HEADER_SIZE;
    header->fixedWord1 = 2;
    header->fixedWord2 = 1;
}

int KW_A2APACKET::checkReceived(const void* data, int length)
{
    if (length < HEADER_SIZE) {
        trace("packet rejected: %d bytes, shorter than the header\n", length);
        return 0;
    }
    KW_A2APACKET header;
    memcpy(&header, data, HEADER_SIZE);
    if (header.headerSize == 0) {
        trace("●●●●DATA NASHI headerSize=%d\n", header.headerSize);
        return 0;
    }
    // Example: a packet with dataSize 100 passes only at length 140, so both trailing and missing
    // bytes are rejected.
    if (header.headerSize != HEADER_SIZE || header.dataSize > MAX_DATA_SIZE ||
        HEADER_SIZE + header.dataSize != length) {
        trace("packet rejected: headerSize=%d dataSize=%d length=%d\n", header.headerSize,
              header.dataSize, length);
        return 0;
    }
    return 1;
}

int KW_A2APACKET::checkStored(const void* data, size_t entrySize)
{
    if (entrySize < HEADER_SIZE) return 0;
    KW_A2APACKET header;
    memcpy(&header, data, HEADER_SIZE);
    // A queue entry may be longer than the packet it holds, so here the packet only has to fit
    // inside it.
    if (header.headerSize != HEADER_SIZE || (size_t)HEADER_SIZE + header.dataSize > entrySize) {
        trace("queued packet rejected: headerSize=%d dataSize=%d\n", header.headerSize,
              header.dataSize);
        return 0;
    }
    return 1;
}
