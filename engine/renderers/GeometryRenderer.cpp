/*
 * Turns the movement of an entity's transform into a trail drawn as a line strip. A transform
 * message sets a flag; the next refreshSceneRegistration expires old points, records a new one if
 * the transform went far enough, and queues the renderer again. updateBounds then derives the
 * boxes, prepareTrailGeometry describes each trail to the line geometry jobs, and addRenderNode
 * queues the strip those jobs filled. The point ring and the line parameters are reference-counted
 * blocks that jobs may still be reading, so the methods that change them unshare first and store
 * the pointer they get back.
 */
#include "renderers/GeometryRenderer.h"

#include <algorithm>
#include <cstring>

#include "app/time/TimeKeeper.h"
#include "core/log/CallbackHub.h"
#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "math/Bounds.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/LineWidthScaleBinding.h"
#include "renderers/RenderNodeDrawing.h"

namespace engine {

namespace {

ClassDescriptor gGeometryRendererDescriptor{};
LineWidthScaleBinding* gTrailWidthBinding = nullptr;

// Hands out the address of the pointer, not the block, so the width binding can also put another
// block in its place.
LineParameters** trailParametersSlot(void* renderer) {
    return &static_cast<GeometryRenderer*>(renderer)->lineParametersSlot();
}

constexpr uint32_t kTrailRendererList = 5;
// Bits of renderFlags a new trail clears: reflection and light probes.
constexpr uint32_t kTrailClearedFlags = 0xFu << 14;
// The running bounds start as the box from +V to -V.
constexpr float kEmptyBound = 1e30f;
// Delay of the entity's destruction once its trail ran empty.
constexpr float kTrailDestroyDelay = 0.0f;
// Temporary point lists below this many bytes live on the stack.
constexpr size_t kStackPointBytes = 2000;

// Without a time keeper the clock stands at 0, so points recorded then carry time 0.
float timeKeeperClock() {
    TimeKeeper* keeper = getTimeKeeper();
    return keeper != nullptr ? static_cast<float>(keeper->currentRecord().time) : 0.0f;
}

// Not null at any time: setTrailClock puts timeKeeperClock back when it is given null, so the
// refresh calls it unchecked.
TrailClock gTrailClock = &timeKeeperClock;

// The unchecked cast relies on the handler being registered under this class's descriptor.
void onTrailTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<GeometryRenderer*>(receiver)->onTransformChanged();
}

void initGeometryRendererClass() {
    getMessageDispatchTable().addHandler(gGeometryRendererDescriptor, messages::TransformChangedMessage,
                                         &onTrailTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
    getCallbackHub().rendererList(kTrailRendererList).add(&prepareTrailGeometry);
    createLineWidthScaleBinding(gTrailWidthBinding, kClassIdGeometryRenderer, kTrailWidthBindingKind,
                                &trailParametersSlot);
}

// Must remove the same callback from the same list that initGeometryRendererClass added it to.
void shutdownGeometryRendererClass() {
    getCallbackHub().rendererList(kTrailRendererList).remove(&prepareTrailGeometry);
    destroyLineWidthScaleBinding(gTrailWidthBinding);
}

// Entry 0 the transform, then the ring from the newest point back to the oldest.
void fillTrailJob(const LineGeometryJob& job, LineVertex* vertices) {
    const auto* ring = static_cast<const TrailPointRing*>(job.points);
    const uint32_t n = job.pointCount;
    Vector3 stackPoints[kStackPointBytes / sizeof(Vector3)];
    Vector3* points = stackPoints;
    const size_t bytes = sizeof(Vector3) * n;
    if (bytes >= kStackPointBytes) {
        points = static_cast<Vector3*>(memAllocateSimple(bytes, kMemScratch, alignof(Vector3), ENGINE_MEM_SITE));
        if (points == nullptr) return;
    }
    points[0] = job.currentPosition;
    const uint32_t slots = static_cast<uint32_t>(ring->points.size());
    // With 4 slots, oldestIndex 2 and 3 recorded points, n is 4: points[3] takes slot 2, points[2]
    // slot 3, points[1] slot 0 after the wrap, and points[0] is the transform. The countdown needs
    // n of at least 1; prepareLineGeometry makes no job below 2.
    uint32_t slot = static_cast<uint32_t>(job.oldestIndex);
    for (uint32_t i = n - 1; i >= 1; --i) {
        points[i] = ring->points[slot].position;
        slot = slot + 1 == slots ? 0 : slot + 1;
    }
    buildLineStripGeometry(&vertices, *job.parameters, job.toGeneration, job.fromGeneration, points, n);
    if (points != stackPoints) memFree(points, kMemScratch);
}

}  // namespace

void setTrailClock(TrailClock clock) { gTrailClock = clock != nullptr ? clock : &timeKeeperClock; }

GeometryRenderer::GeometryRenderer(MemoryLabel label, int32_t mode)
    : RendererBase(kRendererKindGeneratedGeometry, label, mode),
      ring_(TrailPointRing::create(label)),
      boundsMin_{kEmptyBound, kEmptyBound, kEmptyBound},
      boundsMax_{-kEmptyBound, -kEmptyBound, -kEmptyBound},
      parameters_(LineParameters::create(label)) {
    renderData.renderFlags &= ~kTrailClearedFlags;
}

// Drops this renderer's references only; a geometry job still running holds its own and keeps both
// blocks alive until it is done.
GeometryRenderer::~GeometryRenderer() {
    LineParameters::release(parameters_);
    TrailPointRing::release(ring_);
}

ClassDescriptor* GeometryRenderer::staticDescriptor() { return &gGeometryRendererDescriptor; }
const ClassDescriptor* GeometryRenderer::classDescriptor() const { return &gGeometryRendererDescriptor; }

void registerGeometryRendererClass() {
    ClassRegistration record = makeClassRegistration(
        &gGeometryRendererDescriptor, RendererBase::staticDescriptor(), &createObjectFactory<GeometryRenderer>,
        kClassNameGeometryRenderer, kClassIdGeometryRenderer, sizeof(GeometryRenderer), false);
    record.startupHook = &initGeometryRendererClass;
    record.shutdownHook = &shutdownGeometryRendererClass;
    registerClassRecord(record);
}

// Setting moved_ makes the next refresh record a starting point even if the transform stays still.
// destroyWhenEmpty_ and hadPoints_ keep their values.
void GeometryRenderer::resetToDefaults() {
    RendererBase::resetToDefaults();
    pointLifetime_ = kTrailDefaultLifetime;
    minPointSpacing_ = kTrailDefaultMinSpacing;
    moved_ = 1;
    editLineParameters().resetToDefaults();
    clear();
}

void GeometryRenderer::validateAfterEdit() { editLineParameters().validate(); }

// The block may be replaced here, so a reference or pointer taken earlier can be out of date after
// this call.
LineParameters& GeometryRenderer::editLineParameters() {
    parameters_ = LineParameters::unshare(parameters_);
    return *parameters_;
}

// Unsharing comes first so that a job reading the old ring keeps its points. With no slots left,
// the next recordPoint takes its growing path. hadPoints_ is kept, so a cleared trail still counts
// as one that has had points.
void GeometryRenderer::clear() {
    ring_ = TrailPointRing::unshare(ring_);
    ring_->points.clear();
    ring_->points.shrinkToSize();
    newestIndex_ = 0;
    oldestIndex_ = 0;
    pointCount_ = 0;
    boundsMin_ = Vector3{kEmptyBound, kEmptyBound, kEmptyBound};
    boundsMax_ = Vector3{-kEmptyBound, -kEmptyBound, -kEmptyBound};
}

// Only notes the move; the position is read in the next refresh, so several changes between two
// refreshes give at most one point.
void GeometryRenderer::onTransformChanged() {
    markTransformAndBoundsDirty();
    moved_ = 1;
}

// Needs i in 0..pointCount_-1 and a ring with slots, as the modulo divides by the slot count. With
// 4 slots and the oldest at 3, i = 2 reads slot 1.
const TrailPoint& GeometryRenderer::pointFromOldest(int32_t i) const {
    const int32_t slots = ring_->points.size();
    return ring_->points[static_cast<size_t>((oldestIndex_ + i) % slots)];
}

// Stores the newest point, reusing a slot that expiry freed or growing the ring by one when none
// is free. Times must not decrease from call to call, because expiry looks at the oldest point and
// stops at the first one still young enough.
void GeometryRenderer::recordPoint(const Vector3& position, float time) {
    ring_ = TrailPointRing::unshare(ring_);
    DynamicArray<TrailPoint>& slots = ring_->points;
    const int32_t slotCount = slots.size();
    // Also the path of the very first point, where both counts are 0. Example: 4 full slots with
    // the oldest at 2 are copied in the order 2, 3, 0, 1 to slots 0 to 3, and the new point goes
    // to slot 4. Without this reordering the added slot would fall between the newest and the
    // oldest point.
    if (pointCount_ == slotCount) {
        // Full: the points in age order, one slot more, the oldest at 0.
        TrailPoint stackCopy[kStackPointBytes / sizeof(TrailPoint)];
        TrailPoint* ordered = stackCopy;
        const size_t bytes = sizeof(TrailPoint) * static_cast<size_t>(pointCount_);
        if (bytes >= kStackPointBytes) {
            ordered = static_cast<TrailPoint*>(memAllocateSimple(bytes, kMemScratch, 16, ENGINE_MEM_SITE));
            if (ordered == nullptr) return;
        }
        for (int32_t i = 0; i < pointCount_; ++i)
            ordered[i] = slots[static_cast<size_t>((oldestIndex_ + i) % slotCount)];
        // Capacity doubles while the slot count rises by one, so most growth steps need no new
        // storage.
        if (slots.capacity() < static_cast<uint32_t>(slotCount + 1))
            slots.reserve(std::max<uint32_t>(slots.capacity() * 2, 1));
        slots.resize(slotCount + 1);
        for (int32_t i = 0; i < pointCount_; ++i)
            slots[static_cast<size_t>(i)] = ordered[i];
        if (ordered != stackCopy) memFree(ordered, kMemScratch);
        oldestIndex_ = 0;
        newestIndex_ = pointCount_;
    } else {
        // The slot after the newest is free here, since fewer points than slots are in use.
        newestIndex_ = (newestIndex_ + 1) % slotCount;
    }
    ++pointCount_;
    slots[static_cast<size_t>(newestIndex_)] = TrailPoint{position, time};
}

void GeometryRenderer::refreshSceneRegistration() {
    RendererBase::refreshSceneRegistration();
    const float now = gTrailClock();
    const int32_t slots = ring_->points.size();
    // The comparison is strict: with a lifetime of 5, a point of time 10 is still kept at 15. The
    // modulo is reached only while a point exists, so the slot count is not zero there.
    while (pointCount_ > 0 && now > ring_->points[static_cast<size_t>(oldestIndex_)].time + pointLifetime_) {
        --pointCount_;
        oldestIndex_ = (oldestIndex_ + 1) % slots;
    }
    if (moved_ != 0) {
        Matrix4x4 localToWorld;
        getLocalToWorld(localToWorld);
        const Vector3 position = localToWorld.getPosition();
        bool add = pointCount_ == 0;
        if (!add) {
            // Squared lengths avoid a root: a spacing of 0.1 is compared as 0.01. A move of
            // exactly the spacing adds nothing, and the distance runs from the last recorded
            // point, so small moves add up until they pass it.
            const Vector3 d = position - ring_->points[static_cast<size_t>(newestIndex_)].position;
            add = d.x * d.x + d.y * d.y + d.z * d.z > minPointSpacing_ * minPointSpacing_;
        }
        if (add) recordPoint(position, now);
        // The box only grows: expired points do not shrink it, and clear() is what empties it
        // again.
        if (pointCount_ > 0) {
            const Vector3& newest = ring_->points[static_cast<size_t>(newestIndex_)].position;
            boundsMin_ = Vector3{std::min(boundsMin_.x, newest.x), std::min(boundsMin_.y, newest.y),
                                 std::min(boundsMin_.z, newest.z)};
            boundsMax_ = Vector3{std::max(boundsMax_.x, newest.x), std::max(boundsMax_.y, newest.y),
                                 std::max(boundsMax_.z, newest.z)};
        }
        markDirtyInScene();
    }
    // hadPoints_ keeps a trail that has not yet reached two points from destroying its entity. It
    // is set once two points exist at the end of a refresh.
    if (pointCount_ < 2) {
        if (destroyWhenEmpty_ != 0 && hadPoints_ != 0 && getGlobalModeFlag() != 0) {
            if (GameEntity* entity = getEntity()) destroyObjectDelayed(entity, kTrailDestroyDelay);
        }
    } else {
        hadPoints_ = 1;
    }
    // Queued even when nothing moved, because points must go on expiring while the transform
    // rests.
    queueForUpdate(true);
    moved_ = 0;
}

// Works from world to local, since the recorded points are world positions: the world box comes
// from the running bounds and the local box from it through the inverse matrix. That is why
// updateLocalBounds does nothing in this class.
void GeometryRenderer::updateBounds() {
    const TransformComponent* transform = getRenderTransform();
    if (transform != nullptr) {
        renderData.transformTypeFlags = static_cast<uint32_t>(transform->getWorldTransformType());
        renderData.localToWorld = transform->computeLocalToWorld();
    } else {
        renderData.transformTypeFlags = 0;
        renderData.localToWorld.setIdentity();
    }
    // Both x values still at their starting marks mean no point was merged since construction or
    // clear(). Without this test the inverted box would give negative extents.
    if (boundsMin_.x == kEmptyBound && boundsMax_.x == -kEmptyBound) {
        renderData.worldBounds = AABB{};
    } else {
        // Centre and half size: a minimum of -1 and a maximum of 3 on an axis give 1 and 2.
        renderData.worldBounds = AABB{(boundsMax_ + boundsMin_) * 0.5f, (boundsMax_ - boundsMin_) * 0.5f};
    }
    Matrix4x4 worldToLocal;
    Matrix4x4::invertAffine(renderData.localToWorld, worldToLocal);
    transformAABBByCorners(renderData.worldBounds, worldToLocal, renderData.localBounds);
}

// The transform counts as one more point, so 3 recorded points make a strip of 4.
uint32_t GeometryRenderer::stripVertexCount() const {
    return lineStripVertexCount(static_cast<uint32_t>(pointCount_ + 1), parameters_->cornerSteps,
                                parameters_->capSteps);
}

int32_t GeometryRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    // One recorded point is enough, as the transform supplies the second.
    if (pointCount_ == 0) return -1;
    return addLineRenderNode(queue, request, cache_, stripVertexCount(), kTrailNodeFlags);
}

void prepareTrailGeometry(RendererDrawInfo* const* renderers, int32_t count, const CameraView* camera,
                          const Matrix4x4* view) {
    // The description only borrows the ring, the parameters and the matrix. prepareLineGeometry
    // takes its own references and copies for the jobs it makes, so nothing here is retained.
    prepareLineRenderers(
        renderers, count, camera, view,
        [](RendererDrawInfo* drawInfo, LineGeometrySource& source) {
            auto& trail = static_cast<GeometryRenderer&>(*RendererBase::fromDrawInfo(drawInfo));
            source.cache = &trail.geometryCache();
            source.localToWorld = &trail.renderData.localToWorld;
            source.parameters = trail.lineParametersBlock();
            source.points = trail.ring();
            source.pointsLabel = trail.ring()->points.label();
            // No recorded point: no strip (a count of 1 below the minimum of 2).
            source.pointCount = trail.pointCount() > 0 ? static_cast<uint32_t>(trail.pointCount() + 1) : 0;
            source.oldestIndex = trail.oldestIndex();
            source.currentPosition = trail.renderData.localToWorld.getPosition();
        },
        &fillTrailJob);
}

}  // namespace engine
