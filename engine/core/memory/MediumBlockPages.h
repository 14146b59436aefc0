#pragma once
// A heap's mid-sized blocks (up to 4 KB at alignment 16) from 64 KB pages, each
// page cut into blocks of one size class. The page's header (64 bytes, found
// from a block's address by masking) holds the block size in its first word,
// the page's free list and its live count, so a free needs nothing from the
// block's neighbours and a block carries no header of its own. The header sits
// at one of 64 line offsets chosen by the page's address (the blocks follow
// it): headers at the very start of 64 KB pages would all fall in the same
// cache sets and evict each other.
//
// Classes: 16-byte steps up to 128 bytes, then eight steps per power of two
// up to 4096. A class's pages with free blocks sit in a list whose head serves
// allocations; a page that fills leaves the list and returns when a block of
// it is freed. A page whose last block is freed goes back to the spare pages,
// for any class, unless it is the class's only page with room (kept, so that
// one block allocated and freed in turn does not recut a page every time).
// Pages come from system regions, the first of 4 MB, each further one twice
// the one before up to 64 MB, so that finding a block's region stays a short
// scan; releaseSpare gives the kept empty pages back and returns every region
// without a used page to the system.
//
// Threads: the owning heap's one thread allocates and frees. contains and
// blockSizeOf may be called from other threads while they hold `regionLock`,
// which every change of the region table takes.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace engine {

class Mutex;

namespace memory_internal {

// The block size of a page class: 16-byte steps up to 128, then eight steps
// per power of two.
constexpr uint32_t pageClassBlockSize(uint32_t index) {
    if (index < 8) return (index + 1) * 16;
    const uint32_t octave = (index - 8) / 8;
    return (128u << octave) + ((index - 8) % 8 + 1) * (16u << octave);
}

// The class of requests of 16 * g + 1 to 16 * (g + 1) bytes at [g], up to
// 4096 bytes: every block size is a multiple of 16.
struct PageClassTable {
    uint8_t entries[256];
    constexpr PageClassTable() : entries() {
        uint32_t index = 0;
        for (uint32_t granule = 0; granule < 256; ++granule) {
            while (pageClassBlockSize(index) < (granule + 1) * 16) ++index;
            entries[granule] = uint8_t(index);
        }
    }
};
inline constexpr PageClassTable kPageClassOfGranule{};

}  // namespace memory_internal

class MediumBlockPages {
public:
    static constexpr uint32_t kPageSize = 65536;
    static constexpr uint32_t kHeaderSize = 64;
    static constexpr uint32_t kLargestBlock = 4096;
    static constexpr uint32_t kClassCount = 8 + 5 * 8;
    static constexpr uint32_t kFirstRegionSize = 4 * 1024 * 1024;
    static constexpr uint32_t kLargestRegionSize = 64 * 1024 * 1024;
    static constexpr int32_t kMaxRegions = 32;

    explicit MediumBlockPages(Mutex* regionLock);
    ~MediumBlockPages();
    MediumBlockPages(const MediumBlockPages&) = delete;
    MediumBlockPages& operator=(const MediumBlockPages&) = delete;

    // A block of the class of `size` (at most kLargestBlock); null when no
    // page can be had. Its size is blockSizeOf(block).
    void* allocate(size_t size) {
        return allocateCounted(size, [](uint32_t) {});
    }
    // allocate, and `record` called with the block's size before the block is
    // answered. Inline with the caller's counting, so that the common case
    // calls nothing out of line.
    template <typename Record>
    void* allocateCounted(size_t size, Record&& record) {
        PageClass& pageClass = classes_[classIndexForSize(size)];
        Page* page = pageClass.available;
        void* block = page ? page->free : nullptr;
        if (block) {
            page->free = *static_cast<void**>(block);
            ++page->used;
        } else if (!(block = allocateSlow(pageClass))) {
            return nullptr;
        }
        record(pageClass.blockSize);
        return block;
    }
    // A block of these pages; answers its size.
    uint32_t release(void* block) {
        Page* page = pageOf(block);
        const uint32_t size = page->blockSize;  // before an emptied page is given back
        *static_cast<void**>(block) = page->free;
        page->free = block;
        if (--page->used == 0 || page->state != kAvailable) noteRoom(page);
        return size;
    }
    // release for any address, with `record` called with the block's size
    // first: false, and nothing changes, when `block` is not inside a block of
    // a page in use (contains).
    template <typename Record>
    bool releaseCounted(void* block, Record&& record) {
        Page* page = pageHolding(block);
        if (!page) return false;
        record(page->blockSize);
        *static_cast<void**>(block) = page->free;
        page->free = block;
        if (--page->used == 0 || page->state != kAvailable) noteRoom(page);
        return true;
    }
    // True for an address inside a block of a page in use.
    bool contains(const void* block) const { return pageHolding(block) != nullptr; }
    // The size of a block of these pages (0 for an address in a spare page).
    static uint32_t blockSizeOf(const void* block) { return __atomic_load_n(&pageOf(block)->blockSize, __ATOMIC_RELAXED); }

    // The class index of a request and the block size of a class.
    // Every class's block size is a multiple of 16, so one entry per 16 bytes
    // of request finds it.
    static uint32_t classIndexForSize(size_t size) {
        return memory_internal::kPageClassOfGranule.entries[size ? (size - 1) >> 4 : 0];
    }
    static constexpr uint32_t classBlockSize(uint32_t index) { return memory_internal::pageClassBlockSize(index); }

    // Gives the kept empty pages back and returns regions without a used page.
    void releaseSpare();
    // Bytes of the system regions held.
    uint32_t reservedBytes() const { return reservedBytes_.load(std::memory_order_relaxed); }
    // Pages cut for a class now, and regions held (for tests).
    int32_t pagesInUse() const { return pagesInUse_; }
    int32_t regionCount() const { return boundsCount_; }

private:
    enum PageState : uint8_t { kSpare, kAvailable, kFull };
    struct Region;
    // At the start of every page.
    struct Page {
        uint32_t blockSize;  // 0 while the page is spare
        uint32_t classIndex;
        int32_t used;
        uint32_t pad;
        void* free;
        char* uncut;  // the next block never handed out; null once the page is cut
        Page* next;
        Page* previous;
        Region* region;
        PageState state;
    };
    static_assert(sizeof(memory_internal::PageClassTable::entries) * 16 == kLargestBlock);
    static_assert(memory_internal::kPageClassOfGranule.entries[255] == kClassCount - 1);
    static_assert(sizeof(Page) <= kHeaderSize, "a page header fits in front of the first block");
    struct PageClass {
        Page* available;
        uint32_t blockSize;
    };
    struct Region {
        char* system;
        char* firstPage;
        uint32_t pages;
        uint32_t cutPages;    // pages taken from the region at least once
        uint32_t sparePages;  // of those, spare again
    };
    struct RegionBounds {
        uintptr_t start;
        uintptr_t size;
        Region* region;
    };

    static uintptr_t headerOffset(uintptr_t page) { return (page >> 10) & (63 * kHeaderSize); }
    static Page* headerOf(uintptr_t page) { return reinterpret_cast<Page*>(page + headerOffset(page)); }
    static Page* pageOf(const void* block) {
        return headerOf(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kPageSize - 1));
    }
    static char* pageEnd(const Page* page) {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(page) & ~uintptr_t(kPageSize - 1)) + kPageSize);
    }
    // The header of the page in use whose blocks hold `block`, else null.
    Page* pageHolding(const void* block) const {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        // The newest (largest) regions first: they hold most blocks.
        for (const RegionBounds* bounds = bounds_ + boundsCount_; bounds != bounds_;) {
            --bounds;
            if (address - bounds->start < bounds->size) {
                const uintptr_t page = address & ~uintptr_t(kPageSize - 1);
                Page* header = headerOf(page);
                if (address - page < headerOffset(page) + kHeaderSize) return nullptr;
                return __atomic_load_n(&header->blockSize, __ATOMIC_RELAXED) != 0 ? header : nullptr;
            }
        }
        return nullptr;
    }
    void* allocateSlow(PageClass& pageClass);
    // After a free into a full page, or one that emptied its page.
    void noteRoom(Page* page);
    Page* takeSparePage();
    void giveBack(Page* page);
    bool addRegion();
    void releaseRegion(int32_t index);
    void unlinkFromClass(Page* page);
    void unlinkSpare(Page* page);

    Mutex* regionLock_;
    PageClass classes_[kClassCount];
    Page* spare_ = nullptr;
    int32_t pagesInUse_ = 0;
    RegionBounds bounds_[kMaxRegions];
    int32_t boundsCount_ = 0;
    std::atomic<uint32_t> reservedBytes_{0};
};

}  // namespace engine
