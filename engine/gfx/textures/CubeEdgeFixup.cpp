/*
 * Makes the six float faces of a cube map agree where they meet, so that no step shows across a
 * border. One-texel faces are simply averaged together; larger faces first get their corner texels
 * averaged in threes, then each entry of the edge table is smoothed in turn. Corners have a pass
 * of their own because three faces share a corner, while only two share an edge. All of it changes
 * the caller's pixels in place, and nothing but constant tables is shared between calls.
 */
#include "gfx/textures/CubeEdgeFixup.h"

#include <algorithm>

namespace engine {

namespace {

// The faces meet as the device's cube orientation has it: face f's side and
// the neighbour's side are the same line in space. Walking both sides from
// their first texel (top or left), the neighbour runs the other way when the
// sides are alike or are left-bottom or right-top.
constexpr CubeEdge kEdges[kCubeEdgeCount] = {
    {0, kCubeSideLeft, 4, kCubeSideRight},  {0, kCubeSideRight, 5, kCubeSideLeft},
    {0, kCubeSideTop, 2, kCubeSideRight},   {0, kCubeSideBottom, 3, kCubeSideRight},
    {1, kCubeSideLeft, 5, kCubeSideRight},  {1, kCubeSideRight, 4, kCubeSideLeft},
    {1, kCubeSideTop, 2, kCubeSideLeft},    {1, kCubeSideBottom, 3, kCubeSideLeft},
    {2, kCubeSideTop, 5, kCubeSideTop},     {2, kCubeSideBottom, 4, kCubeSideTop},
    {3, kCubeSideTop, 4, kCubeSideBottom},  {3, kCubeSideBottom, 5, kCubeSideBottom},
};

// Cube corners are numbered by their signs: bit 0 +x, bit 1 +y, bit 2 +z.
// Per face: top-left, top-right, bottom-left, bottom-right texel.
constexpr int8_t kCorners[6][4] = {
    {7, 3, 5, 1}, {2, 6, 0, 4}, {2, 3, 6, 7}, {4, 5, 0, 1}, {6, 7, 4, 5}, {3, 2, 1, 0},
};

// Where a side's walk starts and how it steps along (k) and inward (d), in texels.
struct SideWalk {
    // Start and steps count whole texels; smoothEdge multiplies them by the channel count to reach
    // floats.
    int64_t start;
    int64_t alongStep;
    int64_t inwardStep;
};

// With s = 4 the right side visits texels 3, 7, 11, 15 and goes inward by -1. Reversed, it starts
// at 3 + 3 * 4 = 15 and steps by -4; the inward step stays the same.
SideWalk walkOf(int32_t side, int64_t s, bool reversed) {
    SideWalk walk{};
    switch (side) {
    case kCubeSideLeft: walk = {0, s, 1}; break;
    case kCubeSideRight: walk = {s - 1, s, -1}; break;
    case kCubeSideTop: walk = {0, 1, s}; break;
    default: walk = {(s - 1) * s, 1, -s}; break;
    }
    if (reversed) {
        walk.start += (s - 1) * walk.alongStep;
        walk.alongStep = -walk.alongStep;
    }
    return walk;
}

// q is 1 at the edge and falls toward 0 at the end of the band. At q = 0.75 the linear modes give
// 0.75 and the Hermite ones 0.5625 * 1.5 = 0.84375. Any other mode gives 0, which leaves the inner
// texels as they are.
double falloffWeight(int32_t mode, double q) {
    switch (mode) {
    case 1:
    case 3: return q;
    case 2:
    case 4: return q * q * (3.0 - 2.0 * q);
    default: return 0.0;
    }
}

void averageSingleTexels(FaceImage faces[6], int32_t channels) {
    for (int32_t channel = 0; channel < channels; ++channel) {
        float sum = 0.0f;
        for (int32_t face = 0; face < 6; ++face)
            sum += faces[face].pixels[channel];
        const float mean = sum / 6.0f;
        for (int32_t face = 0; face < 6; ++face)
            faces[face].pixels[channel] = mean;
    }
}

void averageCorners(FaceImage faces[6], int64_t s, int32_t channels) {
    const int64_t cornerTexel[4] = {0, s - 1, (s - 1) * s, (s - 1) * s + s - 1};
    // The three texels of each cube corner, in face order.
    float* texels[kCubeCornerCount][3] = {};
    // Next free slot per cube corner. kCorners names each corner in exactly three faces, so the
    // three slots are filled and never overrun.
    int32_t found[kCubeCornerCount] = {};
    for (int32_t face = 0; face < 6; ++face) {
        for (int32_t corner = 0; corner < 4; ++corner) {
            const int32_t cube = kCorners[face][corner];
            texels[cube][found[cube]++] = faces[face].pixels + cornerTexel[corner] * channels;
        }
    }
    for (int32_t cube = 0; cube < kCubeCornerCount; ++cube) {
        for (int32_t channel = 0; channel < channels; ++channel) {
            const double sum = static_cast<double>(texels[cube][0][channel]) + texels[cube][1][channel] +
                               texels[cube][2][channel];
            const float mean = static_cast<float>(sum * (1.0 / 3.0));
            for (float* texel : texels[cube])
                texel[channel] = mean;
        }
    }
}

void smoothEdge(const CubeEdge& edge, FaceImage faces[6], int64_t s, int32_t channels, int32_t mode,
                int32_t distance) {
    // Face 0's top runs from cube corner 7 to 3, and face 2's right side from 3 to 7. Their side
    // numbers add up to 2 + 1 = 3, so the second walk is reversed and step k is the same point on
    // both faces.
    const bool reversed = edge.side == edge.neighbourSide || edge.side + edge.neighbourSide == 3;
    const SideWalk first = walkOf(edge.side, s, false);
    const SideWalk second = walkOf(edge.neighbourSide, s, reversed);
    float* a = faces[edge.face].pixels;
    float* b = faces[edge.neighbourFace].pixels;
    const bool towardMean = mode == 3 || mode == 4;
    // The falloff weights are the same for every texel of the edge.
    double weights[64];
    // Weights are tabled for the first 63 inward steps; a wider band computes the rest in the
    // loop. Entry 0 is never read, since d starts at 1.
    const int32_t inner = std::min(distance, 64);
    for (int32_t d = 1; d < inner; ++d)
        weights[d] = falloffWeight(mode, static_cast<double>(distance - d) / distance);
    // Both ends are left out: averageCorners has already set them from three faces, and a mean of
    // two would split them again.
    for (int64_t k = 1; k + 1 < s; ++k) {
        const int64_t edgeA = first.start + k * first.alongStep;
        const int64_t edgeB = second.start + k * second.alongStep;
        for (int32_t channel = 0; channel < channels; ++channel) {
            float* texelA = a + edgeA * channels + channel;
            float* texelB = b + edgeB * channels + channel;
            const double mean = (static_cast<double>(*texelA) + *texelB) * 0.5;
            // The edge's own change, taken before the mean overwrites it. Edge texels 10 and 20
            // have the mean 15, so A's delta is -5, and at weight 0.5 modes 1 and 2 raise A's
            // inner texel by 2.5.
            double deltaA = *texelA - mean;
            double deltaB = *texelB - mean;
            *texelA = static_cast<float>(mean);
            *texelB = static_cast<float>(mean);
            // The distance is at most half the face, so the inward walk never lands on another
            // side's edge texels, and edges matched earlier stay matched.
            for (int32_t d = 1; d < distance; ++d) {
                const double weight = d < inner ? weights[d]
                                                : falloffWeight(mode, static_cast<double>(distance - d) / distance);
                float* innerA = texelA + d * first.inwardStep * channels;
                float* innerB = texelB + d * second.inwardStep * channels;
                if (towardMean) {
                    deltaA = *innerA - mean;
                    deltaB = *innerB - mean;
                }
                *innerA = static_cast<float>(*innerA - weight * deltaA);
                *innerB = static_cast<float>(*innerB - weight * deltaB);
            }
        }
    }
}

}  // namespace

const CubeEdge* cubeEdges() { return kEdges; }

int32_t cubeCornerOf(int32_t face, int32_t faceCorner) { return kCorners[face][faceCorner]; }

void fixupCubeEdges(FaceImage faces[6], int32_t mode, int32_t width) {
    const int32_t s = faces[0].width;
    const int32_t channels = faces[0].channels;
    if (mode == 0 || width <= 0 || s <= 0 || channels <= 0) return;
    // Tested before modes 5 to 7 return, because those modes still average one-texel faces.
    if (s == 1) {
        averageSingleTexels(faces, channels);
        return;
    }
    if (mode >= 5 && mode <= 7) return;
    averageCorners(faces, s, channels);
    const int32_t distance = std::min(s / 2, width);
    for (const CubeEdge& edge : kEdges)
        smoothEdge(edge, faces, s, channels, mode, distance);
}

}  // namespace engine
