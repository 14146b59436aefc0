// Reads arbitrary bytes as a stored polyline or trail renderer (the renderer
// base's fields, then the line's own): streamed natively, byte-swapped, or
// through the converting read against the class's own schema. The read must
// end without a crash; a polyline's strip is then built from what was read,
// writing exactly the vertices its count names; a second write and read of
// what was read gives the same bytes.
//
// Input: a selector byte (bit 0 the trail rather than the polyline; bits 1-2:
// 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a default and a changed polyline and trail.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/meshes/renderers/GeometryRenderer.h"
#include "gfx/meshes/renderers/PolylineRenderer.h"
#include "objects/model/ClassIds.h"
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

using namespace engine;

namespace {

// Strips past this many vertices are not built (the read itself is still checked).
constexpr uint32_t kLargestBuiltStrip = 1u << 20;

DynamicArray<uint8_t> written(ReflectedObject& object) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    object.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

void readInto(ReflectedObject& object, ReflectedObject& shape, const char* className, DynamicArray<uint8_t>& bytes,
              uint8_t kind) {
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

void addSeed(const std::string& name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name.c_str(), seed);
}

void checkStable(ReflectedObject& object, ReflectedObject& copy) {
    DynamicArray<uint8_t> first = written(object);
    readInto(copy, copy, "", first, 0);
    const DynamicArray<uint8_t> second = written(copy);
    ENGINE_FUZZ_CHECK(first.size() == second.size());
    ENGINE_FUZZ_CHECK(first.size() == 0 || std::memcmp(first.data(), second.data(), size_t(first.size())) == 0);
}

void buildStrip(PolylineRenderer& line) {
    const uint32_t count = line.stripVertexCount();
    if (count == 0 || count > kLargestBuiltStrip) return;
    std::vector<LineVertex> vertices(count + 1);
    LineVertex* cursor = vertices.data();
    const Matrix4x4 identity = Matrix4x4::identity();
    Vector3 points[64];
    const int32_t n = line.getPositions(points, std::min(line.positionCount(), 64));
    if (n < 2) return;
    buildLineStripGeometry(&cursor, line.lineParameters(), identity, identity, points, uint32_t(n));
    ENGINE_FUZZ_CHECK(static_cast<uint32_t>(cursor - vertices.data()) ==
                      lineStripVertexCount(uint32_t(n), line.lineParameters().cornerSteps,
                                           line.lineParameters().capSteps));
}

}  // namespace

void writeFuzzSeeds() {
    PolylineRenderer plain(kMemDefault, 0);
    plain.resetToDefaults();
    PolylineRenderer changed(kMemDefault, 0);
    changed.resetToDefaults();
    changed.setPositionCount(4);
    changed.setPosition(2, Vector3(1, 2, 3));
    changed.setUseWorldSpace(false);
    changed.editLineParameters().cornerSteps = 3;
    changed.editLineParameters().capSteps = 2;
    GeometryRenderer trail(kMemDefault, 0);
    trail.resetToDefaults();
    trail.setDestroyWhenEmpty(true);
    trail.setPointLifetime(2.5f);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        addSeed("polyline-default" + suffix, static_cast<uint8_t>(kind << 1), written(plain));
        addSeed("polyline-changed" + suffix, static_cast<uint8_t>(kind << 1), written(changed));
        addSeed("trail" + suffix, static_cast<uint8_t>((kind << 1) | 1), written(trail));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const bool isTrail = (input[0] & 1) != 0;
    const uint8_t kind = static_cast<uint8_t>((input[0] >> 1) % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    if (isTrail) {
        GeometryRenderer trail(kMemDefault, 0);
        GeometryRenderer shape(kMemDefault, 0);
        readInto(trail, shape, kClassNameGeometryRenderer, bytes, kind);
        ENGINE_FUZZ_CHECK(trail.pointCount() == 0);
        GeometryRenderer copy(kMemDefault, 0);
        checkStable(trail, copy);
        return 0;
    }
    PolylineRenderer line(kMemDefault, 0);
    PolylineRenderer shape(kMemDefault, 0);
    readInto(line, shape, kClassNamePolylineRenderer, bytes, kind);
    ENGINE_FUZZ_CHECK(line.positionCount() >= 0);
    buildStrip(line);
    PolylineRenderer copy(kMemDefault, 0);
    checkStable(line, copy);
    return 0;
}
