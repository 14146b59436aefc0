#include "platform/SystemMemory.h"

#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace platform {

void* alignedAllocate(size_t size, size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}

void alignedFree(void* block) { std::free(block); }

void* alignedReallocate(void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

size_t usableSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

void* mapPages(size_t size, size_t alignment, bool largePages) {
    // Mapped with room to slide to the alignment; the ends past it are unmapped.
    const size_t mapped = size + alignment;
    if (mapped < size) return nullptr;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
    if (aligned > start) munmap(area, aligned - start);
    const uintptr_t tail = start + mapped - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    if (largePages) madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#else
    (void)largePages;
#endif
    return reinterpret_cast<void*>(aligned);
}

void discardPages(void* start, size_t size) {
    if (size != 0) madvise(start, size, MADV_DONTNEED);
}

size_t discardWholePagesIn(void* start, size_t size) {
    const uintptr_t page = pageSize();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(page - 1);
    if (end <= begin) return 0;
    discardPages(reinterpret_cast<void*>(begin), end - begin);
    return end - begin;
}

size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

void trimRuntimeHeap() { malloc_trim(0); }

void keepLargeBlocksMapped() {
    // Setting the threshold, even to its default, ends its adjustment, and
    // that of the threshold past which the heap's free top goes back to the
    // system: it is set to the most that adjustment reaches, or the top
    // a frame frees would go back and be taken again by the next frame.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

size_t discardProgramCodePages(const void* keepStart, const void* keepEnd) {
    struct Walk {
        uintptr_t keepStart;
        uintptr_t keepEnd;
        size_t dropped;
    } walk{reinterpret_cast<uintptr_t>(keepStart), reinterpret_cast<uintptr_t>(keepEnd), 0};
    if (walk.keepEnd <= walk.keepStart) walk.keepStart = walk.keepEnd = 0;
    // The first object dl_iterate_phdr reports is the program itself; the walk
    // stops after it. Only code segments mapped without write access are
    // dropped: their pages are the file's own.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            Walk& state = *static_cast<Walk*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0 || (segment.p_flags & PF_W) != 0) {
                    continue;
                }
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                const uintptr_t end = start + segment.p_memsz;
                // discardWholePagesIn keeps the partial pages at each end, so
                // the pages the kept range touches stay.
                const uintptr_t keepStart = std::clamp(state.keepStart, start, end);
                const uintptr_t keepEnd = std::clamp(state.keepEnd, keepStart, end);
                state.dropped += discardWholePagesIn(reinterpret_cast<void*>(start), keepStart - start);
                state.dropped += discardWholePagesIn(reinterpret_cast<void*>(keepEnd), end - keepEnd);
            }
            return 1;
        },
        &walk);
    return walk.dropped;
}

void unmapPages(void* start, size_t size) {
    if (start) munmap(start, size);
}

uint64_t peakResidentBytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // Linux counts the peak in kilobytes.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;
}

}  // namespace platform
