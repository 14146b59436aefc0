/*
 * Fills one render node from a drawable and gives back what the node holds. A fill copies the
 * render data first, then settles the probe fields from that copy, then takes the materials, whose
 * entries lie in memory reserved through the caller's block writer. The copy takes a reference on
 * the property table and the material step one on each shared data it finds, and the release
 * functions drop both. The material step has a main-thread form that may resolve objects and a job
 * form that gives up instead. A small static table beside this maps batch callbacks to their
 * streamed forms.
 */
#include "drawing/nodes/RenderNode.h"

#include "core/log/Report.h"
#include "core/memory/BlockPool.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// The byte count is rounded up to a multiple of 4. The memory comes back unconstructed, so a
// caller must write a slot before anything reads or releases it. Null when the writer has no
// block.
RenderMaterialEntry* reserveMaterialEntries(GrowableBlockBuffer& blockBuffer, int32_t count) {
    const uint32_t bytes = (static_cast<uint32_t>(count) * sizeof(RenderMaterialEntry) + 3u) & ~3u;
    return static_cast<RenderMaterialEntry*>(blockBuffer.reserve(bytes));
}

// Render jobs only take the placeholder's data when it is built already.
RenderMaterialEntry placeholderEntry(bool inJob) {
    // The shared pointer stays null when there is no placeholder, or in a job when its data is not
    // built yet; the job fill has to tell these two apart.
    RenderMaterialEntry entry;
    MaterialAsset* placeholder = getPlaceholderMaterial();
    if (placeholder != nullptr) entry.shared = inJob ? placeholder->tryAcquireSharedData() : placeholder->acquireSharedData();
    entry.renderQueue = -1;
    return entry;
}

constexpr int32_t kMaxBatchStreams = 4;
// Slots fill from the front and are not emptied again, so the first null callback marks the end of
// the used ones.
struct BatchStreamSlot {
    RenderNodeBatchCallback callback = nullptr;
    RenderNodeBatchStream stream;
};
BatchStreamSlot gBatchStreams[kMaxBatchStreams];

}  // namespace

// Registering a callback a second time replaces its stream in the same slot. With four different
// callbacks stored, a fifth is reported and dropped.
void registerBatchStream(RenderNodeBatchCallback callback, const RenderNodeBatchStream& stream) {
    if (callback == nullptr) return;
    for (BatchStreamSlot& slot : gBatchStreams) {
        if (slot.callback == nullptr || slot.callback == callback) {
            slot.callback = callback;
            slot.stream = stream;
            return;
        }
    }
    reportError("No room for another batch callback's streamed form; its runs are drawn whole", 0, __FILE__,
                __LINE__, kReportError, 0);
}

// The result points into the static table, so a later registration of the same callback changes
// what it shows.
const RenderNodeBatchStream* batchStreamOf(RenderNodeBatchCallback callback) {
    if (callback == nullptr) return nullptr;
    for (const BatchStreamSlot& slot : gBatchStreams) {
        if (slot.callback == callback) return &slot.stream;
        if (slot.callback == nullptr) break;
    }
    return nullptr;
}

// The assignment overwrites the node's old property table pointer without releasing it, so the
// node must hold no references on entry. Materials, draw callbacks and the light-probe
// interpolation are left as they were; the caller sets them.
void copyRenderDataToNode(RendererDrawInfo& drawInfo, const RendererRenderData& renderData, float lodFade,
                          RenderNode& node) {
    node.probeVolumeIndex = -1;
    node.subOrder = 0;
    node.probeAnchorSlot = -1;
    node.probeAnchorImportance = -1;
    node.meshHandle = 0;
    node.nodeFlags = 0;
    node.batchScanFlags = 0;
    node.distanceBias = 0.0f;
    node.renderData = renderData;
    if (renderData.propertyOverrides != nullptr) renderData.propertyOverrides->retain();
    node.nodeKind = 0;
    node.lodFade = lodFade;
    node.layer = drawInfo.getLayer();
    node.drawInfo = &drawInfo;
    node.ownerInstanceId = drawInfo.ownerInstanceId();
}

// Needs the node's render data already copied, since bounds and flags are read from the node. The
// mode fallback changes that copy and not the drawable.
void fillNodeProbeData(RendererDrawInfo& drawInfo, const CameraRenderParams& params, RenderNode& node) {
    node.probeSelectionBox = node.renderData.worldBounds;
    node.probeAnchorSlot = -1;
    node.probeAnchorImportance = -1;
    if (const auto resolveAnchor = cameraProbeHooks().resolveAnchor) {
        // A missing anchor object, or one that is no transform, counts as
        // none. Never loads: render jobs fill nodes too.
        ReflectedObject* object = findLiveObject(drawInfo.probeAnchor.instanceId);
        TransformComponent* anchor = object != nullptr && object->isDerivedFrom(*TransformComponent::staticDescriptor())
                                         ? static_cast<TransformComponent*>(object)
                                         : nullptr;
        int32_t slot = -1, importance = -1;
        resolveAnchor(anchor, node.renderData.worldBounds, node.probeSelectionBox, slot, importance);
        node.probeAnchorSlot = static_cast<int16_t>(slot);
        node.probeAnchorImportance = static_cast<int16_t>(importance);
    }
    node.probeVolumeIndex = static_cast<int16_t>(probeVolumeIndexForNode(node));
    uint32_t& flags = node.renderData.renderFlags;
    // The mode is read before the fallback, so a node going from 2 to 1 still counts as 2 below
    // and continues to the light-probe part like any node of mode 1.
    const uint32_t mode = (flags & kRenderFlagLightProbeMask) >> kRenderFlagLightProbeShift;
    if (mode == 2 && node.probeVolumeIndex == -1) {
        flags = (flags & ~kRenderFlagLightProbeMask) | (1u << kRenderFlagLightProbeShift);
    }
    node.lightProbeInterpolation = LightProbeInterpolation{};
    if (mode != 1 && mode != 2) return;
    // A fixed tetrahedron is taken as it stands: no search runs, and the weights stay zero.
    if ((flags & kRenderFlagFixedProbeTetrahedron) != 0) {
        node.lightProbeInterpolation.cell = node.renderData.probeTetrahedronHint;
        return;
    }
    node.lightProbeInterpolation.cell = drawInfo.renderData.probeTetrahedronHint;
    findProbeTetrahedron(params, node.renderData.worldBounds.center, node.lightProbeInterpolation);
    // Stored on the drawable rather than the node, so its next fill starts the search from here.
    drawInfo.renderData.probeTetrahedronHint = node.lightProbeInterpolation.cell;
}

// Builds the camera parameters anew on each call; a loop over many nodes can build them once and
// use the other overload.
void fillNodeProbeData(RendererDrawInfo& drawInfo, RenderNode& node) {
    CameraRenderParams params;
    fillCameraRenderParams(params);
    fillNodeProbeData(drawInfo, params, node);
}

bool fillNodeMaterials(RendererDrawInfo& drawInfo, GrowableBlockBuffer& blockBuffer, RenderNode& node) {
    const int32_t count = drawInfo.getMaterialCount();
    node.materialCount = count > 0 ? count : 0;
    node.materials = nullptr;
    if (count <= 0) return true;
    RenderMaterialEntry* entries = reserveMaterialEntries(blockBuffer, count);
    if (entries == nullptr) {
        // The count goes back to 0 so that it agrees with the null entry pointer.
        node.materialCount = 0;
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        ObjectReference reference;
        drawInfo.getMaterialReference(reference, i);
        ReflectedObject* object = reference.instanceId != 0 ? resolveInstanceId(reference.instanceId) : nullptr;
        // The type test must come before the cast, as an instance id can name an object of another
        // class.
        if (object != nullptr && object->isDerivedFrom(*MaterialAsset::staticDescriptor())) {
            auto* material = static_cast<MaterialAsset*>(object);
            entries[i].shared = material->acquireSharedData();
            entries[i].renderQueue = material->customRenderQueue();
        } else {
            entries[i] = placeholderEntry(false);
        }
    }
    node.materials = entries;
    return true;
}

bool fillNodeMaterialsInJob(RendererDrawInfo& drawInfo, GrowableBlockBuffer& blockBuffer, RenderNode& node) {
    const int32_t count = drawInfo.getMaterialCount();
    node.materialCount = count > 0 ? count : 0;
    node.materials = nullptr;
    if (count <= 0) return true;
    RenderMaterialEntry* entries = reserveMaterialEntries(blockBuffer, count);
    if (entries == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
        ObjectReference reference;
        drawInfo.getMaterialReference(reference, i);
        if (reference.instanceId == 0) {
            entries[i] = placeholderEntry(true);
            // A null entry is accepted when no placeholder exists at all. If one exists but its
            // data is not ready, the whole fill fails.
            if (entries[i].shared == nullptr && getPlaceholderMaterial() != nullptr) {
                releaseMaterialEntries(entries, i);
                node.materialCount = 0;
                return false;
            }
            continue;
        }
        ReflectedObject* object = findLiveObject(reference.instanceId);
        auto* material = object != nullptr && object->isDerivedFrom(*MaterialAsset::staticDescriptor())
                             ? static_cast<MaterialAsset*>(object)
                             : nullptr;
        // Only a material in memory with its data built is taken here.
        MaterialSharedData* shared = material != nullptr ? material->tryAcquireSharedData() : nullptr;
        if (shared == nullptr) {
            // Only the slots before i have been written. A failure at i = 2 releases entries 0 and
            // 1; the later slots are raw memory and must not be touched.
            releaseMaterialEntries(entries, i);
            node.materialCount = 0;
            return false;
        }
        const int32_t queue = material->customRenderQueue();
        entries[i].shared = shared;
        entries[i].renderQueue = queue;
    }
    node.materials = entries;
    return true;
}

// Pointers are nulled as they are released, so a second call over the same entries does nothing.
void releaseMaterialEntries(RenderMaterialEntry* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].shared != nullptr) entries[i].shared->releaseDefault();
        entries[i].shared = nullptr;
    }
}

// Leaves its pointers in place, so a second call on the same node would drop the references twice.
void releaseDiscardedNodeReferences(const RenderNode& node) {
    if (node.renderData.propertyOverrides != nullptr) node.renderData.propertyOverrides->release(kMemShaderRuntime);
    const RenderMaterialEntry* entries = node.materials;
    if (entries == nullptr) return;
    for (int32_t i = 0; i < node.materialCount; ++i)
        if (entries[i].shared != nullptr) entries[i].shared->releaseDefault();
}

// The release runs first because it needs the pointers and the count that are reset below.
// Afterwards the node can be released again without effect.
void releaseNodeReferences(RenderNode& node) {
    releaseDiscardedNodeReferences(node);
    node.renderData.propertyOverrides = nullptr;
    for (int32_t i = 0; node.materials != nullptr && i < node.materialCount; ++i) node.materials[i].shared = nullptr;
    node.materials = nullptr;
    node.materialCount = 0;
}

// Clearing the bits gives light-probe mode 0, for which no interpolation is looked up.
void disableNodeProbes(RenderNode& node) {
    node.renderData.renderFlags &= ~(kRenderFlagReflectionProbeMask | kRenderFlagLightProbeMask);
    node.probeVolumeIndex = -1;
    node.probeAnchorSlot = -1;
}

bool nodeUsesProbeLighting(const RenderNode& node, bool probesAvailable, bool explicitProbesAvailable) {
    // One real lightmap index, first or second, is enough to rule probes out.
    const auto unlit = [](uint16_t index) { return index == kNoLightmap || index == kNoLightmapBound; };
    if (!unlit(node.renderData.lightmapIndex()) || !unlit(node.renderData.secondLightmapIndex())) return false;
    const uint32_t flags = node.renderData.renderFlags;
    if ((flags & kRenderFlagLightProbeMask) != 0 && probesAvailable) return true;
    return (flags & kRenderFlagFixedProbeTetrahedron) != 0 && explicitProbesAvailable;
}

// The limit is inclusive: 1.0 and 1.5 with tolerance 0.5 are equal. NaN compares false, and so do
// two equal infinities, whose difference is NaN.
bool approximatelyEqual(float a, float b, float tolerance) {
    const double difference = static_cast<double>(a) - static_cast<double>(b);
    return (difference < 0 ? -difference : difference) <= static_cast<double>(tolerance);
}

int32_t fillRenderItem(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    RendererDrawInfo& drawInfo = *request.drawInfo;
    // Must come before the copy, or the node would receive outdated render data.
    drawInfo.refreshIfDirty();
    RenderNode& node = queue.node(request.nodeIndex);
    copyRenderDataToNode(drawInfo, drawInfo.renderData, request.lodFade, node);
    fillNodeProbeData(drawInfo, node);
    if (request.blockBuffer != nullptr) {
        // Without a block for the material list the drawable gets no node.
        if (!fillNodeMaterials(drawInfo, *request.blockBuffer, node)) {
            // No entries were taken at this point, so this drops the property table reference from
            // the copy. Resetting the node then leaves a default node in the slot, which the queue
            // still counts.
            releaseNodeReferences(node);
            node = RenderNode{};
            return -1;
        }
    } else {
        node.materialCount = 0;
        node.materials = nullptr;
    }
    // A caller sets its callbacks, draw data and flags after this function returns; values set
    // earlier are lost here.
    node.drawData = nullptr;
    node.drawCallback = nullptr;
    node.secondDrawCallback = nullptr;
    node.batchDrawCallback = nullptr;
    node.releaseCallback = nullptr;
    node.nodeFlags = 0;
    node.batchScanFlags = 0;
    return request.nodeIndex;
}

}  // namespace engine
