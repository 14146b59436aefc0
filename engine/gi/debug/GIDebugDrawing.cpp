/*
 * Shows one GI texture in a bordered screen panel and can lay an object's UV wireframe over it.
 * drawGIDebugTexture() captures the device state, draws the panel, draws the overlay and restores
 * the state. The overlay goes into the viewport that the panel leaves behind, so the panel must
 * come first. The drawing steps get their channels from the applyGIDebug functions, which fill a
 * cached material and apply its pass 0; a null result means that the step is left out. The cached
 * material and property ids are file-level state without a lock.
 */
#include "gi/debug/GIDebugDrawing.h"

#include <algorithm>
#include <cstring>

#include "app/display/DisplayManager.h"
#include "app/settings/SettingsAccess.h"
#include "core/services/ServiceSlots.h"
#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/TextureBase.h"
#include "gi/manager/GIManager.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererBase.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::gi {
namespace {

// The values index both gMaterialIds and kShaderNames, so a new entry needs a shader name at the
// same position and must come before kMaterialCount, which sizes the two arrays.
enum DebugMaterial : int32_t { kTextureMaterial = 0, kColorMaterial = 1, kOverlayMaterial = 2, kMaterialCount = 3 };
// Instance ids instead of pointers, so that a material destroyed elsewhere is noticed at the next
// lookup and not used through a stale pointer. 0 means that none is cached.
InstanceId gMaterialIds[kMaterialCount] = {0, 0, 0};
const char* const kShaderNames[kMaterialCount] = {kGIDebugTextureShaderName, kGIDebugColorShaderName,
                                                  kGIDebugOverlayShaderName};

// Property ids, looked up once.
struct DebugProperties {
    PropertyNameId mainTexture = 0;
    PropertyNameId mode = 0;
    PropertyNameId value = 0;
    PropertyNameId gamma = 0;
    PropertyNameId colour = 0;
    PropertyNameId atlas = 0;
    // The ids themselves are not tested, so this flag alone decides whether properties() looks
    // them up.
    bool known = false;
};
DebugProperties gProperties;

const DebugProperties& properties() {
    if (!gProperties.known) {
        propertyNameToId(&gProperties.mainTexture, "engMainTexture");
        propertyNameToId(&gProperties.mode, "engGIDebugMode");
        propertyNameToId(&gProperties.value, "engGIDebugValue");
        propertyNameToId(&gProperties.gamma, "engGIDebugGamma");
        propertyNameToId(&gProperties.colour, "engColor");
        propertyNameToId(&gProperties.atlas, "engGIDebugAtlas");
        gProperties.known = true;
    }
    return gProperties;
}

// Returns the cached material while its id still resolves, otherwise makes a new one. The cast
// holds because the ids stored here come from materials created below. A failure stores nothing
// and gives null, so callers test the result.
MaterialAsset* debugMaterial(DebugMaterial which) {
    if (gMaterialIds[which] != 0) {
        if (ReflectedObject* live = resolveInstanceId(gMaterialIds[which])) return static_cast<MaterialAsset*>(live);
        gMaterialIds[which] = 0;
    }
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry ? registry->findShader(kShaderNames[which]) : nullptr;
    if (!shader) return nullptr;
    MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    if (material) gMaterialIds[which] = material->getInstanceId();
    return material;
}

// Accepts a null material: the shader is then null as well, and the function returns before using
// either.
const uint32_t* applyPassZero(MaterialAsset* material) {
    ShaderPassContext* context = getShaderPassContext();
    ShaderAsset* shader = material ? material->shaderOrFallback() : nullptr;
    if (!material || !context || !shader) return nullptr;
    return material->applyPass(0, *context, shader->getActiveSubShaderIndex(), true);
}

Vector4 vectorOf(const float values[4]) { return Vector4(values[0], values[1], values[2], values[3]); }

void setViewportRect(GraphicsDevice& device, const GIPanelRect& rect) {
    const int32_t viewport[4] = {rect.x, rect.y, rect.width, rect.height};
    device.setViewport(viewport);
}

}  // namespace

MaterialAsset* giDebugTextureMaterial() { return debugMaterial(kTextureMaterial); }
MaterialAsset* giDebugColorMaterial() { return debugMaterial(kColorMaterial); }
MaterialAsset* giDebugOverlayMaterial() { return debugMaterial(kOverlayMaterial); }
// Resets the property ids together with the materials, so the next properties() call looks the
// names up again. The material objects are only forgotten here, not destroyed.
void forgetGIDebugMaterials() {
    for (InstanceId& id : gMaterialIds) id = 0;
    gProperties = DebugProperties();
}

// These values belong to the device and not to a material, and DeviceStateSnapshot does not hold
// them. A rect stays in force until the next write, so the texture and overlay functions both set
// their own.
void setDebugRectVectors(const float rect[4]) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (!device) return;
    BuiltinValueBlock& builtins = device->builtinValues();
    std::memcpy(builtins.vectors[kBuiltinVectorLightmapScaleOffset], rect, 4 * sizeof(float));
    std::memcpy(builtins.vectors[kBuiltinVectorDynamicLightmapScaleOffset], rect, 4 * sizeof(float));
}

const uint32_t* applyGIDebugTexture(TextureBase* texture, bool modeFlag, float value, bool gammaFlag,
                                    const float rect[4]) {
    MaterialAsset* material = giDebugTextureMaterial();
    if (!material) return nullptr;
    const DebugProperties& ids = properties();
    material->setTexture(ids.mainTexture, texture);
    material->setFloat(ids.mode, modeFlag ? 1.0f : 0.0f);
    material->setVector(ids.value, Vector4(value, 1.0f, 0.0f, 0.0f));
    material->setFloat(ids.gamma, gammaFlag ? 1.0f : 0.0f);
    setDebugRectVectors(rect);
    // Applied last, once the properties and rect vectors are in place, so that the draw that
    // follows uses the values of this call.
    return applyPassZero(material);
}

// Derives the shader inputs from the kind number. Kind 5 gives mode 1, value 4 and gamma 0. Kind 3
// gives mode 0, value 4 and gamma 1, or gamma 0 when the active colour space is 1. Kind 6 gives
// mode 1, value 1 and gamma 0.
const uint32_t* applyGIDebugTextureForKind(TextureBase* texture, GIOutputKind kind, const float rect[4]) {
    const int32_t k = static_cast<int32_t>(kind);
    const bool modeFlag = k == 5 || k == 6;
    const bool gammaFlag = (k == 2 || k == 3) && getActiveColorSpace() != 1;
    const float value = k == 3 || k == 5 ? kGIDebugValueLitKinds : k == 2 ? kGIDebugValueEmission : kGIDebugValueDefault;
    return applyGIDebugTexture(texture, modeFlag, value, gammaFlag, rect);
}

const uint32_t* applyGIDebugColor(const float colour[4]) {
    MaterialAsset* material = giDebugColorMaterial();
    if (!material) return nullptr;
    material->setVector(properties().colour, vectorOf(colour));
    return applyPassZero(material);
}

const uint32_t* applyGIDebugOverlay(const float colour[4], const float rect[4], int32_t atlasChoice) {
    // Tested before the material is fetched, so choice -1 neither creates a material nor changes
    // the rect vectors.
    if (atlasChoice == -1) return nullptr;
    MaterialAsset* material = giDebugOverlayMaterial();
    if (!material) return nullptr;
    material->setVector(properties().colour, vectorOf(colour));
    material->setFloat(properties().atlas, atlasChoice == 0 ? 1.0f : 0.0f);
    setDebugRectVectors(rect);
    return applyPassZero(material);
}

void drawUnitQuad(GraphicsDevice& device, const uint32_t* channels) {
    // The corners run round the square in order; listed crosswise, the quad would fold over
    // itself.
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    device.immediateBegin(kPrimitiveQuads, channels);
    for (const float* corner : corners) {
        // The coordinate comes before the vertex because immediate mode attaches the current
        // coordinate to the vertex that follows.
        device.immediateTexCoord(corner[0], corner[1], 0.0f);
        device.immediateVertex(corner[0], corner[1], 0.0f);
    }
    device.immediateEnd();
}

void drawWireBox(GraphicsDevice& device, const AABB& bounds) {
    // The box grows about its centre: with centre 10 and extent 2 on an axis, the grown extent is
    // 2.1 and the box runs from 7.9 to 12.1. This keeps the lines off the surface of an object
    // that fills its bounds. An extent of 0 stays 0.
    const float grow = 1.0f + kGIDebugBoxInflation;
    const Vector3 lo = bounds.center - bounds.extent * grow;
    const Vector3 hi = bounds.center + bounds.extent * grow;
    const auto face = [&](float y) {
        // The first corner is repeated at the end so that i + 1 closes the loop: the pairs are
        // 0-1, 1-2, 2-3 and 3-4, where 4 is corner 0 again.
        const float corners[5][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}, {lo.x, lo.z}};
        device.immediateBegin(kPrimitiveLines, nullptr);
        for (int32_t i = 0; i < 4; ++i) {
            device.immediateVertex(corners[i][0], y, corners[i][1]);
            device.immediateVertex(corners[i + 1][0], y, corners[i + 1][1]);
        }
        device.immediateEnd();
    };
    face(lo.y);
    face(hi.y);
    const float pillars[4][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}};
    for (const float* pillar : pillars) {
        device.immediateBegin(kPrimitiveLines, nullptr);
        device.immediateVertex(pillar[0], lo.y, pillar[1]);
        device.immediateVertex(pillar[0], hi.y, pillar[1]);
        device.immediateEnd();
    }
}

void drawGIDebugBounds(const AABB& bounds) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (!device) return;
    // Kept as a copy, because the getter returns a pointer and the matrix behind it may change
    // when the identity is set.
    const Matrix4x4 savedWorld = *device->getWorldMatrix();
    const Matrix4x4 identity = Matrix4x4::identity();
    // The corners of the bounds are already world coordinates, so any other world matrix would
    // move the box away from the object.
    device->setWorldMatrix(&identity);
    if (applyGIDebugColor(kGIDebugOverlayColor)) drawWireBox(*device, bounds);
    // Runs also when the colour material is missing, so the caller's matrix comes back either way.
    device->setWorldMatrix(&savedWorld);
}

// Fits by width first, then limits the height. On a 1920 x 1080 screen with border 1, margin 4 and
// scale 0.5, a 512 x 256 texture has 955 x 535 available. The full width would need 477 rows,
// which is below 535, so the height is 477 and the width 954. From origin 0 the texture rect is 5,
// 5, 954, 477 and the border rect 4, 4, 956, 479.
void layoutGIDebugPanel(int32_t originX, int32_t screenWidth, int32_t screenHeight, int32_t border, float scale,
                        int32_t margin, int32_t textureWidth, int32_t textureHeight, GIPanelRect* textureRect,
                        GIPanelRect* borderRect) {
    const int32_t gap = border + margin;
    int32_t width = textureWidth;
    int32_t height = textureHeight;
    // The size tests also protect the divisions below from a zero divisor; a texture with an empty
    // side keeps its own size.
    if (scale > 0.0f && textureWidth > 0 && textureHeight > 0) {
        // The rounding share is added after scaling, so truncation gives the nearest pixel. The
        // clamp to 0 covers a screen narrower than the two gaps, where the result would be
        // negative.
        const int32_t availableWidth =
            std::max(0, static_cast<int32_t>(static_cast<float>(screenWidth - 2 * gap) * scale + kGIDebugPanelRounding));
        const int32_t availableHeight = std::max(
            0, static_cast<int32_t>(static_cast<float>(screenHeight - 2 * gap) * scale + kGIDebugPanelRounding));
        // The products are formed in 64 bits, since two int32 sizes can overflow when multiplied.
        const int64_t fitted = static_cast<int64_t>(availableWidth) * textureHeight / textureWidth;
        height = static_cast<int32_t>(std::min<int64_t>(fitted, availableHeight));
        // The width follows from the final height and not from availableWidth, so the aspect also
        // holds when the height was cut. Integer division may lose a little: 955 columns gave 477
        // rows, and these give back 954.
        width = static_cast<int32_t>(static_cast<int64_t>(height) * textureWidth / textureHeight);
    }
    // Both results are optional. The border rect starts one border width before the texture rect
    // and is two border widths larger.
    if (textureRect) *textureRect = GIPanelRect{originX + gap, gap, width, height};
    if (borderRect) *borderRect = GIPanelRect{originX + margin, margin, width + 2 * border, height + 2 * border};
}

// Leaves its matrices and the texture's viewport set on the device. The overlay is drawn into that
// viewport, and drawGIDebugTexture() brings the earlier state back.
bool drawGIDebugPanel(GraphicsDevice& device, TextureBase* texture, float scale, const float borderColor[4],
                      GIOutputKind kind) {
    if (!texture) return false;
    DisplayManager* display = getDisplayManager();
    // Without a display manager the screen counts as 0 x 0, and a fitted panel shrinks to an empty
    // texture rect.
    const int32_t screenWidth = display ? display->getWidth() : 0;
    const int32_t screenHeight = display ? display->getHeight() : 0;
    GIPanelRect textureRect;
    GIPanelRect borderRect;
    layoutGIDebugPanel(0, screenWidth, screenHeight, 1, scale, 4, texture->getWidth(), texture->getHeight(),
                       &textureRect, &borderRect);

    Matrix4x4 projection;
    // The unit square spans the whole viewport, so drawUnitQuad() needs no pixel coordinates and
    // setViewportRect() alone places the quads.
    projection.setOrtho(0.0f, 1.0f, 1.0f, 0.0f, kGIDebugPanelNear, 1.0f);
    const Matrix4x4 identity = Matrix4x4::identity();
    device.setProjectionMatrix(&projection);
    // View before world, for the reason given in DeviceStateSnapshot::restore().
    device.setViewMatrix(&identity);
    device.setWorldMatrix(&identity);

    // The border is a filled quad drawn first; the texture then covers its middle and leaves a
    // frame one pixel wide. Each pass is applied right before its own quad, as the second replaces
    // the first.
    const uint32_t* border = applyGIDebugColor(borderColor);
    if (!border) return false;
    setViewportRect(device, borderRect);
    drawUnitQuad(device, border);

    const float wholeTexture[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const uint32_t* shown = applyGIDebugTextureForKind(texture, kind, wholeTexture);
    // The border is already drawn at this point; false makes the caller leave out the overlay.
    if (!shown) return false;
    setViewportRect(device, textureRect);
    drawUnitQuad(device, shown);
    return true;
}

namespace {

// The object's placement in the real-time GI atlas from its record in the
// scene GI description; rect unchanged when it has none.
void sceneAtlasPlacement(int32_t instanceId, float rect[4]) {
    SceneTextureSettings* settings = getSceneTextureSettings();
    const SceneGIDescription* description = settings ? &settings->embeddedRecord() : nullptr;
    const int32_t placement = description ? description->findPlacement(instanceId) : -1;
    // Also taken when there are no settings, as placement is then -1. Past this test description
    // is not null.
    if (placement < 0) return;
    const GIScaleOffset atlas = objectAtlasScaleOffset(nullptr, description->rendererPlacements[placement]);
    const float placed[4] = {atlas.scaleU, atlas.scaleV, atlas.offsetU, atlas.offsetV};
    std::memcpy(rect, placed, sizeof(placed));
}

}  // namespace

// Has the renderer add its node to a private queue and runs that node's draw callback with the
// overlay's channels. The world matrix set on the way is not put back here; drawGIDebugTexture()
// does that through its snapshot.
void drawGIRendererOverlay(RendererBase& renderer, int32_t atlasChoice) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (!device) return;
    // Scale 1 and offset 0. This stays for choice 1 when the scene description has no placement
    // for the renderer.
    float rect[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    if (atlasChoice == 1) {
        sceneAtlasPlacement(renderer.getInstanceId(), rect);
    } else if (atlasChoice == 0) {
        const Vector4& own = renderer.renderData.lightmapScaleOffset;
        const float placed[4] = {own.x, own.y, own.z, own.w};
        std::memcpy(rect, placed, sizeof(rect));
    }
    const uint32_t* channels = applyGIDebugOverlay(kGIDebugOverlayColor, rect, atlasChoice);
    if (!channels) return;

    // Saved and changed only once the channels are there, so the return above has no flag to put
    // back.
    const bool wireframe = device->getRenderModeFlag();
    device->setRenderModeFlag(true);
    RenderItemQueue queue(kMemScratch);
    // Declared after the queue and therefore destroyed before it, while the pool it was built on
    // still exists.
    GrowableBlockBuffer blocks(&queue.blockPool());
    RenderNodeFillRequest request;
    request.drawInfo = &renderer;
    request.nodeIndex = queue.appendNode();
    request.blockBuffer = &blocks;
    const int32_t index = renderer.addRenderNode(queue, request);
    if (index >= 0) {
        const RenderNode& node = queue.node(index);
        if (node.drawCallback) {
            setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
            for (int32_t slot = 0; slot < node.materialCount; ++slot) {
                int32_t submesh = slot;
                const uint16_t combined = node.renderData.combinedSubmeshCount;
                // Slots beyond the last combined submesh draw that last one again. With 3
                // materials, 2 combined submeshes and first submesh 4, slots 0, 1 and 2 draw
                // submeshes 4, 5 and 5. A combined count of 0 means no limit.
                if (combined != 0 && submesh > combined - 1) submesh = combined - 1;
                node.drawCallback(queue.nodes(), index, channels, submesh + node.renderData.combinedFirstSubmesh);
            }
        }
    }
    device->setRenderModeFlag(wireframe);
    queue.clear();
}

void drawGIExtensionObjectOverlay(ReflectedObject& object, int32_t atlasChoice) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    RenderExtensionInterface* extension = getRenderExtensionInterface();
    const int32_t id = object.getInstanceId();
    if (!device || !extension || !extension->isGIObject(id)) return;
    auto* mesh = static_cast<MeshAsset*>(extension->giObjectMesh(id));
    if (!mesh) return;
    float rect[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    float own[4];
    // own is read only when the call succeeds. For choice 1 a placement from the scene description
    // then overwrites it, so the order of these two steps decides which one wins.
    if (extension->giObjectScaleOffset(id, atlasChoice, own)) std::memcpy(rect, own, sizeof(rect));
    if (atlasChoice == 1) {
        sceneAtlasPlacement(id, rect);
    }
    const uint32_t* channels = applyGIDebugOverlay(kGIDebugOverlayColor, rect, atlasChoice);
    if (!channels) return;
    const bool wireframe = device->getRenderModeFlag();
    device->setRenderModeFlag(true);
    drawMeshSubmeshWithExtraStreams(channels, *mesh, 0, id, nullptr);
    device->setRenderModeFlag(wireframe);
}

// out is written only after the bounds were obtained, so the caller's box is unchanged when the
// result is false.
bool giExtensionObjectBounds(int32_t instanceId, AABB& out) {
    RenderExtensionInterface* extension = getRenderExtensionInterface();
    if (!extension || !extension->isGIObject(instanceId)) return false;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float extents[3] = {0.0f, 0.0f, 0.0f};
    if (!extension->giObjectBounds(instanceId, centre, extents)) return false;
    out.center = Vector3(centre[0], centre[1], centre[2]);
    out.extent = Vector3(extents[0], extents[1], extents[2]);
    return true;
}

void drawGIDebugTexture(TextureBase* texture, int32_t atlasChoice, ReflectedObject* object, GIOutputKind kind,
                        float scale) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (!texture || !device) return;
    DeviceStateSnapshot snapshot;
    // Must come before the panel, which changes the viewport and all three matrices. The restore
    // below runs whether or not the panel was drawn.
    snapshot.capture(*device);
    const bool drawn = drawGIDebugPanel(*device, texture, scale,
                                        scale > 0.0f ? kGIDebugFittedBorderColor : kGIDebugOwnSizeBorderColor, kind);
    // After a failed panel the viewport may not be the texture's rect, so an overlay would land in
    // the wrong place.
    if (drawn && scale > 0.0f && object) {
        // This test justifies the cast. Objects of other types take the extension path, which
        // checks for itself whether the extension knows them.
        if (object->isDerivedFrom(*RigidMeshRenderer::staticDescriptor())) {
            drawGIRendererOverlay(*static_cast<RigidMeshRenderer*>(object), atlasChoice);
        } else {
            drawGIExtensionObjectOverlay(*object, atlasChoice);
        }
    }
    snapshot.restore();
}

// Matrices are copied by value, so later changes on the device do not reach the snapshot. The
// device pointer is borrowed and must stay valid until restore().
void DeviceStateSnapshot::capture(GraphicsDevice& target) {
    device = &target;
    target.getViewport(viewport);
    world = *target.getWorldMatrix();
    view = *target.getViewMatrix();
    projection = *target.getProjectionMatrix();
}

void DeviceStateSnapshot::restore() const {
    if (!device) return;
    device->setViewport(viewport);
    device->setProjectionMatrix(&projection);
    // Setting the view resets the world matrix: the world goes last.
    device->setViewMatrix(&view);
    device->setWorldMatrix(&world);
}

}  // namespace engine::gi
