#pragma once
// Textured rectangles in screen pixels, drawn through the device's dynamic
// geometry buffer: the nine-cell bordered quads, the drawing through a
// material's passes, and the shared GUI material that every such draw without
// a material of its own uses.
//
// Rectangles are {x, y, width, height} with y growing downwards on screen:
// the texture's bottom row lands at y + height. A negative height turns that
// round for y-up pixel spaces.
//
// Threads: the thread that uses the device.

#include <cstdint>

#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "math/Vector2.h"

namespace engine {

class MaterialAsset;
class ShaderAsset;
class TextureBase;

// The shader of the GUI material (found by name) and its texture property.
constexpr const char kGuiTextureShaderName[] = "Engine/Screen Texture Quad";
static_assert(sizeof(kGuiTextureShaderName) == 27, "the GUI texture shader's name has 26 characters");
constexpr const char kGuiTextureProperty[] = "_MainTex";

// Position x, y, z (z 0), the colour word, u, v.
struct GuiVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GuiVertex) == 24, "GUI vertices are 24 bytes");

// Left, right, top and bottom border sizes in pixels.
struct ScreenBorders {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// The shared GUI material, made at the first call from the GUI texture
// shader (the fallback shader when there is none); null without either.
MaterialAsset* getSharedGuiMaterial();
// The shader the shared material was made from.
ShaderAsset* getSharedGuiShader();
// Lets go of the shared material (the next use makes it again).
void forgetSharedGuiMaterial();

// The main-texture scale that samples only the content of a non-power-of-two
// flat texture kept in a larger allocation: content >> m over allocated >> m
// per axis (1 where the allocated side >> m is below 1), m the global mip
// limit for a texture with mipmaps, else 0. (1, 1) for power-of-two content,
// render targets, other dimensions, and materials without the property.
Vector2 screenTextureContentScale(const TextureBase& texture, bool hasMainTexture);
// Sets the material's main texture with that scale and offset 0.
void setScreenTextureMainTexture(MaterialAsset& material, TextureBase* texture);

// What the quads read of a texture: its texel size (one over its allocated
// size) and the size of its content.
struct ScreenTextureExtent {
    float texelWidth = 1.0f;
    float texelHeight = 1.0f;
    int32_t width = 1;
    int32_t height = 1;
};
ScreenTextureExtent screenTextureExtent(const TextureBase& texture);

// Writes and commits the quads into a chunk of the current device's dynamic
// geometry buffer: 4 vertices and 2 triangles without borders, the full
// 16-vertex grid of nine cells (18 triangles, rows from y + height up to y)
// with any. Edges snap to whole pixels; the source rectangle covers the
// texture's content. False when there is no buffer or no room.
bool buildBorderedScreenQuads(const ScreenTextureExtent& texture, const float screenRect[4],
                              const float sourceRect[4], const ScreenBorders& borders, float pixelScale,
                              uint32_t colour, int32_t& primitiveCount, GeometryChunk& geometry);
bool buildBorderedScreenQuads(const TextureBase& texture, const float screenRect[4], const float sourceRect[4],
                              const ScreenBorders& borders, float pixelScale, uint32_t colour,
                              int32_t& primitiveCount, GeometryChunk& geometry);

// Draws the texture over the rectangle with the material (null: the shared
// one), through every pass (pass -1) or only the given one. A null texture or
// a pass past the material's passes is reported and draws nothing.
void drawScreenTexture(const float screenRect[4], TextureBase* texture, const float sourceRect[4],
                       const ScreenBorders& borders, float pixelScale, uint32_t colour, MaterialAsset* material,
                       int32_t pass);
// The whole texture, no borders, pixel scale 1.
void drawScreenTextureSimple(const float screenRect[4], TextureBase* texture, uint32_t colour,
                             MaterialAsset* material, int32_t pass);

}  // namespace engine
