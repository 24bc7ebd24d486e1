#pragma once
#include <windows.h>

// Bounded FIFO of whole tunnel packets between one producer thread and one
// consumer thread. All entries live in one block allocated at construction.
class KW_QUE {
public:
    enum { CAPACITY = 30, ENTRY_SIZE = 30976 };

    KW_QUE();
    ~KW_QUE();
    KW_QUE(const KW_QUE&) = delete;
    KW_QUE& operator=(const KW_QUE&) = delete;

    // 0 when the mutex could not be made; such a queue must not be used.
    int isValid() const { return mutex != nullptr; }

    void reset();
    // 1 if queued; 0 when size exceeds an entry or the queue is full.
    int enqueue(unsigned size, const void* data);
    // 1 and a whole entry (ENTRY_SIZE bytes) copied to out; 0 when empty.
    int dequeue(void* out);
    int isNotFull() const;
    int freeCount() const;
    int getCount() const;
    int getReadIndex() const;
    int getWriteIndex() const;

private:
    void lock() const;
    void unlock() const;

    char name[8];
    int count;
    int writeIndex;
    int readIndex;
    unsigned char* slots;
    HANDLE mutex;
};
