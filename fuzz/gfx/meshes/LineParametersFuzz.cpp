// Reads arbitrary bytes as a line appearance block: streamed natively and
// byte-swapped, and through the converting reader under the block's own stored
// tree. Whatever the bytes, the read ends without a crash or an allocation the
// window could not pay for; after validation the width scale is not negative
// and the step counts lie in 0..90, the block unshares and writes again.
//
// Input: a selector byte (bit 0: swapped, bit 1: converting read), then the
// block's stream. Seeds: our writer's streams of a default and a changed block.

#include <cstdint>

#include "gfx/meshes/LineParameters.h"
#include "objects/RecordReadFuzzing.h"
#include "objects/serialize/CurveTransfers.h"

using namespace engine;

namespace {

struct LineHolder {
    static constexpr const char* kTypeName = "LineHolder";
    LineParameters* block = LineParameters::create(kMemDefault);
    LineHolder() = default;
    LineHolder(const LineHolder&) = delete;
    ~LineHolder() { LineParameters::release(block); }
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("line", *block);
    }
};

}  // namespace

void writeFuzzSeeds() {
    LineHolder plain, changed;
    changed.block->widthScale = 3.0f;
    changed.block->widthProfile.addKey(Keyframe(1.0f, 0.25f, -1.0f, 0.0f));
    changed.block->cornerSteps = 4;
    changed.block->capSteps = 2;
    changed.block->uMode = kLineUModeDistance;
    const GradientColorKey colors[] = {{{1, 0, 0, 1}, 0.0f}, {{0, 0, 1, 1}, 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    changed.block->colourProfile.setKeys(colors, 2, alphas, 2);
    fuzz::addRecordSeeds("default", plain);
    fuzz::addRecordSeeds("changed", changed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LineHolder record;
    if (!fuzz::readRecordInput(record, LineHolder::kTypeName, data, size)) return 0;
    LineParameters& p = *record.block;
    p.validate();
    ENGINE_FUZZ_CHECK(p.widthScale >= 0.0f);
    ENGINE_FUZZ_CHECK(p.cornerSteps >= 0 && p.cornerSteps <= kLineMaxSteps);
    ENGINE_FUZZ_CHECK(p.capSteps >= 0 && p.capSteps <= kLineMaxSteps);
    ENGINE_FUZZ_CHECK(p.colourProfile.colorKeyCount >= 2 && p.colourProfile.alphaKeyCount >= 2);
    p.widthProfile.evaluate(0.5f);
    p.retain();
    LineParameters* copy = LineParameters::unshare(record.block);
    ENGINE_FUZZ_CHECK(copy != record.block && copy->referenceCount() == 1);
    LineParameters::release(copy);
    fuzz::recordStream(record);
    return 0;
}
