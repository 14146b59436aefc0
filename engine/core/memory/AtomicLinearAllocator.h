#pragma once
// Per-frame temporary memory (kMemFrame): bump allocation in large blocks. A
// block is reused once all its allocations are freed. Allocations carry a
// generation tag so that frees of foreign or already freed pointers are
// caught, and allocations that live four frames or longer are reported.
//
// Threads: allocate and free from any thread. A thread claims a chunk of the
// current block with one atomic addition on the block's state word and bumps
// inside it with plain stores; when it has freed everything it allocated in
// the chunk, the chunk starts over. It keeps its own counts of live allocations
// per block and per generation, which are summed at frame maintenance, when
// a block is looked for to reuse, and by usedBytes. The lock only serialises
// switching blocks. frameMaintenance runs on the main thread. Requests that do
// not fit a block, or that arrive when every block is busy, go to kMemDefault.
// A thread's counts and chunk are bound to one allocator at a time (another
// allocator's requests on that thread take slower shared counts) and are
// folded into the allocator when the thread ends: engine threads through
// onThreadExit, every thread through a thread-local destructor.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/sync/Mutex.h"

namespace engine {

class GlobalAllocator;

class AtomicLinearAllocator final : public AllocatorBase {
public:
    static constexpr uint32_t kLiveTag = 0x0D06F00D;
    static constexpr uint32_t kFreedTag = 0x0DCDCDCD;
    static constexpr int32_t kMaxBlocks = 256;  // the header's block index has 8 bits
    // What a thread claims of the current block at a time (less for small
    // blocks). What a thread leaves of its chunk when it takes another or
    // goes idle is not used again until the block is reset, and every thread
    // of a frame claims chunks of its own: larger chunks would spread the
    // frame over more of the blocks, and more of their pages.
    static constexpr uint32_t kChunkSize = 16 * 1024;

    // `manager` serves the kMemDefault fallback; null means the process's manager.
    AtomicLinearAllocator(uint32_t blockSize, int32_t maxBlockCount, const char* name,
                          GlobalAllocator* manager = nullptr);
    ~AtomicLinearAllocator() override;

    // Inline: the manager's kMemFrame path and memAllocate/memFree call the
    // concrete class, so the bump and the common free land in their code;
    // claiming chunks, switching blocks and the kMemDefault fallback are out of line.
    void* allocate(size_t size, size_t alignment) override {
        alignment = alignment <= 16 ? 16 : std::bit_ceil(alignment);
        if (void* allocation = bump(size, alignment)) return allocation;
        return allocateSlow(size, alignment);
    }
    // The bump in the calling thread's chunk alone: null when the thread has
    // no chunk of this allocator or the chunk has no room; the caller then
    // takes the full path. `alignment` is a power of two, at least 16.
    void* bump(size_t size, size_t alignment) {
        if (tCounts.owner.load(std::memory_order_relaxed) != this) return nullptr;
        return bumpBound(size, alignment);
    }
    // The bump for a thread whose counts are bound to this allocator, as
    // boundProcessAllocator answers: null when the chunk has no room.
    void* bumpBound(size_t size, size_t alignment) {
        uint64_t need = chunkNeed(size, alignment);
        ThreadCounts& own = tCounts;
        const uint64_t word = own.chunkWord.load(std::memory_order_relaxed);
        const uint64_t handedOut = word >> 32;
        if (need > own.chunkLength - handedOut) [[unlikely]] return nullptr;
        // The chunk's allocations count in the chunk alone until it is let
        // go: the chunk holds its block, so nobody reuses the block meanwhile.
        own.chunkWord.store(word + (need << 32) + 1, std::memory_order_relaxed);
        char* chunk = own.chunkStart + handedOut;
        int32_t generation = generation_.load(std::memory_order_relaxed);
        bumpCount(own.liveByGeneration[generation], 1);
        return place(chunk, size, alignment, uint32_t(own.block.load(std::memory_order_relaxed)), generation);
    }
    void* reallocate(void* block, size_t size, size_t alignment) override;
    // A pointer without a live tag (freed twice, or not ours) is reported and left.
    void deallocate(void* pointer) override { release<false>(pointer); }
    // The free for a thread whose counts are bound to this allocator, as
    // boundProcessAllocator answers.
    void deallocateBound(void* pointer) { release<true>(pointer); }
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    // Besides the stale check, starts the next frame at the beginning of the
    // first block nothing lives in (the calling thread's chunk given up
    // first): each frame then reuses the same pages rather than walking on
    // through every block, which would keep them all resident.
    void frameMaintenance(bool final) override;
    // Gives the pages of the blocks that no allocation lives in and no chunk
    // holds back to the system (they stay reserved; the next use touches
    // them anew), the calling thread's chunk given up first. For after a
    // load, whose requests touched more blocks than a frame needs. Returns
    // the bytes given back.
    size_t discardFreePages();
    // Folds the calling thread's counts into the allocator and gives up its chunk.
    void onThreadExit() override;
    // Gives up the calling thread's chunk, whichever allocator holds its
    // counts (its allocations stay counted, in the block's counts). A held
    // chunk keeps its block from being reused: a thread that goes idle calls
    // this first, or every idle thread would keep one more block reserved.
    // Only the thread's own state is touched: no lock.
    static void releaseCallingThreadChunk() {
        ThreadCounts& own = tCounts;
        if (own.block.load(std::memory_order_relaxed) < 0) return;
        if (AtomicLinearAllocator* owner = own.owner.load(std::memory_order_relaxed)) owner->releaseChunk(own);
    }

    int32_t generation() const { return generation_.load(std::memory_order_relaxed); }
    int32_t blockCount() const { return blockCount_.load(std::memory_order_acquire); }
    int32_t liveInGeneration(int32_t generation) const;
    int32_t fallbackLiveCount() const { return fallbackLive_.load(std::memory_order_relaxed); }
    // The chunks threads hold, summed over the blocks (for tests and tools;
    // a thread in the middle of claiming one may count twice).
    int32_t heldChunkCount() const;

    // The process manager's per-frame allocator: null while the process's sets
    // are not built (or torn down, or forwarded to the system heap).
    static AtomicLinearAllocator* processAllocator() { return processAllocator_.load(std::memory_order_acquire); }
    // For the inline kMemFrame entry points, one thread-local read: the
    // process's per-frame allocator while the calling thread's counts are
    // bound to it, else null (the routed path then answers, and binds them).
    // Set when the thread binds, or when the allocator the thread is bound to
    // becomes the process's; cleared when the thread lets its counts go, when
    // the process's allocator changes, and when the allocator dies.
    static AtomicLinearAllocator* boundProcessAllocator() {
        return tCounts.processOwner.load(std::memory_order_relaxed);
    }
    // Called by the process's manager when it builds its sets (and with null
    // when it tears them down); other managers never call it.
    static void setProcessAllocator(AtomicLinearAllocator* allocator);

private:
    template <bool kBound>
    void release(void* pointer) {
        if (!pointer) return;
        Header* header = static_cast<Header*>(pointer) - 1;
        uint32_t tag = header->tag;
        if ((tag & kTagMask) != kLiveTag) [[unlikely]] return reportBadFree();
        uint32_t generation = tag >> 28;
        // The low bits hold the live mark: one exclusive or turns it into the
        // freed one and keeps the generation.
        header->tag = tag ^ (kLiveTag ^ kFreedTag);
        uint32_t placement = header->placement;
        ThreadCounts& own = tCounts;
        if (!kBound && own.owner.load(std::memory_order_relaxed) != this) {
            return deallocateUnbound(pointer, placement, generation);
        }
        // Allocations of this generation written off as stale were taken out
        // of its count; freeing more than the thread has out asks the others.
        std::atomic<int32_t>& live = own.liveByGeneration[generation & 3];
        const int32_t liveNow = live.load(std::memory_order_relaxed);
        if (liveNow > own.writtenOff[generation & 3].load(std::memory_order_relaxed)) [[likely]] {
            live.store(liveNow - 1, std::memory_order_relaxed);
        } else {
            releaseFromGenerationSlow(generation);
        }
        // The thread's own chunk: the last of its allocations gone, the chunk
        // starts over, so short-lived blocks keep using the same, cached,
        // memory. A branch rather than a select: the store of the emptied
        // chunk then depends on no load, and the next bump need not wait for
        // this free's read of the chunk word.
        const uint64_t word = own.chunkWord.load(std::memory_order_relaxed);
        if (reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(own.chunkStart) < (word >> 32))
            [[likely]] {
            if (uint32_t(word) == 1) {
                own.chunkWord.store(0, std::memory_order_relaxed);
            } else {
                own.chunkWord.store(word - 1, std::memory_order_relaxed);
            }
            return;
        }
        freeOutsideChunk(own, pointer, placement);
    }

    // A block's used bytes (low 36 bits) and the chunks threads hold in it
    // (high 28 bits) in one word, so that one atomic addition claims room and
    // holds the block. 36 bits hold the block size plus the overshoot of every
    // racing thread. A block is reused only when no chunk is held in it and
    // the threads' counts of its allocations sum to zero.
    static constexpr unsigned kLiveShift = 36;
    static constexpr uint64_t kUsedMask = (uint64_t(1) << kLiveShift) - 1;
    static constexpr uint64_t kOneLive = uint64_t(1) << kLiveShift;
    struct BlockEntry {
        char* base;
        std::atomic<uint64_t> state;
        // Live allocations of the block counted by threads that have ended or
        // whose counts are bound elsewhere.
        std::atomic<int32_t> live;
    };
    struct Header {
        uint32_t size;
        uint32_t placement;  // offset << 9 | fallback bit 0x100 | block index
        uint32_t tag;
    };
    static_assert(sizeof(Header) == 12);
    static constexpr uint32_t kFallbackBit = 0x100;
    static constexpr uint32_t kTagMask = 0x0FFFFFFF;
    // Room for the header in front of the aligned allocation.
    static constexpr uint64_t kHeaderSlack = sizeof(Header) - 1;

    // A thread's chunk and counts, bound to one allocator. Only the thread
    // writes them, except writtenOff (frame maintenance) and the owner words
    // (a dying allocator, setProcessAllocator), under the counts lock; other
    // threads read them under that lock.
    struct ThreadCounts {
        std::atomic<AtomicLinearAllocator*> owner;
        // The owner while it is the process's allocator, else null; written
        // under the counts lock, by other threads too (setProcessAllocator).
        std::atomic<AtomicLinearAllocator*> processOwner;
        ThreadCounts* next;
        ThreadCounts* previous;
        bool exiting;
        // The chunk's block, -1 for none. Atomic (like chunkWord) only for
        // the readers of the statistics.
        std::atomic<int32_t> block;
        char* chunkStart;
        uint64_t chunkLength;
        // The bytes of the chunk handed out (high 32 bits) and the
        // allocations in it that the thread has not freed yet (low 32 bits)
        // in one word, so that an allocation or a free in the chunk changes
        // both with one store. Those allocations are not in liveByBlock until
        // the chunk is let go (foldChunk).
        std::atomic<uint64_t> chunkWord;
        std::atomic<int32_t> liveByGeneration[4];
        // The part of liveByGeneration already written off as stale.
        std::atomic<int32_t> writtenOff[4];
        // Allocations minus frees of each block by this thread (negative
        // where it frees what others allocated).
        std::atomic<int32_t> liveByBlock[kMaxBlocks];
    };
    static constinit thread_local ThreadCounts tCounts;
    friend void foldFrameCountsOfEndingThread(void*);

    // Counters that only their owner thread changes: a plain load and store.
    static void bumpCount(std::atomic<int32_t>& counter, int32_t amount) {
        counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }

    // The chunk a request takes: its size, its alignment and the header's
    // room. Above 4 GB (where the sum could wrap) it is kNoChunk, which no
    // block and no fallback serves.
    static constexpr uint64_t kNoChunk = ~uint64_t(0);
    static uint64_t chunkNeed(size_t size, size_t alignment) {
        if (uint64_t(size) > 0xFFFFFFFFull || uint64_t(alignment) > 0xFFFFFFFFull) return kNoChunk;
        return uint64_t(size) + alignment + kHeaderSlack;
    }
    static uint64_t liveOf(uint64_t state) { return state >> kLiveShift; }
    static int32_t chunkLiveOf(uint64_t chunkWord) { return int32_t(uint32_t(chunkWord)); }
    // Holds no chunk.
    static void clearChunk(ThreadCounts& own) {
        own.chunkStart = nullptr;
        own.chunkLength = 0;
        own.chunkWord.store(0, std::memory_order_release);
    }
    static uint64_t usedOf(uint64_t state) { return state & kUsedMask; }

    // The first aligned address at least 12 bytes into the chunk, with its header.
    static void* place(char* chunk, size_t size, size_t alignment, uint32_t blockBits, int32_t generation) {
        char* allocation = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(chunk) + kHeaderSlack + alignment) &
                                                   ~(uintptr_t(alignment) - 1));
        Header* header = reinterpret_cast<Header*>(allocation) - 1;
        header->size = uint32_t(size);
        header->placement = (uint32_t(allocation - chunk) << 9) | blockBits;
        header->tag = (uint32_t(generation) << 28) | kLiveTag;
        // Never null (at least the header's room into a chunk): the callers'
        // test of the result then folds away.
        if (!allocation) __builtin_unreachable();
        return allocation;
    }

    void* allocateSlow(size_t size, size_t alignment);
    // Gives up the calling thread's chunk and claims one of the current block
    // that holds `need` bytes; false when there is none to be had.
    bool claimChunk(ThreadCounts& own, uint64_t need);
    void releaseChunk(ThreadCounts& own);
    // Moves the chunk's live count into the thread's count of its block.
    static void foldChunk(ThreadCounts& own);
    // A free of a block-allocator allocation outside the thread's chunk, or of a fallback one.
    void freeOutsideChunk(ThreadCounts& own, void* pointer, uint32_t placement);
    // Takes `need` bytes of the current block for a thread without counts here.
    char* claimShared(uint64_t need, int32_t* block);
    bool bindCallingThread();
    void foldCounts(ThreadCounts& own);
    void releaseFromGenerationSlow(uint32_t generation);
    void deallocateUnbound(void* pointer, uint32_t placement, uint32_t generation);
    // Live allocations of a block or a generation: the allocator's own count
    // and every bound thread's. Under the counts lock.
    int32_t blockLive(int32_t index) const;
    int32_t generationLive(int32_t generation) const;
    // A block may have lost its last allocation while there was no current
    // block: the next request looks for one again.
    void noteBlockMayBeFree() {
        if (!retryBlocks_.load(std::memory_order_relaxed)) retryBlocks_.store(true, std::memory_order_relaxed);
    }
    bool switchBlock(int32_t current);
    void restartAtFirstFreeBlock();
    bool acquireBlock();
    // Empties a block that no chunk holds and no allocation lives in; false
    // when a chunk was claimed meanwhile.
    bool resetBlock(int32_t index) { return replaceEmptyBlockState(index, 0); }
    // The same for any state word: the block's used bytes become `replacement`
    // (the block size marks it full).
    bool replaceEmptyBlockState(int32_t index, uint64_t replacement);
    void reportBadFree();
    void* allocateFallback(size_t need);
    void freeFallback(void* chunk);
    AllocatorBase* fallbackAllocator() const;

    static constinit inline std::atomic<AtomicLinearAllocator*> processAllocator_{nullptr};

    // Read on every allocation and free, written only when blocks switch or a
    // frame ends: a line of their own, apart from the lock and the counters.
    alignas(64) BlockEntry* blocks_ = nullptr;
    std::atomic<int32_t> currentBlock_{-1};
    std::atomic<int32_t> generation_{0};
    uint32_t blockSize_;
    uint32_t chunkSize_;
    int32_t maxBlockCount_;
    std::atomic<int32_t> blockCount_{0};
    alignas(64) std::atomic<bool> retryBlocks_{false};
    std::atomic<int32_t> fallbackLive_{0};
    Mutex lock_;
    // Live allocations per generation counted by threads that have ended or
    // whose counts are bound elsewhere; written off like the threads' counts.
    std::atomic<int32_t> liveByGeneration_[4] = {};
    // The threads' counts bound to this allocator, under the counts lock.
    ThreadCounts* counts_ = nullptr;
    GlobalAllocator* manager_;
};

}  // namespace engine
