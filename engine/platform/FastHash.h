#pragma once
// One-shot 32-bit hashing of short keys with a seed, through the outside
// xxHash library (XXH32). Pure: any thread, no state between calls.

#include <cstddef>
#include <cstdint>

namespace platform {

uint32_t xxHash32(const void* data, size_t size, uint32_t seed);

}  // namespace platform
