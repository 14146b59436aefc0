/*
 * Smooths tangents, closes loops, cuts out time ranges, splits segments and merges scalar curves
 * into vector or quaternion curves. The shared algorithms are templates over the key type, and
 * most member functions of the curve classes forward to them. Smoothing builds its slopes from
 * divided differences to the neighbouring keys, while a new key inside a segment comes from
 * makeKeyAtTimeImpl, which range extraction and merging both rely on. Code that writes to a key
 * array directly must invalidate the curve's cache afterwards, since the cache would otherwise
 * describe the old keys.
 */
#include "math/CurveTangents.h"

#include <algorithm>
#include <cmath>

#include "core/memory/MemoryLabel.h"

namespace engine {

using curve_detail::component;
using curve_detail::kComponentCount;

// Write access to a curve's keys for the editing operations.
template <typename Key>
struct CurveEditor {
    using Curve = BasicKeyframeCurve<Key>;
    using Value = typename Curve::Value;
    static constexpr int kComponents = kComponentCount<Value>;

    // Hands the key array itself to mergeComponentCurveImpl, which is no member of a curve class.
    // Writes through the reference bypass the curve, so the caller has to call invalidateCache.
    static DynamicArray<Key>& keys(Curve& curve) { return curve.keys_; }

    // Equal slopes on both sides make the curve pass through the key without a corner.
    static void setSlopes(Key& key, const Value& slope) {
        key.inSlope = slope;
        key.outSlope = slope;
    }

    // Divided difference (b − a)/(tb − ta) per component; zero when the time step is within tolerance.
    static Value slopeBetween(const Key& a, float timeA, const Key& b, float timeB, bool tolerant) {
        Value slope = curve_detail::zeroValue<Value>();
        // The times are separate arguments because the looped caller moves a key by one loop
        // length without editing the key.
        const float dt = timeB - timeA;
        // The negated comparison also sends a NaN time step to the zero slope.
        if (tolerant && !(std::fabs(dt) > kCurveTimeTolerance)) return slope;
        // Values 2 and 8 at times 1 and 3 give (8 − 2) / (3 − 1) = 3.
        for (int c = 0; c < kComponents; ++c) component(slope, c) = (component(b.value, c) - component(a.value, c)) / dt;
        return slope;
    }

    // Weighted mean of the slopes on the two sides of a key; the weights add up to 1. Bias 0 gives
    // the plain mean, 1 takes previous alone and −1 takes next alone. With bias 0.5 the weights
    // are 0.25 and 0.75, so next 4 and previous 8 give 7.
    static Value blendSlopes(const Value& next, const Value& previous, float bias) {
        Value slope = curve_detail::zeroValue<Value>();
        const float nextWeight = (1.0f - bias) * 0.5f;
        const float previousWeight = (1.0f + bias) * 0.5f;
        for (int c = 0; c < kComponents; ++c) {
            component(slope, c) = nextWeight * component(next, c) + previousWeight * component(previous, c);
        }
        return slope;
    }

    // Sets both slopes of one key from its neighbours. An end key has one neighbour, so it takes
    // the slope of its single segment and bias has no effect there. An index out of range, or a
    // curve with fewer than two keys, changes nothing.
    static void smoothTangent(Curve& curve, int32_t index, float bias) {
        DynamicArray<Key>& k = curve.keys_;
        const int32_t count = k.size();
        if (count < 2 || index < 0 || index >= count) return;
        Value slope;
        if (index == 0) {
            slope = slopeBetween(k[0], k[0].time, k[1], k[1].time, false);
        } else if (index == count - 1) {
            slope = slopeBetween(k[count - 2], k[count - 2].time, k[count - 1], k[count - 1].time, false);
        } else {
            const Key& key = k[index];
            // These two calls are tolerant: a neighbour at nearly the same time contributes a zero
            // slope instead of a huge one.
            Value next = slopeBetween(key, key.time, k[index + 1], k[index + 1].time, true);
            Value previous = slopeBetween(k[index - 1], k[index - 1].time, key, key.time, true);
            slope = blendSlopes(next, previous, bias);
        }
        setSlopes(k[index], slope);
        curve.invalidateCache();
    }

    // The first and last keys are the same point of the loop, so the key before
    // the first is key count − 2 one loop length earlier and the key after the
    // last is key 1 one loop length later.
    static void smoothTangentLooped(Curve& curve, int32_t index, float bias) {
        DynamicArray<Key>& k = curve.keys_;
        const int32_t count = k.size();
        if (count < 2 || index < 0 || index >= count) return;
        // With keys at times 0, 1, 3 and 4 the loop length is 4. For index 0 the previous key is
        // key 2, seen at 3 − 4 = −1; for index 3 the next key is key 1, seen at 1 + 4 = 5.
        const float loopLength = k[count - 1].time - k[0].time;
        const int32_t previousIndex = index == 0 ? count - 2 : index - 1;
        const int32_t nextIndex = index == count - 1 ? 1 : index + 1;
        const float previousTime = k[previousIndex].time - (index == 0 ? loopLength : 0.0f);
        const float nextTime = k[nextIndex].time + (index == count - 1 ? loopLength : 0.0f);
        const Key& key = k[index];
        Value next = slopeBetween(key, key.time, k[nextIndex], nextTime, true);
        Value previous = slopeBetween(k[previousIndex], previousTime, key, key.time, true);
        setSlopes(k[index], blendSlopes(next, previous, bias));
        curve.invalidateCache();
    }

    // Adds a copy of the first key at loopEnd and smooths both ends across the seam. loopEnd has
    // to lie after the last key, because the second smoothing treats whichever key is last as the
    // end of the loop.
    static void closeLoop(Curve& curve, float loopEnd) {
        DynamicArray<Key>& k = curve.keys_;
        if (k.empty() || !curve.hasFiniteRange()) return;
        // A copy rather than a reference, since it gets its own time and slopes and the array it
        // came from is about to grow.
        Key end = k[0];
        end.time = loopEnd;
        end.inSlope = k[0].outSlope;
        end.outSlope = k[0].outSlope;
        curve.addKey(end);
        // Both ends are smoothed after the insertion, as each needs the new key to measure the
        // loop length. Their values are equal, so they see the same neighbours and get matching
        // slopes.
        smoothTangentLooped(curve, 0, 0.0f);
        smoothTangentLooped(curve, k.size() - 1, 0.0f);
    }

    // Copies the part of source between start and end into destination, with the requested start
    // moved to time 0. Where an end falls inside a segment, a split key is made there. The early
    // failures return before destination is touched.
    static bool extractRange(const Curve& source, Curve& destination, float start, float end) {
        const DynamicArray<Key>& k = source.keys_;
        if (k.empty() || !source.hasFiniteRange()) return false;
        // A start that is not finite would shift every key to a non-finite time.
        if (!std::isfinite(start) || std::isnan(end)) return false;
        // Taken before start is clamped, so time 0 stays the requested start. For keys spanning 0
        // to 10 and a range of −2 to 5, the first key lands at time 2.
        const float shift = -start;
        const float first = k.front().time;
        const float last = k.back().time;
        // An infinite end is allowed and becomes the last key time.
        start = std::clamp(start, first, last);
        end = std::clamp(end, first, last);
        // A range wholly outside the keys also ends here: 12 to 15 on keys spanning 0 to 10 clamps
        // to 10 and 10.
        if (std::fabs(start - end) <= kRangeKeyTolerance || start > end) return false;

        int32_t f = source.findNearestKeyIndex(start);
        int32_t g = source.findNearestKeyIndex(end);
        DynamicArray<Key> result(kMemSmallArray);
        // Room for the keys f to g inclusive, which are g − f + 1, plus a split key at either end.
        result.reserve(static_cast<uint32_t>(std::abs(g - f) + 3));

        const int32_t startSegment = source.findSegmentIndex(start);
        // A start on a key keeps that key with its own slopes; otherwise a split key opens the
        // result. Afterwards f is the first original key still to copy.
        if (std::fabs(start - k[f].time) <= kRangeKeyTolerance || startSegment < 0) {
            result.push_back(k[f]);
            ++f;
        } else {
            result.push_back(makeKeyAtTime(k[startSegment], k[startSegment + 1], start));
            // The nearest key may lie on either side of start. With keys at 0, 1 and 2, a start of
            // 0.3 finds key 0 and steps past it, while 0.7 finds key 1 and keeps it; f is 1 both
            // times.
            if (start > k[f].time) ++f;
        }

        Key lastKey;
        int32_t middleEnd;
        const int32_t endSegment = source.findSegmentIndex(end);
        if (std::fabs(end - k[g].time) <= kRangeKeyTolerance || endSegment < 0) {
            lastKey = k[g];
            middleEnd = g;
        } else {
            lastKey = makeKeyAtTime(k[endSegment], k[endSegment + 1], end);
            // middleEnd is exclusive. With keys at 0, 1 and 2, an end of 1.3 finds key 1 and gives
            // 2, and an end of 1.7 finds key 2 and also gives 2, so key 1 is the last one copied.
            middleEnd = end > k[g].time ? g + 1 : g;
        }
        for (int32_t i = f; i < middleEnd; ++i) result.push_back(k[i]);
        // Both ends can snap to one key when the range is barely wider than the
        // tolerance; times must stay strictly increasing.
        if (lastKey.time > result.back().time) result.push_back(lastKey);

        // Moving all keys by the same amount leaves the slopes valid.
        for (Key& key : result) key.time += shift;
        // The result was gathered in a scratch array, so destination is first written when source
        // has been read completely.
        destination.assignKeys(result.data(), result.size());
        return destination.hasFiniteRange();
    }
};

void KeyframeCurve::smoothTangent(int32_t index, float bias) { CurveEditor<Keyframe>::smoothTangent(*this, index, bias); }

void KeyframeCurve::smoothTangentLooped(int32_t index, float bias) {
    CurveEditor<Keyframe>::smoothTangentLooped(*this, index, bias);
}

// Gives each segment the slope of the straight line between its keys. Keys (0, 0), (2, 6) and (3,
// 5) give slopes 3 and −1, so the middle key enters with 3 and leaves with −1. The first key's
// inSlope and the last key's outSlope have no segment and keep their values.
void KeyframeCurve::setLinearTangents() {
    for (int32_t i = 0; i + 1 < keys_.size(); ++i) {
        Keyframe& left = keys_[i];
        Keyframe& right = keys_[i + 1];
        float slope = (left.value - right.value) / (left.time - right.time);
        left.outSlope = slope;
        right.inSlope = slope;
    }
    invalidateCache();
}

int32_t KeyframeCurve::addKeySmoothed(float time, float value) {
    int32_t index = addKey(Keyframe(time, value));
    if (index == -1) return -1;
    // The new key is now a neighbour of the keys beside it, so their slopes are out of date as
    // well.
    if (index > 0) smoothTangent(index - 1, 0.0f);
    smoothTangent(index, 0.0f);
    if (index + 1 < keys_.size()) smoothTangent(index + 1, 0.0f);
    return index;
}

void KeyframeCurve::closeLoop(float loopEnd) { CurveEditor<Keyframe>::closeLoop(*this, loopEnd); }

bool KeyframeCurve::extractRange(const KeyframeCurve& source, KeyframeCurve& destination, float start, float end) {
    return CurveEditor<Keyframe>::extractRange(source, destination, start, end);
}

void KeyframeCurveVector3::smoothTangentLooped(int32_t index, float bias) {
    CurveEditor<KeyframeVector3>::smoothTangentLooped(*this, index, bias);
}

void KeyframeCurveVector3::closeLoop(float loopEnd) { CurveEditor<KeyframeVector3>::closeLoop(*this, loopEnd); }

bool KeyframeCurveVector3::extractRange(const KeyframeCurveVector3& source, KeyframeCurveVector3& destination,
                                        float start, float end) {
    return CurveEditor<KeyframeVector3>::extractRange(source, destination, start, end);
}

void KeyframeCurveQuaternion::smoothTangent(int32_t index, float bias) {
    CurveEditor<KeyframeQuaternion>::smoothTangent(*this, index, bias);
}

void KeyframeCurveQuaternion::smoothTangentLooped(int32_t index, float bias) {
    CurveEditor<KeyframeQuaternion>::smoothTangentLooped(*this, index, bias);
}

void KeyframeCurveQuaternion::closeLoop(float loopEnd) { CurveEditor<KeyframeQuaternion>::closeLoop(*this, loopEnd); }

// A quaternion and its negative are the same rotation, but blending between opposite signs goes
// the long way round. Negating keys so that consecutive ones have a dot product of at least zero
// avoids this.
void KeyframeCurveQuaternion::alignHemispheres() {
    if (keys_.empty() || !hasFiniteRange()) return;
    // Starting from the last key lines the first key up with the end of the curve, for the wrap
    // from last to first.
    Quaternion reference = keys_.back().value;
    for (KeyframeQuaternion& key : keys_) {
        if (dot(key.value, reference) < 0.0f) key.value = -key.value;
        reference = key.value;
    }
    // Slopes computed before a sign flip belong to the old values, so they are all rebuilt once
    // the signs are settled.
    for (int32_t i = 0; i < keys_.size(); ++i) smoothTangent(i, 0.0f);
    invalidateCache();
}

// Flips the last key alone to match the one before it. The looped smoothing that follows also
// invalidates the cache, and the count check ensures it does not return early.
void KeyframeCurveQuaternion::alignLastKey() {
    const int32_t count = keys_.size();
    if (count < 2) return;
    KeyframeQuaternion& last = keys_[count - 1];
    if (dot(last.value, keys_[count - 2].value) < 0.0f) last.value = -last.value;
    smoothTangentLooped(count - 1, 0.0f);
}

bool KeyframeCurveQuaternion::extractRange(const KeyframeCurveQuaternion& source,
                                           KeyframeCurveQuaternion& destination, float start, float end) {
    return CurveEditor<KeyframeQuaternion>::extractRange(source, destination, start, end);
}

void smoothTangent(KeyframeCurve& curve, int32_t index, float bias) { curve.smoothTangent(index, bias); }
void smoothTangent(KeyframeCurveQuaternion& curve, int32_t index, float bias) { curve.smoothTangent(index, bias); }

namespace {

// Builds the key at time from the segment's cubic, then overrides the components that step. left
// must come before right in time.
template <typename Key>
Key makeKeyAtTimeImpl(const Key& left, const Key& right, float time) {
    using Value = typename CurveTraits<Key>::Value;
    constexpr int kComponents = kComponentCount<Value>;
    const float dx = right.time - left.time;
    const float u = (time - left.time) / dx;

    Key key = left;
    key.time = time;
    key.inSlope = curve_detail::zeroValue<Value>();
    key.outSlope = key.inSlope;
    // Very close to an end the value is copied and both slopes stay zero.
    if (u < kSplitCopyLeftBelow) {
        key.value = left.value;
    } else if (u > kSplitCopyRightAbove) {
        key.value = right.value;
    } else {
        for (int c = 0; c < kComponents; ++c) {
            const float p0 = component(left.value, c);
            const float p1 = component(right.value, c);
            // Slopes are per unit of time, but the cubic runs over u from 0 to 1, so they are
            // scaled by dx and the derivative is divided by dx again. From value 0 to 8 over dx 4
            // with slopes of 2, m0 and m1 are 8; at u = 0.5 the value is 4 and the slope 8 / 4 =
            // 2.
            const float m0 = component(left.outSlope, c) * dx;
            const float m1 = component(right.inSlope, c) * dx;
            component(key.value, c) = evaluateHermite(u, p0, m0, m1, p1);
            const float slope =
                dx > kSplitMinSegmentLength ? evaluateHermiteDerivative(u, p0, m0, m1, p1) / dx : kShortSegmentSlope;
            component(key.inSlope, c) = slope;
            component(key.outSlope, c) = slope;
        }
    }

    // A stepped segment holds its left value up to the right key, so the split
    // key carries that value and keeps both halves stepped. A rotation takes the
    // left value as a whole when any component steps.
    bool anyStepped = false;
    // This has to follow the cubic, whose results are not finite when a slope is infinite. It also
    // replaces a right value copied just before the segment's end.
    for (int c = 0; c < kComponents; ++c) {
        const bool stepped = component(left.outSlope, c) == kStepSlope || component(right.inSlope, c) == kStepSlope;
        if (!stepped) continue;
        anyStepped = true;
        component(key.inSlope, c) = kStepSlope;
        component(key.outSlope, c) = kStepSlope;
        component(key.value, c) = component(left.value, c);
    }
    if (anyStepped && CurveTraits<Key>::kStepsAsWhole) key.value = left.value;
    return key;
}

// Works in two passes: first the destination gains the source's key times, then component c is
// overwritten at all its keys. The other components keep their shape because the added keys are
// splits of existing segments.
template <typename Key>
void mergeComponentCurveImpl(const KeyframeCurve& source, int32_t componentIndex, BasicKeyframeCurve<Key>& destination,
                             const typename CurveTraits<Key>::Value& defaultValue) {
    using Value = typename CurveTraits<Key>::Value;
    if (componentIndex < 0 || componentIndex >= kComponentCount<Value>) return;
    const int32_t c = componentIndex;
    if (c == 0) {
        destination.setPreWrapMode(source.getPreWrapMode());
        destination.setPostWrapMode(source.getPostWrapMode());
    }

    const DynamicArray<Keyframe>& from = source.keys();
    DynamicArray<Key>& to = CurveEditor<Key>::keys(destination);

    if (to.empty()) {
        to.reserve(static_cast<uint32_t>(from.size()));
        for (const Keyframe& sourceKey : from) {
            Key key(sourceKey.time, defaultValue);
            component(key.value, c) = sourceKey.value;
            component(key.inSlope, c) = sourceKey.inSlope;
            component(key.outSlope, c) = sourceKey.outSlope;
            to.push_back(key);
        }
        destination.setExtra(source.extra());
        destination.invalidateCache();
        return;
    }

    // Every source key time becomes a destination key time without changing the destination's shape.
    int32_t hint = -1;
    for (const Keyframe& sourceKey : from) {
        const float t = sourceKey.time;
        // Read again for each source key, because an added key can extend the range or give a
        // one-key destination its first segment.
        auto range = destination.getTimeRange();
        if (to.size() >= 2 && std::isfinite(range.first) && std::isfinite(range.second)) {
            hint = destination.findSegmentIndexFromHint(hint, t);
            const Key& left = to[hint];
            const Key& right = to[hint + 1];
            // A source key at 1.00005 beside a destination key at 1.0 adds nothing; the second
            // pass then copies that source key onto the existing one.
            if (std::fabs(t - left.time) >= kMergeKeyTolerance && std::fabs(t - right.time) >= kMergeKeyTolerance) {
                // The split key is complete before addKey runs, so left and right are no longer
                // needed when the array changes.
                destination.addKey(makeKeyAtTimeImpl(left, right, t));
            }
        } else {
            // A lone key has no segment to split, so a copy of it carries its value to t.
            Key copy = to[0];
            copy.time = t;
            destination.addKey(copy);
        }
    }

    // Then the component is sampled from the source at every destination key.
    const auto sourceRange = source.getTimeRange();
    const bool sourceSampled =
        from.size() >= 2 && std::isfinite(sourceRange.first) && std::isfinite(sourceRange.second);
    int32_t sourceHint = -1;
    for (Key& key : to) {
        Keyframe sample;
        if (sourceSampled) {
            sourceHint = source.findSegmentIndexFromHint(sourceHint, key.time);
            const Keyframe& left = from[sourceHint];
            const Keyframe& right = from[sourceHint + 1];
            // Taking the source key whole preserves different in and out slopes, which a split
            // would replace with one common slope.
            if (std::fabs(key.time - left.time) < kMergeKeyTolerance) {
                sample = left;
            } else if (std::fabs(key.time - right.time) < kMergeKeyTolerance) {
                sample = right;
            } else {
                sample = makeKeyAtTimeImpl(left, right, key.time);
            }
        } else if (!from.empty()) {
            // A single source key stands for a constant, so its value is used at all destination
            // times.
            sample = Keyframe(key.time, from[0].value);
        }
        component(key.value, c) = sample.value;
        component(key.inSlope, c) = sample.inSlope;
        component(key.outSlope, c) = sample.outSlope;
    }
    destination.invalidateCache();
}

}  // namespace

Keyframe makeKeyAtTime(const Keyframe& left, const Keyframe& right, float time) {
    return makeKeyAtTimeImpl(left, right, time);
}

KeyframeVector3 makeKeyAtTime(const KeyframeVector3& left, const KeyframeVector3& right, float time) {
    return makeKeyAtTimeImpl(left, right, time);
}

KeyframeQuaternion makeKeyAtTime(const KeyframeQuaternion& left, const KeyframeQuaternion& right, float time) {
    return makeKeyAtTimeImpl(left, right, time);
}

void mergeComponentCurve(const KeyframeCurve& source, int32_t componentIndex, KeyframeCurveVector3& destination,
                         const Vector3& defaultValue) {
    mergeComponentCurveImpl<KeyframeVector3>(source, componentIndex, destination, defaultValue);
}

void mergeComponentCurve(const KeyframeCurve& source, int32_t componentIndex, KeyframeCurveQuaternion& destination,
                         const Quaternion& defaultValue) {
    mergeComponentCurveImpl<KeyframeQuaternion>(source, componentIndex, destination, defaultValue);
}

}  // namespace engine
