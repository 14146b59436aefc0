/*
 * Stores colour and alpha keys as bytes with 16-bit times, and flattens both lists into one table
 * of breakpoints. The two lists share the slots of keys but own different bytes of them, so each
 * setter can run alone and in either order. A setter quantises, sorts, then completes a short
 * list, which leaves at least two keys in time order. The table builder merges the times of both
 * lists and has the four-lane evaluators compute the colour at each.
 */
#include "math/Gradient.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "math/MathUtils.h"

namespace engine {

namespace {

// The cast truncates, so the added half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t quantizeChannel(float value) { return static_cast<uint8_t>(clamp01(value) * 255.0f + 0.5f); }

// Indexes from r, so it relies on the four channels being consecutive bytes with alpha at index 3.
uint8_t& channel(ColorRGBA32& c, int index) { return (&c.r)[index]; }

// Stable insertion sort of one key list: swaps move the list's channels and
// times together and leave the other list's channels in place.
template <int First, int Count>
void sortKeys(ColorRGBA32* keys, uint16_t* times, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j > 0 && times[j] < times[j - 1]; --j) {
            std::swap(times[j], times[j - 1]);
            for (int c = First; c < First + Count; ++c) std::swap(channel(keys[j], c), channel(keys[j - 1], c));
        }
    }
}

}  // namespace

int normalizedToU16(float x) { return static_cast<int>(clamp01(x) * 65535.0f + 0.5f); }

Gradient::Gradient() : keys{}, colorTimes{}, alphaTimes{}, colorKeyCount(2), alphaKeyCount(2), blendMode(0) {
    keys[0] = ColorRGBA32(255, 255, 255, 255);
    keys[1] = ColorRGBA32(255, 255, 255, 255);
    colorTimes[1] = 65535;
    alphaTimes[1] = 65535;
}

void Gradient::setColorKeys(const GradientColorKey* colorKeys, int32_t count) {
    // With no keys given, slot 0 keeps its present colour and completeColorKeys copies that to
    // slot 1.
    if (colorKeys == nullptr) count = 0;
    count = std::clamp(count, 0, kGradientMaxKeys);
    for (int32_t i = 0; i < count; ++i) {
        keys[i].r = quantizeChannel(colorKeys[i].color.r);
        keys[i].g = quantizeChannel(colorKeys[i].color.g);
        keys[i].b = quantizeChannel(colorKeys[i].color.b);
        colorTimes[i] = static_cast<uint16_t>(normalizedToU16(colorKeys[i].time));
    }
    colorKeyCount = static_cast<uint8_t>(count);
    sortKeys<0, 3>(keys, colorTimes, count);
    completeColorKeys();
}

void Gradient::setAlphaKeys(const GradientAlphaKey* alphaKeys, int32_t count) {
    if (alphaKeys == nullptr) count = 0;
    count = std::clamp(count, 0, kGradientMaxKeys);
    for (int32_t i = 0; i < count; ++i) {
        keys[i].a = quantizeChannel(alphaKeys[i].alpha);
        alphaTimes[i] = static_cast<uint16_t>(normalizedToU16(alphaKeys[i].time));
    }
    alphaKeyCount = static_cast<uint8_t>(count);
    sortKeys<3, 1>(keys, alphaTimes, count);
    completeAlphaKeys();
}

void Gradient::setKeys(const GradientColorKey* colorKeys, int32_t colorCount, const GradientAlphaKey* alphaKeys,
                       int32_t alphaCount) {
    setColorKeys(colorKeys, colorCount);
    setAlphaKeys(alphaKeys, alphaCount);
}

void Gradient::completeColorKeys() {
    if (colorKeyCount >= 2) return;
    colorKeyCount = 2;
    keys[1].r = keys[0].r;
    keys[1].g = keys[0].g;
    keys[1].b = keys[0].b;
    // A single key's own time is dropped: its colour holds over the whole range, so only the two
    // end times matter.
    colorTimes[0] = 0;
    colorTimes[1] = 65535;
}

void Gradient::completeAlphaKeys() {
    if (alphaKeyCount >= 2) return;
    alphaKeyCount = 2;
    keys[1].a = keys[0].a;
    alphaTimes[0] = 0;
    alphaTimes[1] = static_cast<uint16_t>(normalizedToU16(1.0f));
}

void Gradient::buildEvaluationTable(GradientEvalTable& out) const {
    // Room for two full lists of eight keys.
    float times[16];
    int32_t count = 0;
    const int32_t colorCount = std::min<int32_t>(colorKeyCount, kGradientMaxKeys);
    const int32_t alphaCount = std::min<int32_t>(alphaKeyCount, kGradientMaxKeys);
    for (int32_t i = 0; i < colorCount; ++i) times[count++] = colorTimes[i] / 65535.0f;
    for (int32_t i = 0; i < alphaCount; ++i) times[count++] = alphaTimes[i] / 65535.0f;

    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = i + 1; j < count;) {
            if (times[j] == times[i]) {
                // The last time fills the gap, so j stays put to test it too. This loses the
                // ascending order, which the sort below restores.
                times[j] = times[count - 1];
                --count;
            } else {
                ++j;
            }
        }
    }
    if (blendMode == kGradientBlendModeFixed) {
        // The stepped evaluator adds half a step, so a key at k is sampled at k − 1 + 0.5, still
        // at or before k, and yields its own colour.
        for (int32_t i = 0; i < count; ++i) times[i] -= kGradientTimeStep;
    }
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j > 0 && times[j] < times[j - 1]; --j) std::swap(times[j], times[j - 1]);
    }
    // The end time is appended while there is room. Sixteen distinct key times
    // fill the table: overwriting the last one with 1.0 would drop a key, so the
    // table then ends at that key and evaluators hold its colour beyond it.
    if (count < 16) times[count++] = 1.0f;

    // Evaluators write four colours at once, so count 5 evaluates 8 entries; the extra three
    // sample time 1.0. All times must be filled in before this loop reads them.
    const int32_t padded = (count + 3) & ~3;
    for (int32_t i = 0; i < 16; ++i) out.times[i] = i < count ? times[i] : 1.0f;
    for (int32_t i = 0; i < padded; i += 4) {
        if (blendMode == kGradientBlendModeFixed) {
            evaluateGradientStepped(*this, out.colors + i, out.times + i);
        } else {
            evaluateGradientBlended(*this, out.colors + i, out.times + i);
        }
    }
    for (int32_t i = padded; i < 16; ++i) out.colors[i] = ColorRGBA32(0, 0, 0, 0);

    out.count = count;
    for (int32_t i = 0; i < 15; ++i) {
        // count times bound count − 1 segments, so the last entry has no width of its own.
        if (i + 1 >= count) {
            out.inverseWidths[i] = 0.0f;
            continue;
        }
        // The appended end time can repeat a key at 1.0; that segment gets one
        // time step of width instead of a division by zero.
        float width = out.times[i + 1] - out.times[i];
        if (!(width > 0.0f)) width = kGradientTimeStep;
        out.inverseWidths[i] = 1.0f / width;
    }
}

}  // namespace engine
