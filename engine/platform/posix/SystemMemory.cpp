#include "platform/SystemMemory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>

namespace platform {

void* alignedAllocate(size_t size, size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}

void alignedFree(void* block) { std::free(block); }

size_t usableSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

uint64_t peakResidentBytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // Linux counts the peak in kilobytes.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;
}

}  // namespace platform
