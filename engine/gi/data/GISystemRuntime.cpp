/*
 * Builds and frees the part of a GI system made from its loaded records: three library objects and
 * two zeroed input buffers. With the three records present, a repeated build keeps the library
 * objects that exist, creates missing ones and replaces the buffers. A failed allocation leaves
 * its field null while the others stay, so a later build can fill the gap.
 */
#include "gi/data/GISystemRuntime.h"

#include <cstring>

#include "gi/data/GIDataStore.h"

namespace engine::gi {
namespace {

void* allocateObject(size_t size) { return giLibraryAllocate(size, 16, __FILE__, __LINE__, "GI runtime"); }

void freeField(void** field) {
    // Clearing the pointer after the free lets a later build see the field as missing and keeps a
    // second release from freeing the same block.
    giLibraryFree(*field, __FILE__, __LINE__, "GI runtime");
    *field = nullptr;
}

}  // namespace

bool giSystemAtlasSize(const GISystemData& data, int32_t* outWidth, int32_t* outHeight) {
    if (!data.recordV37) return false;
    return giLibraryAtlasSize(data.recordV37, 1, outWidth, outHeight);
}

bool buildSystemRuntime(GISystemData& data) {
    if (!data.recordV37 || !data.recordV12 || !data.recordV16) return false;
    if (!data.runtimeObjects[0]) {
        size_t size = giLibraryInputStateSize(data.recordV12);
        if (void* memory = allocateObject(size)) {
            giLibraryCreateInputState(memory, data.recordV12);
            data.runtimeObjects[0] = memory;
        }
    }
    if (!data.runtimeObjects[1]) {
        size_t size = giLibraryAlbedoInputSize(data.recordV16);
        if (void* memory = allocateObject(size)) {
            giLibraryCreateAlbedoInput(memory, data.recordV16);
            data.runtimeObjects[1] = memory;
        }
    }
    if (!data.runtimeObjects[2]) {
        size_t size = giLibraryEmissionInputSize(data.recordV16);
        if (void* memory = allocateObject(size)) {
            giLibraryCreateEmissionInput(memory, data.recordV16);
            data.runtimeObjects[2] = memory;
        }
    }
    freeField(&data.albedoInput);
    freeField(&data.emissionInput);
    int32_t width = 0;
    int32_t height = 0;
    if (giSystemAtlasSize(data, &width, &height) && width > 0 && height > 0) {
        // The product is taken in 64 bits: a 32768 x 32768 atlas needs 4,294,967,296 bytes, one
        // more than 32 bits can hold. The check below keeps the cast to size_t from cutting the
        // value.
        uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
        if (bytes <= SIZE_MAX / 2) {
            data.albedoInput = allocateObject(static_cast<size_t>(bytes));
            data.emissionInput = allocateObject(static_cast<size_t>(bytes));
            if (data.albedoInput) std::memset(data.albedoInput, 0, static_cast<size_t>(bytes));
            if (data.emissionInput) std::memset(data.emissionInput, 0, static_cast<size_t>(bytes));
        }
    }
    return data.albedoInput && data.emissionInput && data.runtimeObjects[0] && data.runtimeObjects[1] &&
           data.runtimeObjects[2];
}

void releaseSystemRuntime(GISystemData& data) {
    for (void*& object : data.runtimeObjects) freeField(&object);
    freeField(&data.albedoInput);
    freeField(&data.emissionInput);
}

// Overwrites the array without freeing a block it held, so pass one that owns nothing. The slots
// are not filled here. A count of 3 with 8-byte pointers takes 24 bytes and puts end and
// capacityEnd at begin + 3.
bool allocateLibraryPointerArray(GIPointerArray* array, int32_t count) {
    *array = GIPointerArray{};
    if (count < 1) return true;
    size_t bytes = static_cast<size_t>(count) * sizeof(void*);
    auto** block = static_cast<void**>(giLibraryAllocate(bytes, alignof(void*), __FILE__, __LINE__, "GI pointers"));
    if (!block) {
        giLibraryReportError(kGIErrorBadData, "GI: no memory for %zu bytes of %d pointers", bytes, count);
        return false;
    }
    array->begin = block;
    array->capacityEnd = block + count;
    array->end = block + count;
    return true;
}

}  // namespace engine::gi
