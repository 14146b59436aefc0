#pragma once
// What the streamed-read targets share: the fuzzer's bytes behind one stream
// window read into an object, natively or byte-swapped (or through the
// converting read at an older stored version), then the object written again.

#include <cstdint>
#include <cstring>
#include <string>

#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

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

// The bytes through the converting read against the object's own schema with
// its root stamped as the given stored version, so the upgrades of that version run.
inline void convertAtStoredVersion(ReflectedObject* object, DynamicArray<uint8_t>& bytes, int32_t version) {
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(object, &tree, 0);
    tree.root().node().version = static_cast<uint16_t>(version);
    ConvertingReader reader;
    ByteArrayPageSource source(&bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    reader.prepare(tree.root(), 0, size, 0, object->getMemoryLabel()).attach(&source, 0, size);
    transferSafeReadAsRoot(object, reader);
    reader.stream.detach();
}

// The input behind one selector byte: bit 0 set reads byte-swapped; bits 1-3,
// when not 0, name the stored version of a converting read instead.
inline void readBySelector(ReflectedObject* object, const uint8_t* data, size_t size) {
    if (size == 0) return;
    const bool swapped = (data[0] & 1) != 0;
    const int32_t version = (data[0] >> 1) & 7;
    DynamicArray<uint8_t> bytes = inputBytes(data + 1, size - 1);
    if (version != 0) {
        convertAtStoredVersion(object, bytes, version);
    } else {
        readStreamedThenWrite(object, bytes, swapped);
    }
}

// Two seeds of the object's written stream behind the selector byte (kind << 1,
// bit 0 set for the swapped one): "<name>-native" and "<name>-swapped".
inline void addStreamSeeds(const char* name, uint8_t kind, ReflectedObject* object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    writeObjectToBuffer(object, &bytes, 0);
    for (uint8_t swapped : {0, 1}) {
        DynamicArray<uint8_t> seed(kMemDefault);
        seed.push_back(static_cast<uint8_t>((kind << 1) | swapped));
        for (uint8_t byte : bytes) seed.push_back(byte);
        std::string seedName = std::string(name) + (swapped ? "-swapped" : "-native");
        addSeed(seedName.c_str(), seed.data(), static_cast<size_t>(seed.size()));
    }
}

}  // namespace engine::fuzz
