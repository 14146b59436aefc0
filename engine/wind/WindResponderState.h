#pragma once
// The simulation state of one wind responder: its stored settings followed
// by the run-time fields that WindResponder::setWindInput and
// WindResponder::advance (WindResponderSimulation.cpp) step. Every asset
// holds one; the wind manager keeps copies for instances inside local wind.
//
// A plain record: main thread only, copied whole (settings and run-time
// fields) when the manager makes a local copy.

#include <cstdint>

#include "math/Random.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "wind/WindResponderSettings.h"

namespace engine {

// The 15 output vectors V0..V14 that wind shaders read.
struct WindOutputBlock {
    Vector4 v[kWindOutputVectorCount];
};
static_assert(sizeof(WindOutputBlock) == 60 * 4);

struct WindInput {
    Vector3 direction;  // unit length
    float strength;
};

// lastTime of a state that has not been advanced yet (times are never negative).
constexpr double kWindNeverAdvanced = -1.0;

struct WindResponderState {
    WindResponderState();

    bool isTransitioning() const {
        return direction != targetDirection || strength != targetStrength;
    }
    void setLastTime(double time) { lastTime = time; }
    const WindOutputBlock& outputs() const { return outputBlock; }
    void copySettings(const WindResponderSettings& source);
    // Adds this state's last phase increments to an instance's own phases.
    void accumulatePhases(float instancePhases[kWindPhaseCount]) const {
        for (int32_t k = 0; k < kWindPhaseCount; ++k) instancePhases[k] += phaseIncrements[k];
    }

    WindResponderSettings settings;
    float strength = 0.0f;
    Vector3 direction{1.0f, 0.0f, 0.0f};
    double lastTime = kWindNeverAdvanced;
    bool gustsEnabled = false;
    float gustLevel = 0.0f;
    double gustTarget = 0.0;
    double gustRiseEnd = 0.0;
    double gustFallEnd = 0.0;
    double gustStart = 0.0;
    double gustStartLevel = 1.0;
    double gustHoldEnd = 0.0;
    float targetStrength = 0.0f;
    double strengthStart = 0.0;
    double strengthEnd = 0.0;
    float strengthFrom = 0.0f;
    Vector3 targetDirection{1.0f, 0.0f, 0.0f};
    Vector3 midDirection{1.0f, 0.0f, 0.0f};
    double directionStart = 0.0;
    double directionEnd = 0.0;
    Vector3 directionFrom{1.0f, 0.0f, 0.0f};
    // Two accumulators of the horizontal wind, kept current for readers outside the wind code.
    float scroll[2] = {0.0f, 0.0f};
    float phaseIncrements[kWindPhaseCount] = {};
    float phases[kWindPhaseCount] = {};
    WindOutputBlock outputBlock{};
};

// The one generator behind every state's gusts: xorshift-128, seeded on first
// use as RandomState::seed(0) seeds it. Shared without a lock: gusts are
// stepped on the main thread only.
class GustRandomGenerator {
public:
    uint32_t nextWord();
    // The low 23 bits of the next word onto [0, 1].
    float nextUnit() { return static_cast<float>(nextWord() & 0x007FFFFFu) * kWindUnitFactor; }
    // Back to the unseeded state: the next draw seeds again (tests).
    void reset() { initialised_ = false; }

private:
    RandomState words_{};
    bool initialised_ = false;
};

GustRandomGenerator& getGustRandomGenerator();

}  // namespace engine
