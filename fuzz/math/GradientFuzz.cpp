// Gradient records, as read from elsewhere or built from key lists, through
// both evaluators and the evaluation table: every colour a blend of two keys
// (or one key for the stepped form), the table ordered and padded as its
// layout says.
//
// Input: a flag byte (bit 0: build from key lists), then either the 72-byte
// record or two key counts and their keys (r, g, b, time / alpha, time as
// floats); then four evaluation times.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/Gradient.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

int usable(uint8_t count) { return std::min<int>(count, kGradientMaxKeys); }

// Channel c of every evaluated colour lies between the smallest and largest value of that channel among the usable keys.
// A list of fewer than two keys leaves its channels white, or for alpha as the colour pass left them.
void checkBlend(const Gradient& gradient, const ColorRGBA32& color, bool stepped) {
    const uint8_t* got = &color.r;
    for (int c = 0; c < 4; ++c) {
        int count = usable(c < 3 ? gradient.colorKeyCount : gradient.alphaKeyCount);
        if (c == 3 && count < 2) count = usable(gradient.colorKeyCount);
        if (count < 2) {
            ENGINE_FUZZ_CHECK(got[c] == 255);
            continue;
        }
        int low = 255, high = 0;
        bool equalsAKey = false;
        for (int k = 0; k < count; ++k) {
            const int value = (&gradient.keys[k].r)[c];
            low = std::min(low, value);
            high = std::max(high, value);
            equalsAKey = equalsAKey || value == got[c];
        }
        ENGINE_FUZZ_CHECK(got[c] >= low && got[c] <= high);
        if (stepped) ENGINE_FUZZ_CHECK(equalsAKey);
    }
}

void checkTable(const Gradient& gradient) {
    GradientEvalTable table;
    std::memset(&table, 0xAB, sizeof table);
    gradient.buildEvaluationTable(table);
    ENGINE_FUZZ_CHECK(table.count >= 1 && table.count <= 16);
    for (int i = 0; i < 16; ++i) {
        if (i >= table.count) {
            ENGINE_FUZZ_CHECK(table.times[i] == 1.0f);
            continue;
        }
        if (i > 0) ENGINE_FUZZ_CHECK(table.times[i] >= table.times[i - 1]);
        checkBlend(gradient, table.colors[i], gradient.blendMode == kGradientBlendModeFixed);
    }
    for (int i = 0; i < 15; ++i) {
        if (i + 1 >= table.count) {
            ENGINE_FUZZ_CHECK(table.inverseWidths[i] == 0.0f);
        } else {
            ENGINE_FUZZ_CHECK(table.inverseWidths[i] > 0.0f && std::isfinite(table.inverseWidths[i]));
        }
    }
}

void checkSorted(const uint16_t* times, int count) {
    for (int i = 1; i < count; ++i) ENGINE_FUZZ_CHECK(times[i] >= times[i - 1]);
}

SeedBytes recordSeed(const Gradient& gradient) {
    SeedBytes seed;
    seed.u8(0).bytes(std::string_view(reinterpret_cast<const char*>(&gradient), sizeof gradient));
    return seed;
}

}  // namespace

void writeFuzzSeeds() {
    const GradientColorKey colors[] = {{{1, 0, 0, 1}, 0.0f}, {{0, 1, 0, 1}, 0.4f}, {{0, 0, 1, 1}, 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.25f, 0.7f}};
    const float times[4] = {0.0f, 0.2f, 0.55f, 1.0f};
    Gradient blended;
    blended.setKeys(colors, 3, alphas, 2);
    SeedBytes seed = recordSeed(blended);
    for (float t : times) seed.f32(t);
    seed.save("blended-record");

    Gradient fixed = blended;
    fixed.blendMode = kGradientBlendModeFixed;
    seed = recordSeed(fixed);
    for (float t : times) seed.f32(t);
    seed.save("fixed-record");

    seed = recordSeed(Gradient());
    for (float t : {-1.0f, 0.5f, 2.0f, 0.999f}) seed.f32(t);
    seed.save("default-record");

    SeedBytes keys;
    keys.u8(1).u8(3).u8(2);
    for (const GradientColorKey& key : {colors[2], colors[0], colors[1]}) {
        keys.f32(key.color.r).f32(key.color.g).f32(key.color.b).f32(key.time);
    }
    for (const GradientAlphaKey& key : alphas) keys.f32(key.alpha).f32(key.time);
    for (float t : times) keys.f32(t);
    keys.save("unsorted-keys");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Gradient gradient;
    if (input.takeU8() & 1) {
        GradientColorKey colors[16];
        GradientAlphaKey alphas[16];
        const int colorCount = input.takeU8() % 17;
        const int alphaCount = input.takeU8() % 17;
        for (int i = 0; i < colorCount; ++i) {
            colors[i].color.r = input.takeFloat();
            colors[i].color.g = input.takeFloat();
            colors[i].color.b = input.takeFloat();
            colors[i].time = input.takeFloat();
        }
        for (int i = 0; i < alphaCount; ++i) {
            alphas[i].alpha = input.takeFloat();
            alphas[i].time = input.takeFloat();
        }
        gradient.setKeys(colors, colorCount, alphas, alphaCount);
        ENGINE_FUZZ_CHECK(gradient.colorKeyCount >= 2 && gradient.colorKeyCount <= kGradientMaxKeys);
        ENGINE_FUZZ_CHECK(gradient.alphaKeyCount >= 2 && gradient.alphaKeyCount <= kGradientMaxKeys);
        checkSorted(gradient.colorTimes, gradient.colorKeyCount);
        checkSorted(gradient.alphaTimes, gradient.alphaKeyCount);
    } else {
        const std::string_view record = input.takeBytes(sizeof(Gradient));
        std::memcpy(static_cast<void*>(&gradient), record.data(), record.size());
    }
    float times[4];
    for (float& t : times) t = input.takeFloat();

    ColorRGBA32 blended[4], stepped[4];
    evaluateGradientBlended(gradient, blended, times);
    evaluateGradientStepped(gradient, stepped, times);
    for (int i = 0; i < 4; ++i) {
        checkBlend(gradient, blended[i], false);
        checkBlend(gradient, stepped[i], true);
    }
    checkTable(gradient);
    return 0;
}
