#pragma once
// Drawing of the GI debug view: one GI texture in a bordered screen panel,
// the object's UV layout as a wireframe over it at the object's atlas
// placement, and a wire box around the object in the scene. Three debug
// materials are made on first use from built-in shaders found by name (a
// missing shader is asked for again next time). The device's viewport and
// matrices are as before afterwards, whether the drawing succeeded or not.
//
// Threads: the thread that uses the device.

#include <cstdint>

#include "gi/outputs/GIOutputs.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"

namespace engine {
class GraphicsDevice;
class MaterialAsset;
class ReflectedObject;
class RendererBase;
class TextureBase;
}  // namespace engine

namespace engine::gi {

inline constexpr const char* kGIDebugTextureShaderName = "Internal/GI Debug Texture";
inline constexpr const char* kGIDebugColorShaderName = "Internal/GI Debug Colour";
inline constexpr const char* kGIDebugOverlayShaderName = "Internal/GI Debug UV Overlay";

// The overlay and box colour, and the borders of a panel fitted to the
// screen and of one shown at the texture's own size.
inline constexpr float kGIDebugOverlayColor[4] = {1.0f, 0.85f, 0.1f, 1.0f};
inline constexpr float kGIDebugFittedBorderColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kGIDebugOwnSizeBorderColor[4] = {0.2f, 0.6f, 1.0f, 1.0f};
// The value each kind is shown with (the texture shader's value vector x):
// emission and the first output are brighter than their stored bytes.
inline constexpr float kGIDebugValueLitKinds = 4.0f;  // kinds 3 and 5
inline constexpr float kGIDebugValueEmission = 2.0f;  // kind 2
inline constexpr float kGIDebugValueDefault = 1.0f;
// The wire box is this share larger than the bounds on each side.
inline constexpr float kGIDebugBoxInflation = 0.05f;
// Added to the available panel size before it is scaled and truncated.
inline constexpr float kGIDebugPanelRounding = 0.5f;
inline constexpr float kGIDebugPanelNear = -1.0f;

// The three materials (null while their shader is missing) and, for tests,
// forgetting them so that the next request looks again.
MaterialAsset* giDebugTextureMaterial();
MaterialAsset* giDebugColorMaterial();
MaterialAsset* giDebugOverlayMaterial();
void forgetGIDebugMaterials();

// The rect vector (scale u, scale v, offset u, offset v) into both built-in
// lightmap placement vectors of the current device.
void setDebugRectVectors(const float rect[4]);

// Each sets its material's properties and applies pass 0; the pass's
// channels, or null when the material or the pass is missing (an overlay
// with atlas choice -1 gives null at once).
const uint32_t* applyGIDebugTexture(TextureBase* texture, bool modeFlag, float value, bool gammaFlag,
                                    const float rect[4]);
const uint32_t* applyGIDebugTextureForKind(TextureBase* texture, GIOutputKind kind, const float rect[4]);
const uint32_t* applyGIDebugColor(const float colour[4]);
const uint32_t* applyGIDebugOverlay(const float colour[4], const float rect[4], int32_t atlasChoice);

// One quad over the unit square, texture coordinates equal to the positions.
void drawUnitQuad(GraphicsDevice& device, const uint32_t* channels);
// The 12 edges of the bounds grown by kGIDebugBoxInflation: the bottom face's
// four, the top face's four, then each vertical edge on its own.
void drawWireBox(GraphicsDevice& device, const AABB& bounds);
// In world space with the colour material; the world matrix is kept.
void drawGIDebugBounds(const AABB& bounds);

struct GIPanelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// The panel of a w x h texture on a screen from originX, screenWidth x
// screenHeight: at its own size for scale <= 0, else the available size
// (the screen less border and margin on both sides) times the scale, the
// texture's aspect kept and the height limited.
void layoutGIDebugPanel(int32_t originX, int32_t screenWidth, int32_t screenHeight, int32_t border, float scale,
                        int32_t margin, int32_t textureWidth, int32_t textureHeight, GIPanelRect* textureRect,
                        GIPanelRect* borderRect);

// The border and the texture on the display's full screen; false when a
// material is missing.
bool drawGIDebugPanel(GraphicsDevice& device, TextureBase* texture, float scale, const float borderColor[4],
                      GIOutputKind kind);
// The renderer's meshes in wireframe over the current viewport at its atlas
// placement (atlas choice 1: the real-time GI atlas, 0: its own lightmap).
void drawGIRendererOverlay(RendererBase& renderer, int32_t atlasChoice);
// The same for an object of the render extension: its own placement for the
// atlas choice (for choice 1 its object record in the scene GI description
// when it has one), submesh 0 of its mesh in wireframe. Nothing for an object
// the extension does not know or without a mesh.
void drawGIExtensionObjectOverlay(ReflectedObject& object, int32_t atlasChoice);
// A render-extension object's world bounds; false when it keeps none.
bool giExtensionObjectBounds(int32_t instanceId, AABB& out);
// The view's entry point: the panel and, for a fitted panel of a mesh
// renderer or a render-extension object, its UV overlay; the device state
// restored afterwards.
void drawGIDebugTexture(TextureBase* texture, int32_t atlasChoice, ReflectedObject* object, GIOutputKind kind,
                        float scale);

// The device, its viewport and its world, view and projection matrices.
struct DeviceStateSnapshot {
    void capture(GraphicsDevice& device);
    // Nothing before a capture.
    void restore() const;

    GraphicsDevice* device = nullptr;
    int32_t viewport[4] = {0, 0, 0, 0};
    Matrix4x4 world;
    Matrix4x4 view;
    Matrix4x4 projection;
};

}  // namespace engine::gi
