/*
 * Draws one texture into another as a quad through a material's passes, or copies it directly
 * where the device can. Plain and material blits end in blitPasses, while blitMultiTap runs its
 * own loop over the same set-up steps. Each saves the matrices, enters the destination's stereo
 * state, sets a 0..1 projection, draws per eye and pass, then undoes the state in reverse order.
 * The effect state is shared with the effect chain and decides which depth surface a destination
 * gets. The copy materials are remembered by instance id and made on first use.
 */
#include "lighting/effects/TextureBlitting.h"

#include <cstdio>

#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/ScreenTexture.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/TextureBlits.h"
#include "math/Vector4.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

// Handed out by reference through blitEffectState() and read by getTargetSurfaces when it picks a
// depth surface.
BlitEffectState gEffectState;
// Index 0 is the plain copy material, index 1 the one for array sources. An id of 0 means that
// none has been made yet or that it was forgotten.
InstanceId gCopyMaterialIds[2] = {0, 0};

// The usage mode of textures that fill only part of their storage.
constexpr int32_t kPartialContentUsage = 6;
// The stereo usage of a texture that holds both eyes side by side.
constexpr int32_t kStereoTargetUsage = 2;
// The device's stereo mode for one double-wide target.
constexpr int32_t kDoubleWideStereoMode = 1;

// Touches one bit of the first keyword word and leaves the other keywords as they are.
void setKeywordBit(ShaderPassContext& context, bool on) {
    if (on) {
        context.keywords.words[0] |= kStereoTargetKeywordBit;
    } else {
        context.keywords.words[0] &= ~kStereoTargetKeywordBit;
    }
}

// Returns the remembered material if its id still resolves to a live object, else makes a new one.
// Keeping an id instead of a pointer means that a destroyed material is noticed here: the id is
// reset to 0 and creation runs again. A missing shader is reported on each call, because nothing
// is remembered for a failure.
MaterialAsset* copyMaterial(int32_t which, const char* shaderName) {
    if (gCopyMaterialIds[which] != 0) {
        if (ReflectedObject* live = resolveInstanceId(gCopyMaterialIds[which])) return static_cast<MaterialAsset*>(live);
        gCopyMaterialIds[which] = 0;
    }
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(shaderName) : nullptr;
    if (shader == nullptr) {
        char text[160];
        std::snprintf(text, sizeof(text), "The built-in shader '%s' that copies textures is missing", shaderName);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    if (material != nullptr) gCopyMaterialIds[which] = material->getInstanceId();
    return material;
}

// The quad over the 0..1 square with the texture range {u0, v0, u1, v1},
// v swapped for a flipped source.
void drawBlitQuad(GraphicsDevice& device, const float range[4], bool flipped) {
    // With the range {0, 0, 1, 0.5} and a flipped source, v0 becomes 0.5 and v1 becomes 0, so the
    // bottom edge samples v 0.5 and the top edge v 0. The positions stay the same; just the
    // coordinates swap.
    const float v0 = flipped ? range[3] : range[1];
    const float v1 = flipped ? range[1] : range[3];
    device.immediateBegin(kPrimitiveQuads, nullptr);
    // Each texture coordinate is given before the vertex it belongs to. The corners run (0,0),
    // (0,1), (1,1), (1,0), the same order as kCorners in blitMultiTap.
    device.immediateTexCoord(range[0], v0, 0.0f);
    device.immediateVertex(0.0f, 0.0f, kBlitQuadDepth);
    device.immediateTexCoord(range[0], v1, 0.0f);
    device.immediateVertex(0.0f, 1.0f, kBlitQuadDepth);
    device.immediateTexCoord(range[2], v1, 0.0f);
    device.immediateVertex(1.0f, 1.0f, kBlitQuadDepth);
    device.immediateTexCoord(range[2], v0, 0.0f);
    device.immediateVertex(1.0f, 0.0f, kBlitQuadDepth);
    device.immediateEnd();
}

// Looks at the surface bound at the moment of the call, not at a blit's destination, so callers
// ask before they bind anything new.
bool activeTargetIsMultisampled(GraphicsDevice& device) {
    SurfaceHandle color = nullptr;
    device.getActiveColorSurface(&color, 0);
    return color != nullptr && color->samples > 1;
}

// Adapter that lets callers of the TextureBlits interface reach the free functions here. It holds
// no data of its own.
class EngineTextureBlits final : public TextureBlits {
public:
    void blitToRenderTarget(ShaderPassContext& context, TextureBase* source, TextureBase* destination) override {
        // The namespace qualifier is required: inside the class the plain name finds this member
        // first, and the call would recurse without end.
        engine::blitToRenderTarget(context, source, destination);
    }
    void blitWithMaterial(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                          MaterialSharedData* sharedData, int32_t sourceTextureName, ShaderAsset* shader,
                          int32_t pass, int32_t flags) override {
        // This caller has no material name to offer, so a report about a bad pass shows an empty
        // one. Face -1, scale 1 and offset 0 ask for the whole source without a transform.
        blitPasses(context, source, destination, sharedData, "", shader, pass, flags, -1, Vector2(1.0f, 1.0f),
                   Vector2(0.0f, 0.0f), sourceTextureName);
    }
};

EngineTextureBlits gBlits;

}  // namespace

BlitEffectState& blitEffectState() { return gEffectState; }

int32_t blitMainTextureProperty() { return propertyIdOf(kScreenBlitTextureName); }

// Notes the stereo mode before any change, then switches only when the destination and the device
// disagree. For example, a plain target while the device is in mode 1 sets mode 0, and end() later
// puts 1 back. A stereo target on a device already in a stereo mode keeps that mode. The mode is
// read again afterwards, since that is what the draws and end() go by.
BlitTargetState BlitTargetState::begin(GraphicsDevice& device, ShaderPassContext& context, TextureBase* destination) {
    BlitTargetState state;
    state.device = &device;
    state.context = &context;
    RenderTargetTexture* target = asRenderTargetTexture(destination);
    state.isStereoTarget = target != nullptr && target->getStereoUsage() == kStereoTargetUsage;
    state.stereoModeBefore = device.stereoMode();
    if (state.isStereoTarget != (state.stereoModeBefore != 0)) {
        device.setStereoRenderingMode(state.isStereoTarget ? getGpuCaps()->stereoSinglePassMode : 0);
    }
    state.stereoModeInside = device.stereoMode();
    setKeywordBit(context, state.isStereoTarget);
    return state;
}

// Undoes begin() and, for a stereo target, the stereo scope that setupBlitProjection entered, so
// that function has to run between the two. Clearing the device pointer turns a second call into a
// no-op.
void BlitTargetState::end() {
    if (device == nullptr) return;
    if (isStereoTarget) {
        device->leaveStereoScope();
        // Eye masks are 1 for the first eye and 2 for the second; 3 turns both on again after the
        // per-eye draws.
        device->setStereoActiveEyes(3);
    }
    if (stereoModeInside != stereoModeBefore) device->setStereoRenderingMode(stereoModeBefore);
    // The keyword follows the mode from before the blit, not the destination, so it agrees with
    // the device mode just restored.
    setKeywordBit(*context, stereoModeBefore != 0);
    device = nullptr;
}

// Overwrites the device's matrices, so callers capture them beforehand and restore them after
// end(). Both eyes get the same projection and an identity view, which places the quad identically
// for each.
void setupBlitProjection(const BlitTargetState& state) {
    GraphicsDevice& device = *state.device;
    Matrix4x4 projection;
    projection.setOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, kOrthoFarPlane);
    const Matrix4x4 identity = Matrix4x4::identity();
    if (state.isStereoTarget) {
        device.enterStereoScope();
        device.setWorldMatrix(&identity);
        for (int32_t eye = 0; eye < 2; ++eye) {
            device.setStereoEyeMatrix(eye, kStereoProjection, &projection);
            device.setStereoEyeMatrix(eye, kStereoView, &identity);
        }
    } else {
        device.setProjectionMatrix(&projection);
        device.setViewMatrix(&identity);
    }
}

// Selects the eye to draw, then rewrites the texture transforms in the draw's table. The eye mask
// is set in every stereo mode, which is why it comes before the return for modes that need no
// transform change. Values from the previous eye are simply overwritten, so one table serves both
// eyes.
void applyEyeTextureScaleOffset(const BlitTargetState& state, int32_t eye, const PropertyTable* materialTable,
                                PropertyTable& properties, bool setMain, int32_t mainTexture, Vector2 scale,
                                Vector2 offset) {
    if (state.isStereoTarget) state.device->setStereoActiveEyes(eye == 0 ? 1u : 2u);
    if (state.stereoModeInside != kDoubleWideStereoMode) return;
    const float half = 0.5f;
    const float eyeOffset = float(eye) * half;
    if (setMain) {
        // With scale (1, 1) and offset (0, 0), eye 0 gets (0.5, 1, 0, 0) and eye 1 gets (0.5, 1,
        // 0.5, 0): the left and the right half of the source.
        properties.setTextureScaleOffsetVector(mainTexture, scale.x * half, scale.y, offset.x + eyeOffset, offset.y);
    }
    // The engine's screen-space textures are double wide as well.
    static const char* const kScreenTextureScaleOffsets[4] = {
        "engCameraDepthTexture_ScaleOffset", "engCameraDepthNormalsTexture_ScaleOffset",
        "engCameraMotionVectors_ScaleOffset", "engGrabTexture_ScaleOffset"};
    for (const char* name : kScreenTextureScaleOffsets) {
        const PropertyNameId id = propertyIdOf(name);
        if (id != -1) properties.setVector(id, Vector4(half, 1.0f, eyeOffset, 0.0f), 0);
    }
    if (materialTable == nullptr) return;
    for (int32_t i = materialTable->kindBegin(kPropertyTexture); i < materialTable->kindEnd(kPropertyTexture); ++i) {
        const auto* entry = static_cast<const TextureEntry*>(materialTable->valueAt(i));
        const PropertyNameId id = materialTable->nameIds[i];
        // Entries with a negative index carry no scale and offset to override. The main texture is
        // skipped because its transform, set above, includes the caller's scale and offset, which
        // the plain half would wipe out.
        if (entry->scaleOffsetIndex < 0 || (setMain && id == mainTexture)) continue;
        properties.setTextureScaleOffsetVector(id, half, 1.0f, eyeOffset, 0.0f);
    }
}

void emitTapTexCoords(const Vector2* taps, GraphicsDevice& device, float scaleX, float scaleY, float addX,
                      float addY, bool flip, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // The y sign follows the flipped source while addY is taken as given. With tap y 1, scaleY
        // 0.01 and addY 0.75 the result is 0.76, or 0.74 when flipped.
        const float t = flip ? -taps[i].y : taps[i].y;
        device.immediateMultiTexCoord(i, taps[i].x * scaleX + addX, t * scaleY + addY, 0.0f);
    }
}

bool getTargetSurfaces(RenderTargetTexture* target, SurfaceHandle* color, SurfaceHandle* depth) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (target != nullptr) {
        // The surfaces are made on demand. On failure the out parameters are left unwritten, so a
        // caller must test the result before using them.
        if (!target->ensureCreated()) return false;
        RenderTargetTexture* source = asRenderTargetTexture(gEffectState.source);
        // Inside an effect callback the destination is drawn with the source's depth, so depth
        // tests see the scene that the effect reads. The sizes must match for the two surfaces to
        // be paired. ensureCreated stands last so that the source is created only when all the
        // other conditions hold; if it fails, the target's own depth is used.
        if (gEffectState.insideCallback && target == gEffectState.destination && source != nullptr &&
            source->getWidth() == target->getWidth() && source->getHeight() == target->getHeight() &&
            source->ensureCreated()) {
            *color = target->colorSurface();
            *depth = source->depthSurface();
            return true;
        }
        *color = target->colorSurface();
        *depth = target->depthSurface();
        return true;
    }
    *color = nullptr;
    *depth = nullptr;
    if (device != nullptr) {
        device->getBackBufferColorSurface(color);
        device->getBackBufferDepthSurface(depth);
    }
    // Without a device this still succeeds, with both surfaces null.
    return true;
}

// Finds the texture that owns the surface through the id table, because the resolve surface is
// known to the texture. Null or single-sample surfaces, surfaces that belong to no render texture
// and textures without a resolve surface are left alone.
void resolveAntialiasedSurfaces(SurfaceHandle color, SurfaceHandle /*depth*/) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TextureIdTable* table = getTextureIdTable();
    if (device == nullptr || color == nullptr || color->samples < 2 || table == nullptr) return;
    RenderTargetTexture* texture = asRenderTargetTexture(table->findShared(color));
    if (texture != nullptr && texture->resolveSurface() != nullptr) {
        device->resolveMultisampleSurface(texture->colorSurface(), texture->resolveSurface());
    }
}

// Leaves the current binding untouched when the target's surfaces cannot be made.
void bindBlitDestination(RenderTargetTexture* target, int32_t mode, int32_t face) {
    SurfaceHandle color = nullptr;
    SurfaceHandle depth = nullptr;
    if (!getTargetSurfaces(target, &color, &depth)) return;
    const GpuCaps* caps = getGpuCaps();
    // Both capabilities must be present. The resolve comes before the bind, so it works on what
    // the surface held before this blit draws into it.
    if (color != nullptr && color->samples > 1 && caps->kind1DepthResolveA && caps->kind1DepthResolveB) {
        resolveAntialiasedSurfaces(color, depth);
    }
    setRenderTargets(1, &color, depth, target, 0, face, 0, uint32_t(mode));
}

void blitPasses(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                MaterialSharedData* material, const char* materialName, ShaderAsset* shader, int32_t pass,
                int32_t flags, int32_t face, Vector2 scale, Vector2 offset, int32_t mainTexture) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || shader == nullptr || material == nullptr || shader->runtimeData() == nullptr) return;
    const ShaderRuntime& runtime = *shader->runtimeData();
    if (runtime.subShaderCount() == 0) return;
    const SubShaderRuntime& subShader = *runtime.subShaders[0];
    const int32_t passCount = subShader.passes.size();
    // The value -1 has to be let through first, since it means all passes; any other negative
    // number is as invalid as one past the end. The test runs before any device state changes, so
    // returning here needs no clean-up.
    if (pass != -1 && (pass < 0 || pass >= passCount)) {
        char text[256];
        std::snprintf(text, sizeof(text), "A blit asked for pass %d of material '%s', which has %d passes", pass,
                      materialName != nullptr ? materialName : "", passCount);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    // The range is half open: pass 2 gives 2 to 3, and -1 with four passes gives 0 to 4.
    const int32_t firstPass = pass == -1 ? 0 : pass;
    const int32_t endPass = pass == -1 ? passCount : pass + 1;

    SavedMatrixState saved;
    // From here on there is no early return, because the matrices, stereo state and context table
    // must all be put back at the end.
    saved.capture(*device);
    BlitTargetState state = BlitTargetState::begin(*device, context, destination);
    setupBlitProjection(state);
    // Read before the bind below replaces the active surface; the answer both forces that bind and
    // picks its mode.
    const bool multisampled = activeTargetIsMultisampled(*device);
    // When none of these conditions holds, nothing is bound here and the quads go to whatever
    // target is active, so a caller that leaves out kBlitForceBinding must have bound the
    // destination already.
    if ((flags & kBlitForceBinding) != 0 || multisampled || device->requiresExtraPassSetup()) {
        bindBlitDestination(asRenderTargetTexture(destination), multisampled ? 2 : 0, face);
    }

    float range[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    bool flipped = false;
    if (source != nullptr) {
        // A negative texel height marks a source stored upside down; drawBlitQuad then swaps v.
        flipped = source->getTexelHeight() < 0.0f;
        if (source->usageMode() == kPartialContentUsage && source->getWidth() > 0 && source->getHeight() > 0) {
            // Limits the quad to the filled part of the storage: 960 columns of data in a width of
            // 1920 give a right edge of 0.5. The size tests above keep the division away from
            // zero.
            range[2] = float(source->getDataWidth()) / float(source->getWidth());
            range[3] = float(source->getDataHeight()) / float(source->getHeight());
        }
    }

    PassKeywordScope keywords(material->keywords, context);
    PropertyTable properties(kMemShaderRuntime);
    const bool setMain = (flags & kBlitSetSourceTexture) != 0;
    if (setMain) {
        properties.setTexture(mainTexture, source);
        properties.setTextureScaleOffsetVector(mainTexture, scale.x, scale.y, offset.x, offset.y);
    }
    // Pass application binds textures from the material and the context, and
    // back ends read a draw table only for constant values: the blit's own
    // entries stand in the context's table while its passes apply.
    PropertyTable contextBefore(kMemShaderRuntime);
    // The context's table is copied only when something may be overridden: the main texture
    // already entered above, or the transforms that a double-wide target adds per eye.
    const bool overrides = properties.entryCount() != 0 || state.stereoModeInside == 1;
    if (overrides) contextBefore.copyFrom(context.properties);
    const int32_t eyes = state.isStereoTarget ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye) {
        applyEyeTextureScaleOffset(state, eye, &material->properties, properties, setMain, mainTexture, scale, offset);
        // Has to follow the call above, which may have changed the main texture's transform for
        // this eye; copying earlier would hand the passes the previous eye's half.
        if (setMain) context.properties.copyTextureEntryFrom(mainTexture, properties);
        for (int32_t i = firstPass; i < endPass; ++i) {
            ShaderPass* shaderPass = subShader.passes[i];
            if (shaderPass == nullptr) continue;
            // The pass is applied before the draw properties are set and the quad is drawn, and
            // this repeats for each eye because the transforms may differ.
            material->applyPassCached(context, shader, shaderPass, i, true, nullptr, nullptr);
            device->setDrawProperties(&properties);
            drawBlitQuad(*device, range, flipped);
        }
    }
    // The table is a local of this function, so the device must let go of its address before the
    // function returns.
    device->setDrawProperties(nullptr);
    if (overrides) context.properties.copyFrom(contextBefore);
    // The stereo state is undone before the matrices, the reverse of the order in which they were
    // taken.
    state.end();
    saved.restore();
}

void blitWithMaterial(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                      MaterialAsset* material, int32_t pass, int32_t flags, int32_t face, Vector2 scale,
                      Vector2 offset) {
    if (material == nullptr) return;
    const int32_t mainTexture = blitMainTextureProperty();
    // A material that has the main texture property gets the source bound to it even if the caller
    // did not ask; one without it keeps the caller's flags.
    if (material->hasProperty(mainTexture)) flags |= kBlitSetSourceTexture;
    MaterialSharedData* shared = material->acquireSharedData();
    if (shared == nullptr) return;
    blitPasses(context, source, destination, shared, material->getName(), material->shaderOrFallback(), pass, flags,
               face, scale, offset, mainTexture);
    // The reference is held across the whole blit and dropped once here, whichever way blitPasses
    // returned.
    shared->release(kMemRefCountedData);
}

// Unlike blitPasses this works on the material asset itself, always binds the destination and
// draws all passes. At least one tap is required, because the first one is also written to the
// material.
void blitMultiTap(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                  MaterialAsset* material, int32_t tapCount, const Vector2* taps, int32_t face) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || material == nullptr || taps == nullptr || tapCount <= 0) return;
    ShaderAsset* shader = material->shaderOrFallback();
    if (shader == nullptr || shader->runtimeData() == nullptr || shader->runtimeData()->subShaderCount() == 0) return;
    const SubShaderRuntime& subShader = *shader->runtimeData()->subShaders[0];

    SavedMatrixState saved;
    saved.capture(*device);
    BlitTargetState state = BlitTargetState::begin(*device, context, destination);
    setupBlitProjection(state);
    // The mode argument is evaluated before the call, so it still describes the target that was
    // active before this blit.
    bindBlitDestination(asRenderTargetTexture(destination), activeTargetIsMultisampled(*device) ? 2 : 0, face);

    const int32_t mainTexture = blitMainTextureProperty();
    const bool setMain = source != nullptr && material->hasProperty(mainTexture);
    if (setMain) material->setTexture(mainTexture, source);
    const bool flipped = source != nullptr && source->getTexelHeight() < 0.0f;
    // Converts taps from texels to texture coordinates: at a width of 200 a tap of 2 moves u by
    // 0.01. Without a source the factor is 0, and every tap falls on the corner itself.
    const float scaleX = source != nullptr && source->getWidth() > 0 ? 1.0f / float(source->getWidth()) : 0.0f;
    const float scaleY = source != nullptr && source->getHeight() > 0 ? 1.0f / float(source->getHeight()) : 0.0f;
    const PropertyNameId tapVector = propertyIdOf(kBlitTapVectorName);
    static constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    const int32_t eyes = state.isStereoTarget ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye) {
        if (state.isStereoTarget) device->setStereoActiveEyes(eye == 0 ? 1u : 2u);
        for (int32_t i = 0; i < subShader.passes.size(); ++i) {
            // Must come before applyPass, which makes the material's values current for the draw.
            material->setVector(tapVector, Vector4(taps[0].x, taps[0].y, 0.0f, flipped ? 1.0f : 0.0f));
            // A pass that cannot be applied is skipped, and the remaining ones still draw.
            if (material->applyPass(i, context, 0, true) == nullptr) continue;
            device->immediateBegin(kPrimitiveQuads, nullptr);
            for (const auto& corner : kCorners) {
                // For a flipped source the corner's v is mirrored here, and emitTapTexCoords
                // negates the tap's y to match, so a tap keeps its direction in the picture.
                const float v = flipped ? 1.0f - corner[1] : corner[1];
                emitTapTexCoords(taps, *device, scaleX, scaleY, corner[0], v, flipped, tapCount);
                device->immediateVertex(corner[0], corner[1], kBlitQuadDepth);
            }
            device->immediateEnd();
        }
    }
    // Takes the source out of the material, so that this lasting object does not go on referring
    // to a texture used for one blit.
    if (setMain) material->setTexture(mainTexture, nullptr);
    state.end();
    saved.restore();
}

// A plain copy of one render texture into another of its size, where the
// device can make it without drawing: upright, whole, single-sample, no
// stereo, the built-in copy material. The destination ends up bound and the
// stereo keyword bit clear, as the drawn copy leaves them.
bool copyTargetWithoutDrawing(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                              MaterialAsset* material) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    RenderTargetTexture* from = asRenderTargetTexture(source);
    RenderTargetTexture* to = asRenderTargetTexture(destination);
    // A copy onto itself is refused, as is a destination that is not a render texture, which
    // includes the back buffer.
    if (device == nullptr || from == nullptr || to == nullptr || from == to || material == nullptr) return false;
    if (from->getDimensionKind() != kTextureDimension2D || to->getDimensionKind() != kTextureDimension2D) return false;
    if (from->getTexelHeight() < 0.0f || from->usageMode() == kPartialContentUsage) return false;
    if (to->getStereoUsage() == kStereoTargetUsage || device->stereoMode() != 0) return false;
    if (from->getWidth() != to->getWidth() || from->getHeight() != to->getHeight()) return false;
    if (from->antiAliasing() > 1 || to->antiAliasing() > 1) return false;
    // A copy material given other passes or properties than the copy's own
    // draws what it says.
    const ShaderAsset* shader = material->shaderOrFallback();
    if (shader == nullptr || shader->runtimeData() == nullptr || shader->runtimeData()->subShaderCount() == 0 ||
        shader->runtimeData()->subShaders[0]->passes.size() != 1)
        return false;
    // Creation waits until the cheaper tests have passed, so a refused copy does not allocate
    // surfaces for nothing.
    if (!from->ensureCreated() || !to->ensureCreated()) return false;
    // Taken before the bind, like the drawn path, so both hand the same mode to
    // bindBlitDestination.
    const int32_t mode = activeTargetIsMultisampled(*device) ? 2 : 0;
    // The device may still decline. The context has not been changed by then, so the caller can
    // fall back to drawing.
    if (!device->copySurfaceContents(from->colorSurface(), to->colorSurface())) return false;
    bindBlitDestination(to, mode, -1);
    setKeywordBit(context, false);
    return true;
}

// Picks the copy material by source kind, tries the direct copy and otherwise draws all passes. A
// null source is allowed: the destination's multisampled content is resolved first, and the passes
// then run without a bound source.
void blitToRenderTarget(ShaderPassContext& context, TextureBase* source, TextureBase* destination) {
    MaterialAsset* material = nullptr;
    if (source != nullptr) {
        const bool special = source->getDimensionKind() == kTextureDimension2DArray;
        material = special ? getBlitMaterialForSpecialSource() : getBlitMaterial();
        // Array sources need the other shader and go straight to drawing.
        if (!special && copyTargetWithoutDrawing(context, source, destination, material)) return;
    } else {
        if (RenderTargetTexture* target = asRenderTargetTexture(destination)) {
            int32_t rect[4] = {0, 0, target->getWidth(), target->getHeight()};
            if (CameraQueries* cameras = getCameraQueries()) cameras->currentCameraTargetPixelRect(rect);
            if (target->ensureCreated()) resolveAntialiasedSurfaces(target->colorSurface(), target->depthSurface());
        }
        material = getBlitMaterial();
    }
    if (material == nullptr) return;
    const int32_t mainTexture = blitMainTextureProperty();
    const int32_t flags = material->hasProperty(mainTexture) ? 3 : 1;
    MaterialSharedData* shared = material->acquireSharedData();
    if (shared == nullptr) return;
    // A null source passes kBlitForceBinding alone, so blitPasses does not enter a null texture
    // under the main property.
    blitPasses(context, source, destination, shared, material->getName(), material->shaderOrFallback(), -1,
               source != nullptr ? flags : kBlitForceBinding, -1, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f),
               mainTexture);
    shared->release(kMemRefCountedData);
}

MaterialAsset* getBlitMaterial() { return copyMaterial(0, kBlitCopyShaderName); }
MaterialAsset* getBlitMaterialForSpecialSource() { return copyMaterial(1, kBlitCopyArrayShaderName); }

// Drops just the ids and destroys nothing; the next request looks up the shader and makes a
// material anew.
void forgetBlitMaterials() {
    gCopyMaterialIds[0] = 0;
    gCopyMaterialIds[1] = 0;
}

// The slot receives the address of an object with static lifetime, so it needs no owner, and
// installing it again gives the same pointer.
void installTextureBlitting() { installTextureBlits(&gBlits); }

}  // namespace engine
