#pragma once
// The published MurmurHash variants, bit-exact: their values are stored in caches
// and lookup tables keyed by them. Input words are read little-endian; any
// alignment is accepted. Pure functions, callable from any thread.
//
// As published, the length takes part in the mix as a 32-bit value (MurmurHash64A
// sign-extends it to 64 bits), so inputs of 2 GiB and more are outside the
// published definition.

#include <cstddef>
#include <cstdint>

namespace engine {

// Seeds the engine keys its tables with.
constexpr uint32_t kMurmurSeedPropertyName = 0x9747b28c;   // shader property names; first of chained pieces
constexpr uint32_t kMurmurSeedScriptClassKey = 0x1a21cac4;  // 8-byte keys of the script class cache
constexpr uint64_t kMurmurSeedPositionGrid = 0xdeadbeef186726feull;
constexpr uint64_t kMurmurSeedScenePathKey = 0x5ce7e9a7b1d3c2f1ull;  // the path registry's scene maps (memory only)

uint32_t murmurHash2A(const void* data, size_t length, uint32_t seed);
uint64_t murmurHash64A(const void* data, size_t length, uint64_t seed);
// Writes the 32-bit result through `out` (4 bytes, any alignment).
void murmurHash3x86_32(const void* data, size_t length, uint32_t seed, void* out);

}  // namespace engine
