#include "platform/FastHash.h"

#include <xxhash.h>

namespace platform {

uint32_t xxHash32(const void* data, size_t size, uint32_t seed) { return XXH32(data, size, seed); }

}  // namespace platform
