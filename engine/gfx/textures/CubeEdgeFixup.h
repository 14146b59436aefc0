#pragma once
// Seam removal between the six faces of a cube map, on float copies of one
// mip level. Faces are in the device's order +X, -X, +Y, -Y, +Z, -Z, each with
// the device's cube orientation: texel (0, 0) is the top-left of the image.
//
// Modes: 0 nothing; 1 and 2 pull the texels near an edge by the edge's change
// (linear and Hermite falloff); 3 and 4 pull them toward the edge's mean
// (linear and Hermite); 5 to 7 only average one-texel faces. The width is how
// many texels in from each edge are touched (at most half the face).
//
// Any thread; the faces are the caller's and are changed in place.

#include <cstdint>

namespace engine {

struct FaceImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    float* pixels = nullptr;  // channels floats per texel, rows top to bottom
};

// Sides of a face as edge smoothing names them.
enum CubeFaceSide : int32_t { kCubeSideLeft = 0, kCubeSideRight = 1, kCubeSideTop = 2, kCubeSideBottom = 3 };

// One of the twelve cube edges: a side of one face and the side of the face
// that meets it.
struct CubeEdge {
    int32_t face;
    int32_t side;
    int32_t neighbourFace;
    int32_t neighbourSide;
};

constexpr int32_t kCubeEdgeCount = 12;
constexpr int32_t kCubeCornerCount = 8;

// The twelve edges, each once.
const CubeEdge* cubeEdges();
// The cube corner (0..7) that a face's corner texel lies on: corner 0
// top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
int32_t cubeCornerOf(int32_t face, int32_t faceCorner);

// Face size and channel count come from faces[0]; all six must match it.
void fixupCubeEdges(FaceImage faces[6], int32_t mode, int32_t width);

}  // namespace engine
