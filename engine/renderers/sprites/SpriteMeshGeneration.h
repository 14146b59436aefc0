#pragma once
// Tight sprite meshes: for a rectangle of a texture, a triangle mesh that
// covers its opaque pixels (traced and simplified, or from caller paths), the
// outline paths of that mesh, the rectangle it covers and the transform from
// mesh positions to texture pixels; and the way back, the boundary loop of an
// existing triangle list.
//
// Main thread (the texture is resolved and read). Temporaries are freed
// before the call returns; failures leave the geometry outputs untouched.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/ObjectReference.h"
#include "renderers/sprites/OutlineTracing.h"
#include "renderers/sprites/PolygonPaths.h"
#include "renderers/sprites/SpriteVertex.h"

namespace engine {

// A tolerance below this selects the automatic one.
constexpr float kSpriteToleranceThreshold = 0.0f;
// The range extrusion is clamped into (0 counts as 1).
constexpr uint32_t kSpriteMinExtrude = 1;
constexpr uint32_t kSpriteMaxExtrude = 32;
// The most vertices a sprite mesh addresses with its 16-bit indices.
constexpr int32_t kSpriteMaxVertices = 65535;

struct SpriteMeshRequest {
    ObjectReference texture;
    float pixelsToUnits = 1.0f;
    const float* rect = nullptr;        // {x, y, width, height} in texture pixels
    const float* rectOffset = nullptr;  // the pivot from the rectangle's centre, in pixels
    float tolerance = -1.0f;
    uint8_t alphaThreshold = 0;
    bool keepHoles = false;
    uint32_t extrude = 0;
    int32_t mode = 1;
    // Outline from `paths` when it holds a path (relative to the window centre).
    bool useCustomPaths = false;
    // In for a custom outline, else out (the traced outline, relative to the pivot); may be null.
    PolygonPathList* paths = nullptr;
    DynamicArray<SpriteVertex>* vertices = nullptr;
    DynamicArray<uint16_t>* indices = nullptr;
    float* coveredRect = nullptr;  // out: {x, y, width, height} in window pixels
    float* uvTransform = nullptr;  // out: {scaleX, offsetX, scaleY, offsetY}
};

void generateSpriteMesh(SpriteMeshRequest request);
// The whole-pixel window of rect: true when it is invalid (starts before the
// texture, ends more than one pixel past it, or is not a finite rectangle);
// otherwise the ends are clamped into the texture.
bool spritePixelWindow(int32_t textureWidth, int32_t textureHeight, const float rect[4], int32_t& x0, int32_t& y0,
                       int32_t& x1, int32_t& y1);
// Triangulates the contours (non-zero winding) into unique points and a
// triangle list. No contour: outputs untouched. False, with both outputs
// empty, when the points would pass kSpriteMaxVertices.
bool tessellateContours(const OutlineSet& set, DynamicArray<Vector2>& vertices, DynamicArray<uint16_t>& indices,
                        bool snapToPixels);
// The boundary of a triangle list: the start of each edge used by one
// triangle only, chained end to start where the edges allow.
void outlineFromTriangles(const DynamicArray<uint16_t>& indices, const DynamicArray<SpriteVertex>& vertices,
                          DynamicArray<Vector2>& points);

}  // namespace engine
