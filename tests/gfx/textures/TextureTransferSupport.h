#pragma once
// Stored-form helpers of the texture tests: hand-written records in either
// byte order, and a texture written, read streamed (native or swapped) or
// read through the converting read against its own schema.

#include <gtest/gtest.h>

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
    RecordBytes& align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        return *this;
    }
};

inline DynamicArray<uint8_t> toByteArray(const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

template <typename Texture>
DynamicArray<uint8_t> writeStored(Texture& texture) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    texture.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

template <typename Texture>
void readStoredStreamed(Texture& texture, const DynamicArray<uint8_t>& bytes, bool swapped) {
    DynamicArray<uint8_t> copy = bytes;
    ByteArrayPageSource source(&copy);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
    if (swapped) {
        texture.transferReadSwapped(reader);
    } else {
        texture.transferRead(reader);
    }
    reader.stream.detach();
}

// A converting read of streamed bytes against the schema `shape` gives
// (the object whose fields the stored bytes describe).
template <typename Texture, typename Shape>
void readStoredConverting(Texture& texture, Shape& shape, const char* className, const DynamicArray<uint8_t>& bytes) {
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
    ASSERT_NE(reader.beginField(kSchemaRootName, className, nullptr, true), kFieldAbsent);
    texture.transferSafeRead(reader);
    reader.endField();
    reader.stream.detach();
}

}  // namespace engine::test
