#pragma once
// What the screen overlay module shows of itself: the border-offset records
// its script objects own that are still alive (made by their constructors,
// freed by their finalizers).
//
// Threads: any (an atomic count).

#include <cstdint>

namespace engine {

int32_t liveScreenBorderOffsetRecords();

}  // namespace engine
