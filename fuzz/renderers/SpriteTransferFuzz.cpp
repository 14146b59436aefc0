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
    fuzz::checkSecondRoundTripStable(sprite, copy);
    return 0;
}
