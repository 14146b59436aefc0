// Reads arbitrary bytes as a stored detail-level group: streamed natively,
// byte-swapped, or through the converting read against the class's own
// schema. Whatever the level and renderer counts say, the read must end
// without a crash or an allocation the input does not describe, and a second
// write and read of what was read gives the same bytes.
//
// Input: a selector byte (bits 0-1: 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a new group and of a changed one.

#include <cstdint>
#include <cstring>
#include <string>

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/DetailLevelGroup.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void readInto(ReflectedObject& object, DynamicArray<uint8_t>& bytes, uint8_t kind) {
    if (kind == 2) {
        DetailLevelGroup shape(kMemDefault, 0);
        shape.resetAfterDefaults();
        fuzz::readStreamInKind(object, shape, kClassNameDetailLevelGroup, bytes, kind);
        return;
    }
    fuzz::readStreamInKind(object, object, kClassNameDetailLevelGroup, bytes, kind);
}

}  // namespace

void writeFuzzSeeds() {
    DetailLevelGroup plain(kMemDefault, 0);
    plain.resetToDefaults();
    plain.resetAfterDefaults();
    DetailLevelGroup changed(kMemDefault, 0);
    changed.resetToDefaults();
    changed.resetAfterDefaults();
    changed.setFadeMode(kLodFadeCrossFade);
    changed.setAnimateCrossFading(true);
    changed.setLocalReferencePoint(Vector3{1.0f, 2.0f, 3.0f});
    changed.getLevel(0).renderers.push_back(ObjectReference{5});
    changed.getLevel(2).renderers.push_back(ObjectReference{7});
    changed.getLevel(1).fadeTransitionWidth = 0.5f;
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        fuzz::addSelectedSeed("group-default" + suffix, kind, fuzz::writtenStream(plain));
        fuzz::addSelectedSeed("group-changed" + suffix, kind, fuzz::writtenStream(changed));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = static_cast<uint8_t>(input[0] % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    DetailLevelGroup group(kMemDefault, 0);
    readInto(group, bytes, kind);
    group.checkConsistency();
    ENGINE_FUZZ_CHECK(group.levelCount() >= 0 && group.levelCount() <= DetailLevelGroup::kMaxLevels);
    DynamicArray<uint8_t> first = fuzz::writtenStream(group);
    DetailLevelGroup copy(kMemDefault, 0);
    readInto(copy, first, 0);
    const DynamicArray<uint8_t> second = fuzz::writtenStream(copy);
    ENGINE_FUZZ_CHECK(first.size() == second.size());
    ENGINE_FUZZ_CHECK(first.size() == 0 || std::memcmp(first.data(), second.data(), size_t(first.size())) == 0);
    return 0;
}
