#pragma once
// An intrusive lock-free stack (free lists, the job scheduler's ready jobs and
// its group state words).
//
// A node is any record whose first word is its `next` pointer; the stack never
// allocates, frees or otherwise touches nodes beyond that word. The head is
// {top node, change count}. Every push and pop bumps the count, so a
// compare-exchange fails when the head was popped and pushed again in between
// (same top, different count): nodes may be recycled while another thread
// still holds a stale view of the head.
//
// ABA-safe form: the head is exchanged as one unit of two pointer-sized words.
// On x86-64 that is a 16-byte compare-exchange (cmpxchg16b), written as the
// instruction itself in LockFreeStack.cpp, so neither engine_core nor its users
// need a compiler flag or libatomic, with GCC and clang alike. Under
// ThreadSanitizer the exchange is the builtin in a function compiled for the
// cx16 extension, which becomes the sanitizer's 128-bit atomic. On 32-bit
// targets the head is 8 bytes and uses the 8-byte exchange.
//
// Threads: any number of threads may push and pop at once. Nodes must stay
// readable after being popped while the stack is in use (a pop reads top.next
// before its exchange), so recycle them; never return them to the system while
// other threads may still pop. A node's `next` word is read and written with
// relaxed atomics: code that reuses a popped node's first word for its own data
// while other threads pop should do the same (a stale reader's exchange fails,
// but the read itself still happens).

#include <cstddef>
#include <cstdint>

#include "platform/Thread.h"

namespace engine {

// The processor's spin-wait hint; every retry loop that waits for another thread calls it.
inline void spinPause() { platform::spinPause(); }

// Plain (relaxed) store of a node's `next` word; returns the old value. For
// building chains that no other thread sees yet.
void* setNext(void* node, void* value);
// Relaxed read of a node's `next` word.
void* getNext(const void* node);
// The same for a node that another thread may have popped and reused since:
// the caller discards the value unless a later exchange proves it current.
void* readStaleNext(const void* node);
// The same with acquire order, for a word that publishes what it points at.
void* readStaleNextAcquire(const void* node);
// The same for a 32-bit word (4-byte aligned) that another thread may be
// rewriting as its own data while this one reads it.
uint32_t readStaleWord32Acquire(const void* word);

class alignas(2 * sizeof(void*)) LockFreeStack {
public:
    // One consistent view of the head.
    struct Snapshot {
        void* top;
        uint32_t count;
    };

    // A zeroed head in the caller's memory (sizeof(LockFreeStack) bytes, aligned
    // to alignof(LockFreeStack)); null for null memory, so an allocation's result
    // can be passed straight in. The caller frees the memory; nodes still on the
    // stack then belong to their owner. Nothing here allocates: this folder sits
    // below the memory manager.
    static LockFreeStack* create(void* memory);

    // An embedded head starts empty with count 0.
    LockFreeStack() = default;
    LockFreeStack(const LockFreeStack&) = delete;
    LockFreeStack& operator=(const LockFreeStack&) = delete;

    void push(void* node);
    // Pushes a chain already linked from `first` to `last`.
    void pushChain(void* first, void* last);
    // Null when empty; an empty pop leaves the count alone.
    void* pop();
    // Takes the whole chain; null when empty.
    void* popAll();
    bool isEmpty() const;

    // Raw access for the job scheduler, whose group state words are stacks.
    Snapshot read() const;
    // Overwrites the head; only for a head that no other thread can change at that moment.
    void store(void* top, uint32_t count);
    // While the count equals `expected`, links `last` to the current top and
    // makes `first` the top, keeping the count. False as soon as the count
    // differs; the chain is then untouched.
    bool pushChainIfCount(void* first, void* last, uint32_t expected);
    // One exchange of {top, count} for {null, count + 1}: the top on success,
    // null on failure (and on a successful take of an empty list).
    void* takeIfUnchanged(void* top, uint32_t count);
    // Replaces whatever the head holds with {null, newCount}; returns the old top.
    void* exchangeForCount(uint32_t newCount);
    // One exchange of `expected` for {top, count}; on failure `expected`
    // receives the head's value. For records whose head is a stack head (the queue's).
    bool compareExchange(Snapshot& expected, void* top, uint32_t count);

private:
    // top in word 0, count in the low half of word 1 (the rest of word 1 stays 0).
    uintptr_t words_[2] = {0, 0};
};

static_assert(sizeof(LockFreeStack) == 2 * sizeof(void*), "the head is exchanged as one double word");
static_assert(alignof(LockFreeStack) == 2 * sizeof(void*), "a double-word exchange needs natural alignment");

}  // namespace engine
