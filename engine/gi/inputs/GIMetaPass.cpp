/*
 * Draws GI entries flat into atlas space on the GPU and brings the texels back to memory.
 * renderGIAlbedo and renderGIEmission go through a shared size check to renderGIMetaTarget, which
 * prepares a temporary target, runs renderGIMetaPass twice and reads the pixels, and the result is
 * then post-processed into the caller's buffer. Within a pass, each entry's materials and mesh are
 * gathered and chooseMetaDraws decides which of them are drawn. The steps share the current
 * device, its built-in vectors and the shader context's property table. Matrices, sRGB write and
 * the wireframe mode are restored afterwards, while the shader globals and built-in vectors keep
 * their last values.
 */
#include "gi/inputs/GIMetaPass.h"

#include <cstring>

#include "app/settings/SceneTextureSettings.h"
#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/images/TextureFormat.h"
#include "math/Matrix4x4.h"
#include "objects/model/TypedResolve.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::gi {
namespace {

// The null device's renderer kind: it draws nothing, so no albedo comes of it.
constexpr int32_t kNullRendererKind = 4;
constexpr float kMetaPassConstant = 1.0f;
// Together with the far value of 1 this gives a depth range of -1 to 1, with z = 0 in its middle.
constexpr float kOrthoNear = -1.0f;
// The built-in vectors the meta pass shaders place the UVs with: the two
// lightmap scale-offsets, as the debug drawing sets them (the ambient colours
// beside them in the table stay as the scene set them).
constexpr PropertyNameId kBuiltinAtlasScaleOffset = kPropertyIdVectorTag | kBuiltinVectorLightmapScaleOffset;
constexpr PropertyNameId kBuiltinAtlasScaleOffsetAlt = kPropertyIdVectorTag | kBuiltinVectorDynamicLightmapScaleOffset;
// Keeps the low 28 bits of a property id. The tag combined into the two ids above has to lie in
// the top four bits for the vector index to come out whole.
constexpr int32_t kBuiltinVectorIndexMask = 0x0FFFFFFF;

MaterialAsset* resolveMaterial(const ObjectReference& reference) {
    return resolveInstanceIdAs<MaterialAsset>(reference.instanceId);
}

// Writes straight into the device's table of built-in values. The id must be that of a built-in
// vector, since its masked value is used as the index as it stands.
void setBuiltinVector(GraphicsDevice& device, PropertyNameId id, const Vector4& value) {
    float* slot = device.builtinValues().vectors[id & kBuiltinVectorIndexMask];
    slot[0] = value.x;
    slot[1] = value.y;
    slot[2] = value.z;
    slot[3] = value.w;
}

// Moves the leading alpha to the end of each texel in place: bytes 255, 10, 20, 30 become 10, 20,
// 30, 255. Alpha is saved first because the shift overwrites it. Rows are fetched one by one, so
// the stride may be larger than width * 4.
void convertArgbToRgba(const ImageRef& image) {
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* texel = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, texel += 4) {
            const uint8_t a = texel[0];
            texel[0] = texel[1];
            texel[1] = texel[2];
            texel[2] = texel[3];
            texel[3] = a;
        }
    }
}

// The width and height are those of the render, before downsampling. The caller's buffer has to
// hold the reduced size: 128 x 64 with one halving step leaves 64 x 32 texels.
bool renderGIInput(GIMetaPassKind kind, int32_t width, int32_t height, const DynamicArray<GIMetaEntry>& entries,
                   uint8_t* outTexels, int32_t downsampleSteps, int32_t dilationPasses, int32_t flags,
                   bool postProcess, const GIChartIds* charts) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (!device) return false;
    const GpuCaps* caps = getGpuCaps();
    // Without device caps the limit is 0, so any size is refused and reported below.
    const int32_t largest = caps ? caps->maxRenderTextureSize : 0;
    if (width < 1 || height < 1 || width > largest || height > largest) {
        StdString text = formatString(
            "GI: a system's meta pass would render %d x %d texels; the device's largest render target is %d", width,
            height, largest);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    ImageBuffer image(width, height, kTexFormatARGB32);
    if (!image.pixels) return false;
    if (!renderGIMetaTarget(kind, entries, flags, image)) return false;
    return postProcessGIInput(image, outTexels, downsampleSteps, dilationPasses, postProcess, charts);
}

}  // namespace

// The black flag overrides the other one: a material with both the black and the realtime bit set
// counts as having no realtime emission. The baked test below works the same way.
bool materialHasRealtimeEmission(const MaterialAsset& material) {
    const int32_t word = material.optionWord();
    return (word & kGIEmissionBlack) == 0 && (word & kGIEmissionRealtime) != 0;
}

bool materialHasBakedEmission(const MaterialAsset& material) {
    const int32_t word = material.optionWord();
    return (word & kGIEmissionBlack) == 0 && (word & kGIEmissionBaked) != 0;
}

// Gives -1 when anything is missing between the material and its passes, or when no pass has the
// bake input mode. The search runs from the back, so the last match wins: with such passes at 1
// and 3 the answer is 3.
int32_t findMetaPassIndex(const MaterialAsset* material) {
    if (!material) return -1;
    ShaderAsset* shader = material->shaderOrFallback();
    if (!shader || !shader->runtimeData()) return -1;
    const SubShaderRuntime* passes = shader->runtimeData()->activeSubShaderRuntime();
    if (!passes) return -1;
    for (int32_t i = passes->passes.size() - 1; i >= 0; --i) {
        if (passes->passes[i] && passes->passes[i]->mode == kPassModeBakeInput) return i;
    }
    return -1;
}

void chooseMetaDraws(const DynamicArray<GIMetaDrawPair>& pairs, int32_t flags, GIMetaPassKind kind,
                     int32_t objectId, DynamicArray<GIMetaDraw>& out) {
    out.clear();
    MaterialAsset* fallback = nullptr;
    int32_t fallbackPass = -1;
    // The default material is looked up at most once per call, when the first pair needs it. The
    // flag is separate from the pointer so that a look-up that found nothing is not repeated for
    // each further pair.
    bool fallbackLooked = false;
    for (const GIMetaDrawPair& pair : pairs) {
        GIMetaDraw draw{pair.material, pair.material ? findMetaPassIndex(pair.material) : -1, pair.submesh};
        if (draw.pass < 0) {
            if (!fallbackLooked) {
                fallback = getDefaultMaterial();
                fallbackPass = findMetaPassIndex(fallback);
                fallbackLooked = true;
            }
            // Only the material and pass are replaced. The submesh stays, so this part of the mesh
            // is still drawn, with the default look.
            draw.material = fallback;
            draw.pass = fallbackPass;
        }
        // Reached with no usable pass even after the fallback. The pair is logged and left out,
        // and the remaining pairs are still handled.
        if (!draw.material || draw.pass < 0) {
            logMessagef("GI: object %d has no meta pass to draw its material %d with\n", objectId,
                        pair.material ? pair.material->getInstanceId() : 0);
            continue;
        }
        // The test looks at the material that will really be drawn, which is the default one for a
        // pair that fell back. With only the realtime flag given, a material that has baked
        // emission alone is dropped. Albedo draws are not filtered.
        if (kind == GIMetaPassKind::Emission) {
            const bool drawn = ((flags & kGIMetaRealtimeEmission) && materialHasRealtimeEmission(*draw.material)) ||
                               ((flags & kGIMetaBakedEmission) && materialHasBakedEmission(*draw.material));
            if (!drawn) continue;
        }
        out.push_back(draw);
    }
}

void renderGIMetaPass(int32_t flags, const DynamicArray<GIMetaEntry>& entries, GIMetaPassKind kind) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    if (!device || !context) return;
    PropertyTable& globals = context->properties;
    const Vector4 control = (flags & kGIMetaControlFirst) ? Vector4(1, 0, 0, 0) : Vector4(0, 1, 0, 0);
    // Either the flag or the kind asks for albedo output, while emission output follows from the
    // flags alone.
    const bool albedo = (flags & kGIMetaAlbedo) != 0 || kind == GIMetaPassKind::Albedo;
    const bool emission = (flags & (kGIMetaRealtimeEmission | kGIMetaBakedEmission)) != 0;
    globals.setVector(propertyIdOf(kGIMetaControlName), control, 0);
    globals.setVector(propertyIdOf(kGIMetaOutputName), Vector4(albedo ? 1.0f : 0.0f, emission ? 1.0f : 0.0f, 0, 0), 0);
    SceneGISettings* settings = getSceneTextureSubRecord();
    const float divisor = settings ? settings->giFactor2 : 1.0f;
    // The shader receives the reciprocal, so a factor of 4 is sent as 0.25. A zero factor or
    // missing settings send 1, which avoids a division by zero.
    globals.setFloat(propertyIdOf(kGIMetaDivisorName), divisor != 0.0f ? 1.0f / divisor : 1.0f, 0);
    globals.setFloat(propertyIdOf(kGIMetaConstantName), kMetaPassConstant, 0);
    globals.setFloat(propertyIdOf(kGIMetaLinearName), getActiveColorSpace() == 1 ? 1.0f : 0.0f, 0);

    // Both arrays live outside the loop and are emptied for each entry, pairs here and draws
    // inside chooseMetaDraws, so no entry sees the draws of the one before.
    DynamicArray<GIMetaDrawPair> pairs(kMemProbeSets);
    DynamicArray<GIMetaDraw> draws(kMemProbeSets);
    for (const GIMetaEntry& entry : entries) {
        pairs.clear();
        MeshAsset* mesh = nullptr;
        MeshAsset* extraStreams = nullptr;
        PropertyTable* block = nullptr;
        bool extension = false;
        if (RigidMeshRenderer* renderer = resolveInstanceIdAs<RigidMeshRenderer>(entry.instanceId)) {
            for (int32_t slot = 0; slot < renderer->getMaterialCount(); ++slot) {
                ObjectReference reference;
                renderer->getMaterialReference(reference, slot);
                // The slot number doubles as the submesh index. A slot whose material does not
                // resolve is added as null on purpose, since chooseMetaDraws then gives it the
                // default material.
                pairs.push_back(GIMetaDrawPair{resolveMaterial(reference), slot});
            }
            mesh = renderer->cachedMesh();
            // Falls back to resolving the mesh reference when the renderer has no cached mesh; if
            // that fails too, the entry is not drawn.
            if (!mesh) mesh = resolveInstanceIdAs<MeshAsset>(renderer->getMeshReference().instanceId);
            extraStreams = renderer->getExtraStreamsMesh();
            // The const is cast away to hand the block to the device as overrides; this function
            // does not write to it.
            block = const_cast<PropertyTable*>(renderer->getPropertyBlock());
        } else if (RenderExtensionInterface* service = getRenderExtensionInterface();
                   service && service->isGIObject(entry.instanceId)) {
            extension = true;
            auto* material = static_cast<MaterialAsset*>(service->giObjectMaterial(entry.instanceId));
            if (material) {
                // This changes the material itself and not a copy for this draw, so the end of the
                // loop body has to set it back. Otherwise later uses of the material would keep
                // this entry's cell.
                material->setTextureScaleOffset(service->giTexturePropertyId(),
                                                Vector2(entry.textureScale[0], entry.textureScale[1]),
                                                Vector2(entry.textureOffset[0], entry.textureOffset[1]));
                pairs.push_back(GIMetaDrawPair{material, 0});
            }
            mesh = static_cast<MeshAsset*>(service->giObjectMesh(entry.instanceId));
        }
        if (!pairs.empty() && mesh) {
            const Vector4 placement(entry.atlasScaleOffset[0], entry.atlasScaleOffset[1], entry.atlasScaleOffset[2],
                                    entry.atlasScaleOffset[3]);
            // Both lightmap vectors get the same placement, in the device's table and in the
            // properties of the draw, so it does not matter which of the two a meta shader reads.
            setBuiltinVector(*device, kBuiltinAtlasScaleOffset, placement);
            setBuiltinVector(*device, kBuiltinAtlasScaleOffsetAlt, placement);
            PropertyTable drawProperties(kMemProbeSets);
            drawProperties.setVector(kBuiltinAtlasScaleOffset, placement, 0);
            drawProperties.setVector(kBuiltinAtlasScaleOffsetAlt, placement, 0);
            chooseMetaDraws(pairs, flags, kind, entry.instanceId, draws);
            for (const GIMetaDraw& draw : draws) {
                ShaderAsset* shader = draw.material->shaderOrFallback();
                const int32_t subShader = shader ? shader->getActiveSubShaderIndex() : 0;
                const uint32_t* channels = draw.material->applyPass(draw.pass, *context, subShader, true);
                // Without channels there is nothing to feed the mesh draw with, so this draw is
                // skipped and the next one tried.
                if (!channels) continue;
                device->setDrawProperties(&drawProperties);
                if (block) device->setPropertyOverrides(block);
                drawMeshSubmeshWithExtraStreams(channels, *mesh, draw.submesh, entry.instanceId, extraStreams);
            }
        }
        // Stands outside the mesh test because the scale was set before the mesh was known: an
        // extension object without a mesh needs the reset too. Such an object has just the one
        // pair.
        if (extension && !pairs.empty() && pairs[0].material) {
            if (RenderExtensionInterface* service = getRenderExtensionInterface()) {
                pairs[0].material->setTextureScaleOffset(service->giTexturePropertyId(), Vector2(1.0f, 1.0f),
                                                         Vector2(0.0f, 0.0f));
            }
        }
    }
}

bool renderGIMetaTarget(GIMetaPassKind kind, const DynamicArray<GIMetaEntry>& entries, int32_t flags,
                        const ImageRef& image) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (!device || !pool || !image.pixels) return false;
    RenderTargetTexture* target =
        pool->getTemporary(image.width, image.height, 0, 0, 0,
                           kind == GIMetaPassKind::Emission ? kPoolReadWriteLinear : 0, 0, 1);
    // The failure returns all come before any device state is touched. From here the function runs
    // straight through, so every change below meets its restore.
    if (!target) return false;
    // A frame is opened only when none is running, and only a frame opened here is closed again at
    // the end.
    const bool beganFrame = !device->insideFrame();
    if (beganFrame) device->beginFrame();

    const bool srgbWrite = device->getSrgbWrite();
    // Only albedo is written with sRGB conversion, and only in the colour space for which the pass
    // sets its linear flag. Emission goes unconverted into a target requested as linear.
    device->setSrgbWrite(kind == GIMetaPassKind::Albedo && getActiveColorSpace() == 1);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device->clear(kClearAll, clearColour, 1.0f, 0);

    // Copies are kept, not the returned pointers, because the matrices behind those may change
    // once the setters below run.
    const Matrix4x4 world = *device->getWorldMatrix();
    const Matrix4x4 view = *device->getViewMatrix();
    const Matrix4x4 projection = *device->getProjectionMatrix();
    Matrix4x4 ortho;
    // With identity view and world, the square from 0 to 1 fills the whole target, so a position
    // given as an atlas UV lands on its own texel: 0.5, 0.5 is the centre at any size.
    ortho.setOrtho(0.0f, 1.0f, 0.0f, 1.0f, kOrthoNear, 1.0f);
    const Matrix4x4 identity = Matrix4x4::identity();
    device->setProjectionMatrix(&ortho);
    device->setViewMatrix(&identity);
    device->setWorldMatrix(&identity);

    renderGIMetaPass(flags, entries, kind);
    // The wireframe draw covers the texels of triangles too thin to be rasterised.
    const bool wireframe = device->getRenderModeFlag();
    device->setRenderModeFlag(true);
    // The second pass draws into the same target without a clear, so its lines are added to the
    // filled triangles.
    renderGIMetaPass(flags, entries, kind);
    device->setRenderModeFlag(wireframe);

    // Describes the caller's own pixels, so the read writes into them directly with the image's
    // row stride.
    DeviceImage destination;
    destination.pixels = image.pixels;
    destination.width = image.width;
    destination.height = image.height;
    destination.rowBytes = image.rowBytes;
    destination.format = kTexFormatARGB32;
    // Must happen while the target is still active and before it goes back to the pool, where it
    // may be handed out again.
    const bool read = device->readPixels(destination, 0, 0, image.width, image.height, 0, 0);
    device->setWorldMatrix(&world);
    device->setViewMatrix(&view);
    device->setProjectionMatrix(&projection);
    pool->release(target);
    if (beganFrame) device->endFrame();

    // The reordering runs whatever the read returned. After a false result the texels mean
    // nothing, and renderGIInput stops before post-processing them.
    convertArgbToRgba(image);
    device->setSrgbWrite(srgbWrite);
    // The target already belongs to the pool again and must not stay active. What was bound before
    // the call is not brought back, so a caller that goes on drawing has to bind its own target.
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    return read;
}

bool renderGIAlbedo(int32_t width, int32_t height, const DynamicArray<GIMetaEntry>& entries, uint8_t* outTexels,
                    int32_t downsampleSteps, int32_t dilationPasses, int32_t flags, bool postProcess,
                    const GIChartIds* charts) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Only albedo refuses the null device and reports a missing one. The emission path goes
    // straight to the shared function, which returns false without a message when there is no
    // device.
    if (!device || device->rendererKind() == kNullRendererKind) {
        reportError("GI: albedo needs a graphics device that draws", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    return renderGIInput(GIMetaPassKind::Albedo, width, height, entries, outTexels, downsampleSteps, dilationPasses,
                         flags, postProcess, charts);
}

bool renderGIEmission(int32_t width, int32_t height, const DynamicArray<GIMetaEntry>& entries, uint8_t* outTexels,
                      int32_t downsampleSteps, int32_t dilationPasses, int32_t flags, bool postProcess,
                      const GIChartIds* charts) {
    // The kind passed here, and not the flags, selects the linear target and turns on the filter
    // by material emission.
    return renderGIInput(GIMetaPassKind::Emission, width, height, entries, outTexels, downsampleSteps,
                         dilationPasses, flags, postProcess, charts);
}

}  // namespace engine::gi
