/*
 * A ring of 30 fixed-size entries in one block, where count and both indices change only under one
 * mutex. Data is copied in by enqueue() and out by dequeue(), so no caller keeps a pointer into a
 * slot.
 */
#include "KW_QUE.h"

#include "Trace.h"

#include <cstring>

KW_QUE::KW_QUE() : count(0), writeIndex(0), readIndex(0), slots(nullptr), mutex(nullptr)
{
    strcpy(name, "KW_QUE");
    mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (mutex == nullptr) trace("create mutex Error:%lu", GetLastError());
    slots = new unsigned char[(size_t)CAPACITY * ENTRY_SIZE];
    reset();
}

KW_QUE::~KW_QUE()
{
    if (mutex) CloseHandle(mutex);
    delete[] slots;
}

void KW_QUE::lock() const
{
    if (mutex) WaitForSingleObject(mutex, INFINITE);
}

void KW_QUE::unlock() const
{
    if (mutex) ReleaseMutex(mutex);
}

void KW_QUE::reset()
{
    lock();
    count = 0;
    writeIndex = 0;
    readIndex = 0;
    unlock();
    trace("RESET QUE\n");
}

int KW_QUE::enqueue(unsigned size, const void* data)
{
    // This is tested before locking. When a packet is shorter than the slot, the bytes after it
    // keep whatever an earlier entry left there.
    if (size > (unsigned)ENTRY_SIZE) {
        trace("ENQENTRY DATA_SIZE_OVER:size=%d\n", (int)size);
        return 0;
    }
    lock();
    if (count >= CAPACITY) {
        trace("ENQUE ENTRY_OVER\n");
        unlock();
        return 0;
    }
    memcpy(slots + (size_t)writeIndex * ENTRY_SIZE, data, size);
    ++count;
    if (++writeIndex == CAPACITY) writeIndex = 0;
    unlock();
    return 1;
}

int KW_QUE::dequeue(void* out)
{
    lock();
    if (count <= 0) {
        unlock();
        return 0;
    }
    // The whole slot is copied, so out must hold ENTRY_SIZE bytes, and the packet's own header
    // gives its length.
    memcpy(out, slots + (size_t)readIndex * ENTRY_SIZE, ENTRY_SIZE);
    --count;
    if (++readIndex == CAPACITY) readIndex = 0;
    unlock();
    return 1;
}

int KW_QUE::getCount() const
{
    lock();
    int n = count;
    unlock();
    return n;
}

int KW_QUE::isNotFull() const
{
    // With a single producer, a 1 stays true until that producer enqueues, since the consumer only
    // lowers count.
    return getCount() < CAPACITY ? 1 : 0;
}

int KW_QUE::freeCount() const
{
    return CAPACITY - getCount();
}

int KW_QUE::getReadIndex() const
{
    lock();
    int n = readIndex;
    unlock();
    return n;
}

int KW_QUE::getWriteIndex() const
{
    lock();
    int n = writeIndex;
    unlock();
    return n;
}
