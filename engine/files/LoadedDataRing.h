#pragma once
// A first-in first-out stream of fixed-size entries from one producer thread to
// one consumer thread, without locks, made of chained chunks.
//
// Each chunk is a circular buffer of a power-of-two size whose read and
// written byte counts only grow (modulo 2^32: the counts are unsigned and wrap,
// and since the capacity divides 2^32 a count still addresses the byte at
// count modulo capacity). The producer keeps writing into its chunk, wrapping
// at its end, while the chunk has room; only a chunk it found completely full
// gets a successor, and the producer never writes that one again (even if the
// consumer has made room in it since). The consumer frees a chunk once it has
// a successor and is drained. So while the consumer keeps up one chunk is
// reused for ever; further chunks exist only during a backlog. Entries never
// straddle the wrap point or two chunks: where fewer bytes than an entry
// remain before the wrap point, or as the last free bytes of a chunk, they are
// skipped as padding. Each side keeps its own counts and looks at the other
// side's only when its last view leaves too little room (as a plain
// single-producer ring does), so the two rarely share a cache line.
//
// Threads: push from the producer only; peek, consume from the consumer only;
// usedBytes and totalCapacity from either. Construction, freeChunks and
// destruction while neither side uses the ring. An entry's bytes are written
// before the written count is raised (release), so a consumer that sees the
// count sees the entry; the consumer raises the read count (release) only after
// it is done with the entry's bytes.
// Memory: chunk records and their data under the ring's memory label.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/memory/MemoryLabel.h"

namespace engine {

struct LoadedDataRingChunk {
    // Set once at creation (next once more, when the producer leaves the chunk).
    uint8_t* data = nullptr;
    MemoryLabel label = kMemDefault;
    uint32_t capacity = 0;
    std::atomic<LoadedDataRingChunk*> next{nullptr};
    // The consumer's and the producer's counts on lines of their own.
    alignas(64) std::atomic<uint32_t> readCount{0};
    alignas(64) std::atomic<uint32_t> writtenCount{0};
};

class LoadedDataRing {
public:
    static constexpr uint32_t kNoByteLimit = 0xFFFFFFFFu;

    // Creates the first chunk. The chunk size is rounded up to a power of two
    // (chunkCapacityFor); 0 and sizes above 2 GiB are reported and clamped.
    LoadedDataRing(uint32_t chunkSize, MemoryLabel label, uint32_t byteLimit = kNoByteLimit);
    ~LoadedDataRing();
    LoadedDataRing(const LoadedDataRing&) = delete;
    LoadedDataRing& operator=(const LoadedDataRing&) = delete;

    // The capacity of a chunk asked for with `requested` bytes: 1 shifted left by
    // the index of the highest set bit of 2 x requested - 1 (4096 gives 4096,
    // 12288 gives 16384).
    static uint32_t chunkCapacityFor(uint32_t requested);

    // Producer. Appends one entry of `entryBytes` bytes. False when the byte limit
    // leaves no room for the whole entry (nothing is written then), and for an
    // entry larger than a chunk (reported).
    bool push(const void* entry, uint32_t entryBytes) {
        // Inline while the last view of the consumer leaves room for more than the
        // entry before the wrap point and no limit applies; the rest decides out of line.
        LoadedDataRingChunk* chunk = writeChunk_;
        if (chunk != nullptr && byteLimit_ == kNoByteLimit && entryBytes != 0) {
            const uint32_t capacity = chunk->capacity;
            const uint32_t position = written_ & (capacity - 1);
            if (capacity - (written_ - readSeen_) > entryBytes && capacity - position >= entryBytes) {
                std::memcpy(chunk->data + position, entry, entryBytes);
                written_ += entryBytes;
                chunk->writtenCount.store(written_, std::memory_order_release);
                produced_ += entryBytes;
                producedBytes_.store(produced_, std::memory_order_release);
                return true;
            }
        }
        return pushSlow(entry, entryBytes);
    }
    // Consumer. The oldest entry, left in place, or null when the ring is empty.
    // Every entry of a ring has the one size its producer and consumer agree on.
    const void* peek(uint32_t entryBytes) {
        LoadedDataRingChunk* chunk = readChunk_;
        if (chunk != nullptr && entryBytes != 0) {
            const uint32_t position = read_ & (chunk->capacity - 1);
            if (writtenSeen_ - read_ >= entryBytes && chunk->capacity - position >= entryBytes) {
                return chunk->data + position;
            }
        }
        return peekSlow(entryBytes);
    }
    // Consumer. Drops the entry that peek returned.
    void consume(uint32_t entryBytes) {
        LoadedDataRingChunk* chunk = readChunk_;
        if (chunk == nullptr) return;
        read_ += entryBytes;
        chunk->readCount.store(read_, std::memory_order_release);
        consumed_ += entryBytes;
        consumedBytes_.store(consumed_, std::memory_order_release);
        if (read_ == writtenSeen_) releaseDrainedChunk(chunk);
    }

    bool push4(const void* entry) { return push(entry, 4); }
    const void* peek4() { return peek(4); }
    void consume4() { consume(4); }

    // Frees every chunk from the read chunk along the chain; the ring is not
    // used afterwards (push and peek then do nothing).
    void freeChunks();

    // Bytes written and not yet consumed, padding included. From another
    // thread than the two sides the value may be a little high, never low.
    uint32_t usedBytes() const {
        const uint32_t consumed = consumedBytes_.load(std::memory_order_acquire);
        return producedBytes_.load(std::memory_order_acquire) - consumed;
    }
    // The sum of the capacities of the chunks that exist.
    uint32_t totalCapacity() const { return totalCapacity_.load(std::memory_order_acquire); }
    uint32_t chunkCapacity() const { return chunkCapacity_; }
    uint32_t byteLimit() const { return byteLimit_; }

    // For tests of the counters' wrap: on an empty ring of one chunk, moves that
    // chunk's read and written counts to `count`, as if that many bytes had
    // passed through. Refused (false) on a ring that holds data or chunks.
    bool restartCountsAt(uint32_t count);

private:
    bool pushSlow(const void* entry, uint32_t entryBytes);
    const void* peekSlow(uint32_t entryBytes);
    LoadedDataRingChunk* newChunk();
    void appendChunk(LoadedDataRingChunk* full);
    // Consumer: moves past a drained chunk that has a successor.
    void releaseDrainedChunk(LoadedDataRingChunk* chunk);
    static void deleteChunk(LoadedDataRingChunk* chunk);

    uint32_t byteLimit_;
    uint32_t chunkCapacity_;
    MemoryLabel label_;
    alignas(64) std::atomic<uint32_t> totalCapacity_{0};
    // The producer's side, on its own line: its chunk, that chunk's written
    // count, its last view of that chunk's read count, and every byte it wrote.
    alignas(64) LoadedDataRingChunk* writeChunk_ = nullptr;
    uint32_t written_ = 0;
    uint32_t readSeen_ = 0;
    uint32_t produced_ = 0;
    std::atomic<uint32_t> producedBytes_{0};
    // The consumer's side, likewise. Used bytes = produced - consumed (mod 2^32).
    alignas(64) LoadedDataRingChunk* readChunk_ = nullptr;
    uint32_t read_ = 0;
    uint32_t writtenSeen_ = 0;
    uint32_t consumed_ = 0;
    std::atomic<uint32_t> consumedBytes_{0};
};

}  // namespace engine
