#pragma once
// A GI system's runtime part: the albedo and emission input buffers (one
// 4-byte texel per atlas texel, zeroed) and the three library runtime objects
// (the input state from the RecordV12 record, the albedo and emission encoded
// inputs from the RecordV16 record), built from the loaded records when first
// needed and freed with the library's allocator. Main thread only.

#include <cstdint>

#include "gi/library/GILibrary.h"

namespace engine::gi {

class GISystemData;

// Builds all five fields (old input buffers are replaced); true when all are set.
bool buildSystemRuntime(GISystemData& data);
void releaseSystemRuntime(GISystemData& data);
// The library's atlas size of the RecordV37 record at level 1; false without it.
bool giSystemAtlasSize(const GISystemData& data, int32_t* outWidth, int32_t* outHeight);

// An array of `count` pointers from the library's allocator: {begin, end,
// capacity end}. A count below 1 leaves it empty and succeeds; a failed
// allocation is reported (code 16, bytes and count) and leaves it empty.
struct GIPointerArray {
    void** begin = nullptr;
    void** end = nullptr;
    void** capacityEnd = nullptr;
};
bool allocateLibraryPointerArray(GIPointerArray* array, int32_t count);

}  // namespace engine::gi
