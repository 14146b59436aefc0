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

constexpr uint64_t packReserved(uint32_t reserved, uint32_t readSeen) {
    return uint64_t(reserved) | (uint64_t(readSeen) << 32);
}

// Whether a message of `rounded` bytes (plus its length word) fits at `write`
// without reaching `read`; the ring always keeps 4 bytes free.
bool fitsBefore(uint32_t write, uint32_t read, uint32_t rounded, uint32_t mask, uint32_t& next) {
    uint32_t end = write + rounded + 4;
    next = end & mask;
    if (write < read) return end < read;
    return next == end || next < read;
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
    const uint32_t mask = size_ - 1;
    const uint32_t rounded = roundUp4(length);
    uint64_t word = reserved_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t write = static_cast<uint32_t>(word);
        uint32_t read = static_cast<uint32_t>(word >> 32);
        uint32_t next;
        if (!fitsBefore(write, read, rounded, mask, next)) {
            // The writers' view may be old: look at the reader's index itself.
            // Acquire: the reader has finished copying out what it freed.
            read = readIndex_.load(std::memory_order_acquire);
            if (!fitsBefore(write, read, rounded, mask, next)) return nullptr;
        }
        // Acquire and release: a view handed on through this word carries the
        // reader's copy-out with it to the writer that reuses the space.
        if (reserved_.compare_exchange_weak(word, packReserved(next, read), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
            auto* message = begin_ + write;
            std::memcpy(message, &length, 4);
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

void LockFreeRing::commit(void* message, const void* source, uint32_t offset, uint32_t count) {
    if (source && count > 0) writeAt(message, source, offset, count);
    uint32_t length;
    std::memcpy(&length, message, 4);
    const uint32_t mine = static_cast<uint32_t>(static_cast<uint8_t*>(message) - begin_);
    const uint32_t next = (mine + roundUp4(length) + 4) & (size_ - 1);

    // Earlier reservations publish first, and only the writer whose message
    // starts at the committed index may move it, so a plain store publishes.
    // Most waits are a few instructions long: spin, then yield, and sleep only
    // once the writers ahead have made no progress for a while. The clock
    // restarts whenever the committed index moves: in a queue of writers that
    // is moving, nobody sleeps (a sleeper would hold back everyone behind it).
    // A writer that never commits is reported once.
    uint32_t seen = committedIndex_.load(std::memory_order_acquire);
    if (seen != mine) {
        const double frequency = double(platform::performanceFrequency());
        int64_t progressAt = platform::performanceCounter();
        uint32_t progressSeen = seen;
        uint32_t attempts = 0;
        while ((seen = committedIndex_.load(std::memory_order_acquire)) != mine) {
            if (seen != progressSeen) {
                progressSeen = seen;
                progressAt = platform::performanceCounter();
                attempts = 0;
            }
            if (++attempts < 1024) {
                spinPause();
                continue;
            }
            double waited = double(platform::performanceCounter() - progressAt) / frequency;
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
    committedIndex_.store(next, std::memory_order_release);
}

int64_t LockFreeRing::peekLength() {
    uint32_t read = readPosition_;
    if (read == committedSeen_) {
        committedSeen_ = committedIndex_.load(std::memory_order_acquire);
        if (read == committedSeen_) return -1;
    }
    uint32_t length;
    std::memcpy(&length, begin_ + read, 4);
    return length;
}

bool LockFreeRing::read(void* destination) {
    uint32_t read = readPosition_;
    if (read == committedSeen_) {
        committedSeen_ = committedIndex_.load(std::memory_order_acquire);
        if (read == committedSeen_) return false;
    }
    uint32_t length;
    std::memcpy(&length, begin_ + read, 4);
    const uint32_t rounded = roundUp4(length);
    const uint32_t start = (read + 4) & (size_ - 1);
    uint32_t first = size_ - start;
    if (first > rounded) first = rounded;
    std::memcpy(destination, begin_ + start, first);
    if (rounded > first) std::memcpy(static_cast<uint8_t*>(destination) + first, begin_, rounded - first);
    readPosition_ = (read + rounded + 4) & (size_ - 1);
    // Published after every message: a writer that finds the ring full must see
    // the space read so far, or it would refuse room the ring has. Writers look
    // at this line only when their own view says the ring is full, so the store
    // usually hits a line the reader already holds. Release: the bytes are
    // copied out before writers may reuse them.
    readIndex_.store(readPosition_, std::memory_order_release);
    return true;
}

}  // namespace engine
