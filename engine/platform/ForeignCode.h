#pragma once
// The code of libraries a platform layer loads on another's behalf (the
// graphics driver and the compiler it brings), so that the memory manager can
// tell their allocations from the engine's: the caller's return address lies
// in one of the ranges.
//
// Threads: ranges are added by the thread that creates a graphics context;
// any thread may ask. Ranges are never removed (a library the driver unloads
// leaves its range behind; nothing of ours is loaded there).

#include <cstdint>

namespace platform {

// The number of objects (the program and its libraries) loaded so far.
int32_t loadedObjectCount();
// Records the executable segments of every object loaded after the first
// `firstNewObject` as foreign code. At most kMaxForeignCodeRanges are kept.
void addForeignCodeLoadedSince(int32_t firstNewObject);
constexpr int32_t kMaxForeignCodeRanges = 64;

// Whether `address` lies in recorded foreign code. Cheap when nothing is
// recorded or the address lies outside the span of all ranges.
bool isForeignCode(const void* address);

// Test hook: records [start, end) as foreign code.
void addForeignCodeRange(uintptr_t start, uintptr_t end);

}  // namespace platform
