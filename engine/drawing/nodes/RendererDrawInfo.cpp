/*
 * Implements the state a drawable shares with the render loop: flags, dirty bytes, matrices,
 * bounds and lightmap settings, all kept in renderData or beside it. Bounds are computed lazily:
 * the getters go through refreshIfDirty, which calls the virtual updateBounds only while a dirty
 * byte is set. The registry calls getWorldBounds when it adds a drawable or updates its dirty
 * bounds, and its visibility walks call the two became-visible and became-invisible notices.
 */
#include "drawing/nodes/RendererDrawInfo.h"

#include <cmath>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "drawing/nodes/CameraView.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "objects/entities/EntityComponent.h"

namespace engine {

// Any negative value stores none, not just -1. 65535 passes the limit test without a report, yet
// equals kNoLightmap and so reads back as none. With which 1 and value 3, a fresh word 0xFFFFFFFF
// becomes 0x0003FFFF.
bool storeLightmapIndex(RendererRenderData& data, int32_t which, int32_t value, InstanceId reportObject) {
    uint16_t stored = kNoLightmap;
    if (value > 0xFFFF) {
        reportError("A lightmap index must not exceed 65535; the renderer keeps no lightmap", 0, __FILE__, __LINE__,
                    kReportError, reportObject);
    } else if (value >= 0) {
        stored = static_cast<uint16_t>(value);
    }
    // Read before the write, which replaces this half of the word.
    const uint16_t before = which == 0 ? data.lightmapIndex() : data.secondLightmapIndex();
    data.setLightmapIndexHalf(which, stored);
    return before != stored;
}

RendererDrawInfo::RendererDrawInfo(int32_t rendererKind) {
    renderData.localToWorld.setIdentity();
    renderData.previousLocalToWorld.setIdentity();
    // Casting shadows, receiving them, motion records when moved.
    renderData.renderFlags = (static_cast<uint32_t>(rendererKind) & kRenderFlagKindMask) | kRenderFlagDrawInfoDefaults;
}

RendererDrawInfo::~RendererDrawInfo() = default;

int32_t RendererDrawInfo::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    return fillRenderItem(queue, request);
}

void RendererDrawInfo::notifyWillRender() {
    const int32_t kind = renderData.rendererKind();
    if (kind < 0 || kind >= static_cast<int32_t>(CallbackHub::kRendererListCount)) return;
    CameraView* camera = getRenderingCamera();
    Matrix4x4 identity;
    identity.setIdentity();
    // The identity and the one-element array live on this stack frame, so a callback must not keep
    // either pointer after it returns.
    const Matrix4x4* view = camera != nullptr ? &camera->getWorldToCameraMatrix() : &identity;
    RendererDrawInfo* one[1] = {this};
    getCallbackHub().rendererList(static_cast<uint32_t>(kind)).invokeAll(static_cast<RendererDrawInfo**>(one), 1,
                                                                         camera, view);
}

void RendererDrawInfo::onBecameVisible() { renderData.renderFlags |= kRenderFlagVisibleNow; }
void RendererDrawInfo::onBecameInvisible() { renderData.renderFlags &= ~kRenderFlagVisibleNow; }
int32_t RendererDrawInfo::getLayer() const { return 0; }
int32_t RendererDrawInfo::getMaterialCount() const { return 0; }
void RendererDrawInfo::getMaterialReference(ObjectReference& out, int32_t) const { out = ObjectReference{}; }

int32_t RendererDrawInfo::getSubmeshForMaterial(int32_t slot) const {
    const int32_t count = renderData.combinedSubmeshCount;
    // With first submesh 4 and count 3, slot 5 clamps to 2 and gives 6. A count of 0 leaves the
    // slot as it is; negative slots are never clamped.
    const int32_t clamped = count != 0 && slot >= count ? count - 1 : slot;
    return renderData.combinedFirstSubmesh + clamped;
}

void RendererDrawInfo::savePreviousWorldMatrix() { renderData.previousLocalToWorld = renderData.localToWorld; }

InstanceId RendererDrawInfo::ownerInstanceId() const {
    if (renderData.rendererKind() >= kRendererKindStandalone) return 0;
    const EntityComponent* owner = ownerComponent();
    return owner != nullptr ? owner->getInstanceId() : 0;
}

void RendererDrawInfo::refreshIfDirty() {
    if (!isDirty()) return;
    // Runs before the bytes are cleared, because overrides read them to choose what to recompute.
    updateBounds();
    transformDirty = 0;
    boundsDirty = 0;
}

const AABB& RendererDrawInfo::getWorldBounds() {
    refreshIfDirty();
    return renderData.worldBounds;
}

const AABB& RendererDrawInfo::getLocalBounds() {
    refreshIfDirty();
    return renderData.localBounds;
}

int32_t RendererDrawInfo::getLightmapIndex(int32_t which) const {
    const uint16_t value = which == 0 ? renderData.lightmapIndex() : renderData.secondLightmapIndex();
    return value == kNoLightmap ? -1 : value;
}

bool RendererDrawInfo::setLightmapIndex(int32_t value, int32_t which) {
    return storeLightmapIndex(renderData, which, value, ownerInstanceId());
}

void RendererDrawInfo::setLightmapScaleOffset(const Vector4& value, int32_t which) {
    Vector4& slot = which == 0 ? renderData.lightmapScaleOffset : renderData.secondLightmapScaleOffset;
    const float next[4] = {value.x, value.y, value.z, value.w};
    const float current[4] = {slot.x, slot.y, slot.z, slot.w};
    // One differing component stores the whole vector. Zero and negative zero compare equal, so
    // that change alone is not stored.
    for (int32_t i = 0; i < 4; ++i) {
        // NaN compares unequal, so a NaN component is always stored.
        if (static_cast<double>(next[i]) != static_cast<double>(current[i])) {
            slot = value;
            return;
        }
    }
}

}  // namespace engine
