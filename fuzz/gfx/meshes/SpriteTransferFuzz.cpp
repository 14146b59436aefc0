// Reads arbitrary bytes as a stored sprite (the asset name, its rectangle,
// pivot and border, and its render data with vertex positions and 16-bit
// indices) or a stored sprite renderer (the renderer base's fields, the sprite
// reference, the colour and the mirror bytes): streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema. Whatever the counts say, the read must end without a crash or an
// allocation the input does not describe; texture coordinates stay stale; a
// second write and read of what was read gives the same bytes.
//
// Input: a selector byte (bit 0 the renderer rather than the sprite; bits 1-2:
// 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of an empty, a rectangle and a polygon sprite,
// and of a default and a tinted, mirrored renderer.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/meshes/sprites/SpriteAsset.h"
#include "gfx/meshes/sprites/SpriteQuadRenderer.h"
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

// A second round trip of what was read must be stable.
void checkStable(ReflectedObject& object, ReflectedObject& copy) {
    DynamicArray<uint8_t> first = written(object);
    readInto(copy, copy, "", first, 0);
    const DynamicArray<uint8_t> second = written(copy);
    ENGINE_FUZZ_CHECK(first.size() == second.size());
    ENGINE_FUZZ_CHECK(first.size() == 0 || std::memcmp(first.data(), second.data(), size_t(first.size())) == 0);
}

}  // namespace

void writeFuzzSeeds() {
    SpriteAsset empty(kMemDefault, 0);
    SpriteAsset quad(kMemDefault, 0);
    const float rect[4] = {8, 4, 32, 16};
    const float pivot[2] = {0.25f, 0.5f};
    const float border[4] = {1, 2, 3, 4};
    quad.initialize(nullptr, rect, pivot, 2.0f, 3, 0, border, kScriptSpriteTolerance, false, nullptr);
    quad.getRenderDataRecord().setUVMode(kSpriteUVMirrorBoth);
    SpriteAsset polygon(kMemDefault, 0);
    polygon.initialize(nullptr, rect, pivot, 2.0f, 0, 1, border, kScriptSpriteTolerance, false, nullptr);
    const Vector2 points[5] = {{0, 0}, {32, 0}, {32, 16}, {0, 16}, {16, 8}};
    const uint16_t triangles[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    polygon.setGeometry(points, 5, triangles, 12);
    SpriteQuadRenderer renderer(kMemDefault, 0);
    SpriteQuadRenderer tinted(kMemDefault, 0);
    const float color[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    tinted.setColor(color);
    tinted.setMirror(true, false);
    tinted.setMaterialCount(2);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        addSeed("sprite-empty" + suffix, static_cast<uint8_t>(kind << 1), written(empty));
        addSeed("sprite-quad" + suffix, static_cast<uint8_t>(kind << 1), written(quad));
        addSeed("sprite-polygon" + suffix, static_cast<uint8_t>(kind << 1), written(polygon));
        addSeed("renderer-default" + suffix, static_cast<uint8_t>((kind << 1) | 1), written(renderer));
        addSeed("renderer-tinted" + suffix, static_cast<uint8_t>((kind << 1) | 1), written(tinted));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const bool isRenderer = (input[0] & 1) != 0;
    const uint8_t kind = static_cast<uint8_t>((input[0] >> 1) % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    if (isRenderer) {
        SpriteQuadRenderer renderer(kMemDefault, 0);
        SpriteQuadRenderer shape(kMemDefault, 0);
        readInto(renderer, shape, kClassNameSpriteQuadRenderer, bytes, kind);
        ENGINE_FUZZ_CHECK(renderer.renderData.rendererKind() == kRendererKindSpriteQuad);
        SpriteQuadRenderer copy(kMemDefault, 0);
        checkStable(renderer, copy);
        return 0;
    }
    SpriteAsset sprite(kMemDefault, 0);
    SpriteAsset shape(kMemDefault, 0);
    readInto(sprite, shape, kClassNameSpriteAsset, bytes, kind);
    const SpriteRenderData& data = sprite.getRenderDataRecord();
    ENGINE_FUZZ_CHECK(data.isUVDirty());
    const SpriteGeometryData* geometry = data.geometry;
    if (geometry != nullptr) {
        // Whatever was read, the arrays are whole: walking them is safe.
        float sum = 0.0f;
        for (const SpriteVertex& vertex : geometry->vertices) sum += vertex.position.x;
        uint32_t largest = 0;
        for (uint16_t index : geometry->indices) largest = index > largest ? index : largest;
        (void)sum;
        (void)largest;
    }
    float rect[4];
    sprite.getPadding(rect);
    (void)sprite.computeBounds(0.0f, 0.0f, true, true);
    SpriteAsset copy(kMemDefault, 0);
    checkStable(sprite, copy);
    return 0;
}
