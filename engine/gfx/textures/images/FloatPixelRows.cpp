// Row routines of the float-kind formats (32-bit and 16-bit floats) and
// between them and format 5. A channel present in both layouts is carried
// over; one missing in the source becomes 1.0. Halves are written through
// HalfValue (rounding) and read through the half table; bytes become floats
// as byte / 255 and floats become bytes clamped, times 255, plus 0.5, truncated.

#include <cstring>

#include "gfx/textures/images/HalfValue.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/internal/PixelRows.h"

namespace engine::pixels {

namespace {

// Components in memory order, as channel numbers 0 red, 1 green, 2 blue, 3 alpha.
template <bool Half, int Count, int C0, int C1 = -1, int C2 = -1, int C3 = -1>
struct FloatLayout {
    static constexpr bool kHalf = Half;
    static constexpr int kCount = Count;
    // Bytes per pixel, by which the row loops advance: 12 for RGBFloat, 4 for RGHalf.
    static constexpr int kBytes = Count * (Half ? 2 : 4);
    // Entry i is the channel stored at component i: ARGBFloat has 3, 0, 1, 2, so its first float
    // is alpha. The -1 entries are never used as an index because the loops stop at kCount.
    static constexpr int kChannels[4] = {C0, C1, C2, C3};
};

using RFloat = FloatLayout<false, 1, 0>;
using RGFloat = FloatLayout<false, 2, 0, 1>;
using RGBFloat = FloatLayout<false, 3, 0, 1, 2>;
using RGBAFloat = FloatLayout<false, 4, 0, 1, 2, 3>;
using ARGBFloat = FloatLayout<false, 4, 3, 0, 1, 2>;
using RHalf = FloatLayout<true, 1, 0>;
using RGHalf = FloatLayout<true, 2, 0, 1>;
using RGBAHalf = FloatLayout<true, 4, 0, 1, 2, 3>;

// Spreads one pixel into red, green, blue, alpha order, whatever its order in memory. All four are
// preset to 1.0, so channels the layout lacks keep that value.
template <typename L>
void loadChannels(const uint8_t* p, float rgba[4]) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
    for (int i = 0; i < L::kCount; ++i) {
        if constexpr (L::kHalf) {
            uint16_t h;
            std::memcpy(&h, p + 2 * i, 2);
            rgba[L::kChannels[i]] = halfTableToFloat(h);
        } else {
            std::memcpy(&rgba[L::kChannels[i]], p + 4 * i, 4);
        }
    }
}

// The inverse of loadChannels: picks the layout's channels out of rgba and drops the rest, so
// RGFloat loses blue and alpha.
template <typename L>
void storeChannels(uint8_t* p, const float rgba[4]) {
    for (int i = 0; i < L::kCount; ++i) {
        if constexpr (L::kHalf) {
            const uint16_t h = HalfValue(rgba[L::kChannels[i]]).bits;
            std::memcpy(p + 2 * i, &h, 2);
        } else {
            std::memcpy(p + 4 * i, &rgba[L::kChannels[i]], 4);
        }
    }
}

// The template pair settles the branch at compile time. Except from half to half, each pixel
// passes through four floats.
template <typename S, typename D>
void floatRow(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const int32_t count = job.count;  // read once: the stores may alias the job
    for (int32_t i = 0; i < count; ++i, in += S::kBytes, out += D::kBytes) {
        if constexpr (S::kHalf && D::kHalf) {
            // Halves to halves: present channels copied bit for bit, missing ones 1.0.
            uint16_t values[4] = {0x3C00, 0x3C00, 0x3C00, 0x3C00};
            // Scattered by source channel, then gathered by destination channel: RHalf to RGHalf
            // writes the red bits followed by 0x3C00.
            for (int c = 0; c < S::kCount; ++c) std::memcpy(&values[S::kChannels[c]], in + 2 * c, 2);
            for (int c = 0; c < D::kCount; ++c) std::memcpy(out + 2 * c, &values[D::kChannels[c]], 2);
        } else {
            float rgba[4];
            loadChannels<S>(in, rgba);
            storeChannels<D>(out, rgba);
        }
    }
}

template <typename D>
void from5Row(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    constexpr float kScale = 1.0f / 255.0f;
    const int32_t count = job.count;  // read once: the stores may alias the job
    for (int32_t i = 0; i < count; ++i, in += 4, out += D::kBytes) {
        // Format 5 stores alpha first, then red, green and blue. Bytes 255, 51, 0, 0 become red
        // 0.2, green 0, blue 0, alpha 1, give or take float rounding.
        const float rgba[4] = {in[1] * kScale, in[2] * kScale, in[3] * kScale, in[0] * kScale};
        storeChannels<D>(out, rgba);
    }
}

uint8_t toByte(float value) {
    // NaN fails the first comparison and becomes 0. An input of 0.5 gives 127.5 + 0.5 = 128, and
    // 1.0 gives 255.5, which truncates to 255, so the result fits a byte.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

template <typename S>
void to5Row(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const int32_t count = job.count;  // read once: the stores may alias the job
    for (int32_t i = 0; i < count; ++i, in += S::kBytes, out += 4) {
        float rgba[4];
        loadChannels<S>(in, rgba);  // missing channels read as 1.0, i.e. 255
        // Alpha goes first here too. An RHalf pixel of 0.5 yields 255, 128, 255, 255: the absent
        // green and blue come out full, not black.
        out[0] = toByte(rgba[3]);
        out[1] = toByte(rgba[0]);
        out[2] = toByte(rgba[1]);
        out[3] = toByte(rgba[2]);
    }
}

// The position of a format here is its index in every table below, so the orders must match entry
// by entry: 18 is RFloat, 23 is RGBFloat, 6 is ARGBFloat. The numbers are not sorted, hence the
// linear search in floatListIndex.
constexpr int32_t kFloatList[8] = {18, 19, 23, 20, 6, 15, 16, 17};

template <typename S>
struct RowsFrom {
    static constexpr PixelRowRoutine kTo[8] = {floatRow<S, RFloat>,   floatRow<S, RGFloat>,  floatRow<S, RGBFloat>,
                                               floatRow<S, RGBAFloat>, floatRow<S, ARGBFloat>, floatRow<S, RHalf>,
                                               floatRow<S, RGHalf>,   floatRow<S, RGBAHalf>};
};

// The first index is the source, the second the destination. All 64 pairs are filled, equal
// layouts included, so two listed formats never yield null.
constexpr const PixelRowRoutine* kFloatMatrix[8] = {
    RowsFrom<RFloat>::kTo,    RowsFrom<RGFloat>::kTo, RowsFrom<RGBFloat>::kTo, RowsFrom<RGBAFloat>::kTo,
    RowsFrom<ARGBFloat>::kTo, RowsFrom<RHalf>::kTo,   RowsFrom<RGHalf>::kTo,   RowsFrom<RGBAHalf>::kTo,
};

constexpr PixelRowRoutine kFrom5[8] = {from5Row<RFloat>,    from5Row<RGFloat>, from5Row<RGBFloat>,
                                       from5Row<RGBAFloat>, from5Row<ARGBFloat>, from5Row<RHalf>,
                                       from5Row<RGHalf>,    from5Row<RGBAHalf>};
constexpr PixelRowRoutine kTo5[8] = {to5Row<RFloat>,    to5Row<RGFloat>,   to5Row<RGBFloat>, to5Row<RGBAFloat>,
                                     to5Row<ARGBFloat>, to5Row<RHalf>,     to5Row<RGHalf>,   to5Row<RGBAHalf>};

}  // namespace

int floatListIndex(int32_t format) {
    for (int i = 0; i < 8; ++i) {
        if (kFloatList[i] == format) return i;
    }
    return -1;
}

// For formats 18 and 17 the indices are 0 and 7, which selects floatRow from RFloat to RGBAHalf.
// Format 5 is not in the list and gives null here; the two functions below cover it.
PixelRowRoutine floatRoutine(int32_t sourceFormat, int32_t destinationFormat) {
    const int s = floatListIndex(sourceFormat);
    const int d = floatListIndex(destinationFormat);
    return s < 0 || d < 0 ? nullptr : kFloatMatrix[s][d];
}

PixelRowRoutine routineFrom5ToFloat(int32_t destinationFormat) {
    const int d = floatListIndex(destinationFormat);
    // The -1 of an unlisted format is caught before it can index the table.
    return d < 0 ? nullptr : kFrom5[d];
}

PixelRowRoutine routineFromFloatTo5(int32_t sourceFormat) {
    const int s = floatListIndex(sourceFormat);
    return s < 0 ? nullptr : kTo5[s];
}

}  // namespace engine::pixels
