/*
 * Packs a quaternion keyframe curve and its path into quantised bit vectors, and restores it. pack
 * stores the key times through packCurveKeyTimes, then the rotations, then the slopes, and copies
 * the wrap modes and the path. unpack first has countsBeyondTheBytes check the record, because the
 * array sizes that follow come from the record's counts; then it rebuilds the keys from the times
 * and fills in rotations and slopes by key index. Both directions have to agree on the slope
 * layout, since only the number of slopes tells whether out-slopes were stored.
 */
#include "gfx/meshes/CompressedRotationCurve.h"

#include <algorithm>
#include <cmath>

#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {

namespace {

constexpr int32_t kSlopeBits = 6;
// Slope values a key stores at most: its in-slope and its out-slope.
constexpr uint64_t kSlopeValuesPerKey = 8;
// Keys whose slope values still have 32-bit indices.
constexpr uint32_t kMaxKeys = 0x7FFFFFFFu / kSlopeValuesPerKey;

// The floats from x on are indexed 0 to 3 by pack and unpack, so the four components have to lie
// next to one another in Quaternion.
float* slopeComponents(Quaternion& q) { return &q.x; }
const float* slopeComponents(const Quaternion& q) { return &q.x; }

// Null when the record's counts are what its bytes hold, else why not.
const char* countsBeyondTheBytes(const CompressedRotationCurve& c) {
    const PackedIntBits& times = c.keyTimes;
    const PackedRotationBits& rotations = c.keyRotations;
    const PackedFloatBits& slopes = c.keySlopes;
    // Rotations are checked first because the checks below lean on counts already passed: 0-bit
    // values take no bytes, so their bytes cannot limit how many a record claims. Without the
    // extra limits a record with almost no bytes could make unpack size its arrays for billions of
    // values.
    if (!holdsPackedValues(rotations.packedBytes, rotations.valueCount, 32)) {
        return "its rotations do not fit their bytes (4 a rotation)";
    }
    // kMaxKeys is 268435455, so eight slopes a key come to at most 2147483640, which still fits a
    // signed 32-bit index.
    if (!holdsPackedValues(times.packedBytes, times.valueCount, times.bitsPerValue) ||
        (times.bitsPerValue == 0 && times.valueCount > rotations.valueCount) || times.valueCount > kMaxKeys) {
        return "its key times do not fit their bytes at their bit count (at most 32), or 0-bit times outnumber its "
               "rotations";
    }
    if (!holdsPackedValues(slopes.packedBytes, slopes.valueCount, slopes.bitsPerValue) ||
        (slopes.bitsPerValue == 0 && slopes.valueCount > kSlopeValuesPerKey * times.valueCount)) {
        return "its slopes do not fit their bytes at their bit count (at most 32), or 0-bit slopes outnumber 8 a key";
    }
    return nullptr;
}

}  // namespace

// Each time becomes whole steps counted from the earliest time or from 0, whichever is lower, with
// fractions cut off, and only the difference from the previous key is stored. Times -0.5, 0 and
// 0.25 become steps 0, 500 and 750 and deltas 0, 500 and 250. A curve starting at 2 s keeps its
// offset, as its first delta is 2000.
void packCurveKeyTimes(PackedIntBits& vector, const KeyframeCurveQuaternion& curve) {
    const int32_t count = curve.keyCount();
    double earliest = 0.0;
    for (int32_t i = 0; i < count; ++i) earliest = std::min(earliest, static_cast<double>(curve.key(i).time));
    DynamicArray<uint32_t> deltas(kMemScratch);
    deltas.resizeZeroed(count, kMemScratch);
    uint32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double steps = (static_cast<double>(curve.key(i).time) - earliest) * kRotationCurveTimeScale;
        // Steps past the 32-bit range (or a NaN time) are held at its ends.
        const uint32_t q = steps >= 0.0 ? static_cast<uint32_t>(std::min(steps, 4294967295.0)) : 0;
        // If a key lies before its predecessor, the difference wraps modulo 2^32, and the running
        // sum in unpackCurveKeyTimes wraps back to the right step.
        deltas[i] = q - previous;
        previous = q;
    }
    PackedBitVector::packUInt32(vector, deltas.data(), static_cast<uint32_t>(count));
}

void unpackCurveKeyTimes(const PackedIntBits& vector, KeyframeCurveQuaternion& curve) {
    DynamicArray<uint32_t> deltas(kMemScratch);
    deltas.resizeZeroed(static_cast<int32_t>(vector.valueCount), kMemScratch);
    PackedBitVector::unpackInt32(vector, deltas.data());
    DynamicArray<KeyframeQuaternion>& keys = curve.editKeys();
    keys.clear();
    keys.resize(static_cast<int32_t>(vector.valueCount));
    constexpr float kStepSeconds = 1.0f / kRotationCurveTimeScale;
    uint32_t sum = 0;
    for (int32_t i = 0; i < keys.size(); ++i) {
        // Deltas 0, 500 and 250 put the keys at about 0, 0.5 and 0.75 s.
        sum += deltas[i];
        keys[i].time = static_cast<float>(sum) * kStepSeconds;
    }
}

void CompressedRotationCurve::pack(CompressedRotationCurve& compressed, const RotationCurveWithPath& pathAndCurve) {
    const KeyframeCurveQuaternion& curve = pathAndCurve.curve;
    const uint32_t count = static_cast<uint32_t>(curve.keyCount());
    packCurveKeyTimes(compressed.keyTimes, curve);

    DynamicArray<float> values(kMemScratch);
    values.resizeZeroed(static_cast<int32_t>(4 * count), kMemScratch);
    for (uint32_t i = 0; i < count; ++i) {
        const Quaternion& q = curve.key(static_cast<int32_t>(i)).value;
        values[4 * i] = q.x;
        values[4 * i + 1] = q.y;
        values[4 * i + 2] = q.z;
        values[4 * i + 3] = q.w;
    }
    PackedBitVector::packQuaternions(compressed.keyRotations, values.data(), count);

    bool sameSlopes = true;
    for (uint32_t i = 0; i < count && sameSlopes; ++i) {
        const KeyframeQuaternion& key = curve.key(static_cast<int32_t>(i));
        for (int32_t c = 0; c < 4; ++c) {
            // The comparison is exact and made before quantising; a NaN slope compares unequal to
            // everything, so it makes the out-slopes be stored as well.
            if (slopeComponents(key.inSlope)[c] != slopeComponents(key.outSlope)[c]) sameSlopes = false;
        }
    }
    const uint32_t slopeCount = (sameSlopes ? 4 : 8) * count;
    values.resizeZeroed(static_cast<int32_t>(slopeCount), kMemScratch);
    for (uint32_t i = 0; i < count; ++i) {
        const KeyframeQuaternion& key = curve.key(static_cast<int32_t>(i));
        for (int32_t c = 0; c < 4; ++c) {
            // The in-slopes of all keys lie before the out-slopes. With 3 keys, component 1 of key
            // 1 is value 5 for the in-slope and 12 + 4 + 1 = 17 for the out-slope.
            values[4 * i + c] = slopeComponents(key.inSlope)[c];
            if (!sameSlopes) values[4 * count + 4 * i + c] = slopeComponents(key.outSlope)[c];
        }
    }
    PackedBitVector::packFloats(compressed.keySlopes, values.data(), 1, 4, slopeCount, kSlopeBits, false);

    compressed.preWrapMode = curve.getPreWrapMode();
    compressed.postWrapMode = curve.getPostWrapMode();
    compressed.curvePath.assign(pathAndCurve.path.data(), pathAndCurve.path.length());
}

bool CompressedRotationCurve::unpack(const CompressedRotationCurve& compressed, RotationCurveWithPath& pathAndCurve) {
    if (const char* why = countsBeyondTheBytes(compressed)) {
        const StdString text = formatString("The compressed rotation curve of '%s' is refused: %s (%u key times of "
                                            "%u bits, %u rotations, %u slopes of %u bits)",
                                            compressed.curvePath.c_str(), why, compressed.keyTimes.valueCount,
                                            compressed.keyTimes.bitsPerValue, compressed.keyRotations.valueCount,
                                            compressed.keySlopes.valueCount, compressed.keySlopes.bitsPerValue);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    KeyframeCurveQuaternion& curve = pathAndCurve.curve;
    unpackCurveKeyTimes(compressed.keyTimes, curve);
    DynamicArray<KeyframeQuaternion>& keys = curve.editKeys();
    const uint32_t count = static_cast<uint32_t>(keys.size());

    DynamicArray<float> values(kMemScratch);
    values.resizeZeroed(static_cast<int32_t>(4 * compressed.keyRotations.valueCount), kMemScratch);
    PackedBitVector::unpackQuaternions(compressed.keyRotations, values.data());
    // The key times decide how many keys there are; rotations beyond that are ignored.
    const uint32_t rotations = std::min(count, compressed.keyRotations.valueCount);
    for (uint32_t i = 0; i < count; ++i) {
        keys[i].value = i < rotations
                            ? Quaternion(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3])
                            : Quaternion();
    }

    // Exactly eight values a key mean that out-slopes were stored; another count is read as
    // in-slopes alone. For 3 keys, 24 values fill both, 20 give 12 in-slope values that serve as
    // out-slopes too, and 5 leave everything from component 1 of key 1 on at 0.
    const bool separateOut = static_cast<uint64_t>(compressed.keySlopes.valueCount) == kSlopeValuesPerKey * count;
    // Only the values the keys read are unpacked.
    const uint32_t slopeCount = static_cast<uint32_t>(
        std::min<uint64_t>(compressed.keySlopes.valueCount, (separateOut ? 8ull : 4ull) * count));
    values.resizeZeroed(static_cast<int32_t>(slopeCount), kMemScratch);
    PackedBitVector::unpackFloats(compressed.keySlopes, values.data(), 1, 4, 0, static_cast<int32_t>(slopeCount));
    const auto slope = [&](uint64_t index) { return index < slopeCount ? values[static_cast<int32_t>(index)] : 0.0f; };
    for (uint32_t i = 0; i < count; ++i) {
        float* in = slopeComponents(keys[i].inSlope);
        float* out = slopeComponents(keys[i].outSlope);
        for (int32_t c = 0; c < 4; ++c) {
            in[c] = slope(4ull * i + c);
            out[c] = separateOut ? slope(4ull * count + 4ull * i + c) : in[c];
        }
    }

    curve.setPreWrapMode(compressed.preWrapMode);
    // The keys were rewritten through editKeys, so nothing the curve cached from the old ones may
    // outlive this call.
    curve.invalidateCache();
    curve.setPostWrapMode(compressed.postWrapMode);
    curve.invalidateCache();
    pathAndCurve.path.assign(compressed.curvePath.data(), compressed.curvePath.length());
    return true;
}

}  // namespace engine
