// The screen-space shadow mask of a directional light: a screen-sized target
// cleared to "fully lit", into which the mask shader compares each pixel's
// depth with the light's shadow map through one full-screen quad.

#include <cmath>

#include "core/log/Report.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/lights/LightSharedData.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/CameraEventCommandLists.h"
#include "shadows/ShadowMapRendering.h"

namespace engine {

namespace {

constexpr const char* kScreenShadowTargetName = "ScreenShadowMask";
constexpr const char* kShadowMapTextureName = "engShadowMapTexture";
constexpr const char* kMissingMaskShader =
    "The screen-space shadow shader is missing from the built-in shader table; directional lights draw without "
    "shadows";
constexpr int32_t kScreenSized = -1;
// The orthographic projection's depth range and the quad's depth inside it.
constexpr float kMaskNear = -1.0f;
constexpr float kMaskFar = 100.0f;
constexpr float kQuadDepth = 0.1f;
// Added to the top texture coordinate so that the last row samples inside.
constexpr float kTopTexCoordNudge = 1e-5f;
constexpr float kMaskClear[4] = {1.0f, 0.0f, 1.0f, 0.0f};

// Passed by address to getOrCreateKeptMaterial, so the id it stores there is what later mask draws
// start from; resetScreenShadowShaderCache puts it back to 0.
InstanceId gScreenShadowMaterialId = 0;

// Decides who owns the shadow map once the mask is dealt with. Without stereo it goes back to the
// pool, on failure as well as on success, so the caller must not release it again. With stereo it
// stays with the caller. A null map or a missing pool makes this a no-op.
void giveBackUnlessStereo(RenderTargetTexture* shadowMap, bool stereo) {
    if (shadowMap == nullptr || stereo) return;
    if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(shadowMap);
}

// True for a projection set by hand that divides by depth. The four elements tested are the
// matrix's bottom row: an orthographic matrix has 0, 0, 0, 1 there and gives false, while a common
// perspective row of 0, 0, -1, 0 gives true. An automatic projection is ruled out before the
// matrix is looked at.
bool usesCustomPerspective(CameraComponent& camera) {
    if (camera.autoProjection != 0) return false;
    const Matrix4x4& m = camera.getProjectionMatrix();
    return !(m.m[3] == 0.0f && m.m[7] == 0.0f && m.m[11] == 0.0f && m.m[15] == 1.0f);
}

// The first pass of the active sub-shader whose screen-shadow tag carries the value; -1 for none.
int32_t findPassByTagValue(const ShaderAsset* shader, const char* value) {
    return shader != nullptr ? shader->findPassByTag(tagNameToId(kScreenShadowPassTag), tagNameToId(value)) : -1;
}

// Falls back step by step. Soft with a custom perspective tries its own pass, then the plain soft
// pass, then pass 0; hard with a custom perspective tries its own pass, then pass 0. Hard with an
// ordinary projection goes straight to pass 0, so the shader has to keep its basic hard-edged pass
// first.
int32_t chooseMaskPass(const ShaderAsset* shader, bool soft, bool customPerspective) {
    int32_t pass = -1;
    if (soft && customPerspective) pass = findPassByTagValue(shader, kScreenShadowSoftCustomProjection);
    if (soft && pass < 0) pass = findPassByTagValue(shader, kScreenShadowSoft);
    if (!soft && customPerspective) pass = findPassByTagValue(shader, kScreenShadowHardCustomProjection);
    return pass < 0 ? 0 : pass;
}

// Runs one of the light's events with an empty queue of its own. The active flag is raised around
// both steps and then put back to its earlier value rather than to 0, so a caller that already had
// it raised keeps it.
void runLightEvent(LightSharedData& light, int32_t event, ShaderPassContext& passContext) {
    if (light.eventCommandLists == nullptr) return;
    RenderItemQueue queue(kMemFrame);
    const uint8_t saved = passContext.commandListActive;
    passContext.commandListActive = 1;
    light.eventCommandLists->prepareEvent(event, passContext, queue);
    light.eventCommandLists->executeEvent(event, passContext, queue);
    passContext.commandListActive = saved;
}

// The three light keywords exclude one another. All are cleared before the wanted one is enabled,
// so whichever an earlier light left on cannot stay on beside it.
void setLightBits(ShaderPassContext& passContext, int32_t lightBit) {
    passContext.keywords.disable(kKeywordShadowsOther);
    passContext.keywords.disable(kKeywordShadowsDirectionalVariant);
    passContext.keywords.disable(kKeywordShadowsPoint);
    passContext.keywords.enable(lightBit);
}

// The camera-space ray through a viewport corner, scaled so that its z is
// the far distance.
Vector3 cornerRay(CameraComponent& camera, float x, float y) {
    const float farClip = camera.getFarClipPlane();
    const Vector3 world = camera.viewportToWorldPoint({x, y, farClip});
    const Matrix4x4& worldToCamera = camera.getWorldToCameraMatrix();
    Vector3 view = worldToCamera.multiplyPoint3(world);
    // Camera space looks down negative z, so the sign is turned: with a far distance of 1000 a
    // view z of -1000 becomes 1000, the form in which the stereo branches of drawScreenShadowQuad
    // also give their rays.
    view.z = -view.z;
    return view;
}

}  // namespace

void resetScreenShadowShaderCache() { gScreenShadowMaterialId = 0; }

// Draws the unit square with the pass that is already applied. Each corner carries its view ray in
// the normal, and interpolation gives every pixel a ray whose z is the far distance. Without
// stereo the caller must have set the orthographic projection beforehand; with stereo this method
// sets it for each eye and draws the square twice.
void drawScreenShadowQuad(GraphicsDevice& device, CameraComponent& camera, bool stereo) {
    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int32_t eyes = stereo ? 2 : 1;
    const float farClip = camera.getFarClipPlane();
    for (int32_t eye = 0; eye < eyes; ++eye) {
        Matrix4x4 eyeProjection;
        if (stereo) {
            // One bit per eye: eye 0 selects mask 1, eye 1 selects mask 2. The 3 after the loop
            // selects both again.
            device.setStereoActiveEyes(1u << eye);
            Matrix4x4 ortho;
            ortho.setOrtho(0.0f, 1.0f, 0.0f, 1.0f, kMaskNear, kMaskFar);
            // The eye's real projection has to be read before the orthographic one replaces it,
            // since the custom-projection branch below inverts it to find the rays.
            device.getStereoEyeMatrix(eye, 1, &eyeProjection);
            device.setStereoEyeMatrix(eye, 1, &ortho);
            // Identity view and world matrices let the corners, given from 0 to 1, fall directly
            // on the edges of the orthographic volume.
            const Matrix4x4 identity = Matrix4x4::identity();
            device.setStereoEyeMatrix(eye, 0, &identity);
            device.setWorldMatrix(&identity);
        }
        device.immediateBegin(2, nullptr);
        for (const auto& corner : corners) {
            const float u = corner[0];
            const float v = corner[1] > 0.0f ? 1.0f + kTopTexCoordNudge : 0.0f;
            device.immediateMultiTexCoord(0, u, v, 0.0f);
            Vector3 ray;
            if (!stereo) {
                ray = cornerRay(camera, corner[0], corner[1]);
            } else if (camera.autoProjection != 0) {
                // Half the height of the view at the far plane. With a 60 degree field of view and
                // a far distance of 100 this is tan(30°) * 100, about 57.7; an aspect of 2 then
                // makes halfX about 115.5.
                const float halfY = std::tan(camera.getFieldOfView() * 0.5f * 3.14159265f / 180.0f) * farClip;
                const float halfX = camera.getAspect() * halfY;
                ray = {corner[0] > 0.0f ? halfX : -halfX, corner[1] > 0.0f ? halfY : -halfY, farClip};
            } else {
                // A projection set by hand may be off-centre, so field of view and aspect do not
                // describe it. The corner is taken back through the inverse projection instead,
                // after mapping 0..1 to -1..1.
                Matrix4x4 inverse;
                Matrix4x4::invert(eyeProjection, inverse);
                const Vector3 clip{corner[0] * 2.0f - 1.0f, corner[1] * 2.0f - 1.0f, 1.0f};
                Vector3 point = inverse.multiplyPoint3(clip);
                // The lower limit keeps the division below finite when the point lies at z 0.
                // Otherwise the scale brings the ray to the far plane: a point at z -50 with a far
                // distance of 100 is doubled, and its ray gets z 100.
                const float depth = std::fabs(point.z) > 1e-6f ? std::fabs(point.z) : 1e-6f;
                point = point * (farClip / depth);
                ray = {point.x, point.y, std::fabs(point.z)};
            }
            device.immediateNormal(ray.x, ray.y, ray.z);
            device.immediateVertex(corner[0], corner[1], kQuadDepth);
        }
        device.immediateEnd();
    }
    if (stereo) device.setStereoActiveEyes(3u);
}

// Turns the shadow map into a screen mask and leaves the keywords set for the draws that follow.
// The mask comes from the pool and passes to the caller; null means that the material, the device,
// the pool or the mask itself was not to be had. See giveBackUnlessStereo for what becomes of
// shadowMap.
RenderTargetTexture* renderScreenSpaceShadows(CameraComponent& camera, LightSharedData& light,
                                              RenderTargetTexture* shadowMap, int32_t shadowType,
                                              int32_t screenShadowLightType, ShaderPassContext& passContext) {
    const bool stereo = camera.isStereoActive();
    DefaultShaderTable* table = getDefaultShaderTable();
    MaterialAsset* material = nullptr;
    if (table != nullptr) {
        material = table->getOrCreateKeptMaterial(*table->entryForKind(kShadowCollection), &gScreenShadowMaterialId, 1);
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (material == nullptr) {
        reportOnce(kMissingMaskShader, kReportError, 0);
        giveBackUnlessStereo(shadowMap, stereo);
        return nullptr;
    }
    if (device == nullptr || pool == nullptr) {
        giveBackUnlessStereo(shadowMap, stereo);
        return nullptr;
    }

    KeywordSet& keywords = passContext.keywords;
    keywords.disable(kKeywordShadowsSoft);
    if (shadowType != 0 && screenShadowLightType == 1) {
        keywords.enable(kKeywordShadowsScreen);
    } else {
        keywords.disable(kKeywordShadowsSoft);
        keywords.disable(kKeywordShadowsScreen);
    }
    // This light keyword holds while the mask is drawn and during the event before it; the
    // directional variant takes its place once the quad is done.
    setLightBits(passContext, kKeywordShadowsOther);

    RenderTargetTexture* mask = pool->getTemporary(kScreenSized, kScreenSized, kDepthNone,
                                                   device->getDefaultRenderTargetFormat(), 0, 0,
                                                   pool->defaultStereoUsage(), 1);
    if (mask == nullptr) {
        giveBackUnlessStereo(shadowMap, stereo);
        return nullptr;
    }
    mask->setName(kScreenShadowTargetName);
    setActiveRenderTarget(mask, 0, 0, 0, 0);
    device->clear(kClearColor, kMaskClear, kClearDepthFar, 0);
    setOrthoProjection(kMaskNear, kMaskFar, *device);
    // Has to be set before applyPass, which puts the material's values into effect for the quad.
    material->setTexture(propertyIdOf(kShadowMapTextureName), shadowMap);

    runLightEvent(light, kLightEventBeforeScreenShadows, passContext);

    const GpuCaps* caps = getGpuCaps();
    // Picks the mask pass only. A soft light on a device below the shader level, or one that does
    // not allow soft shadows, gets its mask from a hard pass; the soft keyword after the quad
    // follows shadowType alone.
    const bool soft = shadowType == 2 && caps != nullptr && caps->shaderLevel >= kCascadeShaderLevel &&
                      softShadowsAllowedByDevice(*caps);
    ShaderAsset* shader = material->shaderOrFallback();
    const int32_t pass = chooseMaskPass(shader, soft, usesCustomPerspective(camera));
    const int32_t subShader = shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    // When the pass cannot be applied the quad is left out, and the mask is still returned in its
    // cleared, fully lit state.
    if (material->applyPass(pass, passContext, subShader, false) != nullptr) {
        drawScreenShadowQuad(*device, camera, stereo);
    }
    giveBackUnlessStereo(shadowMap, stereo);

    // Soft lights count as type 1 from here on, with the soft keyword carrying the difference. For
    // screenShadowLightType 1, shadowType 2 gives soft and screen on, 1 gives screen alone and 0
    // gives neither.
    int32_t effectiveType = shadowType;
    if (shadowType == 2) {
        keywords.enable(kKeywordShadowsSoft);
        effectiveType = 1;
    } else {
        keywords.disable(kKeywordShadowsSoft);
    }
    if (effectiveType != 0) {
        if (screenShadowLightType == 1) {
            keywords.enable(kKeywordShadowsScreen);
        } else {
            keywords.disable(kKeywordShadowsScreen);
        }
    } else {
        keywords.disable(kKeywordShadowsSoft);
        keywords.disable(kKeywordShadowsScreen);
    }
    setLightBits(passContext, kKeywordShadowsDirectionalVariant);
    runLightEvent(light, kLightEventAfterScreenShadows, passContext);
    return mask;
}

}  // namespace engine
