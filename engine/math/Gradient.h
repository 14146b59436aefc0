#pragma once
// Colour gradients: a time 0..1 maps to a colour through up to eight colour keys
// and, independently, up to eight alpha keys. The record is a compact value
// embedded in renderer parameter blocks, so its layout is fixed.
//
// Pure computation: any thread, no allocation, no locks, no reports. Counts
// above eight in a record read from elsewhere are treated as eight.

#include <cstddef>
#include <cstdint>

#include "math/Color.h"

namespace engine {

constexpr int32_t kGradientMaxKeys = 8;
constexpr int32_t kGradientBlendModeBlend = 0;  // linear between neighbouring keys
constexpr int32_t kGradientBlendModeFixed = 1;  // each key's colour holds up to the key
// One step of the 16-bit key times.
constexpr float kGradientTimeStep = 1.0f / 65535.0f;

struct GradientColorKey {
    ColorRGBAf color;  // alpha ignored
    float time;        // 0..1, clamped
};

struct GradientAlphaKey {
    float alpha;
    float time;
};

// Flat table for evaluators that walk breakpoints: colours at ascending times.
// Entries past count are padding (time 1.0) up to a multiple of four; inverse
// widths past count − 2 are zero. Past times[count − 1] the colour is
// colors[count − 1].
struct alignas(16) GradientEvalTable {
    ColorRGBA32 colors[16];
    float times[16];
    float inverseWidths[15];
    int32_t count;
};

struct Gradient {
    // Slot i: r, g, b of colour key i and, in a, the alpha of alpha key i.
    ColorRGBA32 keys[kGradientMaxKeys];
    uint16_t colorTimes[kGradientMaxKeys];  // 0..65535 for 0..1
    uint16_t alphaTimes[kGradientMaxKeys];
    uint8_t colorKeyCount;
    uint8_t alphaKeyCount;
    int32_t blendMode;

    // Opaque white: two colour and two alpha keys at times 0 and 1.
    Gradient();

    // Quantises, keeps at most eight keys, sorts them by time (stable) and
    // completes a list of fewer than two. The other key list is left alone.
    void setColorKeys(const GradientColorKey* colorKeys, int32_t count);
    void setAlphaKeys(const GradientAlphaKey* alphaKeys, int32_t count);
    void setKeys(const GradientColorKey* colorKeys, int32_t colorCount, const GradientAlphaKey* alphaKeys,
                 int32_t alphaCount);

    // A list of 0 or 1 keys becomes two keys at times 0 and 1 with slot 0's value.
    void completeColorKeys();
    void completeAlphaKeys();

    void buildEvaluationTable(GradientEvalTable& out) const;
};

static_assert(sizeof(Gradient) == 72);
static_assert(offsetof(Gradient, colorTimes) == 32 && offsetof(Gradient, alphaTimes) == 48);
static_assert(offsetof(Gradient, colorKeyCount) == 64 && offsetof(Gradient, blendMode) == 68);

// trunc(clamp(x, 0, 1)·65535 + 0.5); NaN gives 0.
int normalizedToU16(float x);

// The gradient's colours at four times, blending neighbouring colour keys and,
// separately, neighbouring alpha keys. Times are clamped to the first and last key times.
void evaluateGradientBlended(const Gradient& gradient, const float times[4], ColorRGBA32 out[4]);
// For each time the colour of the first colour key whose time is not below it
// (the last key past the end), and likewise for alpha. Times are compared after
// quantising them as key times are (normalizedToU16), so t = k / 65535 selects
// the key at k.
void evaluateGradientStepped(const Gradient& gradient, const float times[4], ColorRGBA32 out[4]);

}  // namespace engine
