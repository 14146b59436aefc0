#include "platform/ForeignCode.h"

#include <link.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

struct CodeRange {
    uintptr_t start;
    uintptr_t end;
};

CodeRange gRanges[kMaxForeignCodeRanges];
// Published after the range it counts is written.
std::atomic<int32_t> gRangeCount{0};
// The span of all ranges, for the quick refusal.
std::atomic<uintptr_t> gLowest{UINTPTR_MAX};
std::atomic<uintptr_t> gHighest{0};
std::mutex gAddLock;

void addRangeLocked(uintptr_t start, uintptr_t end) {
    const int32_t count = gRangeCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        if (gRanges[i].start == start && gRanges[i].end == end) return;
    }
    if (count >= kMaxForeignCodeRanges || start >= end) return;
    gRanges[count] = CodeRange{start, end};
    if (start < gLowest.load(std::memory_order_relaxed)) gLowest.store(start, std::memory_order_relaxed);
    if (end > gHighest.load(std::memory_order_relaxed)) gHighest.store(end, std::memory_order_relaxed);
    gRangeCount.store(count + 1, std::memory_order_release);
}

struct Walk {
    int32_t index = 0;
    int32_t first = 0;
};

int countObject(dl_phdr_info*, size_t, void* data) {
    ++static_cast<Walk*>(data)->index;
    return 0;
}

int recordObject(dl_phdr_info* info, size_t, void* data) {
    Walk& walk = *static_cast<Walk*>(data);
    if (walk.index++ < walk.first) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        addRangeLocked(start, start + header.p_memsz);
    }
    return 0;
}

}  // namespace

int32_t loadedObjectCount() {
    Walk walk;
    dl_iterate_phdr(&countObject, &walk);
    return walk.index;
}

void addForeignCodeLoadedSince(int32_t firstNewObject) {
    std::lock_guard<std::mutex> hold(gAddLock);
    Walk walk;
    walk.first = firstNewObject;
    dl_iterate_phdr(&recordObject, &walk);
}

void addForeignCodeRange(uintptr_t start, uintptr_t end) {
    std::lock_guard<std::mutex> hold(gAddLock);
    addRangeLocked(start, end);
}

bool isForeignCode(const void* address) {
    const int32_t count = gRangeCount.load(std::memory_order_acquire);
    if (count == 0) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (at < gLowest.load(std::memory_order_relaxed) || at >= gHighest.load(std::memory_order_relaxed)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (at >= gRanges[i].start && at < gRanges[i].end) return true;
    }
    return false;
}

}  // namespace platform
