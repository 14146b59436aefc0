#pragma once
// Streamed write and read of one object for the entity transfer tests, native
// or byte-swapped, checking that the read consumed exactly the bytes given.

#include <gtest/gtest.h>

#include <vector>

#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {

inline std::vector<uint8_t> writeStreamed(ReflectedObject* object, uint32_t flags) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(object, &bytes, flags);
    return toVector(bytes);
}

inline void readStreamed(ReflectedObject* object, const std::vector<uint8_t>& bytes, uint32_t flags, bool swapped) {
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(flags | (swapped ? kArchiveSwapped : 0), object->getMemoryLabel());
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    if (swapped) {
        object->transferReadSwapped(reader);
    } else {
        object->transferRead(reader);
    }
    EXPECT_FALSE(reader.stream.failed());
    EXPECT_EQ(reader.stream.detach(), bytes.size());
}

// Reads bytes whose stored count the window cannot hold: the stream fails, so
// the ordinary helper's checks do not apply. Returns the number of error reports.
inline size_t readRefusingCount(ReflectedObject* object, const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, object->getMemoryLabel());
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    test::ReportCapture capture;
    object->transferRead(reader);
    reader.stream.detach();
    return capture.countWithSeverity(kSeverityError);
}

}  // namespace engine::test
