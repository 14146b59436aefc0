#pragma once
// SpookyHash V2, 128-bit form, bit-exact with the published algorithm. The two
// 64-bit seeds are read from *hash1 and *hash2 and the two result words written
// back to them, so callers chain pieces of one record by passing the previous
// result as the next seeds. Pure functions, callable from any thread; any
// alignment of `data` is accepted.

#include <cstddef>
#include <cstdint>

namespace engine {

// Messages shorter than this take the short path.
constexpr size_t kSpookyShortLimit = 192;

void spookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2);
// The published short path; spookyHash128 calls it for messages below kSpookyShortLimit.
void spookyHashShort(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2);

}  // namespace engine
