#pragma once
// GeometryRenderer (class 96, renderer kind 5): the path its entity's
// transform has travelled. While the transform moves, world positions are
// recorded with their time in a ring; points older than the lifetime expire
// from the tail; the recorded points, newest first, are drawn as one line
// strip (LineGeometryJobs.h) that starts at the transform. With
// destroyWhenEmpty the entity goes once its trail has run empty.
//
// Threads: recording, expiry and clearing run on the main thread (the
// per-frame refresh of queued renderers); geometry jobs read the ring under
// their own reference, so adding and clearing unshare it first.

#include <cstdint>

#include "gfx/meshes/LineParameters.h"
#include "renderers/LineGeometryJobs.h"
#include "renderers/LinePointBlocks.h"
#include "renderers/RendererBase.h"

namespace engine {

constexpr uint32_t kTrailNodeFlags = 0x50001u;
constexpr float kTrailDefaultLifetime = 5.0f;
constexpr float kTrailDefaultMinSpacing = 0.1f;

// The clock trails read their time from: the time keeper's current time.
// Tests give their own.
using TrailClock = float (*)();
void setTrailClock(TrailClock clock);

class GeometryRenderer final : public RendererBase {
public:
    GeometryRenderer(MemoryLabel label, int32_t mode);
    ~GeometryRenderer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void resetToDefaults() override;
    void validateAfterEdit();
    // The trail update: expiry, recording when moved, the empty check; queues itself again.
    void refreshSceneRegistration() override;
    void updateLocalBounds() override {}
    void updateBounds() override;
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;

    // The transform-changed handler's work.
    void onTransformChanged();
    // Forgets every point; the bounds become empty.
    void clear();

    float pointLifetime() const { return pointLifetime_; }
    void setPointLifetime(float seconds) { pointLifetime_ = seconds; }
    float minPointSpacing() const { return minPointSpacing_; }
    void setMinPointSpacing(float distance) { minPointSpacing_ = distance; }
    bool destroyWhenEmpty() const { return destroyWhenEmpty_ != 0; }
    void setDestroyWhenEmpty(bool destroy) { destroyWhenEmpty_ = destroy ? 1 : 0; }
    bool hadPoints() const { return hadPoints_ != 0; }
    int32_t pointCount() const { return pointCount_; }
    int32_t oldestIndex() const { return oldestIndex_; }
    int32_t newestIndex() const { return newestIndex_; }
    // The i-th recorded point, 0 the oldest.
    const TrailPoint& pointFromOldest(int32_t i) const;
    TrailPointRing* ring() const { return ring_; }
    LineParameters& editLineParameters();
    const LineParameters& lineParameters() const { return *parameters_; }
    LineParameters* lineParametersBlock() const { return parameters_; }
    LineParameters*& lineParametersSlot() { return parameters_; }
    LineGeometryCache& geometryCache() { return cache_; }
    // Vertices of the strip: the recorded points and the transform.
    uint32_t stripVertexCount() const;
    Vector3 boundsMinimum() const { return boundsMin_; }
    Vector3 boundsMaximum() const { return boundsMax_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    void recordPoint(const Vector3& position, float time);
    template <typename Kind>
    void transferTrailFields(Kind& kind);
    void settleAfterRead();

    uint8_t moved_ = 0;
    uint8_t hadPoints_ = 0;
    TrailPointRing* ring_ = nullptr;
    int32_t newestIndex_ = 0;
    int32_t oldestIndex_ = 0;
    int32_t pointCount_ = 0;
    Vector3 boundsMin_;
    Vector3 boundsMax_;
    LineParameters* parameters_ = nullptr;
    float pointLifetime_ = kTrailDefaultLifetime;
    float minPointSpacing_ = kTrailDefaultMinSpacing;
    uint8_t destroyWhenEmpty_ = 0;
    LineGeometryCache cache_;
};

// The hub callback (renderer list 5) that rebuilds the visible trails' strips for a camera.
void prepareTrailGeometry(RendererDrawInfo* const* renderers, int32_t count, const CameraView* camera,
                          const Matrix4x4* view);

void registerGeometryRendererClass();

}  // namespace engine
