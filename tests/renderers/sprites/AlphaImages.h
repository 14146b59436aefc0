#pragma once
// The outline tests' fixtures: small RGBA images drawn from text ('#' is
// opaque (alpha 255), '.' transparent, a digit d has alpha d * 25; row r of
// the text is pixel row r), discs, rings and noise, and the coverage test of
// a contour.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "renderers/sprites/PolygonPaths.h"

namespace engine::test {

struct AlphaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // 4 bytes per pixel, alpha last

    const uint8_t* data() const { return pixels.data(); }
    uint8_t alpha(int32_t x, int32_t y) const { return pixels[(size_t(y) * width + x) * 4 + 3]; }
};

inline AlphaImage alphaImage(std::initializer_list<const char*> rows) {
    AlphaImage image;
    image.height = static_cast<int32_t>(rows.size());
    image.width = static_cast<int32_t>(std::strlen(*rows.begin()));
    image.pixels.assign(size_t(image.width) * image.height * 4, 0);
    int32_t y = 0;
    for (const char* row : rows) {
        for (int32_t x = 0; x < image.width; ++x) {
            const char c = row[x];
            const uint8_t a = c == '#' ? 255 : (c >= '0' && c <= '9' ? uint8_t((c - '0') * 25) : 0);
            uint8_t* pixel = &image.pixels[(size_t(y) * image.width + x) * 4];
            pixel[0] = 200;
            pixel[1] = 100;
            pixel[2] = 50;
            pixel[3] = a;
        }
        ++y;
    }
    return image;
}

// A filled disc of the given radius centred in a size x size image, with a
// round hole of holeRadius (0: none).
inline AlphaImage discImage(int32_t size, float radius, float holeRadius) {
    AlphaImage image;
    image.width = image.height = size;
    image.pixels.assign(size_t(size) * size * 4, 0);
    const float centre = size * 0.5f;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const float dx = x + 0.5f - centre, dy = y + 0.5f - centre;
            const float d2 = dx * dx + dy * dy;
            if (d2 <= radius * radius && d2 >= holeRadius * holeRadius) image.pixels[(size_t(y) * size + x) * 4 + 3] = 255;
        }
    }
    return image;
}

// Random alpha noise: each pixel opaque with the given chance.
inline AlphaImage noiseImage(int32_t width, int32_t height, float opaqueChance, uint32_t seed) {
    AlphaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height * 4, 0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> chance(0.0f, 1.0f);
    for (size_t i = 0; i < size_t(width) * height; ++i) image.pixels[i * 4 + 3] = chance(random) < opaqueChance ? 255 : 0;
    return image;
}

// Even-odd test; points within `onEdge` of the boundary count as inside.
inline bool coversPoint(const Contour& contour, const Vector2& p, float onEdge = 1e-3f) {
    bool inside = false;
    const int32_t n = contour.size();
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const Vector2& a = contour[i].position;
        const Vector2& b = contour[j].position;
        if (pointSegmentDistance(p, a, b) < onEdge) return true;
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

}  // namespace engine::test
