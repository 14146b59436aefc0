#pragma once
// The vertices of lens flares: one quad of four 24-byte vertices per element
// {position (3 floats), colour (4 bytes), texture coordinate (2 floats)},
// written by the device's geometry jobs from one record per flare. The flare
// pass itself is FlareManager::render.
//
// Threads: writeFlareVertices and the helpers run on job workers; they read
// only the record and the element groups and write only the given vertices.
// prepareFlareElements runs where the pass lays out the jobs' input.

#include <cstdint>

#include "lighting/effects/FlareAsset.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace engine {

constexpr uint32_t kFlareVertexStride = 24;
// half = size x view depth x kFlareElementScale.
constexpr float kFlareElementScale = 0.01f;
// A rotated element's half extents: with the square root of 2 it covers a
// square of the unrotated element's size.
constexpr float kFlareRotationExtent = 1.41421356f;
// Below this length the flare lies on the view axis and rotates as (1, 0).
constexpr float kFlareDirectionEpsilon = 1.0e-5f;

// One flare's job input, built each frame; its elements follow it in the block.
struct FlareRenderRecord {
    Matrix4x4 viewMatrix;
    Matrix4x4 inverseViewMatrix;
    float brightness = 0.0f;  // the camera's fade x the entry's brightness
    ColorRGBAf color;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float fogDensity = 0.0f;           // 0 when the scene has no fog
    float directionalDistance = 0.0f;  // twice the near clip
    int32_t elementCount = 0;
    bool useFog = false;
    bool directional = false;
    bool worldSpace = false;      // stereo: quads in world space, facing the camera
    bool linearColor = false;     // the project renders in linear colour space
    bool swapColorBytes = false;  // the device wants B, G, R, A
};

// The texture cell of image `image` for layout `layout`: {uMin, vMin, uMax,
// vMax}. Indices past the layout's cells give rectangles outside 0..1.
struct FlareImageRect {
    float uMin;
    float vMin;
    float uMax;
    float vMax;
};
FlareImageRect computeFlareImageRect(uint32_t image, const Vector2& halfTexel, int32_t layout);

// The element colour as it reaches the vertex: through bytes, then in a
// linear project R, G and B through gammaToLinear, packed R, G, B, A (or B,
// G, R, A when swapping) with red in the lowest byte.
uint32_t packFlareColor(const ColorRGBAf& color, bool linearColor, bool swapColorBytes);

// A flare asset's elements as the vertex fill reads them, four to a group,
// lane i holding element 4g + i: what depends only on the asset and its
// texture worked out once for all its flares. Lanes past the last element
// are zero.
struct alignas(16) FlareElementGroup {
    float size[4];
    float along[4];            // 1 - the axis position
    uint32_t rotate[4];        // all bits set: turned to follow the direction
    uint32_t scaled[4];        // all bits set: the size times the brightness
    uint32_t sourceColor[4];   // all bits set: the colour times the emitter's
    uint32_t faded[4];         // all bits set: the colour times the brightness curve
    float color[4][4];         // [channel R, G, B, A][lane]
    float coordinates[4][8];   // [lane]: u1 v0 u0 v0, u0 v1 u1 v1 with v = 1 - the cell's v
};

constexpr int32_t flareElementGroupCount(int32_t elements) { return elements > 0 ? (elements + 3) / 4 : 0; }

// Fills flareElementGroupCount(count) groups from the elements, their cells
// taken from the texture layout and the texture's half texel (the height
// negative for upside-down textures).
void prepareFlareElements(const FlareElement* elements, int32_t count, const Vector2& halfTexel, int32_t layout,
                          FlareElementGroup* groups);

// Writes record.elementCount quads (4 x kFlareVertexStride bytes each) from
// the groups prepareFlareElements made of the flare's elements.
void writeFlareVertices(const FlareRenderRecord& record, const FlareElementGroup* groups, uint8_t* vertices);

// A camera-facing quad around the world point `centre` with half extents
// (k, l) along the facing basis; texture corners a and b.
void writeWorldSpaceFlareQuad(uint8_t* vertices, float k, float l, const Vector2& a, const Vector2& b,
                              uint32_t color, const Matrix4x4& inverseView, const Vector3& centre, bool rotate);

}  // namespace engine
