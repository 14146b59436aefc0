/*
 * Gives each thread a stack of scratch memory in one block, and a registry that finds the calling
 * thread's stack. One state word holds the offset and end of the last allocation, and each header
 * keeps the state from before its own push, so a pop just puts that back. An allocation freed
 * below the last is only marked, and its space returns with a later pop. Pointers outside the
 * block go to the allocator of a fallback label. The registry looks the stack up through a
 * thread-local key, remembers it in thread-local words, and keeps slots from which it sums
 * statistics across threads.
 */
#include "core/memory/ThreadScratchAllocator.h"

#include <atomic>
#include <bit>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "platform/SystemMemory.h"
#include "platform/Tls.h"

namespace engine {

namespace {

// Live registries in the process, so that the constructor can report a second one.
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
// started it; armed when the word is first listed. A key's destructor, since a
// thread_local object with a destructor registers itself on first use, which
// ends the process when memory is short. It does not run for the thread that
// ends the process, whose word stays listed while the process lasts.
struct ProcessScratchGuard {
    static void atThreadEnd(void*) {
        MutexLock lock(&processScratchLock());
        ThreadLocalAllocatorRegistry::ProcessScratch& own = ThreadLocalAllocatorRegistry::tProcessScratch;
        own.scratch.store(nullptr, std::memory_order_relaxed);
        // Stays set, so that a publish later in the thread's teardown cannot list the word again
        // when its storage is about to go.
        own.exiting = true;
        if (!own.listed) return;
        // A word without a predecessor is the head of the list.
        if (own.previous) own.previous->next = own.next;
        else ThreadLocalAllocatorRegistry::processScratchList_ = own.next;
        if (own.next) own.next->previous = own.previous;
        own.listed = false;
    }
    // `word`: the calling thread's, which the key's value only needs to be non-null.
    static void arm(void* word) {
        // Created by the first thread that arms it and shared by all later ones.
        static const platform::ThreadEndKey key(&atThreadEnd);
        key.arm(word);
    }
};

// The caller holds the process scratch lock, since this edits the shared list. A word is listed
// once, at its first non-null scratch; publishing null later clears the value but leaves the word
// listed until the thread ends.
void ThreadLocalAllocatorRegistry::publishProcessScratch(ThreadScratchAllocator* scratch) {
    ProcessScratch& own = tProcessScratch;
    if (own.exiting) return;
    if (scratch && !own.listed) {
        ProcessScratchGuard::arm(&own);
        own.previous = nullptr;
        own.next = processScratchList_;
        if (processScratchList_) processScratchList_->previous = &own;
        processScratchList_ = &own;
        own.listed = true;
    }
    own.scratch.store(scratch, std::memory_order_relaxed);
}

// With null, also clears the word of each listed thread. The id changes under the same lock under
// which setCurrentThreadAllocator compares it, so no thread can publish for the old registry after
// its word was cleared here.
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
    // The capacity rounded down to a multiple of 16: 1000 gives 992.
    limit_ = capacity_ & ~uint32_t(15);
    // Kept apart from capacity_: after a refusal the two differ, and frameMaintenance then tries
    // again.
    requestedCapacity_ = capacity;
    setReserved(capacity_);
}

ThreadScratchAllocator::~ThreadScratchAllocator() { systemFree(block_, capacity_); }

// Looked up afresh at each call; a label without an allocator falls back to the default label's.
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

// Finds the header that holds the end and the freed mark of the live allocation at `offset`. The
// last allocation gives null too, as its end lives in the state, so callers must deal with it
// first. `freed` is written only on success.
ThreadScratchAllocator::Header* ThreadScratchAllocator::headerAbove(uint32_t offset, bool* freed) const {
    // A live allocation below the last starts at a multiple of 16, past the
    // header room and below the last; its header names the one pushed on
    // it, which starts above it, at most at the last, and whose kept state
    // names this allocation. Anything else (the block's start, the inside of
    // a live allocation, a popped one) names no live allocation.
    const uint32_t last = lastOf(state_.load(std::memory_order_relaxed));
    if (offset % 16 || offset < kHeaderRoom || offset >= last) return nullptr;
    headerReads_ += 2;
    const uint32_t above = headerAt(offset)->above;
    if (above % 16 || above <= offset || above > last) return nullptr;
    Header* header = headerAt(above);
    const uint64_t below = header->previousState;
    // The link must hold both ways: if the header at 64 names 160, the one at 160 must keep 64 as
    // its last. This turns away offsets whose bytes only happen to look like a header.
    if (lastOf(below & ~kPreviousFreed) != offset) return nullptr;
    *freed = (below & kPreviousFreed) != 0;
    return header;
}

bool ThreadScratchAllocator::freeBelowTop(void* pointer) {
    if (!pointer) return true;
    if (!insideBlock(pointer)) return freeOutsideBlock(pointer);
    const uint32_t offset = uint32_t(static_cast<char*>(pointer) - block_);
    bool freed = false;
    Header* above = headerAbove(offset, &freed);
    if (!above || freed) {
        // Popped already, marked already, or no allocation of this block.
        reportError("Memory: scratch block freed twice", 0, __FILE__, __LINE__, kReportError, 0);
        return true;
    }
    // Below the last allocation: only marked, its space comes back with the pop that reaches it.
    subtractLive(sizeBelow(above, offset));
    // The mark shares a word with the kept offset and end, so readers strip it before they take
    // the offset.
    above->previousState |= kPreviousFreed;
    return true;
}

// Pops the last allocation, of `size` bytes, along with the marked ones directly beneath it. With
// allocations at 64, 128 and 192 and the lower two marked, popping 192 finds 128 marked, reads its
// header, finds 64 marked, reads that header, and stores the state from before 64 was pushed. An
// unmarked allocation stops the walk and becomes the last again.
bool ThreadScratchAllocator::popFreedBelow(uint64_t below, uint32_t size) {
    // The marked allocations' figures went with their frees.
    while (below & kPreviousFreed) {
        below = headerAt(lastOf(below & ~kPreviousFreed))->previousState;
        ++headerReads_;
    }
    state_.store(below, std::memory_order_relaxed);
    subtractLive(size);
    return true;
}

// Resizes in place when the pointer already meets the alignment and the allocation is either the
// last, with room above it, or not growing. Otherwise the contents move to a new allocation.
void* ThreadScratchAllocator::reallocate(void* pointer, size_t size, size_t alignment) {
    if (!pointer) return allocate(size, alignment);
    alignment = powerOfTwoAlignment(alignment);
    if (!insideBlock(pointer)) return fallback()->reallocate(pointer, size, alignment);
    if (size == 0) {
        tryDeallocate(pointer);
        return nullptr;
    }
    const uint64_t state = state_.load(std::memory_order_relaxed);
    const uint32_t offset = uint32_t(static_cast<char*>(pointer) - block_);
    // An empty state has last offset 0, so without the second test the block's start would pass
    // for a live allocation.
    const bool isLast = offset == lastOf(state) && offset;
    Header* above = nullptr;
    size_t old;
    if (isLast) {
        old = endOf(state) - offset;
    } else {
        bool freed = false;
        above = headerAbove(offset, &freed);
        if (!above || freed) {
            reportError("Memory: scratch block freed twice", 0, __FILE__, __LINE__, kReportError, 0);
            return nullptr;
        }
        old = sizeBelow(above, offset);
    }
    const uintptr_t top = alignUp(reinterpret_cast<uintptr_t>(block_) + endOf(state), 16);
    // Room left above the last end once that is rounded up. With an aligned block of 1024 bytes
    // and an allocation at 96 ending at 200, the end rounds to 208 and 816 remain. The old size is
    // 104, so sizes below 920 stay in place and end before 1016. Rounding only lowers the limit,
    // so the new end cannot pass the capacity.
    intptr_t remaining = intptr_t(capacity_) - intptr_t(alignUp(top, alignment) - reinterpret_cast<uintptr_t>(block_));
    // Rounding up can step past the block's end; a negative value would turn huge in the unsigned
    // sum below.
    if (remaining < 0) remaining = 0;
    bool aligned = (reinterpret_cast<uintptr_t>(pointer) & (alignment - 1)) == 0;
    if ((isLast || size <= old) && aligned && size < old + size_t(remaining)) {
        // The allocation's end lives in the state when it is the last, else
        // in the header of the one above it, whose pop puts it back.
        const uint64_t end = uint64_t(offset) + size;
        if (isLast) {
            state_.store(stateOf(offset, end), std::memory_order_relaxed);
        } else {
            // Replaces only the upper half, the end; the offset in the lower half must stay, since
            // headerAbove checks it.
            above->previousState = (above->previousState & ~(uint64_t(0xFFFFFFFF) << 32)) | (end << 32);
        }
        // The count stays; the bytes change by the difference.
        const uint64_t live = live_.load(std::memory_order_relaxed) + uint64_t(size) - uint64_t(old);
        // The low half holds the bytes, the high half the count. Shrinking 100 to 40 adds 40 and
        // takes off 100; as the live bytes include those 100, no borrow reaches the count.
        live_.store(live, std::memory_order_relaxed);
        raisePeak(uint32_t(live));
        return pointer;
    }
    // Growth below the last allocation, a stricter alignment or a lack of room ends here.
    return moveToNewBlock(pointer, old, size, alignment);
}

// While nothing is live in the block, its addresses are not claimed and the question goes to the
// fallback.
bool ThreadScratchAllocator::owns(const void* pointer) const {
    const void* last = lastAllocation();
    if (pointer && pointer == last) return true;
    if (last && insideBlock(pointer)) return true;
    return fallback()->owns(pointer);
}

// The size comes from the state for the last allocation and from the header above for one below
// it. A freed allocation, or a pointer that starts none, gives 0.
uint32_t ThreadScratchAllocator::usableSize(const void* pointer) const {
    if (!insideBlock(pointer)) return fallback()->usableSize(pointer);
    const uint64_t state = state_.load(std::memory_order_relaxed);
    const uint32_t offset = uint32_t(static_cast<const char*>(pointer) - block_);
    if (offset == lastOf(state) && offset) return endOf(state) - offset;
    bool freed = false;
    const Header* above = headerAbove(offset, &freed);
    return above && !freed ? sizeBelow(above, offset) : 0;
}

// The block must be empty: its contents are given up and it may move, which would leave pointers
// into it dangling.
void ThreadScratchAllocator::resizeBlock(uint32_t size) {
    void* resized = block_ ? systemReallocate(block_, size, capacity_) : systemAllocate(size);
    if (!resized) return;  // the old block and capacity stay
    block_ = static_cast<char*>(resized);
    state_.store(0, std::memory_order_relaxed);  // only resized while empty
    capacity_ = size;
    limit_ = size & ~uint32_t(15);
    requestedCapacity_ = size;
    setReserved(size);
}

// With allocations live, or when the system refuses, only the wish is recorded; frameMaintenance
// carries it out once the block is empty.
void ThreadScratchAllocator::requestCapacity(uint32_t size) {
    requestedCapacity_ = size;
    if (!lastAllocation()) resizeBlock(size);
}

void ThreadScratchAllocator::frameMaintenance(bool) {
    if (capacity_ != requestedCapacity_ && !lastAllocation()) resizeBlock(requestedCapacity_);
}

size_t ThreadScratchAllocator::discardFreePages() {
    if (!block_) return 0;
    // Everything from the last allocation's end upwards is free, so only whole pages in that part
    // are given up; the block keeps its address and capacity.
    const size_t top = endOf(state_.load(std::memory_order_relaxed));
    return top < capacity_ ? platform::discardWholePagesIn(block_ + top, capacity_ - top) : 0;
}

ThreadLocalAllocatorRegistry::ThreadLocalAllocatorRegistry(const char* name, GlobalAllocator* manager)
    : AllocatorBase(name), manager_(manager) {
    // Without a key the registry still works, but lookups give null and allocate therefore answers
    // null.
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
    // A null result is remembered too, stamped with this registry's id.
    tCurrentScratch = {id(), scratch};
    return scratch;
}

// Records the calling thread's allocator in the key, in the thread's remembered word, in the
// process word when this is the process's registry, and in a slot. The argument must really be a
// ThreadScratchAllocator, as the cast does not check.
void ThreadLocalAllocatorRegistry::setCurrentThreadAllocator(AllocatorBase* allocator) {
    if (!haveKey_) return;
    ThreadScratchAllocator* scratch = static_cast<ThreadScratchAllocator*>(allocator);
    platform::setTlsValue(key_, scratch);
    tCurrentScratch = {id(), scratch};
    {
        MutexLock processLock(&processScratchLock());
        // Compared under the lock, so the process's registry cannot change between the test and
        // the publish.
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

// Removes each reference to the thread's allocator before destroying it, so that neither a later
// lookup nor another thread's statistics can reach freed memory.
void ThreadLocalAllocatorRegistry::onThreadExit() {
    ThreadScratchAllocator* scratch = currentThreadAllocator();
    if (!scratch) return;
    platform::setTlsValue(key_, nullptr);
    tCurrentScratch = {id(), nullptr};
    // The word may belong to another registry's allocator, which must stay published.
    if (tProcessScratch.scratch.load(std::memory_order_relaxed) == scratch) {
        MutexLock processLock(&processScratchLock());
        publishProcessScratch(nullptr);
    }
    {
        MutexLock lock(&slotLock_);
        // Runs through all slots, since setting the same allocator twice fills two of them.
        for (ThreadScratchAllocator*& slot : slots_) {
            if (slot == scratch) slot = nullptr;
        }
    }
    // Destroyed by hand, because the manager takes back only raw memory; the destructor frees the
    // scratch block first.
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

// A thread without a scratch allocator gets null; the registry creates none here.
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
    // Held over the whole sum: onThreadExit clears a slot under this lock before it destroys the
    // allocator, so those read here stay alive. Their owners may allocate meanwhile, so the total
    // is no exact snapshot.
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
