// Reads arbitrary bytes as a stored sprite (the asset name, its rectangle,
// pivot and border, and its render data with vertex positions and 16-bit
// indices) or a stored sprite renderer (the renderer base's fields, the sprite
// reference, the colour and the mirror bytes): streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema. Whatever the counts say, the read must end without a crash or an
// allocation the input does not describe; texture coordinates stay stale; the
// geometry that stays is one setGeometry would take (at most 65535 points,
// whole triangles, every index below the points), and writing it as a batch
// does at a first vertex keeps every index inside the sprite's own vertices;
// a second write and read of what was read gives the same bytes.
//
// Input: a selector byte (bit 0 the renderer rather than the sprite; bits 1-2:
// 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of an empty, a rectangle and a polygon sprite,
// of the rectangle with an index past its points and with a partial triangle,
// and of a default and a tinted, mirrored renderer.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/sprites/SpriteAsset.h"
#include "renderers/sprites/SpriteQuadRenderer.h"
#include "support/FuzzSeeds.h"

using namespace engine;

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
    // Geometry only a damaged file holds: the reads drop it.
    SpriteAsset pastPoints(kMemDefault, 0);
    pastPoints.initialize(nullptr, rect, pivot, 2.0f, 0, 0, border, kScriptSpriteTolerance, false, nullptr);
    pastPoints.getRenderDataRecord().geometry->indices[5] = 9;
    SpriteAsset partial(kMemDefault, 0);
    partial.initialize(nullptr, rect, pivot, 2.0f, 0, 0, border, kScriptSpriteTolerance, false, nullptr);
    partial.getRenderDataRecord().geometry->indices.pop_back();
    SpriteQuadRenderer renderer(kMemDefault, 0);
    SpriteQuadRenderer tinted(kMemDefault, 0);
    const float color[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    tinted.setColor(color);
    tinted.setMirror(true, false);
    tinted.setMaterialCount(2);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        fuzz::addSelectedSeed("sprite-empty" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(empty));
        fuzz::addSelectedSeed("sprite-quad" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(quad));
        fuzz::addSelectedSeed("sprite-polygon" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(polygon));
        fuzz::addSelectedSeed("sprite-past-points" + suffix, static_cast<uint8_t>(kind << 1),
                              fuzz::writtenStream(pastPoints));
        fuzz::addSelectedSeed("sprite-partial" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(partial));
        fuzz::addSelectedSeed("renderer-default" + suffix, static_cast<uint8_t>((kind << 1) | 1), fuzz::writtenStream(renderer));
        fuzz::addSelectedSeed("renderer-tinted" + suffix, static_cast<uint8_t>((kind << 1) | 1), fuzz::writtenStream(tinted));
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
        fuzz::readStreamInKind(renderer, shape, kClassNameSpriteQuadRenderer, bytes, kind);
        ENGINE_FUZZ_CHECK(renderer.renderData.rendererKind() == kRendererKindSpriteQuad);
        SpriteQuadRenderer copy(kMemDefault, 0);
        fuzz::checkSecondRoundTripStable(renderer, copy);
        return 0;
    }
    SpriteAsset sprite(kMemDefault, 0);
    SpriteAsset shape(kMemDefault, 0);
    fuzz::readStreamInKind(sprite, shape, kClassNameSpriteAsset, bytes, kind);
    const SpriteRenderData& data = sprite.getRenderDataRecord();
    ENGINE_FUZZ_CHECK(data.isUVDirty());
    const SpriteGeometryData* geometry = data.geometry;
    if (geometry != nullptr) {
        const uint32_t vertexCount = static_cast<uint32_t>(geometry->vertices.size());
        const uint32_t indexCount = static_cast<uint32_t>(geometry->indices.size());
        ENGINE_FUZZ_CHECK(vertexCount <= 65535);
        ENGINE_FUZZ_CHECK(indexCount % 3 == 0);
        for (uint16_t index : geometry->indices) ENGINE_FUZZ_CHECK(index < vertexCount);
        // As a batch writes it after another sprite's vertices (batches keep
        // their vertex totals within 16-bit indices).
        constexpr uint32_t kFirstVertex = 4;
        if (vertexCount + kFirstVertex <= 65536) {
            std::vector<uint8_t> vertices(size_t(vertexCount) * kSpriteVertexStride);
            std::vector<uint16_t> indices(indexCount);
            ENGINE_FUZZ_CHECK(writeSpriteGeometry(*geometry, Matrix4x4::identity(), 0xFFFFFFFFu, kFirstVertex,
                                                  vertices.data(), indices.data()) == vertexCount);
            for (uint16_t index : indices) {
                ENGINE_FUZZ_CHECK(index >= kFirstVertex && index < kFirstVertex + vertexCount);
            }
        }
    }
    float rect[4];
    sprite.getPadding(rect);
    (void)sprite.computeBounds(0.0f, 0.0f, true, true);
    SpriteAsset copy(kMemDefault, 0);
    fuzz::checkSecondRoundTripStable(sprite, copy);
    return 0;
}
