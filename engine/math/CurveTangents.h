#pragma once
// Editing keyframe curves rather than evaluating them: the free functions that
// split segments and merge component curves. The member operations (automatic
// tangents, closing loops, hemisphere alignment, range extraction) are declared
// with the curve classes in KeyframeCurve.h and live beside these.
//
// Every operation that changes keys invalidates both caches of the curve it
// changes. Same threading rule as evaluation: one thread per curve at a time.
// Allocation happens only through the curves' key arrays (and a scratch array
// under kMemSmallArray for range extraction); nothing reports.

#include <cstdint>

#include "math/KeyframeCurve.h"

namespace engine {

// Relative positions inside a segment below / above which a split copies the
// left / right key (with zero slopes) instead of evaluating the cubic.
constexpr float kSplitCopyLeftBelow = 1e-4f;
constexpr float kSplitCopyRightAbove = 1.0f - 1e-4f;
// Segments not longer than this get kShortSegmentSlope at a split.
constexpr float kSplitMinSegmentLength = kCurveMinSegmentLength;
constexpr float kShortSegmentSlope = 0.0f;
// A range end this close to a key is taken to lie on it.
constexpr float kRangeKeyTolerance = 1e-4f;
// A sample time this close to a key is taken to lie on it when curves are merged.
constexpr float kMergeKeyTolerance = 1e-4f;

// Forwards to KeyframeCurve::smoothTangent / KeyframeCurveQuaternion::smoothTangent.
void smoothTangent(KeyframeCurve& curve, int32_t index, float bias);
void smoothTangent(KeyframeCurveQuaternion& curve, int32_t index, float bias);

// The key that lies on the segment left..right at time: value and slope of the
// cubic there, so inserting it leaves the curve's shape unchanged. A stepped
// side gives +inf slopes and the left value.
Keyframe makeKeyAtTime(const Keyframe& left, const Keyframe& right, float time);
KeyframeVector3 makeKeyAtTime(const KeyframeVector3& left, const KeyframeVector3& right, float time);
KeyframeQuaternion makeKeyAtTime(const KeyframeQuaternion& left, const KeyframeQuaternion& right, float time);

// Makes source the component `componentIndex` of destination: every source key
// time becomes a destination key time (split keys keep the destination's
// shape), then that component of every destination key is sampled from source.
// An empty destination gets one key per source key, the other components taken
// from defaultValue. Component 0 also copies the wrap modes. An index outside
// the components changes nothing.
void mergeComponentCurve(const KeyframeCurve& source, int32_t componentIndex, KeyframeCurveVector3& destination,
                         const Vector3& defaultValue);
void mergeComponentCurve(const KeyframeCurve& source, int32_t componentIndex, KeyframeCurveQuaternion& destination,
                         const Quaternion& defaultValue);

}  // namespace engine
