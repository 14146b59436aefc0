#pragma once
// Keyframe curves: a value over time given by keys sorted by strictly
// increasing time and joined by cubic Hermite segments. Three kinds share one
// implementation: scalar (KeyframeCurve), three-component (KeyframeCurveVector3)
// and quaternion (KeyframeCurveQuaternion, evaluated per component, not
// renormalised).
//
// Evaluation fills a segment cache, so a curve, or a cache passed in, is used by
// one thread at a time; evaluations from elsewhere pass their own cache. Every
// operation that changes keys or wrap modes invalidates both of the curve's own
// caches; caches owned by callers are theirs to invalidate after such a change
// (a stale one keeps returning the old segment, but never reads outside the keys).
//
// Evaluation never allocates, locks or reports. Key edits allocate through the
// key array's memory label. An invalid curve (no keys, or an end time that is not
// finite) evaluates to zero outside a filled cache.

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/containers/DynamicArray.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace engine {

// A slope of +infinity marks a stepped side: the segment holds its left key's value.
constexpr float kStepSlope = std::numeric_limits<float>::infinity();
// Segments shorter than this are built as if they had this length.
constexpr float kCurveMinSegmentLength = 1e-5f;
// How far back a clamp cache below the first key reaches.
constexpr float kCurveClampCacheSpan = 1e30f;
// Key times closer than this count as the same time when tangents are smoothed or keys moved.
constexpr float kCurveTimeTolerance = kVectorEpsilon;

struct Keyframe {
    float time;
    float value;
    float inSlope;
    float outSlope;

    constexpr Keyframe() : time(0.0f), value(0.0f), inSlope(0.0f), outSlope(0.0f) {}
    // Slopes zero.
    constexpr Keyframe(float keyTime, float keyValue) : time(keyTime), value(keyValue), inSlope(0.0f), outSlope(0.0f) {}
    constexpr Keyframe(float keyTime, float keyValue, float in, float out)
        : time(keyTime), value(keyValue), inSlope(in), outSlope(out) {}
};

struct KeyframeVector3 {
    float time;
    Vector3 value;
    Vector3 inSlope;
    Vector3 outSlope;

    constexpr KeyframeVector3() : time(0.0f) {}
    constexpr KeyframeVector3(float keyTime, const Vector3& keyValue) : time(keyTime), value(keyValue) {}
    constexpr KeyframeVector3(float keyTime, const Vector3& keyValue, const Vector3& in, const Vector3& out)
        : time(keyTime), value(keyValue), inSlope(in), outSlope(out) {}
};

// Value x, y, z, w; the slopes are per-component derivatives, stored as quaternion records.
struct KeyframeQuaternion {
    float time;
    Quaternion value;
    Quaternion inSlope;
    Quaternion outSlope;

    constexpr KeyframeQuaternion() : time(0.0f), inSlope(0, 0, 0, 0), outSlope(0, 0, 0, 0) {}
    constexpr KeyframeQuaternion(float keyTime, const Quaternion& keyValue)
        : time(keyTime), value(keyValue), inSlope(0, 0, 0, 0), outSlope(0, 0, 0, 0) {}
    constexpr KeyframeQuaternion(float keyTime, const Quaternion& keyValue, const Quaternion& in,
                                 const Quaternion& out)
        : time(keyTime), value(keyValue), inSlope(in), outSlope(out) {}
};

static_assert(sizeof(Keyframe) == 16);
static_assert(sizeof(KeyframeVector3) == 40);
static_assert(sizeof(KeyframeQuaternion) == 52);

// Component access shared by the three key kinds.
namespace curve_detail {
template <typename V>
constexpr int kComponentCount = static_cast<int>(sizeof(V) / sizeof(float));
inline float& component(float& v, int) { return v; }
inline float component(const float& v, int) { return v; }
template <typename V>
float& component(V& v, int index) { return v[index]; }
template <typename V>
float component(const V& v, int index) { return v[index]; }
template <typename V>
V zeroValue() {
    V v{};
    for (int i = 0; i < kComponentCount<V>; ++i) component(v, i) = 0.0f;
    return v;
}
}  // namespace curve_detail

// One cached segment: value = ((a·u + b)·u + c)·u + d with u = t − startTime,
// for startTime ≤ t < endTime. An invalid cache has startTime = endTime = +inf.
template <typename Coefficient>
struct BasicCurveSegmentCache {
    int32_t lhsIndex = 0;
    float startTime = kStepSlope;
    float endTime = kStepSlope;
    Coefficient a{}, b{}, c{}, d{};

    BasicCurveSegmentCache() { invalidate(); }
    void invalidate() {
        lhsIndex = 0;
        startTime = kStepSlope;
        endTime = kStepSlope;
        a = b = c = d = curve_detail::zeroValue<Coefficient>();
    }
    bool contains(float t) const { return startTime <= t && t < endTime; }
};

using CurveSegmentCache = BasicCurveSegmentCache<float>;
using CurveSegmentCacheVector3 = BasicCurveSegmentCache<Vector3>;
using CurveSegmentCacheQuaternion = BasicCurveSegmentCache<Vector4>;

// Wrap modes as callers name them. Any other value set means clamp.
constexpr int32_t kWrapRepeatUncached = 0;
constexpr int32_t kWrapRepeat = 2;
constexpr int32_t kWrapPingPong = 4;
constexpr int32_t kWrapClamp = 8;

template <typename Key>
struct CurveTraits;
template <>
struct CurveTraits<Keyframe> {
    using Value = float;
    using Coefficient = float;
    static constexpr bool kStepsAsWhole = false;
};
template <>
struct CurveTraits<KeyframeVector3> {
    using Value = Vector3;
    using Coefficient = Vector3;
    static constexpr bool kStepsAsWhole = false;
};
template <>
struct CurveTraits<KeyframeQuaternion> {
    using Value = Quaternion;
    using Coefficient = Vector4;
    // A rotation is stepped as a whole when any of its components is.
    static constexpr bool kStepsAsWhole = true;
};

namespace curve_detail {
// Whether component index of the segment left..right holds the left value.
template <typename Key>
bool isStepped(const Key& left, const Key& right, int index) {
    using V = typename CurveTraits<Key>::Value;
    if constexpr (CurveTraits<Key>::kStepsAsWhole) {
        for (int i = 0; i < kComponentCount<V>; ++i) {
            if (component(left.outSlope, i) == kStepSlope || component(right.inSlope, i) == kStepSlope) return true;
        }
        return false;
    } else {
        return component(left.outSlope, index) == kStepSlope || component(right.inSlope, index) == kStepSlope;
    }
}
}  // namespace curve_detail

// The state and operations the three curve kinds share.
template <typename Key>
class BasicKeyframeCurve {
public:
    using KeyType = Key;
    using Value = typename CurveTraits<Key>::Value;
    using Cache = BasicCurveSegmentCache<typename CurveTraits<Key>::Coefficient>;

    // Key arrays are small runtime arrays: their label unless the owner names another.
    explicit BasicKeyframeCurve(MemoryLabel label = kMemSmallArray) : keys_(label) {}

    const DynamicArray<Key>& keys() const { return keys_; }
    int32_t keyCount() const { return keys_.size(); }
    const Key& key(int32_t index) const { return keys_[static_cast<size_t>(index)]; }
    // The key array for readers and unpackers that resize it and write keys in
    // place. Both caches are invalidated here; the caller leaves the times
    // finite and strictly increasing, and calls invalidateCache before
    // evaluating if it evaluated the curve while it still held the array.
    DynamicArray<Key>& editKeys() {
        invalidateCache();
        return keys_;
    }

    // The owner's settings word; copied with the curve, never interpreted here.
    int32_t extra() const { return extra_; }
    void setExtra(int32_t value) { extra_ = value; }

    // Always holds the end key's value outside the keys. Uses the clamp cache
    // when no cache is given.
    Value evaluateClamped(float time, Cache* cache = nullptr);

    // Index of the inserted key, or -1 (and no change) when a key with exactly
    // the same time exists.
    int32_t addKey(const Key& key);
    // Erases keys whose time or value is infinite or NaN (slopes are not tested).
    void removeNonFiniteKeys();
    // Replaces all keys, then drops non-finite ones.
    void assignKeys(const Key* keys, int32_t count);

    // (first time, last time); (+inf, -inf) for an empty curve.
    std::pair<float, float> getTimeRange() const;
    // -1 when time <= first or time >= last key time, else i of the segment [i, i + 1].
    int32_t findSegmentIndex(float time) const;
    // As findSegmentIndex inside the keys, starting the search at a hint (-1 for
    // none); outside the keys the first or last segment. -1 with fewer than two keys.
    int32_t findSegmentIndexFromHint(int32_t hint, float time) const;
    // Nearest key to time, ties to the earlier key; the last key past the end; -1 when empty.
    int32_t findNearestKeyIndex(float time) const;

    // Takes the external wrap values (kWrap...); invalidates the caches.
    void setPreWrapMode(int32_t mode);
    void setPostWrapMode(int32_t mode);
    // The external values: a mode set as anything but 0, 2 or 4 reads back as kWrapClamp.
    int32_t getPreWrapMode() const { return wrapModeFromCode(preWrap_); }
    int32_t getPostWrapMode() const { return wrapModeFromCode(postWrap_); }

    void invalidateCache();

    // The wrap modes as the curve holds them (the internal codes), for the
    // persistent forms, which store them as they are. Setting invalidates the caches.
    int32_t preWrapCode() const { return preWrap_; }
    int32_t postWrapCode() const { return postWrap_; }
    void setWrapCodes(int32_t preCode, int32_t postCode) {
        preWrap_ = preCode;
        postWrap_ = postCode;
        invalidateCache();
    }

protected:
    // Internal wrap codes.
    static constexpr int32_t kCodePingPong = 0;
    static constexpr int32_t kCodeRepeatCached = 1;
    static constexpr int32_t kCodeClamp = 2;
    static constexpr int32_t kCodeRepeat = 3;

    static int32_t wrapCodeFromMode(int32_t mode);
    static int32_t wrapModeFromCode(int32_t code);

    bool hasFiniteRange() const;
    // Left and right key of the segment that holds time, searched from the
    // cache's left index. At or after the last key both are the last key.
    std::pair<int32_t, int32_t> findSegmentForCache(int32_t hint, float time) const;
    void calculateCacheSegment(int32_t lhs, int32_t rhs, float timeOffset, Cache& cache) const;
    void fillConstantCache(float start, float end, const Value& value, Cache& cache) const;
    static Value evaluateCache(const Cache& cache, float time);

    Cache cache_;
    Cache clampCache_;
    DynamicArray<Key> keys_;
    int32_t preWrap_ = kCodeClamp;
    int32_t postWrap_ = kCodeClamp;
    int32_t extra_ = 0;

    // The tangent, splitting and merging code edits keys through this.
    template <typename K>
    friend struct CurveEditor;
};

// The settings word a new scalar curve starts with.
constexpr int32_t kKeyframeCurveDefaultExtra = 4;

class KeyframeCurve : public BasicKeyframeCurve<Keyframe> {
public:
    // No keys, caches invalid, both wraps clamp, extra() 4.
    explicit KeyframeCurve(MemoryLabel label = kMemSmallArray) : BasicKeyframeCurve(label) {
        extra_ = kKeyframeCurveDefaultExtra;
    }

    // Becomes a copy of other: header fields, wrap codes, extra() and new key
    // storage holding the same keys under the source array's label.
    void copyConstruct(const KeyframeCurve& other);
    // Frees the key storage when the array owns it; the curve is then empty.
    void releaseKeys();

    // Applies the wrap modes outside the keys. Uses the curve's own cache when none is given.
    float evaluate(float time, CurveSegmentCache* cache = nullptr);
    // Wraps the time, then evaluates its segment directly; touches no cache.
    float evaluateWithoutCache(float time) const;
    // The time inside the keys that the wrap modes map time to.
    float wrapTime(float time) const;

    // Moves key index to key.time (snapped back to the old time when it lands
    // within kCurveTimeTolerance of a neighbour). Returns the key's new index, or
    // -1 when index is out of range or another key already has that exact time;
    // the curve then keeps the original key unchanged.
    int32_t moveKey(int32_t index, const Keyframe& key);
    // Erases [first, last).
    void removeKeys(const Keyframe* first, const Keyframe* last);
    // At least one key and finite first and last times.
    bool isValid() const { return hasFiniteRange(); }

    // Times times factor, slopes divided by it. A factor that is not positive and
    // finite, or one under which two key times would round to the same value or
    // a time or finite slope would overflow, would break the curve and is
    // ignored: the keys stay as they were.
    void scaleTime(float factor);

    // Tangent editing (CurveTangents.cpp). Index out of range: nothing happens.
    void smoothTangent(int32_t index, float bias);
    // As smoothTangent with neighbours taken around the loop: the first and last
    // keys stand for the same loop point.
    void smoothTangentLooped(int32_t index, float bias);
    void setLinearTangents();
    // Adds {time, value, 0, 0} and smooths it and its neighbours; -1 on a duplicate time.
    int32_t addKeySmoothed(float time, float value);
    // Adds a key at loopEnd repeating the first key, then smooths both ends as a loop.
    void closeLoop(float loopEnd);

    // Copies [start, end] of source into destination, shifted to start at 0, with
    // split keys at the ends. False, destination unchanged, when the range is
    // empty or source has no finite keys. source and destination may be the same curve.
    static bool extractRange(const KeyframeCurve& source, KeyframeCurve& destination, float start, float end);
};

class KeyframeCurveVector3 : public BasicKeyframeCurve<KeyframeVector3> {
public:
    using BasicKeyframeCurve::BasicKeyframeCurve;

    void smoothTangentLooped(int32_t index, float bias);
    void closeLoop(float loopEnd);
    static bool extractRange(const KeyframeCurveVector3& source, KeyframeCurveVector3& destination, float start,
                             float end);
};

class KeyframeCurveQuaternion : public BasicKeyframeCurve<KeyframeQuaternion> {
public:
    using BasicKeyframeCurve::BasicKeyframeCurve;

    void smoothTangent(int32_t index, float bias);
    void smoothTangentLooped(int32_t index, float bias);
    void closeLoop(float loopEnd);
    // Negates key values so that each lies on the hemisphere of the one before
    // (the first compared with the last), then smooths every tangent.
    void alignHemispheres();
    // Puts the last key on the hemisphere of the one before and smooths it as a loop end.
    void alignLastKey();
    static bool extractRange(const KeyframeCurveQuaternion& source, KeyframeCurveQuaternion& destination,
                             float start, float end);
};

extern template class BasicKeyframeCurve<Keyframe>;
extern template class BasicKeyframeCurve<KeyframeVector3>;
extern template class BasicKeyframeCurve<KeyframeQuaternion>;

// Cubic Hermite basis on u in 0..1 between p0 and p1 with tangents m0, m1 (already scaled by the segment length).
constexpr float evaluateHermite(float u, float p0, float m0, float m1, float p1) {
    float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (u3 - u2) * m1 + (3 * u2 - 2 * u3) * p1;
}
constexpr float evaluateHermiteDerivative(float u, float p0, float m0, float m1, float p1) {
    float u2 = u * u;
    return (6 * u2 - 6 * u) * p0 + (3 * u2 - 4 * u + 1) * m0 + (3 * u2 - 2 * u) * m1 + (6 * u - 6 * u2) * p1;
}
Vector4 evaluateHermite(float u, const Vector4& p0, const Vector4& m0, const Vector4& m1, const Vector4& p1);
Vector4 evaluateHermiteDerivative(float u, const Vector4& p0, const Vector4& m0, const Vector4& m1,
                                  const Vector4& p1);

// t mapped into [start, end) by repetition, and by back-and-forth reflection.
float repeatTime(float t, float start, float end);
float pingPongTime(float t, float start, float end);

}  // namespace engine
