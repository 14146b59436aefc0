#include "core/memory/GlobalAllocator.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/ForeignBlocks.h"
#include "core/memory/Memory.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/ThreadScratchAllocator.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/memory/internal/LabelTable.h"
#include "core/memory/internal/SystemHeapAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/Environment.h"
#include "platform/SystemMemory.h"

namespace engine {
namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr uint32_t kMainThreadScratchSize = kMegabyte;
constexpr uint32_t kMinimumScratchResize = kMegabyte;
constexpr size_t kReportBufferSize = 32768;
constexpr size_t kStackReportBufferSize = 512;
constexpr size_t kStatisticsLineSize = 256;
constexpr char kStatisticsHeader[] = "Allocator usage:\n";
static_assert(sizeof(kStatisticsHeader) - 1 == 17);

// Sanitizer builds forward to the system heap, which the sanitizer watches,
// unless they are built to keep the engine's own allocators or the process is
// started with ENGINE_SANITIZER_KEEP_ALLOCATORS=1, so that one sanitizer build
// runs the tests both ways. Read once, when the manager is made.
bool forwardToSystemHeap() {
#if defined(ENGINE_SANITIZER_BUILD) && !defined(ENGINE_SANITIZER_KEEP_ALLOCATORS)
    const char* keep = platform::getEnvironment("ENGINE_SANITIZER_KEEP_ALLOCATORS");
    return keep == nullptr || keep[0] != '1';
#else
    return false;
#endif
}

// The process's manager lives here: zero-initialised static storage needs no
// constructor, so the first allocation of any static initialiser can create it.
alignas(64) unsigned char gProcessArena[sizeof(GlobalAllocator) + GlobalAllocator::kArenaSize + 64];

// Set while this thread formats an out-of-memory report, so that allocations
// failing inside the report stay silent instead of reporting again.
thread_local bool tReportingMemoryFailure = false;
std::atomic<OutOfMemoryHandler> gOutOfMemoryHandler{nullptr};

// The names of the labels the table lists, and "Label<n>" for the others.
struct LabelNameTable {
    char unnamed[kBuiltinLabelCount][sizeof("Label-2147483648")];
    const char* names[kBuiltinLabelCount];
};

const LabelNameTable& labelNames() {
    static const LabelNameTable table = [] {
        LabelNameTable result{};
        for (int32_t i = 0; i < kBuiltinLabelCount; ++i) {
            std::snprintf(result.unnamed[i], sizeof(result.unnamed[i]), "Label%d", i);
            const char* name = memory_internal::kLabelTable[size_t(i)].name;
            result.names[i] = name ? name : result.unnamed[i];
        }
        return result;
    }();
    return table;
}

[[noreturn]] void arenaExhausted() {
    std::fputs("Memory manager: static arena exhausted\n", stderr);
    std::abort();
}

}  // namespace

// Zero-initialised static storage: valid before any constructor runs.
constinit GlobalAllocator* GlobalAllocator::processManager_ = nullptr;

GlobalAllocator& GlobalAllocator::createProcessManager() {
    if (!processManager_) {
        // The manager's regions and the blocks of the libraries beside the
        // engine come from the C runtime: its large blocks stay pages of their
        // own from the first allocation on, before any library has freed one.
        platform::keepLargeBlocksMapped();
        processManager_ = new (gProcessArena)
            GlobalAllocator(gProcessArena + sizeof(GlobalAllocator),
                            sizeof(gProcessArena) - sizeof(GlobalAllocator), forwardToSystemHeap());
    }
    return *processManager_;
}

GlobalAllocator::GlobalAllocator(void* arena, size_t arenaSize, bool forwardToSystem)
    : arena_(static_cast<char*>(arena)), arenaSize_(arenaSize), forwardToSystem_(forwardToSystem) {
    for (int32_t i = 0; i < kCustomLabelCount; ++i) customSlots_[i] = uintptr_t(i + 1);
    if (forwardToSystem_) {
        bootstrap_ = construct<SystemHeapAllocator>("System heap");
    } else {
        bootstrap_ = construct<PoolHeapAllocator>(kMegabyte, 0u, true, static_cast<SizeClassAllocator*>(nullptr),
                                                  "Bootstrap heap");
    }
    for (AllocatorBase*& entry : labelTable_) entry = bootstrap_;
}

GlobalAllocator::~GlobalAllocator() {
    if (ready_ || setCount_) {
        for (int32_t i = 0; i < setCount_; ++i) {
            if (frontAllocators_[i]) frontAllocators_[i]->onThreadExit();
        }
        tearDownSets();
    }
    bootstrap_->~AllocatorBase();
    customLock_.destroy();
}

void* GlobalAllocator::carve(size_t size, size_t alignment) {
    // Aligned as an address: the arena itself need not start on the boundary.
    uintptr_t base = reinterpret_cast<uintptr_t>(arena_);
    size_t start = size_t(((base + arenaUsed_ + alignment - 1) & ~uintptr_t(alignment - 1)) - base);
    if (start + size > arenaSize_) arenaExhausted();
    arenaUsed_ = start + size;
    return arena_ + start;
}

template <typename T, typename... Arguments>
T* GlobalAllocator::construct(Arguments... arguments) {
    return new (carve(sizeof(T), alignof(T) > 16 ? alignof(T) : 16)) T(arguments...);
}

void GlobalAllocator::addThreadSplitSet(const char* name, uint32_t mainRegion, uint32_t mainThreshold,
                                        uint32_t workerRegion, uint32_t workerThreshold) {
    PoolHeapAllocator* mainHeap = construct<PoolHeapAllocator>(mainRegion, mainThreshold, false,
                                                               static_cast<SizeClassAllocator*>(nullptr), name);
    PoolHeapAllocator* workerHeap = construct<PoolHeapAllocator>(workerRegion, workerThreshold, true,
                                                                 static_cast<SizeClassAllocator*>(nullptr), name);
    // One empty region stays with each heap until the next frame maintenance,
    // so alternating allocation and free of one block does not take and return
    // a system region every time.
    mainHeap->keepOneEmptyRegion(true);
    workerHeap->keepOneEmptyRegion(true);
    // The main thread's heap is its own: freed blocks wait for reuse in front of TLSF.
    mainHeap->useFrontCache(true);
    // The other threads keep theirs in front of the worker heap's lock.
    workerHeap->useThreadCaches(true);
    // Their mid-sized blocks come from pages of each thread's own.
    workerHeap->useThreadPages(true);
    // And its mid-sized blocks come from pages of one block size each.
    mainHeap->usePages();
    frontAllocators_[setCount_] = construct<ThreadSplitAllocator>(name, sizeClasses_, mainHeap, workerHeap);
    mainHeaps_[setCount_] = mainHeap;
    workerHeaps_[setCount_] = workerHeap;
    ++setCount_;
}

void GlobalAllocator::routeLabel(MemoryLabel label, ThreadSplitAllocator* allocator) {
    labelTable_[label] = allocator;
    splitFronts_[label] = allocator;
}

void GlobalAllocator::createAllocators() {
    using namespace memory_internal;
    if (forwardToSystem_ || ready_ || setCount_) return;
    sizeClasses_ = construct<SizeClassAllocator>("Small blocks", 16u, 8u, 4 * kMegabyte, 1);

    // In set order: the label table's routes name the sets by index.
    addThreadSplitSet("General", 4 * kMegabyte, 1024, kMegabyte, 1024);
    frame_ = construct<AtomicLinearAllocator>(kMegabyte, 64, "Per-frame", this);
    frontAllocators_[setCount_++] = frame_;
    addThreadSplitSet("Graphics", 4 * kMegabyte, 0, kMegabyte, 0);
    addThreadSplitSet("Files and serialization", 8 * kMegabyte, 0, 2 * kMegabyte, 0);
    addThreadSplitSet("Schemas", 4 * kMegabyte, 0, kMegabyte, 0);
    addThreadSplitSet("Diagnostics", 4 * kMegabyte, 0, 4 * kMegabyte, 0);
    registry_ = construct<ThreadLocalAllocatorRegistry>("Thread scratch", this);
    frontAllocators_[setCount_++] = registry_;
    static_assert(kScratchSet == 6 && kDiagnosticsSet == 5 && kPerFrameSet == 1);

    for (MemoryLabel label = 0; label < kBuiltinLabelCount; ++label) {
        LabelRoute route = kLabelTable[size_t(label)].route;
        int32_t set = setOfRoute(route);
        if (routesToWorkerHeap(route)) routeLabel(label, static_cast<AllocatorBase*>(workerHeaps_[set]));
        else if (set == kPerFrameSet || set == kScratchSet) routeLabel(label, frontAllocators_[set]);
        else routeLabel(label, static_cast<ThreadSplitAllocator*>(frontAllocators_[set]));
    }

    // The inline kMemScratch and kMemFrame entry points serve the process's manager only.
    if (this == processManager_) {
        ThreadLocalAllocatorRegistry::setProcessRegistry(registry_);
        AtomicLinearAllocator::setProcessAllocator(frame_);
        // The labels whose front sends small requests to the shared size classes.
        bool servesLabel[kBuiltinLabelCount];
        for (MemoryLabel label = 0; label < kBuiltinLabelCount; ++label) servesLabel[label] = splitFronts_[label];
        SizeClassAllocator::setProcessAllocator(sizeClasses_, servesLabel);
        ThreadSplitAllocator::setProcessFronts(splitFronts_);
    }
    registryCreated_ = true;
    ready_ = true;
}

void GlobalAllocator::installThreadScratchAllocator(uint32_t size, void* record) {
    if (forwardToSystem_) return releaseThreadScratchRecord(record);
    bool mainThread = isMainThread();
    // Only the recorded main thread builds the sets: before recordMainThread
    // every thread counts as main, and the main heaps take no lock.
    if (mainThread && !registryCreated_ && mainThreadId() != 0) createAllocators();
    if (!registry_) return releaseThreadScratchRecord(record);
    if (registry_->hasCurrentThreadAllocator()) registry_->onThreadExit();
    void* memory = record ? record
                          : allocate(sizeof(ThreadScratchAllocator), alignof(ThreadScratchAllocator),
                                     kMemInfrastructure, 0, __FILE__, __LINE__);
    if (!memory) return;
    ThreadScratchAllocator* scratch =
        new (memory) ThreadScratchAllocator(size, mainThread ? kMemFrame : kMemDefault, "Thread scratch", this);
    registry_->setCurrentThreadAllocator(scratch);
}

void* GlobalAllocator::reserveThreadScratchRecord() {
    if (forwardToSystem_ || !registry_) return nullptr;
    // From the worker heap: the new thread frees it at its end, and a free into
    // the main thread's heap from another thread would wait there for the main thread.
    return allocate(sizeof(ThreadScratchAllocator), alignof(ThreadScratchAllocator), kMemJobs, 0, __FILE__, __LINE__);
}

void GlobalAllocator::releaseThreadScratchRecord(void* record) {
    if (record) deallocate(record, kMemInfrastructure);
}

void GlobalAllocator::tearDownSets() {
    if (this == processManager_) {
        ThreadLocalAllocatorRegistry::setProcessRegistry(nullptr);
        AtomicLinearAllocator::setProcessAllocator(nullptr);
        SizeClassAllocator::setProcessAllocator(nullptr, nullptr);
        ThreadSplitAllocator::setProcessFronts(nullptr);
    }
    registry_ = nullptr;
    ready_ = false;
    for (int32_t i = setCount_ - 1; i >= 0; --i) {
        // Arena memory: destroyed in place, never freed.
        if (frontAllocators_[i]) frontAllocators_[i]->~AllocatorBase();
        if (mainHeaps_[i]) mainHeaps_[i]->~PoolHeapAllocator();
        if (workerHeaps_[i]) workerHeaps_[i]->~PoolHeapAllocator();
        frontAllocators_[i] = nullptr;
        mainHeaps_[i] = workerHeaps_[i] = nullptr;
    }
    setCount_ = 0;
    if (sizeClasses_) sizeClasses_->~SizeClassAllocator();
    sizeClasses_ = nullptr;
    for (MemoryLabel label = 0; label < kBuiltinLabelCount; ++label) routeLabel(label, bootstrap_);
    frame_ = nullptr;
}

void GlobalAllocator::shutdown() {
    for (int32_t i = 0; i < setCount_; ++i) {
        if (frontAllocators_[i]) frontAllocators_[i]->onThreadExit();
    }
    if (!isMainThread()) {
        if (sizeClasses_) sizeClasses_->onThreadExit();
        return;
    }
    // Before the sets exist every thread counts as main; only a manager that
    // was built tears anything down.
    if (setCount_) tearDownSets();
}

AllocatorBase* GlobalAllocator::allocatorForLabel(MemoryLabel label) const {
    if (label >= 0 && label < kBuiltinLabelCount) return labelTable_[label];
    if (label >= kBuiltinLabelCount && label < kBuiltinLabelCount + kCustomLabelCount) {
        uintptr_t word = __atomic_load_n(&customSlots_[label - kBuiltinLabelCount], __ATOMIC_ACQUIRE);
        if (word > uintptr_t(kCustomLabelCount)) return reinterpret_cast<AllocatorBase*>(word);
    }
    return nullptr;
}

MemoryLabel GlobalAllocator::registerCustomAllocator(AllocatorBase* allocator) {
    if (!allocator) return -1;
    MutexLock lock(&customLock_);
    if (freeCustomSlot_ < 0 || freeCustomSlot_ >= kCustomLabelCount) return -1;
    int32_t slot = freeCustomSlot_;
    freeCustomSlot_ = int32_t(customSlots_[slot]);
    __atomic_store_n(&customSlots_[slot], reinterpret_cast<uintptr_t>(allocator), __ATOMIC_RELEASE);
    return kBuiltinLabelCount + slot;
}

void GlobalAllocator::unregisterCustomAllocator(MemoryLabel label) {
    int32_t slot = label - kBuiltinLabelCount;
    if (slot < 0 || slot >= kCustomLabelCount) return;
    MutexLock lock(&customLock_);
    if (customSlots_[slot] <= uintptr_t(kCustomLabelCount)) return;  // already free
    __atomic_store_n(&customSlots_[slot], uintptr_t(freeCustomSlot_), __ATOMIC_RELEASE);
    freeCustomSlot_ = slot;
}

AllocatorBase* GlobalAllocator::findOwner(const void* block) const {
    for (int32_t i = 0; i < setCount_; ++i) {
        AllocatorBase* front = frontAllocators_[i];
        if (front && front->validate() && front->owns(block)) return front;
    }
    if (bootstrap_->owns(block)) return bootstrap_;
    {
        MutexLock lock(&customLock_);
        for (uintptr_t word : customSlots_) {
            if (word <= uintptr_t(kCustomLabelCount)) continue;
            AllocatorBase* custom = reinterpret_cast<AllocatorBase*>(word);
            if (custom->owns(block)) return custom;
        }
    }
    if (registry_ && registry_->owns(block)) return registry_;
    return nullptr;
}

bool GlobalAllocator::refuseOversized(size_t size, size_t alignment, uint32_t flags, const char* file, int32_t line) {
    if (!isOversized(size, alignment)) return false;
    reportError("Memory: allocation request too large (size and alignment pass the 4 GB limit)", 0, file, line,
                (flags & kAllocQuiet) ? kReportWarning : kReportScriptError, 0);
    return true;
}

void* GlobalAllocator::allocate(size_t size, size_t alignment, MemoryLabel label, uint32_t flags, const char* file,
                                int32_t line) {
    if (size == 0) size = 1;
    alignment = normaliseAlignment(alignment);
    if (isOversized(size, alignment)) {
        refuseOversized(size, alignment, flags, file, line);
        return nullptr;
    }
    // Allocators work with powers of two; a multiple of 16 that is not one
    // (48) is served at the next power (64), which is a multiple of 16 too.
    size_t served = std::bit_ceil(alignment);
    if (!ready_) {
        if (forwardToSystem_) return allocateSystemForwarded(size, served, label, flags, file, line);
        return bootstrap_->allocate(size, served);
    }
    // Ready: the sets exist and the process's heap is not forwarded. The
    // common labels go straight to their concrete allocators.
    if (label == kMemScratch) {
        if (ThreadScratchAllocator* scratch = registry_->currentThreadAllocator()) {
            if (void* block = scratch->allocate(size, served)) return block;
        }
        label = kMemDefault;
    }
    void* block;
    if (label == kMemFrame && frame_) {
        block = frame_->allocate(size, served);
    } else if (uint32_t(label) < uint32_t(kBuiltinLabelCount) && splitFronts_[label]) {
        block = splitFronts_[label]->allocate(size, served);
    } else {
        return allocateRouted(size, served, label, flags, file, line);
    }
    if (!block && !(flags & kAllocQuiet)) reportOutOfMemory(size, alignment, label, line, file);
    return block;
}

void* GlobalAllocator::allocateSystemForwarded(size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                                               const char* file, int32_t line) {
    void* block = bootstrap_->allocate(size, alignment);
    if (!block && !(flags & kAllocQuiet)) reportOutOfMemory(size, alignment, label, line, file);
    return block;
}

// Labels without a fast path (kMemScratch has been handled by the caller).
void* GlobalAllocator::allocateRouted(size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                                      const char* file, int32_t line) {
    AllocatorBase* allocator = allocatorForLabel(label);
    if (!allocator) allocator = labelTable_[kMemDefault];
    void* block = allocator->allocate(size, alignment);
    if (!block && !(flags & kAllocQuiet)) reportOutOfMemory(size, alignment, label, line, file);
    return block;
}

void* GlobalAllocator::reallocate(void* block, size_t size, size_t alignment, MemoryLabel label, uint32_t flags,
                                  const char* file, int32_t line) {
    if (!block) return allocate(size, alignment, label, flags, file, line);
    if (size == 0) {
        deallocate(block, label);
        return nullptr;
    }
    alignment = normaliseAlignment(alignment);
    if (refuseOversized(size, alignment, flags, file, line)) return nullptr;
    size_t served = std::bit_ceil(alignment);
    if (forwardToSystem_) {
        void* resized = bootstrap_->reallocate(block, size, served);
        if (!resized && !(flags & kAllocQuiet)) reportOutOfMemory(size, alignment, label, line, file);
        return resized;
    }
    if (!ready_) return bootstrap_->reallocate(block, size, served);

    if (label == kMemScratch) {
        if (void* resized = registry_->reallocate(block, size, served)) return resized;
        label = kMemDefault;
    }
    AllocatorBase* allocator = allocatorForLabel(label);
    if (!allocator) {
        label = kMemDefault;
        allocator = labelTable_[kMemDefault];
    }
    // Labels up to the default are their allocator's; a block from before the
    // sets existed (the bootstrap heap's) is not, and moves like any other.
    if (allocator->owns(block)) {
        void* resized = allocator->reallocate(block, size, served);
        if (!resized && !(flags & kAllocQuiet)) reportOutOfMemory(size, alignment, label, line, file);
        return resized;
    }
    // Allocated under another label (or before the sets existed): move it.
    void* moved = allocate(size, alignment, label, flags, file, line);
    if (!moved) return nullptr;
    AllocatorBase* owner = findOwner(block);
    uint32_t oldSize = owner ? owner->usableSize(block) : 0;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    deallocateBySearch(block);
    return moved;
}

void GlobalAllocator::deallocate(void* block, MemoryLabel label) {
    if (!block) return;
    if (!ready_) return deallocateBeforeReady(block);
    // Forwarding to the C runtime, a foreign block would pass for one of ours
    // (and leave the system heap's figures short): look for it first.
    if (forwardToSystem_ && hasForeignBlocks() && freeForeignBlock(block)) return;
    if (label == kMemScratch) {
        ThreadScratchAllocator* scratch = registry_->currentThreadAllocator();
        if (scratch && scratch->tryDeallocate(block)) return;
        label = kMemDefault;
    }
    // kMemUnspecified, kMemFrame and kMemDefault trust the label; from 4 on the owner is looked for
    // when the label's allocator does not hold the block.
    if (label == kMemFrame && frame_) return frame_->deallocate(block);
    if (uint32_t(label) < uint32_t(kBuiltinLabelCount)) {
        if (ThreadSplitAllocator* split = splitFronts_[label]) {
            if (!split->tryDeallocate(block) && label > kMemDefault) deallocateBySearch(block);
            return;
        }
    }
    AllocatorBase* allocator = allocatorForLabel(label);
    if (!allocator) {
        label = kMemDefault;
        allocator = labelTable_[kMemDefault];
    }
    if (label <= kMemDefault) {
        allocator->deallocate(block);
        return;
    }
    if (!allocator->tryDeallocate(block)) deallocateBySearch(block);
}

void GlobalAllocator::deallocateBeforeReady(void* block) {
    if (forwardToSystem_) {
        if (!freeForeignBlock(block)) bootstrap_->deallocate(block);
        return;
    }
    if (AllocatorBase* owner = findOwner(block)) {
        owner->deallocate(block);
        return;
    }
    freeForeignBlock(block);
}

void GlobalAllocator::deallocateBySearch(void* block) {
    if (!block) return;
    if (AllocatorBase* owner = findOwner(block)) {
        owner->deallocate(block);
        return;
    }
    // Foreign code's block, freed by other code (a library's function called by the driver, say).
    if (freeForeignBlock(block)) return;
    // Not ours: handing it to the C runtime could corrupt its heap. Report and leave it.
    if (ready_ && !tReportingMemoryFailure) {
        reportError("Memory: freed a block that no allocator owns; it is left alone", 0, __FILE__, __LINE__,
                    kReportError, 0);
    }
}

void GlobalAllocator::frameMaintenance(bool final) {
    for (int32_t i = 0; i < setCount_; ++i) {
        if (frontAllocators_[i]) frontAllocators_[i]->frameMaintenance(final);
    }
}

void GlobalAllocator::threadScratchMaintenance() {
    if (registry_) registry_->frameMaintenance(false);
}

uint32_t GlobalAllocator::sumOverAllocators(uint32_t (AllocatorBase::*figure)() const) const {
    uint32_t total = sizeClasses_ ? (sizeClasses_->*figure)() : 0;
    for (int32_t i = 0; i < setCount_; ++i) total += frontAllocators_[i] ? (frontAllocators_[i]->*figure)() : 0;
    if (forwardToSystem_) total += (bootstrap_->*figure)();
    MutexLock lock(&customLock_);
    for (uintptr_t word : customSlots_) {
        if (word > uintptr_t(kCustomLabelCount)) total += (reinterpret_cast<AllocatorBase*>(word)->*figure)();
    }
    return total;
}

uint32_t GlobalAllocator::totalUsedBytes() const { return sumOverAllocators(&AllocatorBase::usedBytes); }

uint32_t GlobalAllocator::totalReservedBytes() const { return sumOverAllocators(&AllocatorBase::reservedBytes); }

uint32_t GlobalAllocator::currentThreadScratchCapacity() const {
    if (!registry_) return 0;
    ThreadScratchAllocator* scratch = registry_->currentThreadAllocator();
    return scratch ? scratch->capacity() : 0;
}

bool GlobalAllocator::resizeCurrentThreadScratch(uint32_t size) {
    if (!registry_ || size < kMinimumScratchResize) return false;
    ThreadScratchAllocator* scratch = registry_->currentThreadAllocator();
    if (!scratch) return false;
    scratch->requestCapacity(size);
    return true;
}

size_t GlobalAllocator::discardFreePages() {
    size_t discarded = 0;
    for (int32_t i = 0; i < setCount_; ++i) {
        for (PoolHeapAllocator* heap : {mainHeaps_[i], workerHeaps_[i]}) {
            if (heap != nullptr) discarded += heap->discardFreePages();
        }
    }
    if (frame_) discarded += frame_->discardFreePages();
    if (ThreadScratchAllocator* scratch = registry_ ? registry_->currentThreadAllocator() : nullptr) {
        discarded += scratch->discardFreePages();
    }
    platform::trimRuntimeHeap();
    return discarded;
}

void GlobalAllocator::formatStatistics(char* destination, uint32_t capacity) const {
    constexpr size_t kHeaderLength = sizeof(kStatisticsHeader) - 1;
    if (!destination || capacity < kHeaderLength) return;
    std::memcpy(destination, kStatisticsHeader, sizeof(kStatisticsHeader));
    size_t length = kHeaderLength;
    for (int32_t i = 0; i < setCount_; ++i) {
        AllocatorBase* allocator = frontAllocators_[i];
        if (!allocator) continue;
        char line[kStatisticsLineSize];
        int written = std::snprintf(line, sizeof(line), "  %s: used %u, peak %u, reserved %u\n", allocator->name(),
                                    allocator->usedBytes(), allocator->peakUsedBytes(), allocator->reservedBytes());
        if (written < 0 || size_t(written) >= sizeof(line)) continue;
        if (size_t(written) > capacity - length) break;
        std::memcpy(destination + length, line, size_t(written) + 1);
        length += size_t(written);
    }
}

void GlobalAllocator::reportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int32_t line,
                                        const char* file) {
    if (tReportingMemoryFailure) return;
    tReportingMemoryFailure = true;
    // The large buffer comes straight from the system, quietly: the engine's own
    // allocators may first have to set the calling thread up, which needs memory
    // the system just refused (and the C library ends the process when it
    // cannot register a thread's clean-up). When that fails too the report
    // still goes out from the stack.
    char* large = static_cast<char*>(systemAllocate(kReportBufferSize));
    char small[kStackReportBufferSize];
    char* text = large ? large : small;
    size_t capacity = large ? kReportBufferSize : sizeof(small);
    int written = std::snprintf(text, capacity,
                                "Memory: could not allocate %zu bytes (alignment %zu) under label %s, line %d of %s\n",
                                size, alignment, labelName(label), line, file ? file : "?");
    const char* message = text;
    if (written < 0 || size_t(written) >= capacity) {
        message = "Memory: could not allocate memory (the report text could not be formatted)";
    } else if (large) {
        formatStatistics(text + written, uint32_t(capacity - size_t(written) - 1));
    }
    logMessagef("%s", message);
    reportError(message, 0, file, line, kReportOutOfMemory, 0);
    systemFree(large, kReportBufferSize);
    tReportingMemoryFailure = false;
    if (OutOfMemoryHandler handler = gOutOfMemoryHandler.load(std::memory_order_acquire)) handler(size, label);
}

const char* GlobalAllocator::labelName(MemoryLabel label) {
    if (label >= 0 && label < kBuiltinLabelCount) return labelNames().names[label];
    return "Custom";
}

void initMainThreadMemory() {
    if (mainThreadId() == 0) recordMainThread();
    GlobalAllocator::instance().installThreadScratchAllocator(kMainThreadScratchSize);
}

OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler) {
    return gOutOfMemoryHandler.exchange(handler, std::memory_order_acq_rel);
}

void memoryManagerShutdown() { GlobalAllocator::instance().shutdown(); }

}  // namespace engine
