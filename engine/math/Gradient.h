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

// The gradient's colours at four times, as four packed colours in out (which
// is returned). Both scale each time to key units (t · 65535 + 0.5) and clamp it
// to the list's first and last key time, so times outside the keys take the end
// keys' colours. Colour keys give bytes 0..2, alpha keys byte 3; a list of fewer
// than two keys leaves its bytes at opaque white (alpha: as the colour pass left
// it). Callers pick the evaluator by blend mode: 0 blended, otherwise stepped.
//
// Blended: each lane blends the two keys of the first segment ending at or after
// its time, with the weight trunc(f · 255) and exact byte rounding.
ColorRGBA32* evaluateGradientBlended(const Gradient& gradient, ColorRGBA32 out[4], const float times[4]);
// Stepped: each lane takes the first key whose time is at or after its scaled
// time. The half step of the scaling means t = k / 65535 itself already lies
// past a key at k; the fixed-mode table samples one step before each key.
ColorRGBA32* evaluateGradientStepped(const Gradient& gradient, ColorRGBA32 out[4], const float times[4]);

// Four at a time through a run of times (count a multiple of four), by the
// gradient's blend mode: the colours the four-lane evaluator gives each group.
// Meant for times that mostly rise, as along a line: each key list keeps the
// segment of the previous group and blends a group that falls wholly in it
// without searching.
void evaluateGradientSeries(const Gradient& gradient, ColorRGBA32* out, const float* times, uint32_t count);

// Byte i of the four results is from + ((to − from) · weights[i] + 0x80) / 256,
// floored, where from and to are one packed colour each, replicated to the four lanes.
ColorRGBA32* lerpPackedColors(ColorRGBA32 out[4], const ColorRGBA32* from, const ColorRGBA32* to,
                              const uint8_t weights[16]);

}  // namespace engine
