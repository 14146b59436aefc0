#pragma once
// A first-in first-out stream of fixed-size entries from one producer thread to
// one consumer thread, without locks, made of chained chunks.
//
// Each chunk is a circular buffer of a power-of-two size whose read and
// written byte counts only grow (modulo 2^32: the counts are unsigned and wrap,
// and since the capacity divides 2^32 a count still addresses the byte at
// count modulo capacity). The producer keeps writing into its chunk, wrapping
// at its end, while the chunk has room; only a completely full chunk gets a
// successor, and the producer never writes the full one again. The consumer
// frees a chunk once it has a successor and is drained. So while the consumer
// keeps up one chunk is reused for ever; further chunks exist only during a
// backlog. Entries never straddle the wrap point or two chunks: where fewer
// bytes than an entry remain, they are skipped as padding.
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

#include "core/memory/MemoryLabel.h"

namespace engine {

struct LoadedDataRingChunk;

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
    bool push(const void* entry, uint32_t entryBytes);
    // Consumer. The oldest entry, left in place, or null when the ring is empty.
    // Every entry of a ring has the one size its producer and consumer agree on.
    const void* peek(uint32_t entryBytes);
    // Consumer. Drops the entry that peek returned.
    void consume(uint32_t entryBytes);

    bool push4(const void* entry) { return push(entry, 4); }
    const void* peek4() { return peek(4); }
    void consume4() { consume(4); }

    // Frees every chunk from the read chunk along the chain; the ring is not
    // used afterwards (push and peek then do nothing).
    void freeChunks();

    // Bytes written and not yet consumed, padding included.
    uint32_t usedBytes() const { return usedBytes_.load(std::memory_order_acquire); }
    // The sum of the capacities of the chunks that exist.
    uint32_t totalCapacity() const { return totalCapacity_.load(std::memory_order_acquire); }
    uint32_t chunkCapacity() const { return chunkCapacity_; }
    uint32_t byteLimit() const { return byteLimit_; }

    // For tests of the counters' wrap: on an empty ring of one chunk, moves that
    // chunk's read and written counts to `count`, as if that many bytes had
    // passed through. Refused (false) on a ring that holds data or chunks.
    bool restartCountsAt(uint32_t count);

private:
    LoadedDataRingChunk* newChunk();
    void appendChunk(LoadedDataRingChunk* full);
    void releaseDrainedChunk(LoadedDataRingChunk* chunk);
    static void deleteChunk(LoadedDataRingChunk* chunk);

    uint32_t byteLimit_;
    uint32_t chunkCapacity_;
    MemoryLabel label_;
    alignas(64) std::atomic<uint32_t> totalCapacity_{0};
    std::atomic<uint32_t> usedBytes_{0};
    // Each side's own chunk pointer, on its own line.
    alignas(64) LoadedDataRingChunk* readChunk_ = nullptr;
    alignas(64) LoadedDataRingChunk* writeChunk_ = nullptr;
};

}  // namespace engine
