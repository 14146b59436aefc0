// Reads arbitrary bytes as a stored billboard card renderer (the renderer
// base's fields, then the card asset reference): streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema; a second write and read of what was read gives the same bytes.
// With bit 0 of the selector set, the bytes are read as a card asset instead
// and its outline goes through the draw's checks: a card that passes them is
// filled for a group of instances, and every index written must name one of
// the group's vertices (no read or write past the outline).
//
// Input: a selector byte (bit 0 the card asset's geometry; bits 1-2: 0
// streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a default and a changed renderer, and of a
// filled card asset.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/BillboardCardRenderer.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

constexpr int32_t kGroupInstances = 3;

void fillCardGroup(const BillboardCardAsset& card) {
    const BillboardCardData* data = card.data();
    if (data == nullptr || !isDrawableCardData(*data)) return;
    const int32_t capacity = billboardGroupCapacity(*data);
    ENGINE_FUZZ_CHECK(capacity >= 1);
    const int32_t instances = capacity < kGroupInstances ? capacity : kGroupInstances;
    const size_t vertexCount = size_t(data->outlineVertices.size()) * size_t(instances);
    const size_t indexCount = size_t(data->outlineIndices.size()) * size_t(instances);
    ENGINE_FUZZ_CHECK(vertexCount <= kBillboardMaxGroupVertices);
    std::vector<uint8_t> vertices(vertexCount * billboardCardVertexStride());
    std::vector<uint16_t> indices(indexCount);
    std::vector<BillboardCardInstance> list(static_cast<size_t>(instances));
    for (BillboardCardInstance& instance : list) instance.data = data;
    fillCardGeometry(vertices.data(), indices.data(), *data, list.data(), 0, instances, 0);
    for (uint16_t index : indices) ENGINE_FUZZ_CHECK(index < vertexCount);
}

}  // namespace

void writeFuzzSeeds() {
    BillboardCardRenderer plain(kMemDefault, 0);
    plain.resetToDefaults();
    BillboardCardRenderer changed(kMemDefault, 0);
    changed.resetToDefaults();
    changed.setAsset(ObjectReference{7});
    changed.setOrderInGroup(3);
    BillboardCardAsset card(kMemDefault, 0);
    card.setCardWidth(2.0f);
    card.setCardHeight(3.0f);
    const Vector2 vertices[4] = {{-1, 0}, {1, 0}, {1, 1}, {-1, 1}};
    card.setOutlineVertices(vertices, 4);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    card.setOutlineIndices(indices, 6);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        const uint8_t selector = static_cast<uint8_t>(kind << 1);
        fuzz::addSelectedSeed("card-renderer-default" + suffix, selector, fuzz::writtenStream(plain));
        fuzz::addSelectedSeed("card-renderer-changed" + suffix, selector, fuzz::writtenStream(changed));
        fuzz::addSelectedSeed("card-geometry" + suffix, static_cast<uint8_t>(selector | 1), fuzz::writtenStream(card));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const bool geometry = (input[0] & 1) != 0;
    const uint8_t kind = static_cast<uint8_t>((input[0] >> 1) % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    if (geometry) {
        BillboardCardAsset card(kMemDefault, 0);
        BillboardCardAsset shape(kMemDefault, 0);
        fuzz::readStreamInKind(card, shape, kClassNameBillboardCardAsset, bytes, kind);
        fillCardGroup(card);
        return 0;
    }
    BillboardCardRenderer renderer(kMemDefault, 0);
    BillboardCardRenderer shape(kMemDefault, 0);
    fuzz::readStreamInKind(renderer, shape, kClassNameBillboardCardRenderer, bytes, kind);
    ENGINE_FUZZ_CHECK(renderer.cachedAsset() == nullptr);
    BillboardCardRenderer copy(kMemDefault, 0);
    fuzz::checkSecondRoundTripStable(renderer, copy);
    return 0;
}
