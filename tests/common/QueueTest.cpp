/*
 * Tests KW_QUE, a ring of 30 entries where each entry takes up to 30976 bytes. enqueue copies
 * bytes in and dequeue copies a whole entry out. packetWith builds packets whose payload is
 * derived from the sequence number, so the receiving side can check both order and content against
 * seqNo alone. The last test runs one producer thread and one consumer against the same queue.
 */
#include "KW_A2APACKET.h"
#include "KW_QUE.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Payload byte i holds (seq + i) cut to a byte; for seq 300 and i 2 that is 302 & 0xFF = 46.
std::vector<unsigned char> packetWith(uint32_t seq, int dataSize)
{
    std::vector<unsigned char> buf(40 + dataSize);
    KW_A2APACKET::init(buf.data());
    KW_A2APACKET* p = reinterpret_cast<KW_A2APACKET*>(buf.data());
    p->dataSize = (uint16_t)dataSize;
    p->seqNo = seq;
    for (int i = 0; i < dataSize; ++i) buf[40 + i] = (unsigned char)(seq + i);
    return buf;
}
}  // namespace

// 30976 bytes fit into an entry. 30977 is refused, and so is a huge length with the top bit set;
// the count shows only the first was queued.
TEST(Queue, SizeLimitOfAnEntry)
{
    KW_QUE q;
    ASSERT_TRUE(q.isValid());
    std::vector<unsigned char> big(30977, 1);
    EXPECT_EQ(q.enqueue(30976, big.data()), 1);
    EXPECT_EQ(q.enqueue(30977, big.data()), 0);
    EXPECT_EQ(q.enqueue(0x80000000u, big.data()), 0);
    EXPECT_EQ(q.getCount(), 1);
}

// Dequeue from an empty queue returns 0 and leaves the output buffer untouched.
TEST(Queue, FullEmptyAndWrap)
{
    KW_QUE q;
    unsigned char out[KW_QUE::ENTRY_SIZE];
    memset(out, 0x5A, sizeof(out));
    EXPECT_EQ(q.dequeue(out), 0);
    EXPECT_EQ(out[0], 0x5A);

    // Thirty 44-byte packets fill every entry, so the thirty-first enqueue is refused.
    for (uint32_t i = 0; i < 30; ++i) {
        std::vector<unsigned char> p = packetWith(i, 4);
        ASSERT_EQ(q.enqueue((unsigned)p.size(), p.data()), 1) << i;
    }
    EXPECT_EQ(q.isNotFull(), 0);
    EXPECT_EQ(q.freeCount(), 0);
    std::vector<unsigned char> extra = packetWith(99, 4);
    EXPECT_EQ(q.enqueue((unsigned)extra.size(), extra.data()), 0);

    ASSERT_EQ(q.dequeue(out), 1);
    EXPECT_EQ(reinterpret_cast<KW_A2APACKET*>(out)->seqNo, 0u);
    // After entry 29 the write index has wrapped to 0, so the packet queued next goes into the
    // slot just freed.
    EXPECT_EQ(q.getWriteIndex(), 0);
    ASSERT_EQ(q.enqueue((unsigned)extra.size(), extra.data()), 1);  // lands in entry 0
    EXPECT_EQ(q.getWriteIndex(), 1);
    for (uint32_t i = 1; i < 30; ++i) {
        ASSERT_EQ(q.dequeue(out), 1);
        EXPECT_EQ(reinterpret_cast<KW_A2APACKET*>(out)->seqNo, i);
    }
    ASSERT_EQ(q.dequeue(out), 1);
    EXPECT_EQ(reinterpret_cast<KW_A2APACKET*>(out)->seqNo, 99u);
    EXPECT_EQ(q.dequeue(out), 0);
    // Thirty-one packets through a ring of 30 leave the read index at 1, because it wrapped once
    // and read entry 0 a second time.
    EXPECT_EQ(q.getReadIndex(), 1);
    EXPECT_EQ(q.freeCount(), 30);
}

// Thirty in and thirty out bring both indexes back to their start.
TEST(Queue, ThirtyInThirtyOutReturnsIndexesToZero)
{
    KW_QUE q;
    unsigned char out[KW_QUE::ENTRY_SIZE];
    std::vector<unsigned char> p = packetWith(1, 0);
    for (int i = 0; i < 30; ++i) q.enqueue((unsigned)p.size(), p.data());
    for (int i = 0; i < 30; ++i) q.dequeue(out);
    EXPECT_EQ(q.getReadIndex(), 0);
    EXPECT_EQ(q.getWriteIndex(), 0);
    EXPECT_EQ(q.freeCount(), 30);
}

// dequeue copies the full entry, not just the packet's length. After large packets, a short one
// comes out with the old payload bytes still behind its header. reset then drops queued entries.
TEST(Queue, ShortPacketKeepsOldBytesBehindItAndResetEmpties)
{
    KW_QUE q;
    unsigned char out[KW_QUE::ENTRY_SIZE];
    std::vector<unsigned char> big = packetWith(7, 10240);
    for (int i = 0; i < 30; ++i) q.enqueue((unsigned)big.size(), big.data());
    for (int i = 0; i < 30; ++i) q.dequeue(out);
    std::vector<unsigned char> small = packetWith(8, 0);
    q.enqueue((unsigned)small.size(), small.data());
    ASSERT_EQ(q.dequeue(out), 1);
    EXPECT_EQ(memcmp(out, small.data(), 40), 0);
    EXPECT_EQ(memcmp(out + 40, big.data() + 40, 10240), 0);

    q.enqueue((unsigned)small.size(), small.data());
    q.enqueue((unsigned)small.size(), small.data());
    q.reset();
    EXPECT_EQ(q.getCount(), 0);
    EXPECT_EQ(q.dequeue(out), 0);
}

// 20000 packets with payloads of (i % 97) * 100 bytes (0 up to 9600) keep the queue cycling
// between full and empty. Both sides yield instead of spinning when they cannot make progress.
TEST(Queue, ProducerAndConsumerThreadsLoseNothingAndKeepOrder)
{
    KW_QUE q;
    const uint32_t total = 20000;
    // Set when the consumer gives up: a producer facing a full queue that
    // nobody drains any more must end too, or a failure becomes a hang.
    std::atomic<bool> consumerGone(false);
    std::thread producer([&] {
        for (uint32_t i = 0; i < total && !consumerGone;) {
            std::vector<unsigned char> p = packetWith(i, (int)(i % 97) * 100);
            if (q.enqueue((unsigned)p.size(), p.data()))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    std::vector<unsigned char> out(KW_QUE::ENTRY_SIZE);
    uint32_t expected = 0;
    bool intact = true;
    while (expected < total) {
        if (!q.dequeue(out.data())) {
            std::this_thread::yield();
            continue;
        }
        const KW_A2APACKET* p = reinterpret_cast<const KW_A2APACKET*>(out.data());
        // On the first mismatch the loop stops and the rest is left in the queue; consumerGone
        // then lets the producer finish.
        if (p->seqNo != expected || p->dataSize != (expected % 97) * 100) intact = false;
        for (int i = 0; i < p->dataSize && intact; ++i)
            if (out[40 + i] != (unsigned char)(expected + i)) intact = false;
        if (!intact) break;
        ++expected;
    }
    consumerGone = true;
    producer.join();
    EXPECT_TRUE(intact) << "packet " << expected << " lost, reordered or corrupted";
    EXPECT_EQ(expected, total);
    // After all packets are read, nothing may remain queued.
    EXPECT_EQ(q.getCount(), 0);
}
