#include "core/memory/ThreadScratchAllocator.h"

#include <atomic>
#include <bit>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/SystemAllocation.h"

namespace engine {

namespace {

std::atomic<int32_t> gRegistryCount{0};

size_t powerOfTwoAlignment(size_t alignment) { return alignment <= 16 ? 16 : std::bit_ceil(alignment); }

}  // namespace

constinit thread_local ThreadLocalAllocatorRegistry::CurrentScratch ThreadLocalAllocatorRegistry::tCurrentScratch = {
    0, nullptr};
constinit thread_local ThreadLocalAllocatorRegistry::ProcessScratch ThreadLocalAllocatorRegistry::tProcessScratch = {};

namespace {

// Guards the list of the threads' process scratch words and the process's registry id changing.
struct ProcessScratchLock;
Mutex& processScratchLock() { return processLock<ProcessScratchLock>(); }

}  // namespace

// Takes the thread's word out of the list when the thread ends, whoever
// started it; armed when the word is first listed.
struct ProcessScratchGuard {
    bool armed = false;
    ~ProcessScratchGuard() {
        MutexLock lock(&processScratchLock());
        ThreadLocalAllocatorRegistry::ProcessScratch& own = ThreadLocalAllocatorRegistry::tProcessScratch;
        own.scratch.store(nullptr, std::memory_order_relaxed);
        own.exiting = true;
        if (!own.listed) return;
        if (own.previous) own.previous->next = own.next;
        else ThreadLocalAllocatorRegistry::processScratchList_ = own.next;
        if (own.next) own.next->previous = own.previous;
        own.listed = false;
    }
};

namespace {

thread_local ProcessScratchGuard tProcessScratchGuard;

}  // namespace

void ThreadLocalAllocatorRegistry::publishProcessScratch(ThreadScratchAllocator* scratch) {
    ProcessScratch& own = tProcessScratch;
    if (own.exiting) return;
    if (scratch && !own.listed) {
        tProcessScratchGuard.armed = true;
        own.previous = nullptr;
        own.next = processScratchList_;
        if (processScratchList_) processScratchList_->previous = &own;
        processScratchList_ = &own;
        own.listed = true;
    }
    own.scratch.store(scratch, std::memory_order_relaxed);
}

void ThreadLocalAllocatorRegistry::setProcessRegistry(const ThreadLocalAllocatorRegistry* registry) {
    MutexLock lock(&processScratchLock());
    processRegistryId_.store(registry ? registry->id() : 0, std::memory_order_relaxed);
    if (registry) return;
    for (ProcessScratch* word = processScratchList_; word; word = word->next) {
        word->scratch.store(nullptr, std::memory_order_relaxed);
    }
}

ThreadScratchAllocator::ThreadScratchAllocator(uint32_t capacity, MemoryLabel fallbackLabel, const char* name,
                                               GlobalAllocator* manager)
    : AllocatorBase(name), fallbackLabel_(fallbackLabel), manager_(manager) {
    block_ = static_cast<char*>(systemAllocate(capacity));
    // A block the system refused leaves capacity 0: every request then goes to the fallback.
    capacity_ = block_ ? capacity : 0;
    limit_ = block_ + (capacity_ & ~uint32_t(15));
    top_ = block_;
    requestedCapacity_ = capacity;
    setReserved(capacity_);
}

ThreadScratchAllocator::~ThreadScratchAllocator() { systemFree(block_, capacity_); }

AllocatorBase* ThreadScratchAllocator::fallback() const {
    GlobalAllocator* manager = manager_ ? manager_ : &GlobalAllocator::instance();
    AllocatorBase* allocator = manager->allocatorForLabel(fallbackLabel_);
    return allocator ? allocator : manager->allocatorForLabel(kMemDefault);
}

void* ThreadScratchAllocator::allocateFromFallback(size_t size, size_t alignment) {
    return fallback()->allocate(size, alignment);
}

bool ThreadScratchAllocator::freeOutsideBlock(void* pointer) {
    fallback()->deallocate(pointer);
    return true;
}

bool ThreadScratchAllocator::freeBelowTop(void* pointer) {
    if (!pointer) return true;
    if (!insideBlock(pointer)) return freeOutsideBlock(pointer);
    Header* header = static_cast<Header*>(pointer) - 1;
    const uintptr_t sizeAndFreed = header->sizeAndFreed;
    if (sizeAndFreed & 1) {
        reportError("Memory: scratch block freed twice", 0, __FILE__, __LINE__, kReportError, 0);
        return true;
    }
    // Below the last allocation: only marked, its space comes back with the pop that reaches it.
    header->sizeAndFreed = sizeAndFreed | 1;
    subtractLive(sizeAndFreed >> 1);
    return true;
}

bool ThreadScratchAllocator::popFreedBelow(char* top, uintptr_t size) {
    uintptr_t below = 0;
    while (top && ((below = reinterpret_cast<Header*>(top)[-1].sizeAndFreed) & 1)) {
        top = reinterpret_cast<Header*>(top)[-1].previous;
    }
    last_ = top;
    if (!top) {
        top_ = block_;
        live_.store(0, std::memory_order_relaxed);
        return true;
    }
    top_ = reinterpret_cast<char*>(alignUp(reinterpret_cast<uintptr_t>(top) + (below >> 1), 16));
    subtractLive(size);
    return true;
}

void* ThreadScratchAllocator::reallocate(void* pointer, size_t size, size_t alignment) {
    if (!pointer) return allocate(size, alignment);
    alignment = powerOfTwoAlignment(alignment);
    if (!insideBlock(pointer)) return fallback()->reallocate(pointer, size, alignment);
    if (size == 0) {
        tryDeallocate(pointer);
        return nullptr;
    }
    Header* header = static_cast<Header*>(pointer) - 1;
    size_t old = header->sizeAndFreed >> 1;
    intptr_t remaining = intptr_t(capacity_) - intptr_t(alignUp(reinterpret_cast<uintptr_t>(top_), alignment) -
                                                          reinterpret_cast<uintptr_t>(block_));
    if (remaining < 0) remaining = 0;
    bool aligned = (reinterpret_cast<uintptr_t>(pointer) & (alignment - 1)) == 0;
    if ((pointer == last_ || size <= old) && aligned && size < old + size_t(remaining)) {
        header->sizeAndFreed = (uintptr_t(size) << 1) | (header->sizeAndFreed & 1);
        if (pointer == last_) top_ = reinterpret_cast<char*>(alignUp(reinterpret_cast<uintptr_t>(pointer) + size, 16));
        // The count stays; the bytes change by the difference.
        const uint64_t live = live_.load(std::memory_order_relaxed) + uint64_t(size) - uint64_t(old);
        live_.store(live, std::memory_order_relaxed);
        raisePeak(uint32_t(live));
        return pointer;
    }
    return moveToNewBlock(pointer, old, size, alignment);
}

bool ThreadScratchAllocator::owns(const void* pointer) const {
    if (pointer && pointer == last_) return true;
    if (last_ && insideBlock(pointer)) return true;
    return fallback()->owns(pointer);
}

uint32_t ThreadScratchAllocator::usableSize(const void* pointer) const {
    if (!insideBlock(pointer)) return fallback()->usableSize(pointer);
    return uint32_t(reinterpret_cast<const Header*>(pointer)[-1].sizeAndFreed >> 1);
}

void ThreadScratchAllocator::resizeBlock(uint32_t size) {
    void* resized = block_ ? systemReallocate(block_, size, capacity_) : systemAllocate(size);
    if (!resized) return;  // the old block and capacity stay
    block_ = static_cast<char*>(resized);
    top_ = block_;  // only resized while empty
    capacity_ = size;
    limit_ = block_ + (size & ~uint32_t(15));
    requestedCapacity_ = size;
    setReserved(size);
}

void ThreadScratchAllocator::requestCapacity(uint32_t size) {
    requestedCapacity_ = size;
    if (!last_) resizeBlock(size);
}

void ThreadScratchAllocator::frameMaintenance(bool) {
    if (capacity_ != requestedCapacity_ && !last_) resizeBlock(requestedCapacity_);
}

ThreadLocalAllocatorRegistry::ThreadLocalAllocatorRegistry(const char* name, GlobalAllocator* manager)
    : AllocatorBase(name), manager_(manager) {
    haveKey_ = platform::createTlsKey(&key_);
    if (gRegistryCount.fetch_add(1, std::memory_order_acq_rel) > 0) {
        reportError("Memory: a second thread scratch registry was created", 0, __FILE__, __LINE__, kReportError, 0);
    }
    if (!haveKey_) {
        reportError("Memory: no thread-local slot for scratch allocators; label 1 serves as label 3", 0, __FILE__,
                    __LINE__, kReportError, 0);
    }
}

ThreadLocalAllocatorRegistry::~ThreadLocalAllocatorRegistry() {
    gRegistryCount.fetch_sub(1, std::memory_order_acq_rel);
    if (haveKey_) platform::destroyTlsKey(key_);
    slotLock_.destroy();
}

ThreadScratchAllocator* ThreadLocalAllocatorRegistry::lookUpCurrentThreadAllocator() const {
    ThreadScratchAllocator* scratch =
        haveKey_ ? static_cast<ThreadScratchAllocator*>(platform::getTlsValue(key_)) : nullptr;
    tCurrentScratch = {id(), scratch};
    return scratch;
}

void ThreadLocalAllocatorRegistry::setCurrentThreadAllocator(AllocatorBase* allocator) {
    if (!haveKey_) return;
    ThreadScratchAllocator* scratch = static_cast<ThreadScratchAllocator*>(allocator);
    platform::setTlsValue(key_, scratch);
    tCurrentScratch = {id(), scratch};
    {
        MutexLock processLock(&processScratchLock());
        if (processRegistryId_.load(std::memory_order_relaxed) == id()) publishProcessScratch(scratch);
    }
    MutexLock lock(&slotLock_);
    for (ThreadScratchAllocator*& slot : slots_) {
        if (!slot) {
            slot = scratch;
            return;
        }
    }
}

void ThreadLocalAllocatorRegistry::onThreadExit() {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    if (!scratch) return;
    platform::setTlsValue(key_, nullptr);
    tCurrentScratch = {id(), nullptr};
    if (tProcessScratch.scratch.load(std::memory_order_relaxed) == scratch) {
        MutexLock processLock(&processScratchLock());
        publishProcessScratch(nullptr);
    }
    {
        MutexLock lock(&slotLock_);
        for (ThreadScratchAllocator*& slot : slots_) {
            if (slot == scratch) slot = nullptr;
        }
    }
    scratch->~ThreadScratchAllocator();
    if (manager_) {
        manager_->deallocate(scratch, kMemInfrastructure);
    } else {
        GlobalAllocator::instance().deallocate(scratch, kMemInfrastructure);
    }
}

void ThreadLocalAllocatorRegistry::frameMaintenance(bool final) {
    if (ThreadScratchAllocator* scratch = currentThreadAllocator()) scratch->frameMaintenance(final);
}

void* ThreadLocalAllocatorRegistry::allocate(size_t size, size_t alignment) {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    return scratch ? scratch->allocate(size, alignment) : nullptr;
}

void* ThreadLocalAllocatorRegistry::reallocate(void* block, size_t size, size_t alignment) {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    return scratch ? scratch->reallocate(block, size, alignment) : nullptr;
}

bool ThreadLocalAllocatorRegistry::tryDeallocate(void* block) {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    return scratch && scratch->tryDeallocate(block);
}

bool ThreadLocalAllocatorRegistry::owns(const void* block) const {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    return scratch && scratch->owns(block);
}

uint32_t ThreadLocalAllocatorRegistry::usableSize(const void* block) const {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    return scratch ? scratch->usableSize(block) : 0;
}

uint32_t ThreadLocalAllocatorRegistry::usedBytes() const {
    MutexLock lock(&slotLock_);
    uint32_t total = 0;
    for (ThreadScratchAllocator* slot : slots_) total += slot ? slot->usedBytes() : 0;
    return total;
}

uint32_t ThreadLocalAllocatorRegistry::reservedBytes() const {
    MutexLock lock(&slotLock_);
    uint32_t total = 0;
    for (ThreadScratchAllocator* slot : slots_) total += slot ? slot->reservedBytes() : 0;
    return total;
}

uint32_t ThreadLocalAllocatorRegistry::overheadBytes() const {
    MutexLock lock(&slotLock_);
    uint32_t total = 0;
    for (ThreadScratchAllocator* slot : slots_) total += slot ? slot->overheadBytes() : 0;
    return total;
}

}  // namespace engine
