#pragma once
// What the stored-object targets share: an object's own written stream, its
// read in one of three kinds (0 streamed, 1 byte-swapped, 2 converting against
// the class's own schema), seeds behind a selector byte, and the check that a
// second write and read of what was read gives the same bytes.

#include <cstdint>
#include <cstring>
#include <string>

#include "core/containers/DynamicArray.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

namespace engine::fuzz {

inline DynamicArray<uint8_t> writtenStream(ReflectedObject& object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    object.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

// Reads bytes into object in the given kind; the converting read takes its
// stored tree from shape, an object of the class as made today.
inline void readStreamInKind(ReflectedObject& object, ReflectedObject& shape, const char* className,
                             DynamicArray<uint8_t>& bytes, uint8_t kind) {
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (kind == 2) {
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, 0);
        builder.beginNode(kSchemaRootName, className, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, className, nullptr, true) != kFieldAbsent) {
            object.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
        return;
    }
    ArchiveReader reader(kind == 1 ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, length);
    if (kind == 1) {
        object.transferReadSwapped(reader);
    } else {
        object.transferRead(reader);
    }
    reader.stream.detach();
}

// A seed of the selector byte followed by the bytes.
inline void addSelectedSeed(const std::string& name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    addSeed(name.c_str(), seed);
}

// A second round trip of what was read must be stable.
inline void checkSecondRoundTripStable(ReflectedObject& object, ReflectedObject& copy) {
    DynamicArray<uint8_t> first = writtenStream(object);
    readStreamInKind(copy, copy, "", first, 0);
    const DynamicArray<uint8_t> second = writtenStream(copy);
    ENGINE_FUZZ_CHECK(first.size() == second.size());
    ENGINE_FUZZ_CHECK(first.size() == 0 || std::memcmp(first.data(), second.data(), size_t(first.size())) == 0);
}

}  // namespace engine::fuzz
