#pragma once
// A heap's mid-sized blocks (up to 4 KB at alignment 16) from 64 KB pages, each
// page cut into blocks of one size class. A page's header (64 bytes) holds the
// block size in its first word, the page's free list and its live count, so a
// free needs nothing from the block's neighbours and a block carries no header
// of its own. The headers of a region's pages lie side by side in one array
// beside the region's record, indexed by page number: a free finds the region
// (a short scan of the bounds) and reads its page's header from a few memory
// pages that stay in the address cache, instead of one memory page per data
// page. A page's first block starts at one of 64 line offsets chosen by the
// page's address: blocks at the very start of 64 KB pages would all fall in
// the same cache sets and evict each other.
//
// Classes: 16-byte steps up to 128 bytes, then eight steps per power of two
// up to 4096. A class's pages with free blocks sit in a list whose head serves
// allocations; a page that fills leaves the list and returns to its end when a
// block of it is freed. A page whose last block is freed goes back to the
// spare pages, for any class, unless it is the class's only page with room
// (kept, so that one block allocated and freed in turn does not recut a page
// every time). Pages come from system regions mapped on a 2 MB boundary, the
// first of 4 MB (or the size the owner asks), each further one twice the one
// before up to 64 MB, so that finding a block's region stays a short scan;
// regions of 8 MB and more are offered to the kernel's large pages
// (systemAllocatePages). releaseSpare gives the kept empty pages back and returns every
// region without a used page to the system.
//
// Threads: the owning heap's one thread allocates and frees. contains and
// blockSizeOf may be called from other threads while they hold `regionLock`,
// which every change of the region table takes. A watcher (setRegionWatcher)
// hears of every region made and given back, so that other threads can keep
// their own table of the regions and read a block's size with blockSizeAt.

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
    // Regions start on the kernel's large-page boundary.
    static constexpr uint32_t kRegionAlignment = 2 * 1024 * 1024;

    // `firstRegionSize` (a power of two from kPageSize to kLargestRegionSize)
    // sizes the first region; each further one doubles up to kLargestRegionSize.
    explicit MediumBlockPages(Mutex* regionLock, uint32_t firstRegionSize = kFirstRegionSize);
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
    // A block of these pages; answers its size (0, and nothing changes, for
    // an address that is not one: see releaseCounted).
    uint32_t release(void* block) {
        uint32_t size = 0;
        releaseCounted(block, [&size](uint32_t blockSize) { size = blockSize; });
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
        // An emptied page that is its class's only page with room stays as it
        // is (see noteRoom): one block allocated and freed in turn calls nothing.
        const int32_t used = --page->used;
        if (page->state != kAvailable || (used == 0 && !onlyPageWithRoom(page))) noteRoom(page);
        return true;
    }
    // True for an address inside a block of a page in use.
    bool contains(const void* block) const { return pageHolding(block) != nullptr; }
    // The size of a block of these pages (0 for any other address).
    uint32_t blockSizeOf(const void* block) const {
        const Page* page = pageHolding(block);
        return page ? __atomic_load_n(&page->blockSize, __ATOMIC_RELAXED) : 0;
    }

    // The class index of a request and the block size of a class.
    // Every class's block size is a multiple of 16, so one entry per 16 bytes
    // of request finds it.
    static uint32_t classIndexForSize(size_t size) {
        return memory_internal::kPageClassOfGranule.entries[size ? (size - 1) >> 4 : 0];
    }
    static constexpr uint32_t classBlockSize(uint32_t index) { return memory_internal::pageClassBlockSize(index); }

    // Told, on the owning thread, of a region made (before it is used; false
    // refuses it, and the request that needed it answers null) and of a
    // region given back (before its pages go to the system), with its bounds
    // and the header array blockSizeAt reads.
    struct RegionWatcher {
        bool (*added)(void* context, const char* start, uint32_t size, const void* headers);
        void (*removed)(void* context, const char* start);
        void* context;
    };
    void setRegionWatcher(const RegionWatcher& watcher) { watcher_ = watcher; }
    // The size of the block at `block` inside the region of `start` and
    // `headers` (as a watcher heard them), read from another thread while the
    // block is live: 0 for an address that is not inside a block of a page in use.
    static uint32_t blockSizeAt(const char* start, const void* headers, const void* block) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        const uintptr_t page = address & ~uintptr_t(kPageSize - 1);
        if (address - page < firstBlockOffset(page)) return 0;
        const Page* header = static_cast<const Page*>(headers) + (address - reinterpret_cast<uintptr_t>(start)) / kPageSize;
        return __atomic_load_n(&header->blockSize, __ATOMIC_RELAXED);
    }

    // Gives the kept empty pages back and returns regions without a used page.
    void releaseSpare();
    // Gives the memory of the spare pages back to the system (their headers
    // and ranges stay; a page taken again is touched anew). Returns the bytes
    // given back.
    size_t discardSparePages();
    // Bytes of the system regions held.
    uint32_t reservedBytes() const { return reservedBytes_.load(std::memory_order_relaxed); }
    // Pages cut for a class now, and regions held (for tests).
    int32_t pagesInUse() const { return pagesInUse_; }
    int32_t regionCount() const { return boundsCount_; }

private:
    enum PageState : uint8_t { kSpare, kAvailable, kFull };
    struct Region;
    // One per page, in its region's header array.
    struct alignas(kHeaderSize) Page {
        uint32_t blockSize;  // 0 while the page is spare or was never cut
        uint32_t classIndex;
        int32_t used;
        PageState state;
        void* free;
        char* uncut;  // the next block never handed out; null once the page is cut
        Page* next;
        Page* previous;
        Region* region;
        char* end;  // the page's end
    };
    static_assert(sizeof(memory_internal::PageClassTable::entries) * 16 == kLargestBlock);
    static_assert(memory_internal::kPageClassOfGranule.entries[255] == kClassCount - 1);
    static_assert(sizeof(Page) == kHeaderSize, "a page header is one cache line");
    struct PageClass {
        Page* available;
        Page* last;
        uint32_t blockSize;
    };
    // Its record and then its pages' headers, in one system block.
    struct Region {
        char* firstPage;
        Page* headers;  // [pages], zeroed when the region is made
        uint32_t pages;
        uint32_t cutPages;    // pages taken from the region at least once
        uint32_t sparePages;  // of those, spare again
    };
    struct RegionBounds {
        uintptr_t start;
        uintptr_t size;
        Page* headers;
        Region* region;
    };

    // Where a page's first block starts: one of 64 line offsets by the page's address.
    static uintptr_t firstBlockOffset(uintptr_t page) { return (page >> 10) & (63 * kHeaderSize); }
    static size_t regionRecordBytes(uint32_t pages) {
        return sizeof(Region) + kHeaderSize + size_t(pages) * sizeof(Page);
    }
    // The header of the page in use whose blocks hold `block`, else null.
    Page* pageHolding(const void* block) const {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        // Every region is tested, with no branch on which one holds the
        // block: blocks of all regions mix in any order, and a scan that
        // stopped at the holder would guess wrong about every other free.
        // Their count changes only when a region comes or goes.
        const RegionBounds* holder = &kNoRegion;
        for (int32_t i = 0; i < boundsCount_; ++i) {
            const RegionBounds* bounds = bounds_ + i;
            holder = address - bounds->start < bounds->size ? bounds : holder;
        }
        const uintptr_t offset = address - holder->start;
        if (offset >= holder->size) return nullptr;
        const uintptr_t page = address & ~uintptr_t(kPageSize - 1);
        if (address - page < firstBlockOffset(page)) return nullptr;
        Page* header = holder->headers + offset / kPageSize;
        return __atomic_load_n(&header->blockSize, __ATOMIC_RELAXED) != 0 ? header : nullptr;
    }
    // Holds no address: what pageHolding tests when no region holds the block.
    static constexpr RegionBounds kNoRegion{0, 0, nullptr, nullptr};
    bool onlyPageWithRoom(const Page* page) const {
        return !page->next && classes_[page->classIndex].available == page;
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
    uint32_t firstRegionSize_;
    RegionWatcher watcher_ = {};
    PageClass classes_[kClassCount];
    Page* spare_ = nullptr;
    int32_t pagesInUse_ = 0;
    RegionBounds bounds_[kMaxRegions];
    int32_t boundsCount_ = 0;
    std::atomic<uint32_t> reservedBytes_{0};
};

}  // namespace engine
