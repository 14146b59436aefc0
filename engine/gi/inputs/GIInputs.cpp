/*
 * Fills one GI system's albedo and emission input buffers and has the library encode them.
 * renderSystemInputs turns the system's object records into meta entries, renders them into a
 * scratch block, copies each finished result into its buffer and then encodes albedo before
 * emission. setSystemEmissionColor renders nothing: it has the library set one renderer's colour
 * and then encodes the emission buffer again. Both functions reach the manager through a service
 * table that a module start hook installs.
 */
#include "gi/inputs/GIInputs.h"

#include <algorithm>
#include <cstring>

#include "core/memory/Memory.h"
#include "core/services/ModuleTable.h"
#include "gi/data/GIDataStore.h"
#include "gi/data/GISystemRuntime.h"
#include "gi/library/GILibrary.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/manager/GIManager.h"
#include "math/ColorSpace.h"
#include "objects/model/TypedResolve.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::gi {
namespace {

// After the GI module (order 210) made the manager.
constexpr int32_t kGIInputsModuleOrder = 211;
constexpr int32_t kTexelBytes = 4;
// The vector the instance-emission calls take twice.
constexpr float kInstanceEmissionVector[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Encodes whatever the emission buffer holds at the moment. Callers must already have checked the
// buffer, runtime objects 0 and 2 and recordV12 for null, as nothing is tested here.
bool encodeEmission(GISystemData& data, int32_t width, int32_t height) {
    const GIInputImage image{data.emissionInputBuffer(), width, height, width * kTexelBytes};
    return giLibraryEncodeEmission(data.runtimeObject0(), data.recordV12, image, kGIEmissionScale, 1,
                                   data.runtimeObject2());
}

SceneGIDescription* sceneDescription() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings ? &settings->embeddedRecord() : nullptr;
}

}  // namespace

void collectSystemMetaEntries(const Hash128& systemHash, const SceneGIDescription& description,
                              DynamicArray<GIMetaEntry>& entries) {
    entries.clear();
    const int32_t index = systemIndexByHash(description, systemHash);
    const GIObjectRecord* first = objectRecordOfSystem(description, index);
    const int32_t count = first ? objectCountOfSystem(description, index) : 0;
    if (count <= 0) return;
    // The count comes from data: only the records inside the description's array are taken.
    const int64_t available = description.rendererPlacements.end() - first;
    // With 10 records, a first record at position 7 and a stored count of 5, only 3 records are
    // read.
    const int64_t taken = std::min<int64_t>(count, available);
    for (int64_t i = 0; i < taken; ++i) {
        const GIObjectRecord* record = first + i;
        GIMetaEntry entry;
        entry.instanceId = objectKeyOf(*record);
        GIRendererUvRect uv;
        const GIRendererUvRect* rect = nullptr;
        // An id that resolves to a RigidMeshRenderer passes a default rect, any other passes null,
        // which tells objectAtlasScaleOffset the two cases apart.
        if (resolveInstanceIdAs<RigidMeshRenderer>(entry.instanceId)) rect = &uv;
        GIScaleOffset placement = objectAtlasScaleOffset(rect, *record);
        RenderExtensionInterface* extension = getRenderExtensionInterface();
        GIScaleOffset cell;
        if (extension && extension->isGIObject(entry.instanceId) &&
            giAtlasCellScaleOffset(description, cell, entry.instanceId, systemHash)) {
            // The cell is also kept on its own, because the meta pass sets it as the texture scale
            // and offset on the extension object's material.
            entry.textureScale[0] = cell.scaleU;
            entry.textureScale[1] = cell.scaleV;
            entry.textureOffset[0] = cell.offsetU;
            entry.textureOffset[1] = cell.offsetV;
            // Joins two transforms, the cell applied first and the placement second. A placement
            // of scale 0.5 and offset 0.25 with a cell of scale 0.5 and offset 0.5 gives offset
            // 0.5 * 0.5 + 0.25 = 0.5 and scale 0.25. The offsets must be worked out before the
            // scales, since they need the placement's scale before it is multiplied.
            placement.offsetU = cell.offsetU * placement.scaleU + placement.offsetU;
            placement.offsetV = cell.offsetV * placement.scaleV + placement.offsetV;
            placement.scaleU *= cell.scaleU;
            placement.scaleV *= cell.scaleV;
        }
        // Both scales come first and then both offsets; the meta pass loads the four values into
        // one vector in this order.
        entry.atlasScaleOffset[0] = placement.scaleU;
        entry.atlasScaleOffset[1] = placement.scaleV;
        entry.atlasScaleOffset[2] = placement.offsetU;
        entry.atlasScaleOffset[3] = placement.offsetV;
        entries.push_back(entry);
    }
}

bool renderSystemInputs(GIManager& manager, const Hash128& systemHash, bool includeEmission,
                        bool includeBakedEmission) {
    SceneGIDescription* description = sceneDescription();
    if (!description) return false;
    GISystemData* data = manager.dataRegistry.findSystemData(manager.lookupDataHash(systemHash));
    if (!data) return false;
    auto* albedo = static_cast<uint8_t*>(data->albedoInputBuffer());
    auto* emission = static_cast<uint8_t*>(data->emissionInputBuffer());
    // Everything the two encoders need is checked up front, so a system that is not ready fails
    // before any texel is rendered or overwritten.
    if (!albedo || !emission || !data->runtimeObject0() || !data->runtimeObject1() || !data->runtimeObject2() ||
        !data->recordV12) {
        return false;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!giSystemAtlasSize(*data, &width, &height) || width < 1 || height < 1) return false;
    // Sized for the atlas and not for the render, because the result is halved once on its way
    // out. A 64 x 32 atlas is drawn at 128 x 64 and comes back as 64 * 32 * 4 = 8192 bytes.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * kTexelBytes;
    // Rendering goes to a scratch block so that a failed render leaves the system's input buffer
    // as it was. From here on the block has to be freed on every path, which is why failures are
    // carried in done until after memFree.
    auto* scratch = static_cast<uint8_t*>(memAllocate(bytes, 16, kMemScratch, kAllocQuiet, __FILE__, __LINE__));
    if (!scratch) return false;

    DynamicArray<GIMetaEntry> entries(kMemProbeSets);
    collectSystemMetaEntries(systemHash, *description, entries);
    GIChartIds charts;
    // A system without a cell grid keeps the default chart ids, and they are passed on all the
    // same.
    if (data->cellGrid) charts = GIChartIds{data->cellGrid->cells, data->cellGrid->width, data->cellGrid->height};
    // The render is twice the atlas size: (2w, 2h) as int64 first, refused by the pass above the device's limit.
    const int64_t renderWidth = 2 * static_cast<int64_t>(width);
    const int64_t renderHeight = 2 * static_cast<int64_t>(height);
    // The range tests must stay in front of the call: they are what makes the narrowing casts in
    // its arguments keep their values.
    bool done = renderWidth <= INT32_MAX && renderHeight <= INT32_MAX &&
                renderGIAlbedo(static_cast<int32_t>(renderWidth), static_cast<int32_t>(renderHeight), entries,
                               scratch, 1, 1, kGIMetaAlbedo, true, &charts);
    // The albedo is copied before emission is tried, so if the emission render fails the new
    // albedo stays in the buffer although neither input is encoded.
    if (done) std::memcpy(albedo, scratch, bytes);
    if (done && includeEmission) {
        const int32_t flags = includeBakedEmission ? (kGIMetaRealtimeEmission | kGIMetaBakedEmission)
                                                   : kGIMetaRealtimeEmission;
        done = renderGIEmission(static_cast<int32_t>(renderWidth), static_cast<int32_t>(renderHeight), entries,
                                scratch, 1, 1, flags, true, &charts);
        if (done) std::memcpy(emission, scratch, bytes);
    } else if (done) {
        // Zeroed instead of left alone, because the buffer is encoded below in either case and
        // would otherwise bring back emission from an earlier call.
        std::memset(emission, 0, bytes);
    }
    memFree(scratch, kMemScratch);
    if (!done) return false;

    const GIInputImage albedoImage{albedo, width, height, width * kTexelBytes};
    if (!giLibraryEncodeAlbedo(data->runtimeObject0(), data->recordV12, albedoImage, 1, data->runtimeObject1())) {
        return false;
    }
    return encodeEmission(*data, width, height);
}

bool setSystemEmissionColor(uint32_t rendererKey, GISystemData* data, const float* colour) {
    if (!data || !colour || !data->runtimeObject0() || !data->emissionInputBuffer() || !data->runtimeObject2() ||
        !data->recordV12) {
        return false;
    }
    // The first three channels are converted to linear and the fourth passes through unchanged, so
    // colour must point at four floats.
    const float linear[4] = {gammaToLinear(colour[0]), gammaToLinear(colour[1]), gammaToLinear(colour[2]), colour[3]};
    const size_t size = giLibraryInstanceEmissionScratchSize(data->recordV12);
    // At least one byte is requested, so a scratch size of zero does not reach the allocator.
    void* scratch = giLibraryAllocate(size > 0 ? size : 1, 16, __FILE__, __LINE__, "GI instance emission");
    if (!scratch) return false;
    // The begin and set calls share the scratch block, so it must outlive both. It is freed after
    // them whatever they return, and the results are examined only then.
    const bool begun = giLibraryBeginInstanceEmission(data->runtimeObject0(), data->recordV12, rendererKey,
                                                      kInstanceEmissionVector, kInstanceEmissionVector, scratch);
    const bool set = begun && giLibrarySetInstanceEmission(data->runtimeObject0(), data->recordV12, rendererKey,
                                                           kInstanceEmissionVector, kInstanceEmissionVector, scratch,
                                                           linear);
    giLibraryFree(scratch, __FILE__, __LINE__, "GI instance emission");
    int32_t width = 0;
    int32_t height = 0;
    if (!set || !giSystemAtlasSize(*data, &width, &height)) return false;
    return encodeEmission(*data, width, height);
}

void installGIInputServices() {
    GIInputServices services;
    services.renderSystemInputs = &renderSystemInputs;
    services.setSystemEmissionColor = &setSystemEmissionColor;
    setGIInputServices(services);
}

namespace {
void installGIInputsHook(uint32_t) { installGIInputServices(); }
}  // namespace
const ModuleRegistrar gGIInputsModule(&installGIInputsHook, nullptr, kGIInputsModuleOrder, 0);

// A reference to this symbol makes the linker take this object file out of a static library, and
// the registrar above comes along with it.
void linkGIInputs() {}

}  // namespace engine::gi
