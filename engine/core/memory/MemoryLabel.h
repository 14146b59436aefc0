#pragma once
// Memory labels: the category that every allocation and every free names.
// Labels 0..127 select a built-in allocator, 128..639 a custom allocator slot.

#include <cstdint>

namespace engine {

using MemoryLabel = int32_t;

constexpr MemoryLabel kMemScratch = 1;          // the calling thread's scratch memory, freed in reverse order
constexpr MemoryLabel kMemFrame = 2;            // per-frame temporary memory
constexpr MemoryLabel kMemDefault = 3;          // general heap
constexpr MemoryLabel kMemBookkeeping = 5;      // allocator bookkeeping and small core records
constexpr MemoryLabel kMemTags = 6;             // tags, layers and built-in name tables
constexpr MemoryLabel kMemLog = 7;              // log state
constexpr MemoryLabel kMemNewDelete = 8;        // global new and delete
constexpr MemoryLabel kMemJobs = 10;            // job system and lock-free structures
constexpr MemoryLabel kMemInfrastructure = 12;  // deferred-free lists, scratch allocators, manager records
constexpr MemoryLabel kMemSerialization = 37;
constexpr MemoryLabel kMemDestruction = 44;
constexpr MemoryLabel kMemObjectCreation = 50;
constexpr MemoryLabel kMemManagers = 51;
constexpr MemoryLabel kMemFiles = 54;
constexpr MemoryLabel kMemCallStack = 58;
constexpr MemoryLabel kMemHashMap = 65;
constexpr MemoryLabel kMemString = 66;          // standard strings
constexpr MemoryLabel kMemSmallArray = 68;
constexpr MemoryLabel kMemByteRing = 70;
constexpr MemoryLabel kMemReportOnce = 70;      // the once-only report set
constexpr MemoryLabel kMemPoolList = 72;
constexpr MemoryLabel kMemSchema = 75;
constexpr MemoryLabel kMemInstanceIdMap = 127;

constexpr MemoryLabel kBuiltinLabelCount = 128;
constexpr MemoryLabel kCustomLabelCount = 512;

// Allocation flags.
constexpr uint32_t kAllocQuiet = 1;  // a failure returns null without the out-of-memory report

}  // namespace engine
