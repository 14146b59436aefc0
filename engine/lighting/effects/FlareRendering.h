#pragma once
// The vertices of lens flares: one quad of four 24-byte vertices per element
// {position (3 floats), colour (4 bytes), texture coordinate (2 floats)},
// written by the device's geometry jobs from one record per flare. The flare
// pass itself is FlareManager::render.
//
// Threads: writeFlareVertices and the helpers run on job workers; they read
// only the record and the element groups and write only the given vertices.
// prepareFlareElements and prepareFlareRecords run where the pass lays out
// the jobs' input (the main thread).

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

// What the vertex fill reads of a flare besides its elements, worked out
// from the record's inputs by prepareFlareRecords.
struct FlareViewValues {
    Vector3 v{0.0f, 0.0f, 0.0f};  // the flare in view space
    Vector2 d{1.0f, 0.0f};        // its direction from the view axis
    float b = 0.0f;               // the brightness after fog
    float s = 0.0f;               // the brightness curve the colours fade with
};

// One flare's job input, built each frame.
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
    FlareViewValues values;       // from prepareFlareRecords
};

// Fills each record's values from the fields above. The pass calls it once
// for all its records, laid out one after the other: the long chain of each
// flare's values (the view position, the fog's exponential, the brightness
// curve) then overlaps the next flares' instead of holding up the flare's own
// vertex stores.
void prepareFlareRecords(FlareRenderRecord* records, int32_t count);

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

// A flare asset's elements as the vertex fill reads them, eight to a group,
// lane i holding element 8g + i: what depends only on the asset and its
// texture worked out once for all its flares. Lanes past the last element
// are zero.
constexpr int32_t kFlareGroupLanes = 8;
struct alignas(32) FlareElementGroup {
    float size[8];
    float along[8];            // 1 - the axis position
    uint32_t rotate[8];        // all bits set: turned to follow the direction
    uint32_t scaled[8];        // all bits set: the size times the brightness
    uint32_t sourceColor[8];   // all bits set: the colour times the emitter's
    uint32_t faded[8];         // all bits set: the colour times the brightness curve
    float color[4][8];         // [channel R, G, B, A][lane]
    // The quads' coordinates, for lanes i and i + 4 side by side: [i][0..3]
    // lane i's u1 v0 u0 v0, [i][4..7] lane i + 4's, [i][8..11] lane i's u0
    // v1 u1 v1, [i][12..15] lane i + 4's; v = 1 - the cell's v.
    float coordinates[4][16];
};

constexpr int32_t flareElementGroupCount(int32_t elements) {
    return elements > 0 ? (elements + kFlareGroupLanes - 1) / kFlareGroupLanes : 0;
}

// The lanes the vertex fill computes at once: 8 where the processor offers
// them, else 4. Tests limit it to 4 to cover the narrower path.
int32_t flareLaneWidth();
void limitFlareLaneWidth(int32_t width);

// Fills flareElementGroupCount(count) groups from the elements, their cells
// taken from the texture layout and the texture's half texel (the height
// negative for upside-down textures).
void prepareFlareElements(const FlareElement* elements, int32_t count, const Vector2& halfTexel, int32_t layout,
                          FlareElementGroup* groups);

// Writes record.elementCount quads (4 x kFlareVertexStride bytes each) from
// the record's values and the groups prepareFlareElements made of the
// flare's elements.
void writeFlareVertices(const FlareRenderRecord& record, const FlareElementGroup* groups, uint8_t* vertices);

// A camera-facing quad around the world point `centre` with half extents
// (k, l) along the facing basis; texture corners a and b.
void writeWorldSpaceFlareQuad(uint8_t* vertices, float k, float l, const Vector2& a, const Vector2& b,
                              uint32_t color, const Matrix4x4& inverseView, const Vector3& centre, bool rotate);

}  // namespace engine
