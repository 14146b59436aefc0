// Reads arbitrary bytes as a stored billboard card asset: streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema. Whatever the array counts say, the read must end without a crash or
// an allocation the input does not describe, and a second write and read of
// what was read gives the same bytes.
//
// Input: a selector byte (bits 0-1: 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a new card and of a filled one.

#include <cstdint>
#include <cstring>
#include <string>

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/BillboardCardAsset.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void readInto(ReflectedObject& object, DynamicArray<uint8_t>& bytes, uint8_t kind) {
    if (kind == 2) {
        BillboardCardAsset shape(kMemDefault, 0);
        fuzz::readStreamInKind(object, shape, kClassNameBillboardCardAsset, bytes, kind);
        return;
    }
    fuzz::readStreamInKind(object, object, kClassNameBillboardCardAsset, bytes, kind);
}

}  // namespace

void writeFuzzSeeds() {
    BillboardCardAsset plain(kMemDefault, 0);
    BillboardCardAsset filled(kMemDefault, 0);
    filled.setName("card");
    filled.setCardWidth(2.0f);
    filled.setCardHeight(4.0f);
    filled.setBaseOffset(1.0f);
    const Vector4 rects[2] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
    filled.setImageRects(rects, 2);
    const Vector2 vertices[4] = {{-1, 0}, {1, 0}, {1, 1}, {-1, 1}};
    filled.setOutlineVertices(vertices, 4);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    filled.setOutlineIndices(indices, 6);
    filled.setMaterial(ObjectReference{3});
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        fuzz::addSelectedSeed("card-default" + suffix, kind, fuzz::writtenStream(plain));
        fuzz::addSelectedSeed("card-filled" + suffix, kind, fuzz::writtenStream(filled));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = static_cast<uint8_t>(input[0] % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    BillboardCardAsset card(kMemDefault, 0);
    readInto(card, bytes, kind);
    ENGINE_FUZZ_CHECK(card.getImageCount() >= 0 && card.getVertexCount() >= 0 && card.getIndexCount() >= 0);
    DynamicArray<uint8_t> first = fuzz::writtenStream(card);
    BillboardCardAsset copy(kMemDefault, 0);
    readInto(copy, first, 0);
    const DynamicArray<uint8_t> second = fuzz::writtenStream(copy);
    ENGINE_FUZZ_CHECK(first.size() == second.size());
    ENGINE_FUZZ_CHECK(first.size() == 0 || std::memcmp(first.data(), second.data(), size_t(first.size())) == 0);
    return 0;
}
