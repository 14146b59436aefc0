#include "core/memory/AllocatorBase.h"

namespace engine {
namespace {

std::atomic<int32_t> gNextAllocatorId{0};

}  // namespace

AllocatorBase::AllocatorBase(const char* name)
    : name_(name), id_(gNextAllocatorId.fetch_add(1, std::memory_order_relaxed) + 1) {}

AllocatorBase::~AllocatorBase() = default;

bool AllocatorBase::tryDeallocate(void* block) {
    if (!owns(block)) return false;
    deallocate(block);
    return true;
}

void AllocatorBase::setCurrentThreadAllocator(AllocatorBase*) {}

void AllocatorBase::frameMaintenance(bool) {}

// Every allocator serialises its own updates (its lock or its single owner
// thread), so the counters change by load and store; only readers on other
// threads need the atomics.
namespace {

void addTo(std::atomic<uint32_t>& counter, uint32_t amount) {
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

}  // namespace

void AllocatorBase::recordAllocation(uint32_t size, uint32_t overhead) {
    addTo(usedBytes_, size);
    addTo(overheadBytes_, overhead);
    allocationCount_.store(allocationCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    raisePeak(usedBytes_.load(std::memory_order_relaxed));
}

void AllocatorBase::recordDeallocation(uint32_t size, uint32_t overhead) {
    addTo(usedBytes_, 0u - size);
    addTo(overheadBytes_, 0u - overhead);
    allocationCount_.store(allocationCount_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

void AllocatorBase::recordResize(uint32_t oldSize, uint32_t newSize) {
    addTo(usedBytes_, newSize - oldSize);
    raisePeak(usedBytes_.load(std::memory_order_relaxed));
}

void AllocatorBase::addReserved(uint32_t bytes) { addTo(reservedBytes_, bytes); }
void AllocatorBase::subtractReserved(uint32_t bytes) { addTo(reservedBytes_, 0u - bytes); }
void AllocatorBase::addOverhead(uint32_t bytes) { addTo(overheadBytes_, bytes); }
void AllocatorBase::subtractOverhead(uint32_t bytes) { addTo(overheadBytes_, 0u - bytes); }

void AllocatorBase::raisePeak(uint32_t used) {
    if (used > peakUsedBytes_.load(std::memory_order_relaxed)) peakUsedBytes_.store(used, std::memory_order_relaxed);
}

}  // namespace engine
