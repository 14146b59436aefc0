#pragma once
// Stored-form helpers of the texture tests: hand-written records in either
// byte order, and a texture's write, streamed reads and converting read of
// its own schema.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine::test {

// Little- or big-endian words and raw bytes of a hand-written record.
struct RecordBytes {
    bool big = false;
    std::vector<uint8_t> bytes;
    RecordBytes& word(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    RecordBytes& floatWord(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return word(bits);
    }
    RecordBytes& raw(std::initializer_list<uint8_t> values) {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    RecordBytes& raw(const std::vector<uint8_t>& values) {
        bytes.insert(bytes.end(), values.begin(), values.end());
        return *this;
    }
    // Zero bytes up to the next multiple of 4.
    RecordBytes& align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        return *this;
    }
};

inline DynamicArray<uint8_t> toArray(const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

inline std::vector<uint8_t> toVector(const DynamicArray<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

template <typename T>
DynamicArray<uint8_t> writtenBytes(T& object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    object.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

template <typename T>
void readStreamed(T& object, const DynamicArray<uint8_t>& bytes, bool swapped, uint32_t flags = 0) {
    DynamicArray<uint8_t> copy = bytes;
    ByteArrayPageSource source(&copy);
    ArchiveReader reader((swapped ? kArchiveSwapped : 0) | flags, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
    if (swapped) {
        object.transferReadSwapped(reader);
    } else {
        object.transferRead(reader);
    }
    reader.stream.detach();
}

// A converting read of streamed bytes against the schema of `shape` (an object
// of the class, or a stand-in with the fields of an older form), a root node
// of the class name. False when the root is not found.
template <typename T, typename Shape = T>
bool readConverting(T& object, Shape& shape, const char* className, const DynamicArray<uint8_t>& bytes) {
    DynamicArray<uint8_t> copy = bytes;
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(Shape)));
    builder.beginNode(kSchemaRootName, className, &shape, 0);
    shape.transferSchema(builder);
    builder.endNode();
    ByteArrayPageSource source(&copy);
    ConvertingReader reader;
    const uint32_t length = static_cast<uint32_t>(copy.size());
    reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
    if (reader.beginField(kSchemaRootName, className, nullptr, true) == kFieldAbsent) return false;
    object.transferSafeRead(reader);
    reader.endField();
    reader.stream.detach();
    return true;
}

}  // namespace engine::test
