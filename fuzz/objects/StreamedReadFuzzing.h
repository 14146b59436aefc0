#pragma once
// What the streamed-read targets share: the fuzzer's bytes behind one stream
// window read into an object, natively or byte-swapped, then the object written
// again.

#include <cstdint>
#include <cstring>

#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ObjectStateCopy.h"

namespace engine::fuzz {

// The input as a byte array, as the page source reads it.
inline DynamicArray<uint8_t> inputBytes(const uint8_t* data, size_t size) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size), kMemDefault);
    if (size) std::memcpy(bytes.data(), data, size);
    return bytes;
}

inline void readStreamedThenWrite(ReflectedObject* object, DynamicArray<uint8_t>& bytes, bool swapped) {
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, object->getMemoryLabel());
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    if (swapped) {
        object->transferReadSwapped(reader);
    } else {
        object->transferRead(reader);
    }
    reader.stream.detach();
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(object, &again, 0);
}

}  // namespace engine::fuzz
