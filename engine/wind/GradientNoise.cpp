/*
 * Hashes the four corners of a point's unit cell through a permutation table, gives each corner a
 * linear ramp that is 0 at the corner, and blends the ramps with a smooth weight. gradientNoise2D
 * first folds its inputs to non-negative values that fit an int, which the splitting and the table
 * lookups rely on. The table is built and checked at compile time, so no set-up call is needed.
 */
#include "wind/GradientNoise.h"

#include <cmath>
#include <cstdint>

namespace engine {

namespace {

// A fixed permutation of 0..255 (a shuffle of our own), stored twice so that
// the hashes need no wrap: entry i + 256 equals entry i, the largest index is 511.
constexpr int32_t kPermutation[256] = {
     23, 142, 208, 160, 129, 227,  87, 245, 154, 182,  83,  69, 108,  47, 143, 128,
     34,  89, 163,  51,  86,  12, 123, 139, 181,   3, 249, 188, 253, 132, 168, 186,
     11, 238, 134,  49,  15,  39, 200,  81,  21,  24,  53, 189,  55, 109,  94,  96,
      7, 243,  33, 228, 196, 176,   1, 194, 100, 174, 183, 195, 126,  46, 205, 250,
     28, 122,  93, 135, 103,  30, 235, 151, 153,  65, 149,  44, 218, 115,  88,  17,
      6, 166,  70,  27, 229, 204, 116, 136,  26, 114, 185, 209,   0,  48,   8,  22,
    118,  54, 162,  40, 164, 150, 140, 125, 155,  91, 202, 219, 146, 247,  98, 190,
     79,  41,   4,  16,  58,  43, 169, 231,  31,  32, 210,  67, 232, 138, 170, 241,
    112, 224, 102,  68,  90, 121,  99, 104, 239,  57, 141,  13, 242,  77, 131, 197,
    192, 217, 221, 177, 148, 240, 225, 119,  84, 237, 251,  71, 206,  37,  14, 180,
    212,  95,  45,  25, 172, 106, 216, 107, 113,  42, 215, 223, 137,  59,  62, 226,
     73,  72,  63,  85, 222,  76, 159, 254, 157,  97, 233, 201, 234,  19, 147,  18,
    255, 167, 203, 199,   9, 110, 161,  29, 178,  56, 220, 214,  35,  74, 179,  92,
    184, 124,  75,  78, 213,  20,  66, 133, 246, 111,  80, 152,  38,  10,  36, 236,
     64, 117, 248, 198, 171, 252,  50, 144, 165,  52, 120, 207, 145, 156,   5,  82,
    173, 175, 193, 244,   2, 211,  61, 191, 101,  60, 187, 105, 158, 130, 230, 127,
};

struct DoubledPermutation {
    int32_t p[512];
};

constexpr DoubledPermutation makeDoubled() {
    DoubledPermutation table{};
    for (int32_t i = 0; i < 512; ++i) table.p[i] = kPermutation[i & 255];
    return table;
}

constexpr DoubledPermutation kTable = makeDoubled();

// 256 values within 0..255 and none repeated must cover the whole range, so a missing value needs
// no test of its own.
constexpr bool isPermutation() {
    bool seen[256] = {};
    for (int32_t value : kPermutation) {
        if (value < 0 || value > 255 || seen[value]) return false;
        seen[value] = true;
    }
    return true;
}
static_assert(isPermutation(), "the table holds each of 0..255 once");

// 6t^5 - 15t^4 + 10t^3: 0, 0.5 and 1 map to themselves, and 0.25 gives 6.625 x 0.015625, about
// 0.104.
inline float fade(float t) {
    const double d = t;
    return static_cast<float>(((6.0 * d - 15.0) * d + 10.0) * d * d * d);
}

// The low four bits pick the ramp: 14 takes s = b and t = a with t negated, so b - a; 5 takes s =
// a negated and t = 0, so -a.
inline float gradient(int32_t hash, float a, float b) {
    const int32_t k = hash & 15;
    const float s = k < 8 ? a : b;
    const float t = k < 4 ? b : (k == 12 || k == 14 ? a : 0.0f);
    const double first = (k & 1) != 0 ? -static_cast<double>(s) : static_cast<double>(s);
    const double second = (k & 2) != 0 ? -static_cast<double>(t) : static_cast<double>(t);
    return static_cast<float>(first + second);
}

// The largest float below 2^31: every coordinate up to it has an int integer part.
constexpr float kLargestCellCoordinate = 2147483520.0f;

// The cell (integer part AND 255) and the fraction of a coordinate in 0..kLargestCellCoordinate.
inline void splitCoordinate(float value, int32_t* cell, float* fraction) {
    // Truncation equals the floor only because the value is not negative: 300.25 gives cell 44 and
    // fraction 0.25.
    const int32_t whole = static_cast<int32_t>(value);
    *cell = whole & 255;
    *fraction = static_cast<float>(static_cast<double>(value) - whole);
}

}  // namespace

float gradientNoise2D(float x, float y) {
    x = std::fabs(x);
    y = std::fabs(y);
    // Past 2^31 (which fits no int), infinity and NaN: the largest coordinate
    // that fits stands in. One test for both, false for NaN too.
    if (!(x < kLargestCellCoordinate && y < kLargestCellCoordinate)) [[unlikely]] {
        x = x < kLargestCellCoordinate ? x : kLargestCellCoordinate;
        y = y < kLargestCellCoordinate ? y : kLargestCellCoordinate;
    }
    int32_t X = 0;
    int32_t Y = 0;
    float fx = 0.0f;
    float fy = 0.0f;
    splitCoordinate(x, &X, &fx);
    splitCoordinate(y, &Y, &fy);
    const float u = fade(fx < 1.0f ? fx : 1.0f);
    const float v = fade(fy < 1.0f ? fy : 1.0f);

    const int32_t* P = kTable.p;
    // X and Y are at most 255, so A + 1 and B + 1 reach at most 511, the table's last index. X + 1
    // = 256 reads entry 0 again, which joins cell 255 to cell 0.
    const int32_t A = P[X] + Y;
    const int32_t AA = P[A];
    const int32_t AB = P[A + 1];
    const int32_t B = P[X + 1] + Y;
    const int32_t BA = P[B];
    const int32_t BB = P[B + 1];

    const float fx1 = fx - 1.0f;
    const float fy1 = fy - 1.0f;
    // Each ramp takes the offset from its own corner; at whole x and y both weights are 0 and only
    // c00 counts, itself 0.
    const float c00 = gradient(P[AA], fx, fy);
    const float c10 = gradient(P[BA], fx1, fy);
    const float c01 = gradient(P[AB], fx, fy1);
    const float c11 = gradient(P[BB], fx1, fy1);
    const float x0 = c00 + (c10 - c00) * u;
    const float x1 = c01 + (c11 - c01) * u;
    return x0 + (x1 - x0) * v;
}

}  // namespace engine
