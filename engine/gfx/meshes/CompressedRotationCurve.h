#pragma once
// A rotation curve stored quantised with the node path it animates: key times
// as delta-coded integer steps of 1 / kRotationCurveTimeScale seconds,
// rotations as 32-bit quaternions and slopes as 6-bit floats (the in-slopes of
// every key, then, only when some key's out-slope differs, the out-slopes).
// Times come back shifted so that a negative first key lies at 0.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "gfx/meshes/PackedBitVector.h"
#include "math/KeyframeCurve.h"

namespace engine {

// Key-time steps per second.
constexpr float kRotationCurveTimeScale = 1000.0f;

struct RotationCurveWithPath {
    EngineString path{kMemSmallArray};
    KeyframeCurveQuaternion curve;
};

struct CompressedRotationCurve {
    PackedIntBits keyTimes;
    PackedRotationBits keyRotations;
    PackedFloatBits keySlopes;
    int32_t preWrapMode = 0;
    int32_t postWrapMode = 0;
    EngineString curvePath{kMemSmallArray};

    static void pack(CompressedRotationCurve& compressed, const RotationCurveWithPath& pathAndCurve);
    // Replaces the keys, the wrap modes and the path. Values the vectors lack
    // (fewer rotations or slopes than keys) read as the identity and 0.
    static void unpack(const CompressedRotationCurve& compressed, RotationCurveWithPath& pathAndCurve);
};

void packCurveKeyTimes(PackedIntBits& vector, const KeyframeCurveQuaternion& curve);
// As many keys as deltas, each at the running sum / kRotationCurveTimeScale.
void unpackCurveKeyTimes(const PackedIntBits& vector, KeyframeCurveQuaternion& curve);

}  // namespace engine
