#include "core/memory/ThreadSplitAllocator.h"

#include <new>

#include "core/memory/Memory.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/sync/Mutex.h"
#include "core/memory/internal/CallingThread.h"

namespace engine {

struct ThreadSplitAllocator::DeferredFreeList {
    void** blocks = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    PoolHeapAllocator* freeingHeap;
    PoolHeapAllocator* arrayHeap;  // null: the array lives under kMemInfrastructure
    Mutex lock;
};

namespace {

constexpr int32_t kMinimumDeferredCapacity = 128;

// Serialises the creation of deferred-free lists; late frees during process
// exit still find it.
struct CreationLock;
Mutex& creationLock() { return processLock<CreationLock>(); }

}  // namespace

ThreadSplitAllocator::ThreadSplitAllocator(const char* name, SizeClassAllocator* sizeClasses,
                                           PoolHeapAllocator* mainHeap, PoolHeapAllocator* workerHeap)
    : AllocatorBase(name), sizeClasses_(sizeClasses), mainHeap_(mainHeap), workerHeap_(workerHeap) {}

ThreadSplitAllocator::~ThreadSplitAllocator() {
    DeferredFreeList* list = deferred_.load(std::memory_order_acquire);
    if (!list) return;
    flushDeferred();
    void** blocks = list->blocks;
    if (blocks) {
        if (list->arrayHeap) list->arrayHeap->deallocate(blocks);
        else memFree(blocks, kMemInfrastructure);
    }
    list->~DeferredFreeList();
    memFree(list, kMemInfrastructure);
}

PoolHeapAllocator* ThreadSplitAllocator::heapForCallingThread(bool mainThread) const {
    return mainThread || !workerHeap_ ? mainHeap_ : workerHeap_;
}

void* ThreadSplitAllocator::allocate(size_t size, size_t alignment) {
    if (sizeClasses_ && sizeClasses_->servesRequest(size, alignment)) {
        if (void* block = sizeClasses_->allocate(size, alignment)) return block;
    }
    bool mainThread = callingThreadIsMain();
    if (mainThread && hasDeferredFrees()) flushDeferred();
    return heapForCallingThread(mainThread)->allocate(size, alignment);
}

// Inline into the entry points below, their only callers.
inline void* ThreadSplitAllocator::allocateFromThreadHeap(size_t size) {
    if (callingThreadIsMain()) return allocateOnMainThread(size);
    if (!workerHeap_ || (sizeClasses_ && sizeClasses_->servesRequest(size, 16))) return nullptr;
    return workerHeap_->allocateThreadCached(size);
}

inline bool ThreadSplitAllocator::freeIntoThreadHeap(void* block) {
    if (callingThreadIsMain()) return freeOnMainThread(block);
    if (!workerHeap_ || (sizeClasses_ && sizeClasses_->owns(block))) return false;
    return workerHeap_->freeThreadCached(block);
}

inline void* ThreadSplitAllocator::allocateOnMainThread(size_t size) {
    if (sizeClasses_ && sizeClasses_->servesRequest(size, 16)) return nullptr;
    // Queued frees are drained by allocate first: leave them to it.
    if (hasDeferredFrees()) return nullptr;
    return mainHeap_->allocateCached(size);
}

inline bool ThreadSplitAllocator::freeOnMainThread(void* block) {
    // The pages and the size classes hold apart blocks: the pages' test first.
    if (mainHeap_->freeIntoPages(block)) return true;
    if (sizeClasses_ && sizeClasses_->owns(block)) return false;
    return mainHeap_->tryDeallocateOwn(block);
}

// The inline entry points' main-heap paths: one call from memAllocate and
// memFree, with the front's paths inlined here. The main-thread test that
// needs no call comes first, so that the common case stays a function
// without a frame; a thread whose id is not kept yet takes the full test.
void* memAllocateFromThreadHeap(size_t size, MemoryLabel label) {
    ThreadSplitAllocator* front = ThreadSplitAllocator::processFront(label);
    if (!front) return nullptr;
    return callingThreadIsKnownMain() ? front->allocateOnMainThread(size) : front->allocateFromThreadHeap(size);
}

bool memFreeIntoThreadHeap(void* pointer, MemoryLabel label) {
    ThreadSplitAllocator* front = ThreadSplitAllocator::processFront(label);
    if (!front) return false;
    return callingThreadIsKnownMain() ? front->freeOnMainThread(pointer) : front->freeIntoThreadHeap(pointer);
}

void ThreadSplitAllocator::setProcessFronts(ThreadSplitAllocator* const* fronts) {
    for (uint32_t label = 0; label < kProcessLabels; ++label) {
        processFronts_[label].store(fronts ? fronts[label] : nullptr, std::memory_order_release);
    }
}

void ThreadSplitAllocator::deallocate(void* block) { tryDeallocate(block); }

bool ThreadSplitAllocator::tryDeallocate(void* block) {
    if (!block) return true;
    if (sizeClasses_ && sizeClasses_->tryDeallocate(block)) return true;
    bool mainThread = callingThreadIsMain();
    PoolHeapAllocator* heap = heapForCallingThread(mainThread);
    if (heap->tryDeallocate(block)) return true;
    if (mainThread) return workerHeap_ && workerHeap_->tryDeallocate(block);
    // Only the main thread frees into its heap. A block the main heap does not
    // hold is not ours: the manager then looks for its owner.
    if (!mainHeap_->owns(block)) return false;
    return queueDeferredFree(block);
}

bool ThreadSplitAllocator::queueDeferredFree(void* block) {
    DeferredFreeList* list = deferred_.load(std::memory_order_acquire);
    if (!list) {
        MutexLock creation(&creationLock());
        list = deferred_.load(std::memory_order_acquire);
        if (!list) {
            void* memory = memAllocate(sizeof(DeferredFreeList), 16, kMemInfrastructure, kAllocQuiet, ENGINE_MEM_SITE);
            if (memory) {
                list = new (memory) DeferredFreeList();
                list->freeingHeap = mainHeap_;
                list->arrayHeap = workerHeap_;
                deferred_.store(list, std::memory_order_release);
            }
        }
    }
    if (list) {
        MutexLock lock(&list->lock);
        bool room = list->count < list->capacity;
        if (!room) {
            int32_t capacity = list->capacity * 2 > kMinimumDeferredCapacity ? list->capacity * 2
                                                                              : kMinimumDeferredCapacity;
            size_t bytes = sizeof(void*) * size_t(capacity);
            void* grown = list->arrayHeap ? list->arrayHeap->reallocate(list->blocks, bytes, 16)
                                          : memReallocate(list->blocks, bytes, 16, kMemInfrastructure, kAllocQuiet,
                                                          ENGINE_MEM_SITE);
            if (grown) {
                list->blocks = static_cast<void**>(grown);
                list->capacity = capacity;
                room = true;
            }
        }
        if (room) {
            list->blocks[list->count++] = block;
            deferredPending_.store(true, std::memory_order_release);
            return true;
        }
    }
    // No memory for the queue: the dead block itself carries the link (every
    // main-heap block has room for a pointer), so the free is never lost.
    overflow_.push(block);
    deferredPending_.store(true, std::memory_order_release);
    return true;
}

void ThreadSplitAllocator::flushDeferred() {
    // Cleared before the drain: a block queued meanwhile either is drained
    // here or raises the flag again.
    deferredPending_.exchange(false, std::memory_order_acq_rel);
    DeferredFreeList* list = deferred_.load(std::memory_order_acquire);
    if (list) {
        MutexLock lock(&list->lock);
        for (int32_t i = 0; i < list->count; ++i) mainHeap_->deallocate(list->blocks[i]);
        list->count = 0;
    }
    for (void* block = overflow_.popAll(); block;) {
        void* next = getNext(block);
        mainHeap_->deallocate(block);
        block = next;
    }
}

int32_t ThreadSplitAllocator::deferredCount() const {
    int32_t count = 0;
    if (DeferredFreeList* list = deferred_.load(std::memory_order_acquire)) {
        MutexLock lock(&list->lock);
        count = list->count;
    }
    for (void* block = overflow_.read().top; block; block = getNext(block)) ++count;
    return count;
}

bool ThreadSplitAllocator::owns(const void* block) const {
    if (sizeClasses_ && sizeClasses_->owns(block)) return true;
    bool mainThread = callingThreadIsMain();
    PoolHeapAllocator* heap = heapForCallingThread(mainThread);
    if (heap->owns(block)) return true;
    PoolHeapAllocator* other = heap == mainHeap_ ? workerHeap_ : mainHeap_;
    return other && other->owns(block);
}

uint32_t ThreadSplitAllocator::usableSize(const void* block) const {
    if (sizeClasses_) {
        if (uint32_t size = sizeClasses_->usableSize(block)) return size;
    }
    if (uint32_t size = mainHeap_->usableSize(block)) return size;
    return workerHeap_ ? workerHeap_->usableSize(block) : 0;
}

void* ThreadSplitAllocator::reallocate(void* block, size_t size, size_t alignment) {
    if (!block) return allocate(size, alignment);
    if (size == 0) {
        tryDeallocate(block);
        return nullptr;
    }
    if (sizeClasses_ && sizeClasses_->owns(block)) {
        return sizeClasses_->reallocateForFront(*this, block, size, alignment);
    }
    bool mainThread = callingThreadIsMain();
    PoolHeapAllocator* heap = heapForCallingThread(mainThread);
    if (heap->owns(block)) return heap->reallocate(block, size, alignment);
    PoolHeapAllocator* other = heap == mainHeap_ ? workerHeap_ : mainHeap_;
    uint32_t oldSize = other ? other->usableSize(block) : 0;
    if (!oldSize) return nullptr;  // not a block of this set; left as it is
    // Freed through this allocator, which queues it when the caller is not the main thread.
    return moveToNewBlock(block, oldSize, size, alignment, heap);
}

bool ThreadSplitAllocator::validate() {
    bool sound = workerHeap_ ? workerHeap_->validate() : true;
    if (callingThreadIsMain()) sound = mainHeap_->validate() && sound;
    return sound;
}

uint32_t ThreadSplitAllocator::usedBytes() const {
    return mainHeap_->usedBytes() + (workerHeap_ ? workerHeap_->usedBytes() : 0);
}

uint32_t ThreadSplitAllocator::reservedBytes() const {
    return mainHeap_->reservedBytes() + (workerHeap_ ? workerHeap_->reservedBytes() : 0);
}

uint32_t ThreadSplitAllocator::overheadBytes() const {
    return mainHeap_->overheadBytes() + (workerHeap_ ? workerHeap_->overheadBytes() : 0);
}

void ThreadSplitAllocator::frameMaintenance(bool final) {
    DeferredFreeList* list = deferred_.load(std::memory_order_acquire);
    if (list || !overflow_.isEmpty()) flushDeferred();
    // After the flush, so that a region the queued frees emptied goes back too.
    mainHeap_->frameMaintenance(final);
    if (workerHeap_) workerHeap_->frameMaintenance(final);
    if (final && list) {
        {
            MutexLock lock(&list->lock);
            if (list->blocks) {
                if (list->arrayHeap) list->arrayHeap->deallocate(list->blocks);
                else memFree(list->blocks, kMemInfrastructure);
            }
            list->blocks = nullptr;
            list->capacity = 0;
        }
        onThreadExit();
    }
}

void ThreadSplitAllocator::onThreadExit() {
    if (!callingThreadIsMain()) {
        if (workerHeap_) workerHeap_->onThreadExit();
        return;
    }
    DeferredFreeList* list = deferred_.load(std::memory_order_acquire);
    if (!list) {
        mainHeap_->flushCache();
        return;
    }
    flushDeferred();
    mainHeap_->flushCache();
    // The array is kept until the final maintenance; a list dropped earlier
    // takes its array with it.
    if (list->blocks) {
        if (list->arrayHeap) list->arrayHeap->deallocate(list->blocks);
        else memFree(list->blocks, kMemInfrastructure);
    }
    deferred_.store(nullptr, std::memory_order_release);
    list->~DeferredFreeList();
    memFree(list, kMemInfrastructure);
}

}  // namespace engine
