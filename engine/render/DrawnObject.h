#pragma once
// The base of renderers made for one request and one frame: a draw info with
// one material, a layer and a rendering-layer mask, set up with its matrix and
// bounds and handed to one camera's queued draws (or, without a camera, to the
// registry's transient group), which destroy it after rendering. Culling and
// the render-node queue treat it like any drawable.
//
// Threads: the main thread.

#include <cstdint>

#include "drawing/nodes/RendererDrawInfo.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "objects/model/InstanceId.h"
#include "render/camera/CameraComponent.h"

namespace engine {

// The tolerance a drawn object's matrix is classified by.
constexpr float kDrawnObjectScaleTolerance = 1e-5f;

class DrawnObjectBase : public RendererDrawInfo, public QueuedDrawRequest {
public:
    explicit DrawnObjectBase(int32_t rendererKind = kRendererKindStandalone);
    // Most requests never had a block: nothing to release then.
    ~DrawnObjectBase() override {
        if (ownedProperties_ != nullptr) releaseOwnedProperties();
    }

    // The matrix (classified for its transform type), the local bounds and the
    // world bounds they give, the material, the layer (0 when outside 0-31),
    // the shadow casting mode (2 bits) and receiving, and the rendering-layer
    // mask; then the drawable counts as visible and clean.
    void setup(const Matrix4x4& transform, const AABB& localBounds, InstanceId material, int32_t layer,
               int32_t shadowCastingMode, bool receiveShadows, uint32_t renderingLayerMask);
    // Queued on the camera's first queued-draw list, or appended to the
    // renderer registry's transient group without a camera; whichever holds it
    // destroys it. Without either it is destroyed at once and false returned.
    bool submit(CameraComponent* camera);
    // setup, then submit: the world box goes to the transient group as
    // computed, not read back from the render data just written.
    bool setupAndSubmit(const Matrix4x4& transform, const AABB& localBounds, InstanceId material, int32_t layer,
                        int32_t shadowCastingMode, bool receiveShadows, uint32_t renderingLayerMask,
                        CameraComponent* camera);

    RendererDrawInfo* queuedDrawInfo() override { return this; }
    int32_t getLayer() const override { return layer_; }
    int32_t getMaterialCount() const override { return 1; }
    void getMaterialReference(ObjectReference& out, int32_t index) const override;

    // The block's values become this request's own overrides: the owned
    // table is made (or, while a node still shares it, copied) and takes the
    // block's entries unless it holds that state of the block already.
    void setPropertyBlock(const PropertyTable& block);
    // Null until a block was set.
    const PropertyTable* ownedProperties() const { return ownedProperties_; }

    InstanceId material() const { return material_; }
    uint32_t renderingLayerMask() const { return renderingLayerMask_; }

protected:
    // For requests that are set up as soon as they are made (setup writes both
    // matrices).
    DrawnObjectBase(int32_t rendererKind, MatricesSetLater later) : RendererDrawInfo(rendererKind, later) {}

private:
    // setup's stores; the world box they wrote.
    AABB writeSetup(const Matrix4x4& transform, const AABB& localBounds, InstanceId material, int32_t layer,
                    int32_t shadowCastingMode, bool receiveShadows, uint32_t renderingLayerMask);
    bool submitWithBounds(CameraComponent* camera, const AABB& worldBounds);
    void releaseOwnedProperties();

    InstanceId material_ = 0;
    // One reference, lent to renderData.propertyOverrides while in use.
    PropertyTable* ownedProperties_ = nullptr;
    int32_t layer_ = 0;
    uint32_t renderingLayerMask_ = 0xFFFFFFFFu;
};

}  // namespace engine
