/*
 * Evaluates keyframe curves and edits their keys. An evaluation first tries the cached segment; on
 * a miss it finds the two keys around the time, turns their values and slopes into cubic
 * coefficients, stores those in the cache and evaluates from it. Outside the keys the value is
 * held at an end key or, for scalar curves, the time may be wrapped back. The searches rely on
 * strictly increasing key times, and changes to keys or wrap settings have to empty the curve's
 * own caches.
 */
#include "math/KeyframeCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

using curve_detail::component;
using curve_detail::kComponentCount;

namespace {

template <typename V>
bool isFiniteValue(const V& value) {
    for (int i = 0; i < kComponentCount<V>; ++i) {
        if (!std::isfinite(component(value, i))) return false;
    }
    return true;
}

// Index of the first key whose time is greater than t (NaN: the key count).
template <typename Key>
int32_t upperBoundIndex(const DynamicArray<Key>& keys, float t) {
    const Key* found =
        std::upper_bound(keys.begin(), keys.end(), t, [](float value, const Key& key) { return value < key.time; });
    return static_cast<int32_t>(found - keys.begin());
}

// Index of the first key whose time is not below t.
template <typename Key>
int32_t lowerBoundIndex(const DynamicArray<Key>& keys, float t) {
    const Key* found =
        std::lower_bound(keys.begin(), keys.end(), t, [](const Key& key, float value) { return key.time < value; });
    return static_cast<int32_t>(found - keys.begin());
}

// Start of a clamp cache below the first key. Kept finite: a cache starting at
// -inf would turn every later hit into 0·inf.
float clampCacheStart(float time) {
    return std::max(time - kCurveClampCacheSpan, -std::numeric_limits<float>::max());
}

}  // namespace

// floor, unlike truncation, also handles times before start: with start 1 and end 4, t = -1 gives
// u = -2, floor(-2/3) = -1 and the result 1 + (-2 + 3) = 2.
float repeatTime(float t, float start, float end) {
    float u = t - start;
    float length = end - start;
    return start + (u - length * std::floor(u / length));
}

// Folds u into one round trip of twice the length, then measures the distance from its turning
// point. With start 1 and end 4, t = 5 gives u = 4, |4 - 3| = 1 and 1 + 3 - 1 = 3.
float pingPongTime(float t, float start, float end) {
    float u = t - start;
    float length = end - start;
    float twice = 2.0f * length;
    return start + length - std::fabs((u - twice * std::floor(u / twice)) - length);
}

Vector4 evaluateHermite(float u, const Vector4& p0, const Vector4& m0, const Vector4& m1, const Vector4& p1) {
    return {evaluateHermite(u, p0.x, m0.x, m1.x, p1.x), evaluateHermite(u, p0.y, m0.y, m1.y, p1.y),
            evaluateHermite(u, p0.z, m0.z, m1.z, p1.z), evaluateHermite(u, p0.w, m0.w, m1.w, p1.w)};
}

// The derivative is with respect to the normalised u; a slope per unit of time needs a further
// division by the segment length.
Vector4 evaluateHermiteDerivative(float u, const Vector4& p0, const Vector4& m0, const Vector4& m1,
                                  const Vector4& p1) {
    return {evaluateHermiteDerivative(u, p0.x, m0.x, m1.x, p1.x), evaluateHermiteDerivative(u, p0.y, m0.y, m1.y, p1.y),
            evaluateHermiteDerivative(u, p0.z, m0.z, m1.z, p1.z),
            evaluateHermiteDerivative(u, p0.w, m0.w, m1.w, p1.w)};
}

// Modes and codes overlap numerically with different meanings: mode 0 is repeat but code 0 is
// ping-pong, and mode 2 is repeat but code 2 is clamp. Do not mix the two.
template <typename Key>
int32_t BasicKeyframeCurve<Key>::wrapCodeFromMode(int32_t mode) {
    switch (mode) {
        case kWrapRepeatUncached: return kCodeRepeat;
        case kWrapRepeat: return kCodeRepeatCached;
        case kWrapPingPong: return kCodePingPong;
        default: return kCodeClamp;
    }
}

template <typename Key>
int32_t BasicKeyframeCurve<Key>::wrapModeFromCode(int32_t code) {
    switch (code) {
        case kCodeRepeat: return kWrapRepeatUncached;
        case kCodeRepeatCached: return kWrapRepeat;
        case kCodePingPong: return kWrapPingPong;
        default: return kWrapClamp;
    }
}

// cache_ may hold a span outside the keys, such as a held end value or a shifted loop segment,
// built under the old mode.
template <typename Key>
void BasicKeyframeCurve<Key>::setPreWrapMode(int32_t mode) {
    preWrap_ = wrapCodeFromMode(mode);
    invalidateCache();
}

template <typename Key>
void BasicKeyframeCurve<Key>::setPostWrapMode(int32_t mode) {
    postWrap_ = wrapCodeFromMode(mode);
    invalidateCache();
}

template <typename Key>
void BasicKeyframeCurve<Key>::invalidateCache() {
    cache_.invalidate();
    clampCache_.invalidate();
}

template <typename Key>
bool BasicKeyframeCurve<Key>::hasFiniteRange() const {
    return keys_.size() > 0 && std::isfinite(keys_.front().time) && std::isfinite(keys_.back().time);
}

template <typename Key>
std::pair<float, float> BasicKeyframeCurve<Key>::getTimeRange() const {
    if (keys_.empty()) return {kStepSlope, -kStepSlope};
    return {keys_.front().time, keys_.back().time};
}

template <typename Key>
int32_t BasicKeyframeCurve<Key>::addKey(const Key& key) {
    invalidateCache();
    int32_t index = lowerBoundIndex(keys_, key.time);
    // The key found is not earlier than key.time, so "not later" means equal. The negated
    // comparison also refuses a NaN time when the curve already has keys.
    if (index < keys_.size() && !(keys_[static_cast<size_t>(index)].time > key.time)) return -1;
    keys_.insert(keys_.begin() + index, key);
    return index;
}

// Compacts in place, keeping the order; kept cannot pass i, so no unread key is overwritten. If
// key 1 of three is bad, key 2 moves to slot 1.
template <typename Key>
void BasicKeyframeCurve<Key>::removeNonFiniteKeys() {
    int32_t kept = 0;
    for (int32_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[static_cast<size_t>(i)];
        if (!std::isfinite(key.time) || !isFiniteValue(key.value)) continue;
        if (kept != i) keys_[static_cast<size_t>(kept)] = key;
        ++kept;
    }
    keys_.resize(kept);
    invalidateCache();
}

// A null source or a count below 1 leaves the curve empty. Nothing is sorted here, so the caller
// has to supply strictly increasing times.
template <typename Key>
void BasicKeyframeCurve<Key>::assignKeys(const Key* keys, int32_t count) {
    // Built aside first: the source may be this curve's own keys.
    DynamicArray<Key> fresh(keys_.label());
    if (keys != nullptr && count > 0) {
        fresh.reserve(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) fresh.push_back(keys[i]);
    }
    keys_.swap(fresh);
    removeNonFiniteKeys();
}

template <typename Key>
int32_t BasicKeyframeCurve<Key>::findSegmentIndex(float time) const {
    const int32_t count = keys_.size();
    if (count < 2) return -1;
    if (time <= keys_.front().time || time >= keys_.back().time) return -1;
    // A time equal to an inner key falls in the segment starting there: with keys at 0, 1, 2 and
    // 3, time 1 gives 2 - 1 = 1. A NaN time ends in the last segment.
    return std::clamp(upperBoundIndex(keys_, time) - 1, 0, count - 2);
}

template <typename Key>
int32_t BasicKeyframeCurve<Key>::findSegmentIndexFromHint(int32_t hint, float time) const {
    const int32_t count = keys_.size();
    if (count < 2) return -1;
    if (hint >= 0 && hint < count) {
        if (time > keys_[static_cast<size_t>(hint)].time) {
            // The walk reads up to hint + 3, so nearer the end the binary search takes over. With
            // hint 4 and a time between keys 5 and 6, k = 1 matches and 5 is returned.
            if (hint + 3 < count) {
                for (int32_t k = 0; k < 3; ++k) {
                    if (time < keys_[static_cast<size_t>(hint + k + 1)].time) return hint + k;
                }
            }
        } else if (hint - 3 >= 0) {
            for (int32_t k = 0; k < 3; ++k) {
                if (time > keys_[static_cast<size_t>(hint - k - 1)].time) return hint - k - 1;
            }
        }
    }
    return std::clamp(lowerBoundIndex(keys_, time) - 1, 0, count - 2);
}

template <typename Key>
int32_t BasicKeyframeCurve<Key>::findNearestKeyIndex(float time) const {
    const int32_t count = keys_.size();
    if (count == 0) return -1;
    int32_t index = lowerBoundIndex(keys_, time);
    if (index == count) return count - 1;
    // At or before the first key, previous and index are both 0, so the distances tie and 0 is
    // returned.
    int32_t previous = std::max(index - 1, 0);
    float toIndex = std::fabs(keys_[static_cast<size_t>(index)].time - time);
    float toPrevious = std::fabs(keys_[static_cast<size_t>(previous)].time - time);
    return toIndex < toPrevious ? index : previous;
}

// Tries three segments after the hint and two before it, then falls back to a binary search. A
// time equal to a key's belongs to the segment starting there, matching the half-open span of a
// cache.
template <typename Key>
std::pair<int32_t, int32_t> BasicKeyframeCurve<Key>::findSegmentForCache(int32_t hint, float time) const {
    const int32_t count = keys_.size();
    // A caller's cache may outlive key removals; its index is then no hint.
    if (hint >= 0 && hint < count) {
        if (time > keys_[static_cast<size_t>(hint)].time) {
            for (int32_t k = 1; k <= 3 && hint + k < count; ++k) {
                if (time < keys_[static_cast<size_t>(hint + k)].time) return {hint + k - 1, hint + k};
            }
        } else {
            for (int32_t k = 0; k <= 2 && hint - k >= 0; ++k) {
                if (time >= keys_[static_cast<size_t>(hint - k)].time) {
                    return {hint - k, std::min(hint - k + 1, count - 1)};
                }
            }
        }
    }
    int32_t greater = upperBoundIndex(keys_, time);
    // Both indexes stay inside the array: a time before the first key gives (0, 0), and one at or
    // past the last gives the last key twice.
    return {std::max(greater - 1, 0), std::min(greater, count - 1)};
}

template <typename Key>
void BasicKeyframeCurve<Key>::calculateCacheSegment(int32_t lhs, int32_t rhs, float timeOffset, Cache& cache) const {
    const Key& left = keys_[static_cast<size_t>(lhs)];
    const Key& right = keys_[static_cast<size_t>(rhs)];
    cache.lhsIndex = lhs;
    cache.startTime = left.time + timeOffset;
    cache.endTime = right.time + timeOffset;

    float dx = right.time - left.time;
    // dx is 0 when lhs and rhs are the same key. The minimum keeps the divisions below finite, and
    // u = 0 still gives that key's value.
    if (dx < kCurveMinSegmentLength) dx = kCurveMinSegmentLength;
    const float dx2 = dx * dx;
    const float dx3 = dx2 * dx;
    using V = typename CurveTraits<Key>::Coefficient;
    for (int i = 0; i < kComponentCount<V>; ++i) {
        float p0 = component(left.value, i);
        // An infinite slope would turn the coefficients into infinities or NaNs, so a stepped
        // component is stored as a constant.
        if (curve_detail::isStepped(left, right, i)) {
            component(cache.a, i) = 0.0f;
            component(cache.b, i) = 0.0f;
            component(cache.c, i) = 0.0f;
            component(cache.d, i) = p0;
            continue;
        }
        float outSlope = component(left.outSlope, i);
        float m0 = outSlope * dx;
        float m1 = component(right.inSlope, i) * dx;
        float dv = component(right.value, i) - p0;
        component(cache.a, i) = (m0 + m1 - 2.0f * dv) / dx3;
        component(cache.b, i) = (3.0f * dv - 2.0f * m0 - m1) / dx2;
        component(cache.c, i) = outSlope;
        component(cache.d, i) = p0;
    }
}

// Leaves lhsIndex alone, so callers set it themselves. start has to be finite, or the zero
// coefficients would be multiplied by an infinite u.
template <typename Key>
void BasicKeyframeCurve<Key>::fillConstantCache(float start, float end, const Value& value, Cache& cache) const {
    cache.startTime = start;
    cache.endTime = end;
    for (int i = 0; i < kComponentCount<Value>; ++i) {
        component(cache.a, i) = 0.0f;
        component(cache.b, i) = 0.0f;
        component(cache.c, i) = 0.0f;
        component(cache.d, i) = component(value, i);
    }
}

template <typename Key>
typename BasicKeyframeCurve<Key>::Value BasicKeyframeCurve<Key>::evaluateCache(const Cache& cache, float time) {
    const float u = time - cache.startTime;
    Value result = curve_detail::zeroValue<Value>();
    for (int i = 0; i < kComponentCount<Value>; ++i) {
        component(result, i) =
            ((component(cache.a, i) * u + component(cache.b, i)) * u + component(cache.c, i)) * u +
            component(cache.d, i);
    }
    return result;
}

template <typename Key>
typename BasicKeyframeCurve<Key>::Value BasicKeyframeCurve<Key>::evaluateClamped(float time, Cache* cache) {
    const int32_t count = keys_.size();
    if (count == 1) return keys_.front().value;
    Cache& active = cache != nullptr ? *cache : clampCache_;
    // A filled cache answers without looking at the keys, which is why key edits have to
    // invalidate it.
    if (active.contains(time)) return evaluateCache(active, time);
    if (!hasFiniteRange()) return curve_detail::zeroValue<Value>();

    const Key& first = keys_.front();
    const Key& last = keys_.back();
    // The held end values are returned directly so that an infinite time gives
    // the end value rather than 0·inf.
    if (time > last.time) {
        active.lhsIndex = count - 1;
        // The end at +infinity lets later finite times past the last key hit the cache; an
        // infinite time still misses, as contains needs t < endTime.
        fillConstantCache(last.time, kStepSlope, last.value, active);
        return last.value;
    }
    if (time < first.time) {
        active.lhsIndex = 0;
        fillConstantCache(clampCacheStart(time), first.time, first.value, active);
        return first.value;
    }
    auto segment = findSegmentForCache(active.lhsIndex, time);
    calculateCacheSegment(segment.first, segment.second, 0.0f, active);
    return evaluateCache(active, time);
}

float KeyframeCurve::evaluate(float time, CurveSegmentCache* cache) {
    const int32_t count = keys_.size();
    if (count == 1) return keys_.front().value;
    CurveSegmentCache& active = cache != nullptr ? *cache : cache_;
    if (active.contains(time)) return evaluateCache(active, time);
    if (!isValid()) return 0.0f;

    const Keyframe& first = keys_.front();
    const Keyframe& last = keys_.back();
    // Unlike in evaluateClamped, the last key's own time counts as outside: with kCodeRepeatCached
    // and keys at 1 and 3, time 3 wraps to 1 and gives the first key's value.
    const bool after = time >= last.time;
    if (after || time < first.time) {
        const int32_t code = after ? postWrap_ : preWrap_;
        if (code == kCodeClamp) {
            if (after) {
                active.lhsIndex = count - 1;
                fillConstantCache(last.time, kStepSlope, last.value, active);
                return last.value;
            }
            active.lhsIndex = 0;
            fillConstantCache(clampCacheStart(time), first.time, first.value, active);
            return first.value;
        }
        // A reflected ping-pong leg runs backwards, which a segment merely shifted in time cannot
        // express; kCodeRepeat takes this uncached path too.
        if (code != kCodeRepeatCached) return evaluateWithoutCache(time);
        // The segment is cached shifted by the loop offset, so the rest of this
        // loop iteration evaluates from the cache.
        float wrapped = std::clamp(repeatTime(time, first.time, last.time), first.time, last.time);
        auto segment = findSegmentForCache(active.lhsIndex, wrapped);
        // With keys at 0, 1 and 3, time 8 wraps to 2 and the offset is 6, so segment 1..3 is
        // cached as 7..9 and time 7.5 then hits.
        calculateCacheSegment(segment.first, segment.second, time - wrapped, active);
        return evaluateCache(active, time);
    }
    auto segment = findSegmentForCache(active.lhsIndex, time);
    calculateCacheSegment(segment.first, segment.second, 0.0f, active);
    return evaluateCache(active, time);
}

float KeyframeCurve::wrapTime(float time) const {
    if (keys_.empty()) return time;
    const float first = keys_.front().time;
    const float last = keys_.back().time;
    int32_t code;
    if (time < first) {
        code = preWrap_;
    } else if (time > last) {
        code = postWrap_;
    } else {
        // Also reached by a NaN time, which fails both comparisons above.
        return time;
    }
    if (code == kCodeClamp) return time < first ? first : last;
    if (code == kCodePingPong) return pingPongTime(time, first, last);
    return repeatTime(time, first, last);
}

float KeyframeCurve::evaluateWithoutCache(float time) const {
    const int32_t count = keys_.size();
    if (count == 1) return keys_.front().value;
    if (!isValid()) return 0.0f;
    const float wrapped = wrapTime(time);
    // cache_ supplies only a starting index here and is not written; a stale index can cost a
    // longer search but does not change the segment found.
    auto segment = findSegmentForCache(cache_.lhsIndex, wrapped);
    const Keyframe& left = keys_[static_cast<size_t>(segment.first)];
    const Keyframe& right = keys_[static_cast<size_t>(segment.second)];
    if (curve_detail::isStepped(left, right, 0)) return left.value;
    const float dx = right.time - left.time;
    float u = 0.0f, m0 = 0.0f, m1 = 0.0f;
    // dx is 0 when both indexes are the last key; u and the tangents then stay 0 and the Hermite
    // sum reduces to left.value.
    if (dx != 0.0f) {
        u = (wrapped - left.time) / dx;
        m0 = left.outSlope * dx;
        m1 = right.inSlope * dx;
    }
    return evaluateHermite(u, left.value, m0, m1, right.value);
}

void KeyframeCurve::copyConstruct(const KeyframeCurve& other) {
    if (this == &other) return;
    // The copied caches stay usable because they hold coefficients, times and an index, and the
    // keys copied below are the same.
    cache_ = other.cache_;
    clampCache_ = other.clampCache_;
    keys_ = DynamicArray<Keyframe>(other.keys_);
    preWrap_ = other.preWrap_;
    postWrap_ = other.postWrap_;
    extra_ = other.extra_;
}

void KeyframeCurve::releaseKeys() {
    // Move-assigning an empty array frees owned storage and only forgets borrowed storage.
    keys_ = DynamicArray<Keyframe>(keys_.label());
    invalidateCache();
}

int32_t KeyframeCurve::moveKey(int32_t index, const Keyframe& key) {
    if (index < 0 || index >= keys_.size()) return -1;
    const Keyframe original = keys_[static_cast<size_t>(index)];
    keys_.erase(keys_.begin() + index);
    invalidateCache();

    Keyframe moved = key;
    const int32_t segment = findSegmentIndex(moved.time);
    if (segment >= 0) {
        const int32_t count = keys_.size();
        auto near = [&](int32_t i) {
            return std::fabs(moved.time - keys_[static_cast<size_t>(i)].time) < kCurveTimeTolerance;
        };
        bool snap = near(segment) || near(count - 1);
        if (segment >= 1) snap = snap || near(segment - 1);
        if (segment + 1 < count) snap = snap || near(segment + 1);
        // The old time is free because the key was just erased, so the insertion cannot collide;
        // the new value and slopes are still used.
        if (snap) moved.time = original.time;
    }
    int32_t result = addKey(moved);
    // Landing exactly on the first or last key's time: keep the key where it was
    // rather than dropping it.
    if (result == -1) addKey(original);
    return result;
}

void KeyframeCurve::removeKeys(const Keyframe* first, const Keyframe* last) {
    if (first < keys_.begin() || last > keys_.end() || first >= last) return;
    keys_.erase(first, last);
    invalidateCache();
}

void KeyframeCurve::scaleTime(float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor)) return;
    // Even a positive finite factor can round neighbouring times onto one value
    // or push them, or a finite slope, to infinity (an infinite slope means a
    // step): the whole scale is checked before any key changes.
    for (int32_t i = 0; i < keys_.size(); ++i) {
        const Keyframe& key = keys_[static_cast<size_t>(i)];
        const float time = key.time * factor;
        if (std::isfinite(key.time) && !std::isfinite(time)) return;
        // Key times 0.1 and 0.2 scaled by 1e-45 both round to 0, which would break the strict
        // order, so the call returns here.
        if (i > 0 && !(time > keys_[static_cast<size_t>(i - 1)].time * factor)) return;
        for (float slope : {key.inSlope, key.outSlope}) {
            if (std::isfinite(slope) && !std::isfinite(slope / factor)) return;
        }
    }
    for (Keyframe& key : keys_) {
        key.time *= factor;
        // Stretching time by 2 turns a slope of 3 into 1.5, keeping the curve's shape; an infinite
        // slope stays infinite, so steps survive.
        key.inSlope /= factor;
        key.outSlope /= factor;
    }
    invalidateCache();
}

// The template members are defined in this file, so other files link against these instantiations,
// which the header declares extern. A new key kind needs a CurveTraits specialisation and a line
// in both places.
template class BasicKeyframeCurve<Keyframe>;
template class BasicKeyframeCurve<KeyframeVector3>;
template class BasicKeyframeCurve<KeyframeQuaternion>;

}  // namespace engine
