#pragma once
// The built-in labels' names and routes, expanded from MemoryLabels.inc.
// Private to the memory manager.

#include <array>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine::memory_internal {

// The allocator sets, in the order the manager builds them.
enum AllocatorSet : int32_t {
    kGeneralSet = 0,
    kPerFrameSet = 1,
    kGraphicsSet = 2,
    kFilesSet = 3,
    kSchemasSet = 4,
    kDiagnosticsSet = 5,
    kScratchSet = 6,
};

// Where a label's requests go: a set's front allocator, or one set's worker heap.
enum class LabelRoute : uint8_t {
    General,
    Scratch,
    PerFrame,
    Graphics,
    Files,
    Schemas,
    Diagnostics,
    GeneralWorkerHeap,
    GraphicsWorkerHeap,
};

struct LabelEntry {
    const char* name;  // null for a label without a constant
    LabelRoute route;
};

// Every built-in label; a label the list does not name goes to the general set.
// A number listed twice does not compile.
inline constexpr std::array<LabelEntry, kBuiltinLabelCount> kLabelTable = [] {
    std::array<LabelEntry, kBuiltinLabelCount> table{};
    for (LabelEntry& entry : table) entry = {nullptr, LabelRoute::General};
    auto add = [&table](MemoryLabel label, const char* name, LabelRoute route) {
        if (label < 0 || label >= kBuiltinLabelCount || table[label].name) throw "memory label listed twice";
        table[label] = {name, route};
    };
#define ENGINE_MEMORY_LABEL(constant, number, name, route) add(constant, name, LabelRoute::route);
#include "core/memory/MemoryLabels.inc"
#undef ENGINE_MEMORY_LABEL
    return table;
}();

// The set whose allocator a route names (its front, or its worker heap).
constexpr int32_t setOfRoute(LabelRoute route) {
    switch (route) {
        case LabelRoute::General: return kGeneralSet;
        case LabelRoute::Scratch: return kScratchSet;
        case LabelRoute::PerFrame: return kPerFrameSet;
        case LabelRoute::Graphics: return kGraphicsSet;
        case LabelRoute::Files: return kFilesSet;
        case LabelRoute::Schemas: return kSchemasSet;
        case LabelRoute::Diagnostics: return kDiagnosticsSet;
        case LabelRoute::GeneralWorkerHeap: return kGeneralSet;
        case LabelRoute::GraphicsWorkerHeap: return kGraphicsSet;
    }
    return kGeneralSet;
}

constexpr bool routesToWorkerHeap(LabelRoute route) {
    return route == LabelRoute::GeneralWorkerHeap || route == LabelRoute::GraphicsWorkerHeap;
}

}  // namespace engine::memory_internal
