/*
 * Draws reflection probes into a screen-sized target and then composites that target into the
 * light buffer. The render step draws the default reflection first, then collects probe records
 * through the replaceable source, sorts them, and draws one after another so that later ones blend
 * over earlier ones. A probe's placement against the near and far planes decides whether it is
 * drawn as a full-screen quad, as a plain box, or as a box preceded by a stencil marking pass.
 * Values reach the shader through device built-ins, a property table and context properties, which
 * have to be written before the material pass is applied. The composite is a separate call that
 * expects the target produced by the render step and does nothing unless the reflection material
 * has a second pass.
 */
#include "render/paths/DeferredReflections.h"

#include <algorithm>
#include <cmath>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/ViewProjection.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/probes/ProbeTables.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraComponent.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/RenderPassHelpers.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/ScreenQuads.h"

namespace engine {

namespace {

// Stencil bit that a pixel must carry for a probe's box draw to touch it. The probe states only
// read it: the marked case masks it out of writes and the unmarked case keeps the stencil as it
// is.
constexpr uint8_t kReflectionCoveredBit = 0x80;

// The squared length is enough for ordering, so no root is taken. A null probe counts as 3 x 0.5 x
// 0.5 = 0.75.
float squaredHalfExtents(const DeferredReflectionProbe* probe) {
    const Vector3 h = probe != nullptr ? probe->halfExtents
                                       : Vector3(kDefaultProbeHalfExtent, kDefaultProbeHalfExtent,
                                                 kDefaultProbeHalfExtent);
    return static_cast<float>(h.x * h.x + h.y * h.y + h.z * h.z);
}

// Classification and the volume matrix both take their size from here, so the box that is tested
// against the planes is the box that is drawn. Changing one without the other would let a drawn
// box be clipped without being noticed.
Vector3 grownHalfExtents(const DeferredReflectionProbe& probe) {
    const float b = probe.blendDistance;
    return Vector3(probe.halfExtents.x + b, probe.halfExtents.y + b, probe.halfExtents.z + b);
}

}  // namespace

// With equal importance, half extents (5, 5, 5) give 75 and (1, 1, 1) give 3, so the large box is
// drawn first and the small one blends over it. Equal probes compare false both ways, which the
// standard sort requires of its comparison.
bool compareCubemapCaptureProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b) {
    const int16_t importanceA = a != nullptr ? a->importance : 1;
    const int16_t importanceB = b != nullptr ? b->importance : 1;
    if (importanceA != importanceB) return importanceA < importanceB;
    return squaredHalfExtents(a) > squaredHalfExtents(b);
}

void sortReflectionProbes(DynamicArray<const DeferredReflectionProbe*>& probes) {
    std::stable_sort(probes.begin(), probes.end(), compareCubemapCaptureProbes);
}

// Treats the grown box as a sphere around its centre, so the answer does not depend on how the box
// is turned to the view and may report a crossing that the box itself just misses. With near 0.3,
// far 1000, half extents (1, 1, 1) and no blend distance, r is about 1.73: a centre 10 ahead spans
// 8.27 to 11.73 and is marked, while a centre 1 ahead starts at -0.73 and crosses near.
ProbePlacement classifyReflectionProbe(const DeferredReflectionProbe& probe, const Vector3& cameraPosition,
                                       const Vector3& viewDirection, float nearDistance, float farDistance) {
    const Vector3 offset = probe.boxCenter - cameraPosition;
    // Signed depth of the centre along the view axis. It is a distance only if viewDirection has
    // unit length, and it is negative for a centre behind the camera.
    const float d = offset.x * viewDirection.x + offset.y * viewDirection.y + offset.z * viewDirection.z;
    const Vector3 grown = grownHalfExtents(probe);
    const float r = std::sqrt(grown.x * grown.x + grown.y * grown.y + grown.z * grown.z);
    ProbePlacement placement;
    // The factors pull both planes slightly inwards, so a box that barely touches one already
    // counts as crossing: near 0.3 is compared as 0.3003 and far 1000 as 999.
    placement.crossesNear = nearDistance * kProbeNearFactor >= d - r;
    placement.crossesFar = d + r >= farDistance * kProbeFarFactor;
    placement.fullScreen = placement.crossesNear && placement.crossesFar;
    // Marking needs the whole box between the planes, where neither its near nor its far side is
    // clipped. A box that crosses exactly one plane is neither marked nor full screen and is drawn
    // in a single step.
    placement.marked = !placement.crossesNear && !placement.crossesFar;
    return placement;
}

void probeBlendVector(const DeferredReflectionProbe& probe, float out[4]) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 0.0f;
    // The lower bound keeps the fourth component above zero even for a probe with no blend
    // distance. Only this vector is raised; the box volume still grows by the stored distance.
    out[3] = probe.blendDistance > kProbeBlendEpsilon ? probe.blendDistance : kMinimumProbeBlend;
}

// The box stays aligned to the world axes, as only the diagonal and the translation are filled.
// The factor 2 turns half extents into full edge lengths for a box mesh of edge 1: half extents
// (2, 1, 3) with blend distance 0.5 give edges 5, 3 and 7.
Matrix4x4 probeVolumeMatrix(const DeferredReflectionProbe& probe) {
    const Vector3 grown = grownHalfExtents(probe);
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0] = 2.0f * grown.x;
    m.m[5] = 2.0f * grown.y;
    m.m[10] = 2.0f * grown.z;
    m.m[12] = probe.boxCenter.x;
    m.m[13] = probe.boxCenter.y;
    m.m[14] = probe.boxCenter.z;
    return m;
}

void applyReflectionProbeStates(GraphicsDevice& device, const ProbePlacement& placement) {
    // A marked probe keeps the marking's raster and depth states. One crossing
    // only the far plane gets those of a box in front of the camera, rather
    // than whatever the draw before it left.
    if (!placement.marked) {
        RasterDescriptor raster;
        // When the box reaches the near plane its front faces may be clipped away, so the back
        // faces are drawn and pass where they lie at or behind the stored depth. Otherwise the
        // front faces are drawn and pass where they lie at or before it.
        raster.cullMode = placement.crossesNear ? kCullFront : kCullBack;
        device.setRasterState(device.createRasterState(&raster));
        DepthDescriptor depth;
        depth.writeEnabled = 0;
        depth.compareFunction = placement.crossesNear ? kCompareGreaterEqual : kCompareLessEqual;
        device.setDepthState(device.createDepthState(&depth));
    }

    StencilDescriptor stencil;
    stencil.enabled = 1;
    const uint8_t mark = placement.marked ? kLightVolumeStencilMark : 0;
    // The read mask equals the reference value set below, so the equal test means that every bit
    // named here must be set: the covered bit alone, or the covered bit together with the volume
    // mark.
    stencil.readMask = static_cast<uint8_t>(kReflectionCoveredBit | mark);
    stencil.writeMask = placement.marked ? kLightVolumeStencilMark : 0xFF;
    // A marked draw zeroes the mark whatever the outcome of the tests, so the pixels it covers are
    // clean for the next probe's marking. The write mask limits that zeroing to the mark, which
    // leaves the covered bit for later probes.
    const uint8_t operation = placement.marked ? kStencilZero : kStencilKeep;
    for (StencilFaceDescriptor* face : {&stencil.front, &stencil.back}) {
        face->compare = kCompareEqual;
        face->passOperation = operation;
        face->failOperation = operation;
        face->depthFailOperation = operation;
    }
    device.setStencilState(device.createStencilState(&stencil), kReflectionCoveredBit | mark);
}

}  // namespace engine

namespace engine {

namespace {

constexpr int32_t kCameraEventBeforeReflections = 21;
constexpr int32_t kCameraEventAfterReflections = 22;
constexpr const char* kReflectionsTargetName = "engDeferredReflections";
constexpr const char* kReflectionsTextureName = "engCameraReflectionsTexture";
constexpr const char* kFullScreenName = "engLightFullScreen";
constexpr const char* kBlendSourceName = "engLightBlendSource";
constexpr const char* kBlendDestinationName = "engLightBlendDestination";
// Reflection target formats.
constexpr int32_t kFormatHalfFloat = 2;
constexpr int32_t kFormatWideColour = 8;
constexpr int32_t kFormatDefault = 0;
// Below this length the camera's forward axis is taken as +z.
constexpr float kViewDirectionEpsilon = 1e-6f;

InstanceId gReflectionMaterialId = 0;

// Property ids for built-ins are made by joining a tag with the slot number, so no name has to be
// looked up. The same slot number also indexes the device's built-in arrays.
PropertyNameId vectorId(int32_t builtin) {
    return static_cast<PropertyNameId>(kPropertyIdVectorTag | static_cast<uint32_t>(builtin));
}
PropertyNameId textureId(int32_t builtin) {
    return static_cast<PropertyNameId>(kPropertyIdTextureTag | static_cast<uint32_t>(builtin));
}

void managerProbes(void*, DynamicArray<DeferredReflectionProbe>& out) {
    if (const CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager())
        collectManagerReflectionProbes(*manager, out);
}

// The outputs get their neutral values before anything can fail, so an absent manager yields
// texture 0 and decode (1, 1, 0, 0).
void managerDefaultReflection(void*, TextureId* texture, float decode[4]) {
    *texture = 0;
    decode[0] = 1.0f;
    decode[1] = 1.0f;
    decode[2] = 0.0f;
    decode[3] = 0.0f;
    const CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    if (manager == nullptr) return;
    ReflectedObject* object = resolveInstanceId(manager->defaultReflection());
    // The id may resolve to nothing or to an object of another type, so the type is checked before
    // the cast. The intensity below is still taken when no texture was found.
    if (object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor()))
        *texture = static_cast<TextureBase*>(object)->getTextureId();
    decode[0] = manager->defaultReflectionIntensity();
}

MaterialAsset* reflectionMaterial() {
    DefaultShaderTable* table = getDefaultShaderTable();
    return table != nullptr
               ? table->getOrCreateKeptMaterial(*table->entryForKind(kDeferredShadingReflections),
                                                &gReflectionMaterialId, 1)
               : nullptr;
}

// A missing material, shader or query counts as zero passes, which makes the composite skip
// itself.
int32_t reflectionPassCount(MaterialAsset* material) {
    ShaderAsset* shader = material != nullptr ? material->shaderOrFallback() : nullptr;
    if (shader == nullptr) return 0;
    const ForwardShaderQueries& queries = defaultForwardShaderQueries();
    return queries.passCount != nullptr ? queries.passCount(shader, shader->getActiveSubShaderIndex()) : 0;
}

// A null result means there is nothing to draw with, and the callers test for it before each draw.
// Properties and projection are set before this call, while device states specific to a draw are
// set after it so that they have the last word.
const uint32_t* applyPass(MaterialAsset* material, int32_t pass, ShaderPassContext& context) {
    const DeferredLightServices& services = deferredLightServices();
    return services.applyMaterialPass != nullptr ? services.applyMaterialPass(services.user, material, pass, context)
                                                 : nullptr;
}

// The six values of one draw, into the device's built-ins and the table.
struct ProbeValues {
    TextureId texture = 0;
    Vector4 decode;
    Vector4 boxMin;
    Vector4 boxMax;
    // The fourth component is the box projection switch: 1 on, 0 off.
    Vector4 position;
    // The blend distance sits in the fourth component, the other three are zero.
    Vector4 blend;
};

// Writes each value twice, to the device's built-in block and to the property table, and the two
// have to agree. The table is emptied on entry and again at the end, so nothing carries over from
// one probe to the next.
void writeProbeValues(GraphicsDevice& device, DrawPropertyTable& table, const ProbeValues& values) {
    table.clearKeepingStorage();
    table.setTextureById(textureId(kBuiltinTextureReflectionCube0), values.texture, 4, 0);
    BuiltinValueBlock& builtins = device.builtinValues();
    builtins.textures[kBuiltinTextureReflectionCube0].textureId = values.texture;
    builtins.textures[kBuiltinTextureReflectionCube0].dimensionKind = 4;
    const struct {
        int32_t slot;
        const Vector4* value;
    } vectors[] = {{kBuiltinVectorReflectionProbeHdr, &values.decode},
                   {kBuiltinVectorReflectionProbeBoxMin, &values.boxMin},
                   {kBuiltinVectorReflectionProbeBoxMax, &values.boxMax},
                   {kBuiltinVectorReflectionProbePosition, &values.position},
                   {kBuiltinVectorReflectionProbeParams, &values.blend}};
    for (const auto& v : vectors) {
        float* slot = builtins.vectors[v.slot];
        slot[0] = v.value->x;
        slot[1] = v.value->y;
        slot[2] = v.value->z;
        slot[3] = v.value->w;
        setPassVectorProperty(table, vectorId(v.slot), *v.value, kPassVectorAppend);
    }
    // Vectors are added in append mode, so pending entries are committed before the table is
    // handed to the device.
    if (!table.pending.empty()) table.commitPendingEntries(table.pending);
    device.setDrawProperties(&table);
    table.clearKeepingStorage();
}

Vector4 point(const Vector3& v, float w) { return Vector4(v.x, v.y, v.z, w); }

// Falls back step by step: half float only for a high-range camera that can have it, then the wide
// colour format, then the default. Without capability data nothing can be checked, so the default
// is taken.
int32_t chooseReflectionFormat(bool highRange) {
    const GpuCaps* caps = getGpuCaps();
    if (caps == nullptr) return kFormatDefault;
    if (highRange && caps->renderTextureFormatSupported[kFormatHalfFloat]) return kFormatHalfFloat;
    if (caps->renderTextureFormatSupported[kFormatWideColour]) return kFormatWideColour;
    return kFormatDefault;
}

void drawBox(const uint32_t* channels, const Matrix4x4& matrix) {
    const DeferredLightServices& services = deferredLightServices();
    if (channels != nullptr && services.drawLightMesh != nullptr)
        services.drawLightMesh(services.user, channels, kReflectionMeshBox, matrix);
}

}  // namespace

// Returns the one shared instance by reference, so a change made through it stays in force for
// later renders. Either callback may be null, in which case the render step keeps its own defaults
// or an empty probe list.
DeferredReflectionSource& deferredReflectionSource() {
    static DeferredReflectionSource source{managerProbes, managerDefaultReflection, nullptr};
    return source;
}

void collectManagerReflectionProbes(const CubemapCaptureProbeManager& manager,
                                    DynamicArray<DeferredReflectionProbe>& out) {
    const ProbeTables& tables = manager.tables();
    const DynamicArray<CubemapCaptureProbe*>& registered = manager.registeredProbes();
    // Records are appended to what the list already holds. The table size is only an estimate of
    // how many will be added, since some probes are skipped.
    out.reserve(out.size() + tables.cubeParams.size());
    for (const CubemapCaptureProbe* probe : registered) {
        if (probe == nullptr || probe->type() != probeTypeCube) continue;
        const int32_t slot = probe->tableSlot();
        // A probe can be registered without a valid row in both tables, so the slot is checked
        // against each before it is used as an index.
        if (slot < 0 || slot >= tables.cubeBounds.size() || slot >= tables.cubeParams.size()) continue;
        const ProbeCubeBounds& bounds = tables.cubeBounds[slot];
        const ProbeCubeParams& params = tables.cubeParams[slot];
        DeferredReflectionProbe record;
        // The tables hold importance widened from the probe's 16 bits.
        record.importance = static_cast<int16_t>(params.importance);
        record.boxCenter = Vector3(bounds.centre[0], bounds.centre[1], bounds.centre[2]);
        record.halfExtents = Vector3(bounds.extents[0], bounds.extents[1], bounds.extents[2]);
        record.blendDistance = probe->blendDistance();
        record.boxProjection = params.boxProjection != 0.0f;
        record.position = Vector3(params.position[0], params.position[1], params.position[2]);
        // The tables stand the black cube in for a missing texture; the draw
        // binds none instead.
        record.texture = probe->resolveTexture() != nullptr ? static_cast<TextureId>(params.textureId) : 0;
        std::copy(params.decode, params.decode + 4, record.decode);
        out.push_back(record);
    }
}

// Order matters throughout: the target is bound and cleared, the default reflection fills it, the
// sorted probes blend over it, and the stencil state is reset before the closing camera event. Any
// early return leaves the output null.
void renderDeferredReflections(DeferredShadingPass& pass, RenderTargetTexture* currentTarget,
                               RenderTargetTexture** outReflections) {
    if (outReflections != nullptr) *outReflections = nullptr;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    CameraRenderContext* cameraContext = pass.cameraContext;
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (device == nullptr || context == nullptr || cameraContext == nullptr || cameraContext->camera == nullptr ||
        pool == nullptr)
        return;
    CameraComponent& camera = *cameraContext->camera;
    MaterialAsset* material = pass.reflectionsMaterial != nullptr ? pass.reflectionsMaterial : reflectionMaterial();

    const int32_t format = chooseReflectionFormat(camera.highRangeActive != 0);
    RenderTargetTexture* target = pool->getTemporary(-1, -1, 0, format, 0, 0, 0, 1);
    if (target == nullptr) {
        StdString text = formatString("The deferred reflections target (format %d) could not be had; the camera "
                                      "renders without reflection probes",
                                      format);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return;
    }
    target->setName(kReflectionsTargetName);
    target->setFilterMode(0);
    target->ensureCreated();
    // The target is handed out before anything is drawn and is not given back to the pool here.
    // Callers therefore have to treat a non-null result as a target still in use.
    if (outReflections != nullptr) *outReflections = target;
    if (cameraContext->pathData != nullptr) cameraContext->pathData->setBuiltinTarget(kBuiltinTargetReflections, target);
    SurfaceHandle colour = target->colorSurface();
    // The current target's depth surface is bound beside the new colour surface, because the probe
    // draws test its depth and stencil contents.
    setRenderTargets(1, &colour, currentTarget != nullptr ? currentTarget->depthSurface() : nullptr, target, 0, -1, 0,
                     0);
    const float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Only colour is cleared. Clearing depth or stencil here would destroy what the box draws are
    // tested against.
    device->clear(kClearColor, clearColour, 1.0f, 0);
    device->setMirroredWorld(false);
    runCameraEvent(camera, kCameraEventBeforeReflections);

    // Pushed just past the near plane for placing the full-screen quads. Classification applies
    // the same factor itself, so it is given the unscaled near distance further down.
    const float nearDistance = camera.getNearClipPlane() * kProbeNearFactor;
    const float farDistance = camera.getFarClipPlane();
    const Matrix4x4 cameraToWorld = camera.getCameraToWorldMatrix();
    // Camera space looks down -z.
    Vector3 forward(-cameraToWorld.m[8], -cameraToWorld.m[9], -cameraToWorld.m[10]);
    const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    // Normalising is needed for the depth computed in classification. An axis too short to divide
    // by is replaced with (0, 0, -1).
    forward = length > kViewDirectionEpsilon ? Vector3(forward.x / length, forward.y / length, forward.z / length)
                                             : Vector3(0.0f, 0.0f, -1.0f);
    const Vector3 cameraPosition(cameraToWorld.m[12], cameraToWorld.m[13], cameraToWorld.m[14]);

    StencilStateHandle defaultStencil = createDisabledStencilState(*device);
    device->setStencilState(defaultStencil, 0);
    DepthDescriptor always;
    always.writeEnabled = 0;
    always.compareFunction = kCompareAlways;
    DepthStateHandle depthAlways = device->createDepthState(&always);

    loadLightVolumeMeshes();
    DrawPropertyTable table(kMemFrame);
    // Room for the six entries of one draw: one texture and five vectors.
    table.pending.reserve(6);

    // The default reflection over the whole screen.
    const DeferredReflectionSource& source = deferredReflectionSource();
    ProbeValues values;
    float decode[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    if (source.defaultReflection != nullptr) source.defaultReflection(source.user, &values.texture, decode);
    values.decode = Vector4(decode[0], decode[1], decode[2], decode[3]);
    // The default reflection uses a huge box with box projection off, so it is not tied to any
    // place in the scene.
    values.boxMin = Vector4(-kDefaultReflectionBoxExtent, -kDefaultReflectionBoxExtent, -kDefaultReflectionBoxExtent,
                            1.0f);
    values.boxMax =
        Vector4(kDefaultReflectionBoxExtent, kDefaultReflectionBoxExtent, kDefaultReflectionBoxExtent, 1.0f);
    values.position = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    values.blend = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    const TextureId black = getBuiltinBlackCubemapId();
    // Replacing 0 with the black cube has a second effect: the comparison before the draw then
    // finds both ids equal and skips it, leaving the cleared target as the background for the
    // probes.
    if (values.texture == 0) values.texture = black;
    writeProbeValues(*device, table, values);
    const PropertyNameId fullScreenId = propertyIdOf(kFullScreenName);
    context->properties.setFloat(fullScreenId, 1.0f, 0);
    if (material != nullptr) {
        material->setFloat(propertyIdOf(kBlendSourceName), 1.0f);
        material->setFloat(propertyIdOf(kBlendDestinationName), 0.0f);
    }
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (drawsDefaultReflection(values.texture, black)) {
        // The quad needs an orthographic projection, but the probe boxes after it need the
        // camera's own, so that is captured first and restored afterwards.
        SavedViewProjection saved;
        saved.capture(*device);
        setOrthoProjection(0.0f, farDistance, *device);
        const uint32_t* channels = applyPass(material, 0, *context);
        // Set after the pass is applied so that the quad is not rejected by the scene depth still
        // bound to the target.
        device->setDepthState(depthAlways);
        if (channels != nullptr) drawFullScreenQuad(*device, camera, channels, unit, nearDistance);
        saved.restore();
    }

    DynamicArray<DeferredReflectionProbe> probes(kMemFrame);
    if (source.collectProbes != nullptr) source.collectProbes(source.user, probes);
    DynamicArray<const DeferredReflectionProbe*> order(kMemFrame);
    order.reserve(probes.size());
    // The sorted list points into the probes array, so that array must not grow or be reordered
    // from here until the loop ends.
    for (const DeferredReflectionProbe& probe : probes) order.push_back(&probe);
    sortReflectionProbes(order);
    // One pair of blend factors serves all probes, so it is set once, after the default draw has
    // used its own pair.
    if (material != nullptr) {
        material->setFloat(propertyIdOf(kBlendSourceName), kProbeBlendSource);
        material->setFloat(propertyIdOf(kBlendDestinationName), kProbeBlendDestination);
    }
    for (const DeferredReflectionProbe* probe : order) {
        if (probe == nullptr) continue;
        ProbeValues v;
        v.texture = probe->texture;
        v.decode = Vector4(probe->decode[0], probe->decode[1], probe->decode[2], probe->decode[3]);
        // The shader gets the box without the blend distance, although the drawn volume includes
        // it. A centre of 10 with half extent 2 and blend distance 1 is sent as 8 to 12 while the
        // drawn box runs from 7 to 13.
        v.boxMin = point(probe->boxCenter - probe->halfExtents, 1.0f);
        v.boxMax = point(probe->boxCenter + probe->halfExtents, 1.0f);
        v.position = point(probe->position, probe->boxProjection ? 1.0f : 0.0f);
        float blend[4];
        probeBlendVector(*probe, blend);
        v.blend = Vector4(blend[0], blend[1], blend[2], blend[3]);
        writeProbeValues(*device, table, v);

        // Captured anew for each probe; both ways out of the loop body restore it, so an
        // orthographic projection never reaches the next probe's box.
        SavedViewProjection saved;
        saved.capture(*device);
        const ProbePlacement placement =
            classifyReflectionProbe(*probe, cameraPosition, forward, camera.getNearClipPlane(), farDistance);
        if (placement.fullScreen) setOrthoProjection(0.0f, farDistance, *device);
        // The property lives in the shared context and keeps its last value, so it is written for
        // each probe, including the 0 for box draws.
        context->properties.setFloat(fullScreenId, placement.fullScreen ? 1.0f : 0.0f, 0);
        const Matrix4x4 matrix = probeVolumeMatrix(*probe);
        // First of two draws: the box goes through the stencil marking states to mark pixels, and
        // the reflection draw below then touches only marked ones. Both use the same matrix, so
        // they cover the same volume.
        if (placement.marked) {
            const uint32_t* marking = applyPass(getSecondaryDefaultMaterial(), 0, *context);
            applyVolumeMarkingStates(*device, 0, kReflectionCoveredBit);
            drawBox(marking, matrix);
            // The blend state is put back before the reflection material's pass is applied, so the
            // marking's blend setup does not carry into the probe's own draw.
            restoreDefaultBlendState(*device);
        }
        const uint32_t* channels = applyPass(material, 0, *context);
        if (placement.fullScreen) {
            if (channels != nullptr) drawFullScreenQuad(*device, camera, channels, unit, nearDistance);
            saved.restore();
            continue;
        }
        // Comes after the pass so that these states apply to the box. For a marked probe only the
        // stencil state changes here, so no raster or depth state may be set between the marking
        // and this draw.
        applyReflectionProbeStates(*device, placement);
        drawBox(channels, matrix);
        saved.restore();
    }

    // Turns stencil testing off before the camera event runs, so that work hooked there does not
    // inherit a probe's stencil test.
    device->setStencilState(defaultStencil, 0);
    runCameraEvent(camera, kCameraEventAfterReflections);
}

void compositeDeferredReflections(DeferredShadingPass& pass, RenderTargetTexture* reflections,
                                  RenderTargetTexture* lightBuffer) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    CameraRenderContext* cameraContext = pass.cameraContext;
    if (device == nullptr || context == nullptr || cameraContext == nullptr || cameraContext->camera == nullptr)
        return;
    MaterialAsset* material = pass.reflectionsMaterial != nullptr ? pass.reflectionsMaterial : reflectionMaterial();
    // Also the null check for the material: a null one counts as zero passes and returns here, so
    // the lines below may use it freely.
    if (!compositesReflections(reflectionPassCount(material))) return;
    CameraComponent& camera = *cameraContext->camera;
    const bool highRange = camera.highRangeActive != 0;
    // The blend factors follow the same camera flag that chose the target's format. They overwrite
    // the probe pair left on this shared material, and the next render sets its own again.
    material->setFloat(propertyIdOf(kBlendSourceName), highRange ? 1.0f : kReflectionCompositeSource);
    material->setFloat(propertyIdOf(kBlendDestinationName), highRange ? 1.0f : 0.0f);
    const PropertyNameId name = propertyIdOf(kReflectionsTextureName);
    // Without a reflections target the name is bound to texture 0, so the shader cannot pick up a
    // texture left there by an earlier camera.
    if (reflections != nullptr)
        reflections->setGlobalTexture(name, *context);
    else
        context->properties.setTextureById(name, 0, 2, 0);
    // Set explicitly because the last probe drawn may have left 0 here.
    context->properties.setFloat(propertyIdOf(kFullScreenName), 1.0f, 0);
    // Bound before the projection is captured and changed. Without a light buffer the camera's
    // current target receives the result.
    setActiveRenderTarget(lightBuffer != nullptr ? lightBuffer : camera.currentTarget, 0, -1, 0, 0);
    SavedViewProjection saved;
    saved.capture(*device);
    setOrthoProjection(0.0f, camera.getFarClipPlane(), *device);
    // Pass 1 is the composite, whereas the probe draws use pass 0. The pass count check above
    // guarantees that it exists.
    const uint32_t* channels = applyPass(material, 1, *context);
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (channels != nullptr)
        drawFullScreenQuad(*device, camera, channels, unit, camera.getNearClipPlane() * kProbeNearFactor);
    saved.restore();
}

}  // namespace engine
