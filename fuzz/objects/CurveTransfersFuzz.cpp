// Reads arbitrary bytes as a record of a keyframe curve, a gradient, a keyframe
// array and two-, three- and four-float arrays: streamed natively and
// byte-swapped, and through the converting reader under the record's own stored
// tree. Whatever the bytes, the reads end without a crash or an allocation the
// window could not pay for; the gradient then holds at least two keys per list,
// both evaluate, and the record writes again.
//
// Input: a selector byte (bit 0: swapped, bit 1: converting read), then the
// record's stream. Seeds: our writer's streams of a filled and an empty record.

#include <cstdint>

#include "RecordReadFuzzing.h"
#include "objects/serialize/CurveTestRecord.h"
#include "objects/serialize/CurveTransfers.h"

using namespace engine;
using test::CurveRecord;

void writeFuzzSeeds() {
    CurveRecord filled, empty;
    filled.curve.addKey(Keyframe(0.0f, 1.0f, 0.5f, -0.5f));
    filled.curve.addKey(Keyframe(2.0f, 3.0f));
    filled.curve.setPreWrapMode(kWrapPingPong);
    const GradientColorKey colors[] = {{{1, 0, 0, 1}, 0.0f}, {{0, 1, 0, 1}, 0.4f}, {{0, 0, 1, 1}, 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.25f, 0.7f}};
    filled.gradient.setKeys(colors, 3, alphas, 2);
    filled.keys = DynamicArray<Keyframe>({Keyframe(1, 2, 3, 4), Keyframe(5, 6, 7, 8)}, kMemSmallArray);
    filled.uvs = DynamicArray<Vector2>({Vector2(0.5f, 0.25f)}, kMemSmallArray);
    filled.points = DynamicArray<Vector3>({Vector3(1, 2, 3), Vector3(4, 5, 6)}, kMemSmallArray);
    filled.tangents = DynamicArray<Vector4>({Vector4(1, 0, 0, -1)}, kMemSmallArray);
    fuzz::addRecordSeeds("filled", filled);
    fuzz::addRecordSeeds("empty", empty);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CurveRecord record;
    if (!fuzz::readRecordInput(record, CurveRecord::kTypeName, data, size)) return 0;
    ENGINE_FUZZ_CHECK(record.gradient.colorKeyCount >= 2 && record.gradient.alphaKeyCount >= 2);
    const float times[4] = {-1.0f, 0.25f, 0.5f, 2.0f};
    ColorRGBA32 out[4];
    evaluateGradientBlended(record.gradient, out, times);
    evaluateGradientStepped(record.gradient, out, times);
    record.curve.evaluate(0.5f);
    record.curve.evaluateClamped(3.0f);
    fuzz::recordStream(record);
    return 0;
}
