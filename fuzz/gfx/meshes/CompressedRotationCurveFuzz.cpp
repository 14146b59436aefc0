// Reads arbitrary bytes as a compressed rotation curve, its three packed
// vectors in the form they have in a quantised mesh record, then its wrap
// modes and path: streamed natively and byte-swapped, and through the
// converting reader under the record's own stored tree. Then the curve is
// unpacked: whatever the counts and bit sizes say, nothing is made past what
// the packed bytes hold, and a refused record leaves the curve as it was. An
// unpacked curve is evaluated, packed again and unpacked once more.
//
// Input: a selector byte (bit 0: swapped, bit 1: converting read), then the
// record's stream. Seeds: our writer's streams of a curve whose slopes are
// stored once, one whose out-slopes differ, one whose keys all lie in the
// first time step and an empty one, and records whose counts outgrow their
// bytes (faults found and mended: counts that wrap or turn negative as sizes,
// and 0-bit key times that promise millions of keys).

#include <cstdint>
#include <vector>

#include "gfx/meshes/CompressedRotationCurve.h"
#include "objects/RecordReadFuzzing.h"

using namespace engine;

namespace {

struct StoredCurve {
    static constexpr const char* kTypeName = "CompressedRotationCurve";
    CompressedRotationCurve curve;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("keyTimes", curve.keyTimes);
        kind.field("keyRotations", curve.keyRotations);
        kind.field("keySlopes", curve.keySlopes);
        kind.field("preWrapMode", curve.preWrapMode);
        kind.field("postWrapMode", curve.postWrapMode);
        kind.field("curvePath", curve.curvePath);
    }
};

RotationCurveWithPath curveAt(const std::vector<float>& times, bool separateOutSlopes) {
    RotationCurveWithPath curve;
    for (size_t i = 0; i < times.size(); ++i) {
        const float t = static_cast<float>(i);
        const Quaternion slope(0.25f * t, -0.5f, 0.0f, 0.125f);
        const Quaternion out = separateOutSlopes ? Quaternion(0.0f, 0.5f * t, 0.25f, 0.0f) : slope;
        curve.curve.addKey(KeyframeQuaternion(times[i], Quaternion(0.5f, -0.5f, 0.5f, 0.5f), slope, out));
    }
    curve.curve.setPreWrapMode(kWrapPingPong);
    curve.curve.setPostWrapMode(kWrapRepeat);
    curve.path.assign("root/arm", 8);
    return curve;
}

void addCurveSeeds(const char* name, const RotationCurveWithPath& curve,
                   void (*spoil)(CompressedRotationCurve&) = nullptr) {
    StoredCurve record;
    CompressedRotationCurve::pack(record.curve, curve);
    if (spoil != nullptr) spoil(record.curve);
    fuzz::addRecordSeeds(name, record);
}

}  // namespace

void writeFuzzSeeds() {
    addCurveSeeds("same-slopes", curveAt({-0.5f, 0.0f, 0.25f, 2.0f}, false));
    addCurveSeeds("own-out-slopes", curveAt({0.0f, 1.0f, 3.5f}, true));
    addCurveSeeds("first-step", curveAt({0.0f, 0.0003f, 0.0006f}, false));
    addCurveSeeds("empty", RotationCurveWithPath{});
    const RotationCurveWithPath three = curveAt({0.0f, 1.0f, 2.0f}, true);
    addCurveSeeds("rotations-wrap", three, [](CompressedRotationCurve& c) { c.keyRotations.valueCount = 0x40000001; });
    addCurveSeeds("slopes-negative", three, [](CompressedRotationCurve& c) { c.keySlopes.valueCount = 0x80000004; });
    addCurveSeeds("times-negative", three, [](CompressedRotationCurve& c) { c.keyTimes.valueCount = 0x80000004; });
    addCurveSeeds("times-without-bits", three, [](CompressedRotationCurve& c) {
        c.keyTimes.bitsPerValue = 0;
        c.keyTimes.packedBytes.clear();
        c.keyTimes.valueCount = 0x10000000;
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StoredCurve record;
    if (!fuzz::readRecordInput(record, StoredCurve::kTypeName, data, size)) return 0;
    RotationCurveWithPath unpacked = curveAt({7.0f}, false);
    if (!CompressedRotationCurve::unpack(record.curve, unpacked)) {
        ENGINE_FUZZ_CHECK(unpacked.curve.keyCount() == 1 && unpacked.curve.key(0).time == 7.0f);
        return 0;
    }
    KeyframeCurveQuaternion& curve = unpacked.curve;
    ENGINE_FUZZ_CHECK(static_cast<uint32_t>(curve.keyCount()) == record.curve.keyTimes.valueCount);
    if (curve.keyCount() > 0) {
        const float first = curve.key(0).time;
        const float last = curve.key(curve.keyCount() - 1).time;
        curve.evaluateClamped(first);
        curve.evaluateClamped(0.5f * (first + last));
    }
    StoredCurve again;
    CompressedRotationCurve::pack(again.curve, unpacked);
    RotationCurveWithPath back;
    ENGINE_FUZZ_CHECK(CompressedRotationCurve::unpack(again.curve, back));
    ENGINE_FUZZ_CHECK(back.curve.keyCount() == curve.keyCount());
    fuzz::recordStream(again);
    return 0;
}
