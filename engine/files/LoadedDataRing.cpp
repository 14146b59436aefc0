#include "files/LoadedDataRing.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uint32_t kLargestChunk = 0x80000000u;

uint32_t smallest(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t m = a < b ? a : b;
    return m < c ? m : c;
}

}  // namespace

uint32_t LoadedDataRing::chunkCapacityFor(uint32_t requested) {
    if (requested == 0) return 1;
    if (requested > kLargestChunk) return kLargestChunk;
    uint64_t doubled = 2ull * requested - 1;
    return static_cast<uint32_t>(1ull << (63 - std::countl_zero(doubled)));
}

LoadedDataRing::LoadedDataRing(uint32_t chunkSize, MemoryLabel label, uint32_t byteLimit)
    : byteLimit_(byteLimit), label_(label) {
    if (chunkSize == 0 || chunkSize > kLargestChunk) {
        reportError("A loaded-data ring was asked for chunks of 0 bytes or more than 2 GiB; the size is clamped", 0,
                    __FILE__, __LINE__, kReportError, 0);
    }
    chunkCapacity_ = chunkCapacityFor(chunkSize);
    readChunk_ = writeChunk_ = newChunk();
}

LoadedDataRing::~LoadedDataRing() { freeChunks(); }

LoadedDataRingChunk* LoadedDataRing::newChunk() {
    void* record = memAllocate(sizeof(LoadedDataRingChunk), alignof(LoadedDataRingChunk), label_, 0, ENGINE_MEM_SITE);
    auto* chunk = new (record) LoadedDataRingChunk();
    chunk->data = static_cast<uint8_t*>(memAllocate(chunkCapacity_, 16, label_, 0, ENGINE_MEM_SITE));
    chunk->label = label_;
    chunk->capacity = chunkCapacity_;
    totalCapacity_.fetch_add(chunkCapacity_, std::memory_order_acq_rel);
    return chunk;
}

void LoadedDataRing::deleteChunk(LoadedDataRingChunk* chunk) {
    MemoryLabel label = chunk->label;
    memFree(chunk->data, label);
    chunk->~LoadedDataRingChunk();
    memFree(chunk, label);
}

void LoadedDataRing::appendChunk(LoadedDataRingChunk* full) {
    LoadedDataRingChunk* chunk = newChunk();
    writeChunk_ = chunk;
    written_ = 0;
    readSeen_ = 0;
    full->next.store(chunk, std::memory_order_release);
}

bool LoadedDataRing::pushSlow(const void* entry, uint32_t entryBytes) {
    if (writeChunk_ == nullptr || entryBytes == 0) return false;
    if (entryBytes > chunkCapacity_) {
        reportError("An entry larger than a chunk of its loaded-data ring was refused", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return false;
    }
    const bool limited = byteLimit_ != kNoByteLimit;
    for (;;) {
        // Only the whole entry counts against the limit: padding up to it could
        // not be told apart from an entry once later entries follow it.
        if (limited && byteLimit_ - (produced_ - consumedBytes_.load(std::memory_order_acquire)) < entryBytes) {
            return false;
        }
        LoadedDataRingChunk* chunk = writeChunk_;
        const uint32_t capacity = chunk->capacity;
        const uint32_t position = written_ & (capacity - 1);
        uint32_t freeBytes = capacity - (written_ - readSeen_);
        // Whether the chunk is full, or the entry must pad, is decided on a fresh view.
        if (freeBytes <= entryBytes) {
            readSeen_ = chunk->readCount.load(std::memory_order_acquire);
            freeBytes = capacity - (written_ - readSeen_);
        }
        const uint32_t take = smallest(capacity - position, freeBytes, entryBytes);
        if (take == 0) return false;  // full, and the limit kept it from growing
        if (take == entryBytes) std::memcpy(chunk->data + position, entry, entryBytes);
        written_ += take;
        chunk->writtenCount.store(written_, std::memory_order_release);
        produced_ += take;
        producedBytes_.store(produced_, std::memory_order_release);
        if (take == freeBytes) {
            // Full as seen: the chunk is left for good, even if the consumer has made
            // room since, because padding written for lack of space must stay the
            // chunk's last bytes. A chunk filled exactly by an entry waits instead
            // when the limit is reached.
            if (take < entryBytes || !limited || produced_ - consumedBytes_.load(std::memory_order_acquire) < byteLimit_) {
                appendChunk(chunk);
            }
        }
        if (take == entryBytes) return true;
        // Padding before the wrap point or in the last free bytes; the entry goes after it.
    }
}

void LoadedDataRing::releaseDrainedChunk(LoadedDataRingChunk* chunk) {
    LoadedDataRingChunk* next = chunk->next.load(std::memory_order_acquire);
    if (next == nullptr) return;
    // The producer stored the written count for the last time before it linked the successor.
    writtenSeen_ = chunk->writtenCount.load(std::memory_order_acquire);
    if (read_ != writtenSeen_) return;
    totalCapacity_.fetch_sub(chunk->capacity, std::memory_order_acq_rel);
    readChunk_ = next;
    read_ = 0;
    writtenSeen_ = 0;
    deleteChunk(chunk);
}

const void* LoadedDataRing::peekSlow(uint32_t entryBytes) {
    for (;;) {
        LoadedDataRingChunk* chunk = readChunk_;
        if (chunk == nullptr || entryBytes == 0) return nullptr;
        const uint32_t capacity = chunk->capacity;
        const uint32_t position = read_ & (capacity - 1);
        uint32_t available = writtenSeen_ - read_;
        // Less than an entry in view: look again before taking it for padding or emptiness.
        if (available < entryBytes) {
            writtenSeen_ = chunk->writtenCount.load(std::memory_order_acquire);
            available = writtenSeen_ - read_;
        }
        const uint32_t take = smallest(capacity - position, available, entryBytes);
        if (take == entryBytes) return chunk->data + position;
        if (take == 0) {
            // Drained. A successor may have been linked after this chunk's last
            // entry was consumed: move on to it rather than stall in front of it.
            if (chunk->next.load(std::memory_order_acquire) == nullptr) return nullptr;
            releaseDrainedChunk(chunk);
            continue;
        }
        read_ += take;
        chunk->readCount.store(read_, std::memory_order_release);
        consumed_ += take;
        consumedBytes_.store(consumed_, std::memory_order_release);
        if (read_ == writtenSeen_) releaseDrainedChunk(chunk);
    }
}

void LoadedDataRing::freeChunks() {
    LoadedDataRingChunk* chunk = readChunk_;
    while (chunk != nullptr) {
        LoadedDataRingChunk* next = chunk->next.load(std::memory_order_acquire);
        totalCapacity_.fetch_sub(chunk->capacity, std::memory_order_acq_rel);
        deleteChunk(chunk);
        chunk = next;
    }
    readChunk_ = writeChunk_ = nullptr;
}

bool LoadedDataRing::restartCountsAt(uint32_t count) {
    LoadedDataRingChunk* chunk = readChunk_;
    if (chunk == nullptr || chunk != writeChunk_ || usedBytes() != 0) return false;
    chunk->readCount.store(count, std::memory_order_relaxed);
    chunk->writtenCount.store(count, std::memory_order_relaxed);
    read_ = written_ = readSeen_ = writtenSeen_ = count;
    return true;
}

}  // namespace engine
