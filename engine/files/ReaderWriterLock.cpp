#include "files/ReaderWriterLock.h"

namespace engine {
namespace {

// Each counter lives in its own field; a change never carries into a neighbour.
constexpr uint32_t kActiveShift = 0;
constexpr uint32_t kWaitingShift = 11;
constexpr uint32_t kWritersShift = 22;
constexpr uint32_t kReaderFieldMask = 0x7FF;
constexpr uint32_t kWriterFieldMask = 0x3FF;

uint32_t field(int32_t word, uint32_t shift, uint32_t mask) { return (static_cast<uint32_t>(word) >> shift) & mask; }

int32_t withField(int32_t word, uint32_t shift, uint32_t mask, uint32_t value) {
    const uint32_t bits = static_cast<uint32_t>(word) & ~(mask << shift);
    return static_cast<int32_t>(bits | ((value & mask) << shift));
}

int32_t addToField(int32_t word, uint32_t shift, uint32_t mask, int32_t delta) {
    return withField(word, shift, mask, field(word, shift, mask) + static_cast<uint32_t>(delta));
}

// The presence tests read the counters as signed quantities: writers are present
// while the whole word is above 0x3FFFFF, readers while their 11-bit field lies in 1..1023.
bool writersPresent(int32_t word) { return word > 0x3FFFFF; }
bool inReaderRange(uint32_t value) { return value >= 1 && value <= 0x3FF; }
bool readersPresent(int32_t word) { return inReaderRange(field(word, kActiveShift, kReaderFieldMask)); }
bool readersWaiting(int32_t word) { return inReaderRange(field(word, kWaitingShift, kReaderFieldMask)); }

}  // namespace

void ReaderWriterLock::lockRead() {
    int32_t old = state_.load(std::memory_order_relaxed);
    int32_t next;
    bool mustWait;
    do {
        mustWait = writersPresent(old);
        next = mustWait ? addToField(old, kWaitingShift, kReaderFieldMask, 1)
                        : addToField(old, kActiveShift, kReaderFieldMask, 1);
    } while (!state_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    // The writer that admits us has already counted us among the holders.
    if (mustWait) readerSemaphore_.wait();
}

void ReaderWriterLock::unlockRead() {
    int32_t old = state_.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = addToField(old, kActiveShift, kReaderFieldMask, -1);
    } while (!state_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    // The last reader in front of a writer hands the lock over.
    if (field(old, kActiveShift, kReaderFieldMask) == 1 && writersPresent(old)) writerSemaphore_.signal(1);
}

void ReaderWriterLock::lockWrite() {
    int32_t old = state_.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = addToField(old, kWritersShift, kWriterFieldMask, 1);
    } while (!state_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (readersPresent(old) || writersPresent(old)) writerSemaphore_.wait();
}

void ReaderWriterLock::unlockWrite() {
    int32_t old = state_.load(std::memory_order_relaxed);
    int32_t next;
    do {
        next = addToField(old, kWritersShift, kWriterFieldMask, -1);
        if (readersWaiting(next)) {
            next = withField(next, kActiveShift, kReaderFieldMask, field(next, kWaitingShift, kReaderFieldMask));
            next = withField(next, kWaitingShift, kReaderFieldMask, 0);
        }
    } while (!state_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (readersPresent(next)) {
        // Every admitted reader gets its own release of one.
        const uint32_t admitted = field(next, kActiveShift, kReaderFieldMask);
        for (uint32_t i = 0; i < admitted; ++i) readerSemaphore_.signal(1);
    } else if (writersPresent(next)) {
        writerSemaphore_.signal(1);
    }
}

}  // namespace engine
