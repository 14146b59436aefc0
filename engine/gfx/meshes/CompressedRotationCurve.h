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
    // Counts the packed bytes cannot hold are refused before anything is
    // made: every vector's bytes hold its values (4 bytes a rotation, at most
    // 32 bits a value); 0-bit key times (every key in the first step) are held
    // by the rotations, one per key, and 0-bit slopes by the 8 a key stores
    // at most. A refused record is reported with its path and false returned,
    // the curve unchanged.
    static bool unpack(const CompressedRotationCurve& compressed, RotationCurveWithPath& pathAndCurve);
};

void packCurveKeyTimes(PackedIntBits& vector, const KeyframeCurveQuaternion& curve);
// As many keys as deltas, each at the running sum / kRotationCurveTimeScale.
// The vector's count is the caller's to bound (unpack checks the record first).
void unpackCurveKeyTimes(const PackedIntBits& vector, KeyframeCurveQuaternion& curve);

}  // namespace engine
