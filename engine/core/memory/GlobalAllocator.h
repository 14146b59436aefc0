#pragma once
// The process-wide memory manager: routes every allocation's memory label to
// the allocator that serves it.
//
// The manager and every allocator object it creates for itself live in a
// static arena, so it serves requests from the first static initialiser on:
// until createAllocators runs, every label goes to a locked bootstrap heap;
// afterwards labels route through the label table; after shutdown on the main
// thread, to the bootstrap heap again.
//
// Threads: the entry points may be called from any thread. Routing takes no
// lock: the label and set tables change only during start-up and final
// release on the main thread. Custom slots are read under their own lock.
// Failure: null, with one out-of-memory report unless the quiet flag is set.
// Reports never need the allocator that failed (they fall back to the stack).

#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/memory/MemoryLabel.h"
#include "core/sync/Mutex.h"

namespace engine {

class AtomicLinearAllocator;
class PoolHeapAllocator;
class SizeClassAllocator;
class ThreadLocalAllocatorRegistry;
class ThreadScratchAllocator;
class ThreadSplitAllocator;

class GlobalAllocator {
public:
    static constexpr int32_t kMaxAllocatorSets = 16;
    // Bytes a manager's arena must have room for (record and allocator objects;
    // the heaps' front caches and region tables take about 42 KB of it).
    static constexpr size_t kArenaSize = 64 * 1024;

    // The process's manager, created in static storage on first use. Not
    // locked: the first call happens during start-up on the main thread.
    static GlobalAllocator& instance() { return processManager_ ? *processManager_ : createProcessManager(); }

    // A manager over `arena` (16-byte aligned, at least kArenaSize bytes, kept
    // by the caller for the manager's lifetime). With forwardToSystem every
    // label is served by the system heap (sanitizer builds), keeping reports
    // and the statistics of one system allocator. Tests build their own managers.
    GlobalAllocator(void* arena, size_t arenaSize, bool forwardToSystem = false);
    // Tears down the sets (as shutdown on the main thread) and the bootstrap heap.
    ~GlobalAllocator();
    GlobalAllocator(const GlobalAllocator&) = delete;
    GlobalAllocator& operator=(const GlobalAllocator&) = delete;

    // At the start of every engine thread (and on the main thread at start-up).
    // On the recorded main thread the first call builds the default sets. Then
    // the calling thread gets a scratch allocator of `size` bytes; before the
    // sets exist it gets none and kMemScratch is served as kMemDefault.
    // `record`, when given, is the one reserveThreadScratchRecord made for
    // this thread; the call then allocates nothing.
    void installThreadScratchAllocator(uint32_t size, void* record = nullptr);
    // On the thread that starts another: the record that thread's scratch
    // allocator will live in, so that a starting thread allocates nothing of
    // its own at whatever moment it is first scheduled (a figure another
    // thread measures across a call would count it otherwise). Null when
    // threads get no scratch allocator; an unused record goes back through
    // releaseThreadScratchRecord.
    void* reserveThreadScratchRecord();
    void releaseThreadScratchRecord(void* record);
    // At the end of every engine thread: allocators drop what belongs to it. On
    // the main thread (final release) the sets are torn down as well.
    void shutdown();
    // Builds the default allocator sets and the scratch registry. Main thread, once.
    void createAllocators();

    void* allocate(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file, int32_t line);
    void* reallocate(void* block, size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                     int32_t line);
    void deallocate(void* block, MemoryLabel label);
    // Frees through whichever allocator owns the block; a block nobody owns is
    // reported and left alone.
    void deallocateBySearch(void* block);

    // Null for a custom label without an allocator and for labels out of range.
    AllocatorBase* allocatorForLabel(MemoryLabel label) const;
    AllocatorBase* findOwner(const void* block) const;

    // Installs a custom allocator in a free slot; returns its label (128 + slot)
    // or -1 when all slots are taken. The allocator must outlive its slot.
    MemoryLabel registerCustomAllocator(AllocatorBase* allocator);
    void unregisterCustomAllocator(MemoryLabel label);

    // Once per frame with false, at final release with true.
    void frameMaintenance(bool final);
    // The calling thread's scratch maintenance (loading thread).
    void threadScratchMaintenance();

    uint32_t totalUsedBytes() const;
    uint32_t totalReservedBytes() const;
    uint32_t totalUnusedReservedBytes() const { return totalReservedBytes() - totalUsedBytes(); }
    uint32_t currentThreadScratchCapacity() const;
    bool resizeCurrentThreadScratch(uint32_t size);

    // A header line (17 characters) and one line per listed allocator, as
    // many as fit. `capacity` counts the characters; the terminator goes after
    // them, so `destination` holds capacity + 1 bytes. Below 17 nothing is written.
    void formatStatistics(char* destination, uint32_t capacity) const;
    void reportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int32_t line, const char* file);

    bool isReady() const { return ready_; }
    bool forwardsToSystem() const { return forwardToSystem_; }
    int32_t allocatorSetCount() const { return setCount_; }
    // Gives the system back the free pages the sets' heaps, the per-frame
    // allocator's empty blocks, the calling thread's scratch block above its
    // last allocation and the C runtime hold
    // (PoolHeapAllocator::discardFreePages,
    // AtomicLinearAllocator::discardFreePages,
    // ThreadScratchAllocator::discardFreePages, then the runtime's trim): for
    // the main thread after a load, whose passing data leaves them touched.
    // Returns the bytes the heaps and blocks gave back.
    size_t discardFreePages();
    AllocatorBase* frontAllocator(int32_t set) const { return set < setCount_ ? frontAllocators_[set] : nullptr; }
    PoolHeapAllocator* mainThreadHeap(int32_t set) const { return set < setCount_ ? mainHeaps_[set] : nullptr; }
    PoolHeapAllocator* workerHeap(int32_t set) const { return set < setCount_ ? workerHeaps_[set] : nullptr; }
    SizeClassAllocator* sharedSizeClasses() const { return sizeClasses_; }
    ThreadLocalAllocatorRegistry* registry() const { return registry_; }
    AllocatorBase* bootstrapAllocator() const { return bootstrap_; }

    // The rounding every request's alignment goes through: a multiple of 16.
    // An alignment too large to round stays as it is (and is refused as oversized).
    static size_t normaliseAlignment(size_t alignment) {
        size_t rounded = (alignment ? alignment - 1 : 0) | 15;
        return rounded == SIZE_MAX ? rounded : rounded + 1;
    }
    // True when size and alignment leave less than 64 KB below 4 GB. Written
    // without a sum that could wrap, so sizes near the top of a 64-bit size_t
    // are refused as well.
    static bool isOversized(size_t size, size_t alignment) {
        constexpr uint64_t kLimit = 0xFFFFFFFFull;
        constexpr uint64_t kReserve = 65536;
        return uint64_t(size) > kLimit - kReserve || uint64_t(alignment) > kLimit - kReserve - uint64_t(size);
    }
    // The name reports use for a label.
    static const char* labelName(MemoryLabel label);

private:
    static GlobalAllocator& createProcessManager();

    void* carve(size_t size, size_t alignment);
    template <typename T, typename... Arguments>
    T* construct(Arguments... arguments);
    void addThreadSplitSet(const char* name, uint32_t mainRegion, uint32_t mainThreshold, uint32_t workerRegion,
                           uint32_t workerThreshold);
    void routeLabel(MemoryLabel label, AllocatorBase* allocator) {
        labelTable_[label] = allocator;
        splitFronts_[label] = nullptr;
    }
    void routeLabel(MemoryLabel label, ThreadSplitAllocator* allocator);
    void tearDownSets();
    // One figure summed over the shared size classes, the listed allocators,
    // the system heap when forwarded, and the custom allocators (under their lock).
    uint32_t sumOverAllocators(uint32_t (AllocatorBase::*figure)() const) const;
    bool refuseOversized(size_t size, size_t alignment, uint32_t flags, const char* file, int32_t line);
    void* allocateRouted(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                         int32_t line);
    void* allocateSystemForwarded(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                                  int32_t line);
    void deallocateBeforeReady(void* block);

    static GlobalAllocator* processManager_;

    char* arena_;
    size_t arenaSize_;
    size_t arenaUsed_ = 0;
    bool forwardToSystem_;

    int32_t setCount_ = 0;
    bool registryCreated_ = false;
    bool ready_ = false;
    ThreadLocalAllocatorRegistry* registry_ = nullptr;
    SizeClassAllocator* sizeClasses_ = nullptr;
    AllocatorBase* bootstrap_ = nullptr;
    AllocatorBase* frontAllocators_[kMaxAllocatorSets] = {};
    PoolHeapAllocator* mainHeaps_[kMaxAllocatorSets] = {};
    PoolHeapAllocator* workerHeaps_[kMaxAllocatorSets] = {};
    mutable Mutex customLock_;
    // A word above 512 is an allocator; 1..512 links to the next free slot.
    uintptr_t customSlots_[kCustomLabelCount];
    int32_t freeCustomSlot_ = 0;
    AllocatorBase* labelTable_[kBuiltinLabelCount];
    // Beside the label table, for the hot paths: the label's allocator where it
    // is a thread-split front (else null), and the per-frame allocator, so that
    // those calls go to the concrete class without virtual dispatch.
    ThreadSplitAllocator* splitFronts_[kBuiltinLabelCount] = {};
    AtomicLinearAllocator* frame_ = nullptr;
};

// Process start-up, on the main thread: records it as the main thread when
// nobody has, builds the default sets and gives it a 1 MB scratch allocator.
void initMainThreadMemory();
// Final release, on the main thread.
void memoryManagerShutdown();

// The global new operators' entry points (kMemNewDelete, alignment 16). globalNew
// and globalNewArray serve size 0 as 4 bytes; globalNewExact does not.
void* globalNew(size_t size);
void* globalNewArray(size_t size);
void* globalNewExact(size_t size);
void globalDelete(void* block);

}  // namespace engine
