// The responder simulation. Intermediates are floats unless they are one of
// the state's double fields; each float product or sum is rounded before it
// is used again, so results match to the bit wherever they are computed.

#include <cmath>

#include "wind/WindResponder.h"
#include "wind/WindVectors.h"

namespace engine {

namespace {

// Weighting both ends gives exactly a at s = 0 and exactly b at s = 1 for finite values. s is not
// clamped, so a factor above 1 extrapolates.
inline float lerpFloat(float a, float b, float s) { return a * (1.0f - s) + b * s; }

// NaN (from stored settings that hold one) becomes 0, so the curve index stays defined.
inline float clampUnit(float value) { return !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value); }

// The result is generally shorter than unit length, so advance normalizes it afterwards.
inline Vector3 lerpVector(const Vector3& a, const Vector3& b, float s) {
    return Vector3(lerpFloat(a.x, b.x, s), lerpFloat(a.y, b.y, s), lerpFloat(a.z, b.z, s));
}

// How far along [start, end] the time is, clamped to 0..1; 1 for an empty interval.
inline float transitionFactor(double time, double start, double end) {
    // Avoids dividing by zero, and makes a transition that was given no duration count as
    // finished.
    if (end == start) return 1.0f;
    const double f = (time - start) / (end - start);
    // An interval that is not a number (stored blend times) counts as finished.
    if (f != f) return 1.0f;
    return static_cast<float>(f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f));
}

// The interval end of a transition: half the blend time for no change, the
// whole time for the largest.
inline double transitionEnd(double from, float blendTime, float change) {
    // With a blend time of 2, a change of 0.5 lasts 1 * 0.5 + 2 * 0.5 = 1.5. The sum is rounded to
    // a float even though the state keeps it as a double.
    return static_cast<float>(from + lerpFloat(blendTime * 0.5f, blendTime, change));
}

// A point of the 10-point curves at one position.
struct CurvePosition {
    int32_t i;
    int32_t j;
    float frac;

    // Position 4.5 gives points 4 and 5 with a fraction of 0.5. At the last point j would be 10,
    // one past the curve, so both indices are held at 9.
    explicit CurvePosition(float level) {
        const float p = level * kWindCurveTableScale;
        i = static_cast<int32_t>(p);
        j = i + 1;
        if (j >= kWindCurvePoints) {
            i = j = kWindCurvePoints - 1;
            frac = 0.0f;
        } else if (i < 0) {
            i = j = 0;
            frac = 0.0f;
        } else {
            frac = p - static_cast<float>(i);
        }
    }
    float at(const WindCurve& curve) const { return curve[j] * frac + curve[i] * (1.0f - frac); }
};

// Three output vectors of one band: its curves and scalar, its period from
// the band's rate (0 below the minimum rate) and three phases.
void writeBand(Vector4* v, const WindBandGroup& band, const CurvePosition& at, float rate, const float* phase) {
    // The w of v[0] and of v[2] is not written and keeps its earlier value.
    v[0].x = phase[0];
    v[0].y = at.at(band.curve0);
    v[0].z = band.scalar5;
    v[1] = Vector4(phase[1], at.at(band.curve1), at.at(band.curve2), at.at(band.curve3));
    v[2].x = at.at(band.curve4);
    // The minimum keeps the division away from zero. A rate of 2 with scalar0 = 3 gives 0.5 * 3 *
    // 10 = 15.
    v[2].y = rate < kWindMinimumRate ? 0.0f : 1.0f / rate * band.scalar0 * 10.0f;
    v[2].z = phase[2];
}

// An S-curve that does not quite touch its ends: about 0.0025 at t = 0, 0.5 at t = 0.5 and about
// 0.9975 at t = 1.
inline float logistic(float t) { return 1.0f / (1.0f + std::exp(6.0f * (1.0f - t) - 6.0f * t)); }

}  // namespace

void WindResponder::setWindInput(WindResponderState& s, const WindInput& input) {
    const WindParameterSet& p = s.settings.parameters;
    // != is true for a NaN component, so a NaN input starts a turn.
    if (input.direction != s.targetDirection) {
        // Starts from the direction reached so far, so an input that arrives in the middle of a
        // turn causes no jump.
        s.directionFrom = s.direction;
        s.targetDirection = input.direction;
        const float dot = s.direction.x * input.direction.x + s.direction.y * input.direction.y +
                          s.direction.z * input.direction.z;
        // For unit vectors this is 0 for the same direction, 0.5 for a right angle and 1 for the
        // opposite one, and it sets how long the turn takes.
        const float turn = 1.0f - (dot + 1.0f) * 0.5f;
        s.directionStart = s.lastTime;
        s.directionEnd = transitionEnd(s.lastTime, p.directionBlendTime, turn);
        // Must follow the new target, since it is half-way between that and the current direction.
        // Exact opposites sum to zero here, so the normalizing has to accept a zero vector.
        const Vector3 half((s.targetDirection.x + s.direction.x) * 0.5f, (s.targetDirection.y + s.direction.y) * 0.5f,
                           (s.targetDirection.z + s.direction.z) * 0.5f);
        s.midDirection = normalizeOrZero(half);
    }
    if (input.strength != s.targetStrength) {
        s.strengthStart = s.lastTime;
        s.strengthFrom = s.strength;
        const float change = std::fabs(input.strength - s.strength);
        s.strengthEnd = transitionEnd(s.lastTime, p.strengthBlendTime, change);
        s.targetStrength = input.strength;
    }
}

// Writes only the output block, and not each component of it. Phases, scroll and direction are
// kept, so an active step later continues from them.
void WindResponder::writeNeutralOutputs(WindResponderState& s) {
    Vector4* v = s.outputBlock.v;
    v[0] = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
    v[1] = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    v[2] = v[3] = v[9] = v[12] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    v[4].x = v[4].y = 0.0f;
    v[7].x = v[7].y = 0.0f;
    v[5].x = v[5].y = v[5].z = 0.0f;
    v[6].x = v[6].y = v[6].z = 0.0f;
    v[8].x = 0.0f;
    v[8].y = 0.0f;
    v[8].z = 1.0f;
    v[10].x = v[10].y = v[10].z = 0.0f;
    v[11].x = 0.0f;
    v[11].y = 0.0f;
    v[11].z = 1.0f;
    v[13].x = v[13].y = v[13].z = 0.0f;
    v[14] = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
}

void WindResponder::updateGusts(WindResponderState& s, double time, double dt) {
    const WindParameterSet& p = s.settings.parameters;
    GustRandomGenerator& random = getGustRandomGenerator();
    // A new gust may start once the last one has fully ended or while it is holding its level, but
    // not during its rise or fall.
    const bool mayStart = time > s.gustFallEnd || (s.gustRiseEnd < time && time < s.gustHoldEnd);
    if (mayStart) {
        const float u1 = random.nextUnit();
        const double threshold = (1.0 - u1) * dt;
        // With a zero step, as on the first advance, both sides are 0 and no gust starts.
        if (dt * p.gustRate * kWindGustChance > threshold) {
            s.gustStart = time;
            s.gustStartLevel = s.gustLevel;
            float target = lerpFloat(p.gustLevelMax, p.gustLevelMin, random.nextUnit());
            const float room = 1.0f - s.strength;
            // Keeps gust plus strength within 1: at strength 0.7 the target is capped at about
            // 0.3.
            if (target > room) target = room;
            s.gustTarget = target;
            const float change = std::fabs(target - s.strength);
            const float duration = lerpFloat(p.strengthBlendTime * 0.5f, p.strengthBlendTime, change);
            // A gust that starts during a hold can aim below the current level; its first stretch
            // then goes down and takes the fall scale.
            const float riseScale = target > s.gustLevel ? p.gustRiseScale : p.gustFallScale;
            const float rise = lerpFloat(2.0f * duration, duration, random.nextUnit());
            s.gustRiseEnd = time + static_cast<double>(rise * riseScale);
            // The times chain from one another. Starting at 10 with duration 1, scales of 1, holds
            // between 1 and 3 and draws of 0.5, the rise ends at 11.5, the hold at 13.5 and the
            // fall at 16.
            s.gustHoldEnd = s.gustRiseEnd + lerpFloat(p.gustHoldMax, p.gustHoldMin, random.nextUnit());
            const float fall = lerpFloat(3.0f * duration, 2.0f * duration, random.nextUnit());
            s.gustFallEnd = s.gustHoldEnd + static_cast<double>(fall * p.gustFallScale);
        }
    }
    // During the hold neither branch runs, so the level stays where the last rising step left it.
    if (s.gustRiseEnd > time) {
        const float t = static_cast<float>((time - s.gustStart) / (s.gustRiseEnd - s.gustStart));
        s.gustLevel = lerpFloat(static_cast<float>(s.gustStartLevel), static_cast<float>(s.gustTarget), logistic(t));
    } else if (time > s.gustHoldEnd && s.gustFallEnd > 0.0 && s.gustFallEnd > s.gustHoldEnd) {
        const float t = static_cast<float>((time - s.gustHoldEnd) / (s.gustFallEnd - s.gustHoldEnd));
        const float m = 0.5f * logistic(t) + 0.5f * t;
        s.gustLevel = static_cast<float>(s.gustTarget) * (1.0f - m);
    }
    // The fall branch still runs after gustFallEnd, where m passes 1 and the level turns negative.
    // At t = 3, m is about 2 and the level about minus the target, which becomes 0 here.
    s.gustLevel = clampUnit(s.gustLevel);
}

void WindResponder::advance(WindResponderState& s, bool active, double time) {
    const double dt = s.lastTime != kWindNeverAdvanced ? time - s.lastTime : 0.0;
    // Moved on even when inactive, so the first active step after a pause does not cover the whole
    // pause.
    s.lastTime = time;
    if (!active) {
        writeNeutralOutputs(s);
        return;
    }
    const WindResponderSettings& settings = s.settings;
    const WindParameterSet& p = settings.parameters;
    // Runs before the strength is updated, so the gust sees the strength of the previous step.
    if (s.gustsEnabled) updateGusts(s, time, dt);

    // Direction: half smoothstep, half linear, through the half-way direction.
    const float f = transitionFactor(time, s.directionStart, s.directionEnd);
    const float smooth = (3.0f - 2.0f * f) * (f * f);
    // At f = 0.25, smooth is 2.5 * 0.0625 = 0.15625 and ease is 0.203125, which puts the direction
    // 0.40625 of the way to the half-way one.
    const float ease = 0.5f * smooth + 0.5f * f;
    if (ease < 0.5f) {
        s.direction = lerpVector(s.directionFrom, s.midDirection, 2.0f * ease);
    } else {
        s.direction = lerpVector(s.midDirection, s.targetDirection, (ease - 0.5f) * 2.0f);
    }
    s.direction = normalizeOrZero(s.direction);

    // Strength: smoothstep.
    const float g = transitionFactor(time, s.strengthStart, s.strengthEnd);
    s.strength = lerpFloat(s.strengthFrom, s.targetStrength, (3.0f - 2.0f * g) * (g * g));

    // Strength 0.8 with a gust of 0.5 gives 1, so the curves are read within their range.
    const float level = clampUnit(s.gustLevel + s.strength);
    s.scroll[0] += static_cast<float>(s.direction.x * level * p.scrollSpeed * dt);
    s.scroll[1] += static_cast<float>(level * s.direction.y * p.scrollSpeed * dt);

    const CurvePosition at(level);
    for (int32_t k = 0; k < kWindPhaseCount; ++k) {
        // Rounded to a float once, so the stored increment is exactly what is added to the phase.
        s.phaseIncrements[k] = static_cast<float>(at.at(p.rateCurves[k]) * dt);
        s.phases[k] += s.phaseIncrements[k];
    }

    Vector4* v = s.outputBlock.v;
    const float* phase = s.phases;
    v[0] = Vector4(s.direction, level);
    // A zero divisor gives 1 instead of infinity; a divisor of 4 gives 0.25.
    v[1] = Vector4(phase[0], at.at(p.v1YCurve), p.v1Divisor == 0.0f ? 1.0f : 1.0f / p.v1Divisor, p.v1W);
    v[2] = Vector4(phase[1], at.at(p.layerA.curve0), phase[2], at.at(p.layerB.curve0));
    v[3] = Vector4(p.layerA.scalar1, p.layerA.scalar2, p.layerB.scalar1, p.layerB.scalar2);
    v[4].x = at.at(p.layerA.curve2);
    v[4].y = at.at(p.layerB.curve2);

    // The bias goes into a temporary and not into the state's direction, so it does not build up
    // from step to step.
    const Vector3 tilted = normalizeOrZero(Vector3(s.direction.x, p.upwardBias + s.direction.y, s.direction.z));
    const float scale = settings.outputScale * p.responseScale;
    const Vector3 blown(tilted.x * scale + settings.offsetVector[0], tilted.y * scale + settings.offsetVector[1],
                        tilted.z * scale + settings.offsetVector[2]);
    const float length = std::sqrt(blown.x * blown.x + blown.y * blown.y + blown.z * blown.z);
    // Stores the unit direction in xyz and the length in w; (2, 0, 0) becomes (1, 0, 0, 2). Zero
    // length is caught before the division.
    v[5] = length == 0.0f ? Vector4(0.0f, 0.0f, 0.0f, 0.0f)
                          : Vector4(blown.x / length, blown.y / length, blown.z / length, length);

    v[6].x = at.at(p.v6XCurve);
    v[6].y = at.at(p.layerA.curve1) * (settings.flags[3] != 0 ? settings.outputScale : 1.0f);
    v[6].z = at.at(p.layerB.curve1) * (settings.flags[9] != 0 ? settings.outputScale : 1.0f);
    v[7].x = p.layerA.scalar0;
    v[7].y = p.layerB.scalar0;

    // Curves 5 and 8 also drive phases 5 and 8, the third phase of each band, so the period in
    // v[2].y belongs to the phase in v[2].z.
    writeBand(v + 8, p.bandA, at, at.at(p.rateCurves[5]), phase + 3);
    writeBand(v + 11, p.bandB, at, at.at(p.rateCurves[8]), phase + 6);

    v[14] = Vector4(phase[9], at.at(p.v14YCurve), p.v14Z, p.v14W);
}

}  // namespace engine
