#include "core/threads/LockFreeRing.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/LockFreeStack.h"
#include "core/threads/Thread.h"
#include "platform/Clock.h"

namespace engine {
namespace {

constexpr uint32_t roundUp4(uint32_t value) { return (value + 3u) & ~3u; }

// Set in a message's length word once its writer has committed it. Lengths
// stay below the ring size (at most 2^31), so the bit is free.
constexpr uint32_t kCommittedBit = 0x80000000u;

constexpr uint64_t packReserved(uint32_t reserved, uint32_t readSeen) {
    return uint64_t(reserved) | (uint64_t(readSeen) << 32);
}

// Whether a message of `rounded` bytes (plus its length word) fits at the
// running position `write` without reaching `read`; the ring always keeps 4
// bytes free. Both are running byte counts, so their difference is what the
// ring holds.
bool fitsBefore(uint32_t write, uint32_t read, uint32_t rounded, uint32_t size) {
    return write + rounded + 4 - read < size;
}

uint32_t* lengthWordAt(uint8_t* begin, uint32_t position, uint32_t mask) {
    return reinterpret_cast<uint32_t*>(begin + (position & mask));
}

}  // namespace

LockFreeRing::LockFreeRing(uint32_t size) {
    if (size < 16 || (size & (size - 1)) != 0) {
        reportError("A message ring needs a power-of-two size of at least 16 bytes; the ring stays empty", 0,
                    __FILE__, __LINE__, kReportError, 0);
        return;
    }
    begin_ = static_cast<uint8_t*>(memAllocate(size, 16, kMemJobs, 0, ENGINE_MEM_SITE));
    if (!begin_) return;
    // A length word not yet written by its writer must read as uncommitted.
    std::memset(begin_, 0, size);
    end_ = begin_ + size;
    size_ = size;
}

LockFreeRing::~LockFreeRing() { release(); }

void LockFreeRing::release() {
    memFree(begin_, kMemJobs);
    begin_ = end_ = nullptr;
    size_ = 0;
    readIndex_.store(0, std::memory_order_relaxed);
    committedIndex_.store(0, std::memory_order_relaxed);
    reserved_.store(0, std::memory_order_relaxed);
    readPosition_ = 0;
    committedSeen_ = 0;
}

void* LockFreeRing::reserve(uint32_t length) {
    if (length > maxMessageLength()) {
        if (begin_) {
            reportError("A message is larger than its ring can ever hold; it is refused", 0, __FILE__, __LINE__,
                        kReportError, 0);
        }
        return nullptr;
    }
    const uint32_t rounded = roundUp4(length);
    uint64_t word = reserved_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t write = static_cast<uint32_t>(word);
        uint32_t read = static_cast<uint32_t>(word >> 32);
        if (!fitsBefore(write, read, rounded, size_)) {
            // The writers' view may be old: look at the reader's index itself.
            // Acquire: the reader has finished copying out (and clearing) what it freed.
            read = readIndex_.load(std::memory_order_acquire);
            if (!fitsBefore(write, read, rounded, size_)) return nullptr;
        }
        // Acquire and release: a view handed on through this word carries the
        // reader's copy-out with it to the writer that reuses the space.
        if (reserved_.compare_exchange_weak(word, packReserved(write + rounded + 4, read),
                                            std::memory_order_acq_rel, std::memory_order_acquire)) {
            uint32_t* message = lengthWordAt(begin_, write, size_ - 1);
            __atomic_store_n(message, length, __ATOMIC_RELAXED);
            return message;
        }
    }
}

void LockFreeRing::writeAt(void* message, const void* source, uint32_t offset, uint32_t count) {
    uint8_t* start = static_cast<uint8_t*>(message) + 4 + offset;
    if (start >= end_) start = begin_ + (start - end_);
    size_t first = static_cast<size_t>(end_ - start);
    if (first > count) first = count;
    std::memcpy(start, source, first);
    if (count > first) std::memcpy(begin_, static_cast<const uint8_t*>(source) + first, count - first);
}

bool LockFreeRing::publishCommitted(uint32_t& committed) {
    // The message at the committed index is published once its writer has
    // marked it; whoever sees the mark first moves the index on. A stale view
    // of the index may read a word that is now another message's bytes: the
    // exchange then fails, since the running index never repeats within the
    // ring's life (it would have to pass 2^32 bytes while this thread slept).
    const uint32_t word = readStaleWord32Acquire(lengthWordAt(begin_, committed, size_ - 1));
    if ((word & kCommittedBit) == 0) return false;
    const uint32_t next = committed + roundUp4(word & ~kCommittedBit) + 4;
    // Release: the reader that sees the index sees every byte of the messages before it.
    if (committedIndex_.compare_exchange_strong(committed, next, std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        committed = next;
    }
    return true;
}

void LockFreeRing::commit(void* message, const void* source, uint32_t offset, uint32_t count) {
    if (source && count > 0) writeAt(message, source, offset, count);
    auto* lengthWord = static_cast<uint32_t*>(message);
    const uint32_t length = __atomic_load_n(lengthWord, __ATOMIC_RELAXED);
    const uint32_t mask = size_ - 1;
    // Where the message lies in the running count: until it is marked, the
    // committed index cannot pass it, and it lies less than a ring ahead.
    uint32_t committed = committedIndex_.load(std::memory_order_acquire);
    const uint32_t mine = committed + ((static_cast<uint32_t>(static_cast<uint8_t*>(message) - begin_) - committed) &
                                       mask);
    const uint32_t end = mine + roundUp4(length) + 4;
    // Release: the mark carries the bytes with it.
    __atomic_store_n(lengthWord, length | kCommittedBit, __ATOMIC_RELEASE);

    // The message is published when the committed index has passed it. Every
    // writer moves the index over each marked message it finds there, so a
    // writer that waits here holds nobody back: the writer that finishes the
    // message before it publishes both. Only a writer between its reservation
    // and its mark keeps the later ones waiting. Most waits are a few
    // instructions long: spin, then yield, and sleep only once the writers
    // ahead have made no progress for a while; the clock restarts whenever the
    // committed index moves. A writer that never commits is reported once.
    int64_t progressAt = 0;
    uint32_t progressSeen = committed;
    uint32_t attempts = 0;
    while (static_cast<int32_t>(committed - end) < 0) {
        if (publishCommitted(committed)) continue;
        committed = committedIndex_.load(std::memory_order_acquire);
        if (committed != progressSeen) {
            progressSeen = committed;
            progressAt = 0;
            attempts = 0;
            continue;
        }
        if (++attempts < 1024) {
            spinPause();
            continue;
        }
        if (progressAt == 0) progressAt = platform::performanceCounter();
        const double waited = double(platform::performanceCounter() - progressAt) /
                              double(platform::performanceFrequency());
        if (waited < 0.002) {
            platform::yieldThread();
        } else {
            sleepFor(0.001);
        }
        if (waited >= stallReportSeconds_ && !stallReported_.load(std::memory_order_relaxed) &&
            !stallReported_.exchange(true)) {
            reportError("A message ring writer has waited for an earlier writer that reserved space and has "
                        "not committed it; every later message is held back until it does",
                        0, __FILE__, __LINE__, kReportError, 0);
        }
    }
}

int64_t LockFreeRing::peekLength() {
    const uint32_t read = readPosition_;
    if (read == committedSeen_) {
        committedSeen_ = committedIndex_.load(std::memory_order_acquire);
        if (read == committedSeen_) return -1;
    }
    return __atomic_load_n(lengthWordAt(begin_, read, size_ - 1), __ATOMIC_RELAXED) & ~kCommittedBit;
}

bool LockFreeRing::read(void* destination) {
    const uint32_t read = readPosition_;
    if (read == committedSeen_) {
        committedSeen_ = committedIndex_.load(std::memory_order_acquire);
        if (read == committedSeen_) return false;
    }
    const uint32_t mask = size_ - 1;
    uint32_t* lengthWord = lengthWordAt(begin_, read, mask);
    const uint32_t rounded = roundUp4(__atomic_load_n(lengthWord, __ATOMIC_RELAXED) & ~kCommittedBit);
    const uint32_t start = (read + 4) & mask;
    uint32_t first = size_ - start;
    if (first > rounded) first = rounded;
    std::memcpy(destination, begin_ + start, first);
    if (rounded > first) std::memcpy(static_cast<uint8_t*>(destination) + first, begin_, rounded - first);
    // The space goes back cleared, so that a length word its next writer has
    // not written yet never shows an old mark.
    __atomic_store_n(lengthWord, 0u, __ATOMIC_RELAXED);
    std::memset(begin_ + start, 0, first);
    if (rounded > first) std::memset(begin_, 0, rounded - first);
    readPosition_ = read + rounded + 4;
    // Published after every message: a writer that finds the ring full must see
    // the space read so far, or it would refuse room the ring has. Writers look
    // at this line only when their own view says the ring is full, so the store
    // usually hits a line the reader already holds. Release: the bytes are
    // copied out and cleared before writers may reuse them.
    readIndex_.store(readPosition_, std::memory_order_release);
    return true;
}

}  // namespace engine
