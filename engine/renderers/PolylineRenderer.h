#pragma once
// A line through points that scripts or stored data set (class 120, renderer
// kind 6): a band of varying width and colour along them, built per camera in
// geometry jobs (LineGeometryJobs.h) and drawn from the device's per-frame
// geometry buffer. The points are world positions or positions in the
// transform's space; the look comes from a LineParameters block.
//
// Both the points and the look are copy-on-write blocks that the jobs hold
// while they build: every change unshares first.
//
// Threads: main thread; the fill jobs read the blocks they hold on workers.

#include <cstdint>

#include "gfx/meshes/LineParameters.h"
#include "renderers/LineGeometryJobs.h"
#include "renderers/LinePointBlocks.h"
#include "renderers/RendererBase.h"

namespace engine {

// Node flags of line and trail nodes.
constexpr uint32_t kPolylineNodeFlags = 0x60001u;

class PolylineRenderer final : public RendererBase {
public:
    PolylineRenderer(MemoryLabel label, int32_t mode);
    ~PolylineRenderer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // World space, two default points, the default look, visible.
    void resetToDefaults() override;
    // After outside edits of the look: widths and steps into range.
    void validateAfterEdit();
    void finishSetup(int32_t mode) override;
    void refreshSceneRegistration() override;
    void updateLocalBounds() override {}
    void updateBounds() override;
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;

    // ---- Script-facing ----
    void setUseWorldSpace(bool world);
    bool useWorldSpace() const { return useWorldSpace_ != 0; }
    // A negative count is reported and taken as 0; new points are zero.
    void setPositionCount(int32_t count);
    int32_t positionCount() const { return points_->points.size(); }
    // An index outside the points is reported; nothing changes.
    void setPosition(int32_t index, const Vector3& point);
    // The zero vector, reported, for an index outside the points.
    Vector3 getPosition(int32_t index) const;
    // min(length, count) points; the count stays.
    void setPositions(const Vector3* points, int32_t length);
    // Copies min(length, count) points and returns how many; a shorter array is reported.
    int32_t getPositions(Vector3* out, int32_t length) const;
    // The look, private to this renderer, for a change.
    LineParameters& editLineParameters();
    const LineParameters& lineParameters() const { return *parameters_; }
    LineParameters*& lineParametersSlot() { return parameters_; }
    PolylineParameters* pointBlock() const { return points_; }
    LineGeometryCache& geometryCache() { return cache_; }
    // The strip's vertex count.
    uint32_t stripVertexCount() const;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    void changed();
    void unshareForRead();
    template <typename Kind>
    void transferLineFields(Kind& kind);

    uint8_t useWorldSpace_ = 1;
    LineParameters* parameters_ = nullptr;
    PolylineParameters* points_ = nullptr;
    LineGeometryCache cache_;
};

// The hub callback (renderer list 6) that rebuilds the strips of the visible
// polylines for a camera.
void preparePolylineGeometry(RendererDrawInfo* const* renderers, int32_t count, const CameraView* camera,
                             const Matrix4x4* view);

void registerPolylineRendererClass();

}  // namespace engine
