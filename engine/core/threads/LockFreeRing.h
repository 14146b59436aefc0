#pragma once
// A power-of-two byte ring of length-prefixed messages: many writers, one reader.
//
// A message is a 32-bit length word (the length given to reserve) followed by
// its bytes padded to a multiple of 4; the bytes continue at the buffer start
// when they reach the end. The length word never straddles the end.
//
// Writers reserve space without locks (compare-exchange of the reserved index),
// fill it, and commit. Commits are published strictly in reservation order: a
// committing writer marks its length word, and whichever writer finds the
// marked message at the committed index moves the index past it, so the
// reader sees messages in the order their space was reserved. A commit returns
// once its message is published; a writer whose message follows an unfinished
// reservation waits for it (spinning, then yielding, then sleeping), but holds
// no later writer back meanwhile: the writer that finishes the earlier message
// publishes the marked ones behind it too. A reservation that is never
// committed stalls every later writer; the first writer that has waited longer
// than the stall report time reports it once per ring and keeps waiting, since
// skipping the unfinished message would break the order the reader relies on.
// The reader clears the space it has read, so that a length word not yet
// written by its next writer never shows an old mark.
//
// Threads: reserve, writeAt and commit from any thread; read from one reader
// thread only. Construction and release happen while no other thread uses the ring.
// Memory: the buffer is allocated under memory label 10 and freed by release().

#include <atomic>
#include <cstdint>

namespace engine {

class LockFreeRing {
public:
    // `size` must be a power of two of at least 16; anything else is reported and
    // leaves the ring without a buffer (every reserve then fails).
    explicit LockFreeRing(uint32_t size);
    ~LockFreeRing();
    LockFreeRing(const LockFreeRing&) = delete;
    LockFreeRing& operator=(const LockFreeRing&) = delete;

    void release();

    // The largest length reserve can ever grant (the ring always keeps 4 bytes free).
    uint32_t maxMessageLength() const { return size_ >= 8 ? size_ - 8 : 0; }

    // Space for a message of `length` bytes: the address of its length word, or
    // null when the ring has no room now (the caller may retry once the reader
    // has caught up). A length above maxMessageLength can never fit: it is
    // reported and refused.
    void* reserve(uint32_t length);
    // Copies `count` bytes to the message's payload at `offset`, wrapping at the buffer end.
    void writeAt(void* message, const void* source, uint32_t offset, uint32_t count);
    // Optionally copies like writeAt, then publishes the message after every
    // earlier reservation was published.
    void commit(void* message, const void* source, uint32_t offset, uint32_t count);
    // Copies the next published message's bytes (its length rounded up to 4; the
    // length word is not copied) into `destination` and consumes it; false when
    // nothing is published. The destination must hold the rounded length: see
    // peekLength.
    bool read(void* destination);
    // The length word of the next published message, or -1 when there is none.
    int64_t peekLength();

    uint32_t size() const { return size_; }
    // How long a commit waits for an earlier unfinished reservation before reporting it.
    void setStallReportTime(double seconds) { stallReportSeconds_ = seconds; }

private:
    // Moves the committed index past the message at `committed` when its writer
    // has marked it (`committed` then holds the index as it now stands); false
    // when that message is not marked yet.
    bool publishCommitted(uint32_t& committed);

    uint8_t* begin_ = nullptr;
    uint8_t* end_ = nullptr;
    uint32_t size_ = 0;
    double stallReportSeconds_ = 2.0;
    std::atomic<bool> stallReported_{false};
    // The indexes are running byte counts (wrapping at 2^32, a multiple of
    // the size); a position in the buffer is the count masked with size - 1.
    alignas(64) std::atomic<uint32_t> readIndex_{0};
    alignas(64) std::atomic<uint32_t> committedIndex_{0};
    // Writers' word: the reserved index (low half) and the writers' last view
    // of the read index (high half), exchanged together. The view is only ever
    // stored together with a reserved index it was checked against, so a stale
    // view is always a conservative one, and writers read the reader's line
    // only when their view says the ring is full.
    alignas(64) std::atomic<uint64_t> reserved_{0};
    // The reader's own position (published to readIndex_ after every read) and
    // its last view of the committed index.
    alignas(64) uint32_t readPosition_ = 0;
    uint32_t committedSeen_ = 0;
};

}  // namespace engine
