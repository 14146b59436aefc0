/*
 * Prepares a draw made for one request and hands it to whatever will destroy it after rendering.
 * Both setup paths go through writeSetup, which fills the render data and returns the world box.
 * Submission then picks the holder: the given camera's queue first, else the registry's transient
 * group, else the object destroys itself. Property overrides live in a table this object owns and
 * lends to the render data, so a block is set before submission, while the object surely exists.
 */
#include "render/DrawnObject.h"

#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/properties/PropertyTable.h"

namespace engine {

namespace {

// Bits 9 to 11 are cleared with the shadow bits at each setup, so reusing an object keeps none of
// their old values.
constexpr uint32_t kShadowFieldsMask = kRenderFlagShadowCasterMask | kRenderFlagReceivesShadows | (0x7u << 9);

void destroyTransientDrawnObject(RendererDrawInfo* drawInfo) { static_cast<DrawnObjectBase*>(drawInfo)->destroy(); }

}  // namespace

DrawnObjectBase::DrawnObjectBase(int32_t rendererKind) : RendererDrawInfo(rendererKind) {}

void DrawnObjectBase::releaseOwnedProperties() {
    // The render data only borrows the table, so its pointer is cleared before the reference goes;
    // an override pointing elsewhere stays.
    if (renderData.propertyOverrides == ownedProperties_) renderData.propertyOverrides = nullptr;
    ownedProperties_->release(kMemShaderRuntime);
    ownedProperties_ = nullptr;
}

void DrawnObjectBase::setPropertyBlock(const PropertyTable& block) {
    const bool fresh = ownedProperties_ == nullptr;
    PropertyTable* table = makeWritablePropertyTable(ownedProperties_, kMemShaderRuntime);
    // A fresh table has copied nothing yet, so it takes the block even if the stamps happen to
    // match.
    if (fresh || table->changeStamp != block.changeStamp) table->copyFrom(block);
    ownedProperties_ = table;
    renderData.propertyOverrides = table;
}

inline AABB DrawnObjectBase::writeSetup(const Matrix4x4& transform, const AABB& localBounds, InstanceId material,
                                       int32_t layer, int32_t shadowCastingMode, bool receiveShadows,
                                       uint32_t renderingLayerMask) {
    material_ = material;
    layer_ = layer >= 0 && layer < 32 ? layer : 0;
    renderingLayerMask_ = renderingLayerMask;
    uint32_t flags = renderData.renderFlags & ~kShadowFieldsMask;
    // Masking after the shift keeps a too large mode out of neighbouring flags: with two bits,
    // mode 5 is stored as 1.
    flags |= (static_cast<uint32_t>(shadowCastingMode) << kRenderFlagShadowCasterShift) & kRenderFlagShadowCasterMask;
    if (receiveShadows) flags |= kRenderFlagReceivesShadows;
    renderData.renderFlags = flags;
    renderData.localToWorld = transform;
    // Both matrices are equal, so a new draw shows no movement since the previous frame.
    renderData.previousLocalToWorld = transform;
    renderData.transformTypeFlags = static_cast<uint32_t>(transform.classifyScale(kDrawnObjectScaleTolerance));
    renderData.localBounds = localBounds;
    AABB world;
    transformAABB(localBounds, transform, world);
    renderData.worldBounds = world;
    onBecameVisible();
    transformDirty = 0;
    boundsDirty = 0;
    return world;
}

void DrawnObjectBase::setup(const Matrix4x4& transform, const AABB& localBounds, InstanceId material, int32_t layer,
                            int32_t shadowCastingMode, bool receiveShadows, uint32_t renderingLayerMask) {
    writeSetup(transform, localBounds, material, layer, shadowCastingMode, receiveShadows, renderingLayerMask);
}

bool DrawnObjectBase::setupAndSubmit(const Matrix4x4& transform, const AABB& localBounds, InstanceId material,
                                     int32_t layer, int32_t shadowCastingMode, bool receiveShadows,
                                     uint32_t renderingLayerMask, CameraComponent* camera) {
    const AABB world =
        writeSetup(transform, localBounds, material, layer, shadowCastingMode, receiveShadows, renderingLayerMask);
    return submitWithBounds(camera, world);
}

inline bool DrawnObjectBase::submitWithBounds(CameraComponent* camera, const AABB& worldBounds) {
    if (camera != nullptr) {
        camera->queueDraw(0, this);
        return true;
    }
    if (RendererRegistry* registry = getRendererRegistry()) {
        registry->appendTransient(this, worldBounds, &destroyTransientDrawnObject);
        return true;
    }
    // Nobody took the object, so it ends here; callers must not touch it after false.
    destroy();
    return false;
}

bool DrawnObjectBase::submit(CameraComponent* camera) { return submitWithBounds(camera, renderData.worldBounds); }

void DrawnObjectBase::getMaterialReference(ObjectReference& out, int32_t index) const {
    out = ObjectReference{index == 0 ? material_ : 0};
}

}  // namespace engine
