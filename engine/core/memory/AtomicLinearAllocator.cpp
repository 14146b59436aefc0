#include "core/memory/AtomicLinearAllocator.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "platform/SystemMemory.h"
#include "platform/Tls.h"

namespace engine {
namespace {

// Guards binding, folding and reading the threads' counts, and a dying
// allocator's detaching of them.
struct CountsLock;
Mutex& countsLock() { return processLock<CountsLock>(); }

}  // namespace

constinit thread_local AtomicLinearAllocator::ThreadCounts AtomicLinearAllocator::tCounts = {};

// Folds the thread's counts into their allocator when the thread ends,
// whoever started it; armed when the thread first binds them. A thread key's
// destructor, not a thread_local object's: arming it allocates nothing (a
// thread_local destructor is registered on first use, which ends the process
// when memory is short, as it is when an out-of-memory report first binds a
// thread). It does not run for the thread that ends the process.
void foldFrameCountsOfEndingThread(void*) {
    {
        MutexLock lock(&countsLock());
        if (AtomicLinearAllocator* owner = AtomicLinearAllocator::tCounts.owner.load(std::memory_order_relaxed)) {
            owner->foldCounts(AtomicLinearAllocator::tCounts);
        }
    }
    AtomicLinearAllocator::tCounts.exiting = true;
}

namespace {

// `counts`: the calling thread's, which the key's value only needs to be non-null.
void armFrameCountsFold(void* counts) {
    static const platform::ThreadEndKey key(&foldFrameCountsOfEndingThread);
    key.arm(counts);
}

}  // namespace

AtomicLinearAllocator::AtomicLinearAllocator(uint32_t blockSize, int32_t maxBlockCount, const char* name,
                                             GlobalAllocator* manager)
    : AllocatorBase(name),
      blockSize_(blockSize),
      chunkSize_(blockSize / 16 < kChunkSize ? blockSize / 16 : kChunkSize),
      maxBlockCount_(maxBlockCount < kMaxBlocks ? maxBlockCount : kMaxBlocks),
      manager_(manager) {
    if (maxBlockCount_ < 0) maxBlockCount_ = 0;
    blocks_ = static_cast<BlockEntry*>(systemAllocate(sizeof(BlockEntry) * size_t(maxBlockCount_ ? maxBlockCount_ : 1)));
    if (!blocks_) {
        maxBlockCount_ = 0;  // everything goes to kMemDefault
        return;
    }
    for (int32_t i = 0; i < maxBlockCount_; ++i) new (&blocks_[i]) BlockEntry{nullptr, {0}, {0}};
    MutexLock lock(&lock_);
    acquireBlock();
}

AtomicLinearAllocator::~AtomicLinearAllocator() {
    {
        // The threads' chunks go with the blocks.
        MutexLock lock(&countsLock());
        for (ThreadCounts* counts = counts_; counts; counts = counts->next) {
            counts->processOwner.store(nullptr, std::memory_order_relaxed);
            counts->owner.store(nullptr, std::memory_order_relaxed);
        }
        counts_ = nullptr;
        // Not left behind as the process's allocator, where the next change
        // would walk its threads.
        if (processAllocator_.load(std::memory_order_relaxed) == this) {
            processAllocator_.store(nullptr, std::memory_order_release);
        }
    }
    {
        MutexLock lock(&lock_);
        int32_t count = blockCount_.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i) systemFree(blocks_[i].base, blockSize_);
        if (blocks_) systemFree(blocks_, sizeof(BlockEntry) * size_t(maxBlockCount_ ? maxBlockCount_ : 1));
        blocks_ = nullptr;
        blockCount_.store(0, std::memory_order_release);
    }
    lock_.destroy();
}

AllocatorBase* AtomicLinearAllocator::fallbackAllocator() const {
    return (manager_ ? manager_ : &GlobalAllocator::instance())->allocatorForLabel(kMemDefault);
}

bool AtomicLinearAllocator::bindCallingThread() {
    ThreadCounts& own = tCounts;
    if (own.exiting || own.owner.load(std::memory_order_relaxed)) return false;
    armFrameCountsFold(&own);
    MutexLock lock(&countsLock());
    own.block.store(-1, std::memory_order_relaxed);
    clearChunk(own);
    for (int32_t i = 0; i < 4; ++i) {
        own.liveByGeneration[i].store(0, std::memory_order_relaxed);
        own.writtenOff[i].store(0, std::memory_order_relaxed);
    }
    for (std::atomic<int32_t>& live : own.liveByBlock) live.store(0, std::memory_order_relaxed);
    own.previous = nullptr;
    own.next = counts_;
    if (counts_) counts_->previous = &own;
    counts_ = &own;
    own.owner.store(this, std::memory_order_relaxed);
    own.processOwner.store(processAllocator_.load(std::memory_order_relaxed) == this ? this : nullptr,
                           std::memory_order_relaxed);
    return true;
}

void AtomicLinearAllocator::setProcessAllocator(AtomicLinearAllocator* allocator) {
    // Under the counts lock, like binding: a thread binding meanwhile sees
    // either the old allocator and its word is cleared here, or the new one.
    MutexLock lock(&countsLock());
    AtomicLinearAllocator* previous = processAllocator_.load(std::memory_order_relaxed);
    if (previous && previous != allocator) {
        for (ThreadCounts* counts = previous->counts_; counts; counts = counts->next) {
            counts->processOwner.store(nullptr, std::memory_order_relaxed);
        }
    }
    processAllocator_.store(allocator, std::memory_order_release);
    if (allocator) {
        for (ThreadCounts* counts = allocator->counts_; counts; counts = counts->next) {
            counts->processOwner.store(allocator, std::memory_order_relaxed);
        }
    }
}

// Under the counts lock.
void AtomicLinearAllocator::foldCounts(ThreadCounts& own) {
    releaseChunk(own);
    int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (int32_t live = own.liveByBlock[i].load(std::memory_order_relaxed)) {
            blocks_[i].live.fetch_add(live, std::memory_order_release);
        }
    }
    for (int32_t g = 0; g < 4; ++g) {
        int32_t live = own.liveByGeneration[g].load(std::memory_order_relaxed) -
                       own.writtenOff[g].load(std::memory_order_relaxed);
        if (live) liveByGeneration_[g].fetch_add(live, std::memory_order_relaxed);
    }
    if (own.previous) own.previous->next = own.next;
    else counts_ = own.next;
    if (own.next) own.next->previous = own.previous;
    own.processOwner.store(nullptr, std::memory_order_relaxed);
    own.owner.store(nullptr, std::memory_order_relaxed);
    noteBlockMayBeFree();
}

void AtomicLinearAllocator::onThreadExit() {
    MutexLock lock(&countsLock());
    if (tCounts.owner.load(std::memory_order_relaxed) == this) foldCounts(tCounts);
}

void AtomicLinearAllocator::foldChunk(ThreadCounts& own) {
    const int32_t block = own.block.load(std::memory_order_relaxed);
    const uint64_t word = own.chunkWord.load(std::memory_order_relaxed);
    const int32_t chunkLive = chunkLiveOf(word);
    if (block < 0 || chunkLive == 0) return;
    // Added before the chunk count is cleared: a reader summing both sees the
    // allocations at most twice, never not at all.
    bumpCount(own.liveByBlock[block], chunkLive);
    own.chunkWord.store(word - uint32_t(word), std::memory_order_release);
}

void AtomicLinearAllocator::releaseChunk(ThreadCounts& own) {
    const int32_t block = own.block.load(std::memory_order_relaxed);
    if (block < 0) return;
    foldChunk(own);
    // Release: the thread's counts of the block's allocations are seen by
    // whoever then finds the block without chunks.
    blocks_[block].state.fetch_sub(kOneLive, std::memory_order_acq_rel);
    if (currentBlock_.load(std::memory_order_relaxed) != block) noteBlockMayBeFree();
    own.block.store(-1, std::memory_order_relaxed);
    clearChunk(own);
}

void AtomicLinearAllocator::freeOutsideChunk(ThreadCounts& own, void* pointer, uint32_t placement) {
    if (placement & kFallbackBit) return freeFallback(static_cast<char*>(pointer) - (placement >> 9));
    // Release: whoever finds the block empty and reuses it sees this free's
    // writes (the tag) before its own.
    std::atomic<int32_t>& blockLive = own.liveByBlock[placement & 0xFF];
    blockLive.store(blockLive.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    if (currentBlock_.load(std::memory_order_relaxed) < 0) noteBlockMayBeFree();
}

bool AtomicLinearAllocator::replaceEmptyBlockState(int32_t index, uint64_t replacement) {
    // From "no chunk held" only: a thread that read this block as current
    // before it was given up may still claim a chunk of it, and a plain store
    // would wipe that claim.
    std::atomic<uint64_t>& state = blocks_[index].state;
    uint64_t seen = state.load(std::memory_order_acquire);
    while (liveOf(seen) == 0) {
        if (blockLive(index) != 0) return false;
        if (state.compare_exchange_weak(seen, replacement, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
    return false;
}

int32_t AtomicLinearAllocator::blockLive(int32_t index) const {
    MutexLock lock(&countsLock());
    int32_t live = blocks_[index].live.load(std::memory_order_acquire);
    for (const ThreadCounts* counts = counts_; counts; counts = counts->next) {
        // The chunk count first: folding adds to liveByBlock before it clears
        // the chunk count, so a fold running meanwhile is counted twice at
        // worst. A held chunk keeps its block from being reused in any case;
        // this sum decides it only for blocks without chunks, and for the
        // statistics.
        int32_t chunkLive = chunkLiveOf(counts->chunkWord.load(std::memory_order_acquire));
        if (counts->block.load(std::memory_order_relaxed) == index) live += chunkLive;
        live += counts->liveByBlock[index].load(std::memory_order_acquire);
    }
    return live;
}

int32_t AtomicLinearAllocator::heldChunkCount() const {
    int32_t held = 0;
    const int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) held += int32_t(liveOf(blocks_[i].state.load(std::memory_order_acquire)));
    return held;
}

int32_t AtomicLinearAllocator::generationLive(int32_t generation) const {
    int32_t live = liveByGeneration_[generation].load(std::memory_order_relaxed);
    for (const ThreadCounts* counts = counts_; counts; counts = counts->next) {
        live += counts->liveByGeneration[generation].load(std::memory_order_relaxed) -
                counts->writtenOff[generation].load(std::memory_order_relaxed);
    }
    return live;
}

int32_t AtomicLinearAllocator::liveInGeneration(int32_t generation) const {
    MutexLock lock(&countsLock());
    int32_t live = generationLive(generation & 3);
    return live > 0 ? live : 0;
}

// Under the lock.
bool AtomicLinearAllocator::acquireBlock() {
    int32_t count = blockCount_.load(std::memory_order_acquire);
    int32_t current = currentBlock_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (i != current && resetBlock(i)) {
            currentBlock_.store(i, std::memory_order_release);
            return true;
        }
    }
    if (count >= maxBlockCount_) return false;
    char* base = static_cast<char*>(systemAllocate(blockSize_));
    if (!base) return false;
    blocks_[count].base = base;
    blocks_[count].state.store(0, std::memory_order_relaxed);
    blocks_[count].live.store(0, std::memory_order_relaxed);
    blockCount_.store(count + 1, std::memory_order_release);
    currentBlock_.store(count, std::memory_order_release);
    return true;
}

// The current block `current` had no room: takes another, or gives up on the
// blocks (false). Under no lock; takes it.
bool AtomicLinearAllocator::switchBlock(int32_t current) {
    MutexLock lock(&lock_);
    if (currentBlock_.load(std::memory_order_acquire) != current) return true;
    if (current < 0) return acquireBlock();
    if (acquireBlock()) return true;
    if (!currentBlock_.compare_exchange_strong(current, -1, std::memory_order_seq_cst)) return true;
    // A block whose last allocation was freed between the scan and the give-up
    // saw a current block and asked for no retry; look once more.
    return acquireBlock();
}

void AtomicLinearAllocator::restartAtFirstFreeBlock() {
    ThreadCounts& own = tCounts;
    if (own.owner.load(std::memory_order_relaxed) == this) releaseChunk(own);
    MutexLock lock(&lock_);
    const int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        // The current block too: reset, it stays current.
        if (resetBlock(i)) {
            currentBlock_.store(i, std::memory_order_release);
            return;
        }
    }
    if (currentBlock_.load(std::memory_order_acquire) < 0) acquireBlock();
}

size_t AtomicLinearAllocator::discardFreePages() {
    ThreadCounts& own = tCounts;
    if (own.owner.load(std::memory_order_relaxed) == this) releaseChunk(own);
    size_t discarded = 0;
    // Under the lock no block is switched to; a block is marked full while its
    // pages go, so that a claim racing in fails and waits for the lock.
    MutexLock lock(&lock_);
    const int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (!replaceEmptyBlockState(i, blockSize_)) continue;
        discarded += platform::discardWholePagesIn(blocks_[i].base, blockSize_);
        resetBlock(i);
    }
    return discarded;
}

bool AtomicLinearAllocator::claimChunk(ThreadCounts& own, uint64_t need) {
    const uint64_t chunk = need > chunkSize_ ? need : chunkSize_;
    for (;;) {
        int32_t current = currentBlock_.load(std::memory_order_acquire);
        if (current < 0) {
            releaseChunk(own);
            // Every block was busy: look again only when a block may have emptied since.
            if (!retryBlocks_.exchange(false, std::memory_order_acq_rel) || !switchBlock(-1)) return false;
            continue;
        }
        // A thread whose last chunk is in the same block already holds it.
        const uint64_t hold = own.block.load(std::memory_order_relaxed) == current ? 0 : kOneLive;
        BlockEntry& entry = blocks_[current];
        uint64_t used = usedOf(entry.state.fetch_add(chunk | hold, std::memory_order_acq_rel));
        if (used + need <= blockSize_) {
            if (hold) releaseChunk(own);
            else foldChunk(own);
            own.block.store(current, std::memory_order_relaxed);
            own.chunkStart = entry.base + used;
            own.chunkLength = (used + chunk < blockSize_ ? used + chunk : blockSize_) - used;
            own.chunkWord.store(0, std::memory_order_release);
            return true;
        }
        // The overshoot stays: the block counts as full until it is reset.
        if (hold) entry.state.fetch_sub(kOneLive, std::memory_order_acq_rel);
        releaseChunk(own);
        if (!switchBlock(current)) return false;
    }
}

char* AtomicLinearAllocator::claimShared(uint64_t need, int32_t* block) {
    for (;;) {
        int32_t current = currentBlock_.load(std::memory_order_acquire);
        if (current < 0) {
            if (!retryBlocks_.exchange(false, std::memory_order_acq_rel) || !switchBlock(-1)) return nullptr;
            continue;
        }
        BlockEntry& entry = blocks_[current];
        uint64_t used = usedOf(entry.state.fetch_add(need | kOneLive, std::memory_order_acq_rel));
        if (used + need <= blockSize_) {
            // Counted before the chunk is let go, so the block is never free in between.
            entry.live.fetch_add(1, std::memory_order_relaxed);
            entry.state.fetch_sub(kOneLive, std::memory_order_acq_rel);
            *block = current;
            return entry.base + used;
        }
        entry.state.fetch_sub(kOneLive, std::memory_order_acq_rel);
        if (!switchBlock(current)) return nullptr;
    }
}

void* AtomicLinearAllocator::allocateFallback(size_t need) {
    fallbackLive_.fetch_add(1, std::memory_order_acq_rel);
    void* chunk = manager_ ? manager_->allocate(need, 16, kMemDefault, 0, __FILE__, __LINE__)
                           : GlobalAllocator::instance().allocate(need, 16, kMemDefault, 0, __FILE__, __LINE__);
    if (!chunk) fallbackLive_.fetch_sub(1, std::memory_order_acq_rel);
    return chunk;
}

void AtomicLinearAllocator::freeFallback(void* chunk) {
    if (manager_) manager_->deallocate(chunk, kMemDefault);
    else GlobalAllocator::instance().deallocate(chunk, kMemDefault);
    fallbackLive_.fetch_sub(1, std::memory_order_acq_rel);
}

void* AtomicLinearAllocator::allocateSlow(size_t size, size_t alignment) {
    uint64_t need = chunkNeed(size, alignment);
    if (need == kNoChunk) return nullptr;
    ThreadCounts& own = tCounts;
    bool bound = own.owner.load(std::memory_order_relaxed) == this || bindCallingThread();
    if (need < blockSize_) {
        if (bound) {
            if (claimChunk(own, need)) return bump(size, alignment);
        } else {
            int32_t block = -1;
            if (char* chunk = claimShared(need, &block)) {
                int32_t generation = generation_.load(std::memory_order_relaxed);
                liveByGeneration_[generation].fetch_add(1, std::memory_order_relaxed);
                return place(chunk, size, alignment, uint32_t(block), generation);
            }
        }
    }
    char* chunk = static_cast<char*>(allocateFallback(size_t(need)));
    if (!chunk) return nullptr;
    int32_t generation = generation_.load(std::memory_order_relaxed);
    if (bound) bumpCount(own.liveByGeneration[generation], 1);
    else liveByGeneration_[generation].fetch_add(1, std::memory_order_relaxed);
    return place(chunk, size, alignment, kFallbackBit, generation);
}

void AtomicLinearAllocator::releaseFromGenerationSlow(uint32_t generation) {
    // Only while the generation has allocations out: a late free of one
    // already written off must not cancel the next leak of the generation.
    MutexLock lock(&countsLock());
    if (generationLive(int32_t(generation & 3)) <= 0) return;
    ThreadCounts& own = tCounts;
    if (own.owner.load(std::memory_order_relaxed) == this) bumpCount(own.liveByGeneration[generation & 3], -1);
    else liveByGeneration_[generation & 3].fetch_sub(1, std::memory_order_relaxed);
}

void AtomicLinearAllocator::deallocateUnbound(void* pointer, uint32_t placement, uint32_t generation) {
    releaseFromGenerationSlow(generation);
    if (placement & kFallbackBit) return freeFallback(static_cast<char*>(pointer) - (placement >> 9));
    blocks_[placement & 0xFF].live.fetch_sub(1, std::memory_order_release);
    if (currentBlock_.load(std::memory_order_relaxed) < 0) noteBlockMayBeFree();
}

void AtomicLinearAllocator::reportBadFree() {
    reportError("Memory: per-frame block freed twice or not from the per-frame allocator", 0, __FILE__, __LINE__,
                kReportError, 0);
}

bool AtomicLinearAllocator::tryDeallocate(void* pointer) {
    deallocate(pointer);
    return true;
}

void* AtomicLinearAllocator::reallocate(void* pointer, size_t size, size_t alignment) {
    if (!pointer) return allocate(size, alignment);
    Header* header = static_cast<Header*>(pointer) - 1;
    if ((header->tag & kTagMask) != kLiveTag) {
        reportError("Memory: per-frame block resized after it was freed", 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    if (size == 0) {
        deallocate(pointer);
        return nullptr;
    }
    size_t powerAlignment = alignment <= 16 ? 16 : std::bit_ceil(alignment);
    if (header->size >= size && (reinterpret_cast<uintptr_t>(pointer) & (powerAlignment - 1)) == 0) return pointer;
    return moveToNewBlock(pointer, header->size, size, alignment);
}

bool AtomicLinearAllocator::owns(const void* pointer) const {
    const char* p = static_cast<const char*>(pointer);
    int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (p >= blocks_[i].base && p < blocks_[i].base + blockSize_) return true;
    }
    if (fallbackLive_.load(std::memory_order_acquire) > 0) {
        AllocatorBase* fallback = fallbackAllocator();
        return fallback && fallback->owns(pointer);
    }
    return false;
}

uint32_t AtomicLinearAllocator::usableSize(const void* pointer) const {
    return static_cast<const Header*>(pointer)[-1].size;
}

uint32_t AtomicLinearAllocator::usedBytes() const {
    uint32_t total = 0;
    int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        // A chunk held without allocations in it does not count.
        if (blockLive(i) <= 0) continue;
        uint64_t state = blocks_[i].state.load(std::memory_order_acquire);
        // Under contention the used figure may overshoot the block.
        uint64_t used = usedOf(state);
        total += used < blockSize_ ? uint32_t(used) : blockSize_;
    }
    return total;
}

uint32_t AtomicLinearAllocator::reservedBytes() const {
    return uint32_t(blockCount_.load(std::memory_order_acquire)) * blockSize_;
}

void AtomicLinearAllocator::frameMaintenance(bool final) {
    int32_t next = (generation_.load(std::memory_order_relaxed) + 1) & 3;
    int32_t stale;
    {
        // Whatever the generation still has out is written off, in every
        // thread's counts, before the generation is used again.
        MutexLock lock(&countsLock());
        stale = generationLive(next);
        liveByGeneration_[next].store(0, std::memory_order_relaxed);
        for (ThreadCounts* counts = counts_; counts; counts = counts->next) {
            counts->writtenOff[next].store(counts->liveByGeneration[next].load(std::memory_order_relaxed),
                                           std::memory_order_relaxed);
        }
    }
    if (stale > 0) {
        reportError("Memory: per-frame allocations are still alive four frames later", 0, __FILE__, __LINE__,
                    kReportWarning, 0, stale);
    }
    generation_.store(next, std::memory_order_relaxed);
    // Blocks emptied while every block was busy become current again here at the latest.
    if (!final) restartAtFirstFreeBlock();
    else if (currentBlock_.load(std::memory_order_acquire) < 0) switchBlock(-1);
    if (final) {
        int32_t count = blockCount_.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i) {
            if (blockLive(i) > 0) {
                reportError("Memory: per-frame allocations are still alive at final release", 0, __FILE__, __LINE__,
                            kReportWarning, 0);
                break;
            }
        }
    }
}

}  // namespace engine
