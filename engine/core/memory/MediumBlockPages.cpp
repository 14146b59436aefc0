#include "core/memory/MediumBlockPages.h"

#include <bit>
#include <cstring>

#include "core/memory/SystemAllocation.h"
#include "core/sync/Mutex.h"
#include "platform/SystemMemory.h"

namespace engine {

MediumBlockPages::MediumBlockPages(Mutex* regionLock, uint32_t firstRegionSize)
    : regionLock_(regionLock), firstRegionSize_(firstRegionSize) {
    for (uint32_t i = 0; i < kClassCount; ++i) classes_[i] = {nullptr, nullptr, classBlockSize(i)};
}

MediumBlockPages::~MediumBlockPages() {
    MutexLock lock(regionLock_);
    while (boundsCount_ > 0) {
        Region* region = bounds_[boundsCount_ - 1].region;
        --boundsCount_;
        systemFreePages(region->firstPage, size_t(region->pages) * kPageSize);
        systemFree(region, regionRecordBytes(region->pages));
    }
}

void MediumBlockPages::unlinkFromClass(Page* page) {
    if (page->previous) page->previous->next = page->next;
    else classes_[page->classIndex].available = page->next;
    if (page->next) page->next->previous = page->previous;
    else classes_[page->classIndex].last = page->previous;
    page->next = page->previous = nullptr;
}

void MediumBlockPages::unlinkSpare(Page* page) {
    if (page->previous) page->previous->next = page->next;
    else spare_ = page->next;
    if (page->next) page->next->previous = page->previous;
    page->next = page->previous = nullptr;
}

void* MediumBlockPages::allocateSlow(PageClass& pageClass) {
    // Only the head can be out of blocks: every other page of the list got
    // there by a free.
    while (Page* page = pageClass.available) {
        if (void* block = page->free) {
            page->free = *static_cast<void**>(block);
            ++page->used;
            return block;
        }
        if (char* block = page->uncut) {
            char* next = block + page->blockSize;
            page->uncut = next + page->blockSize <= page->end ? next : nullptr;
            ++page->used;
            return block;
        }
        // Full: it leaves the list, of which it is the head.
        pageClass.available = page->next;
        if (page->next) page->next->previous = nullptr;
        else pageClass.last = nullptr;
        page->next = nullptr;
        page->state = kFull;
    }
    Page* page = takeSparePage();
    if (!page) return nullptr;
    const uint32_t index = uint32_t(&pageClass - classes_);
    page->classIndex = index;
    page->used = 1;
    page->free = nullptr;
    char* start = page->end - kPageSize;
    char* first = start + firstBlockOffset(reinterpret_cast<uintptr_t>(start));
    char* next = first + pageClass.blockSize;
    page->uncut = next + pageClass.blockSize <= page->end ? next : nullptr;
    page->state = kAvailable;
    // The list is empty here: the new page is its head and its end.
    page->previous = page->next = nullptr;
    pageClass.available = pageClass.last = page;
    __atomic_store_n(&page->blockSize, pageClass.blockSize, __ATOMIC_RELAXED);
    ++pagesInUse_;
    return first;
}

void MediumBlockPages::noteRoom(Page* page) {
    PageClass& pageClass = classes_[page->classIndex];
    if (page->state == kFull) {
        // Back in the list, at its end: the head goes on serving until it is
        // used up, and this page gathers further frees while it waits, which
        // no longer move it. Put first, it would fill again at the next
        // allocation and come back on nearly every free.
        page->state = kAvailable;
        page->next = nullptr;
        page->previous = pageClass.last;
        if (pageClass.last) pageClass.last->next = page;
        else pageClass.available = page;
        pageClass.last = page;
    }
    if (page->used == 0 && (page != pageClass.available || page->next)) {
        unlinkFromClass(page);
        giveBack(page);
    }
}

void MediumBlockPages::giveBack(Page* page) {
    __atomic_store_n(&page->blockSize, 0u, __ATOMIC_RELAXED);
    page->state = kSpare;
    page->free = nullptr;
    page->uncut = nullptr;
    page->previous = nullptr;
    page->next = spare_;
    if (spare_) spare_->previous = page;
    spare_ = page;
    ++page->region->sparePages;
    --pagesInUse_;
}

MediumBlockPages::Page* MediumBlockPages::takeSparePage() {
    if (Page* page = spare_) {
        unlinkSpare(page);
        --page->region->sparePages;
        return page;
    }
    Region* region = nullptr;
    for (int32_t i = 0; i < boundsCount_ && !region; ++i) {
        if (bounds_[i].region->cutPages < bounds_[i].region->pages) region = bounds_[i].region;
    }
    if (!region) {
        if (!addRegion()) return nullptr;
        region = bounds_[boundsCount_ - 1].region;
    }
    const uint32_t index = region->cutPages++;
    Page* page = region->headers + index;
    page->region = region;
    page->end = region->firstPage + size_t(index + 1) * kPageSize;
    return page;
}

bool MediumBlockPages::addRegion() {
    if (boundsCount_ >= kMaxRegions) return false;
    const uint32_t maxDoublings = uint32_t(std::countr_zero(kLargestRegionSize) - std::countr_zero(firstRegionSize_));
    const uint32_t doublings = uint32_t(boundsCount_) < maxDoublings ? uint32_t(boundsCount_) : maxDoublings;
    const uint32_t size = firstRegionSize_ << doublings;
    // Whole system pages on a large-page boundary, so that the kernel can back
    // them with large pages: the blocks of a region then take a few entries
    // of the address cache instead of one per 4 KB.
    char* firstPage = static_cast<char*>(systemAllocatePages(size, kRegionAlignment));
    if (!firstPage) return false;
    const uint32_t pages = size / kPageSize;
    Region* region = static_cast<Region*>(systemAllocate(regionRecordBytes(pages)));
    if (!region) {
        systemFreePages(firstPage, size);
        return false;
    }
    // The headers on their own cache lines, after the record; a header that
    // was never cut reads as spare (block size 0).
    const uintptr_t headers = (reinterpret_cast<uintptr_t>(region + 1) + kHeaderSize - 1) & ~uintptr_t(kHeaderSize - 1);
    std::memset(reinterpret_cast<void*>(headers), 0, size_t(pages) * sizeof(Page));
    *region = {firstPage, reinterpret_cast<Page*>(headers), pages, 0, 0};
    if (watcher_.added && !watcher_.added(watcher_.context, firstPage, size, region->headers)) {
        systemFree(region, regionRecordBytes(pages));
        systemFreePages(firstPage, size);
        return false;
    }
    {
        MutexLock lock(regionLock_);
        bounds_[boundsCount_++] = {reinterpret_cast<uintptr_t>(firstPage), size, region->headers, region};
    }
    reservedBytes_.store(reservedBytes_.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    return true;
}

void MediumBlockPages::releaseRegion(int32_t index) {
    Region* region = bounds_[index].region;
    // Its spare pages leave the list first.
    for (uint32_t i = 0; i < region->cutPages; ++i) unlinkSpare(region->headers + i);
    if (watcher_.removed) watcher_.removed(watcher_.context, region->firstPage);
    {
        MutexLock lock(regionLock_);
        bounds_[index] = bounds_[--boundsCount_];
    }
    const uint32_t systemSize = region->pages * kPageSize;
    systemFreePages(region->firstPage, systemSize);
    systemFree(region, regionRecordBytes(region->pages));
    reservedBytes_.store(reservedBytes_.load(std::memory_order_relaxed) - systemSize, std::memory_order_relaxed);
}

size_t MediumBlockPages::discardSparePages() {
    size_t discarded = 0;
    for (Page* page = spare_; page; page = page->next) {
        platform::discardPages(page->end - kPageSize, kPageSize);
        discarded += kPageSize;
    }
    return discarded;
}

void MediumBlockPages::releaseSpare() {
    for (PageClass& pageClass : classes_) {
        for (Page* page = pageClass.available; page;) {
            Page* next = page->next;
            if (page->used == 0) {
                unlinkFromClass(page);
                giveBack(page);
            }
            page = next;
        }
    }
    for (int32_t i = boundsCount_ - 1; i >= 0; --i) {
        const Region* region = bounds_[i].region;
        if (region->sparePages == region->cutPages) releaseRegion(i);
    }
}

}  // namespace engine
