#pragma once
// Memory labels: the category that every allocation and every free names.
// Labels 0..127 select a built-in allocator, 128..639 a custom allocator slot.
// The built-in labels are listed once, in MemoryLabels.inc.

#include <cstdint>

namespace engine {

using MemoryLabel = int32_t;

#define ENGINE_MEMORY_LABEL(constant, number, name, route) constexpr MemoryLabel constant = number;
#include "core/memory/MemoryLabels.inc"
#undef ENGINE_MEMORY_LABEL

// The once-only report set shares the byte rings' label.
constexpr MemoryLabel kMemReportOnce = kMemByteRing;

constexpr MemoryLabel kBuiltinLabelCount = 128;
constexpr MemoryLabel kCustomLabelCount = 512;

// Allocation flags.
constexpr uint32_t kAllocQuiet = 1;  // a failure returns null without the out-of-memory report

}  // namespace engine
