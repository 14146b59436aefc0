/*
 * Draws a line through a list of points, kept with the line settings in two reference-counted
 * blocks. The point setters unshare their block before writing, so a job still reading the old one
 * sees no change, and then call changed. For drawing, updateBounds refreshes the matrix and boxes,
 * preparePolylineGeometry describes the renderers to the shared line code, whose jobs run
 * fillPolylineJob, and addRenderNode draws the strip named by the cache. The start-up hook
 * connects the preparation and the width binding, and the shut-down hook removes both.
 */
#include "renderers/PolylineRenderer.h"

#include <algorithm>
#include <limits>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/BlockPool.h"
#include "drawing/nodes/CameraView.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "math/Bounds.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/LineWidthScaleBinding.h"
#include "renderers/RenderNodeDrawing.h"

namespace engine {

namespace {

ClassDescriptor gPolylineRendererDescriptor{};
LineWidthScaleBinding* gPolylineWidthBinding = nullptr;

// Gives the address of the pointer, not the block, because setting the width may replace the block
// and must store the new one in the renderer.
LineParameters** polylineParametersSlot(void* renderer) {
    return &static_cast<PolylineRenderer*>(renderer)->lineParametersSlot();
}

// The renderer list (of the hub's ten) whose callbacks prepare polylines.
constexpr uint32_t kPolylineRendererList = 6;
// Bits of renderFlags a new polyline clears: motion vectors, reflection and light probes.
constexpr uint32_t kPolylineClearedFlags = (0x3u << 10) | (0xFu << 14);
constexpr Vector3 kDefaultPoints[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The file and line passed on are those of this helper, so each message names the calling method
// itself.
void reportPolyline(const char* message, const PolylineRenderer& renderer) {
    reportError(message, 0, __FILE__, __LINE__, kReportError, renderer.getInstanceId());
}

void initPolylineRendererClass() {
    registerRenamedField(kClassNamePolylineRenderer, "m_Positions", "positions");
    getCallbackHub().rendererList(kPolylineRendererList).add(&preparePolylineGeometry);
    createLineWidthScaleBinding(gPolylineWidthBinding, kClassIdPolylineRenderer, kPolylineWidthBindingKind,
                                &polylineParametersSlot);
}

void shutdownPolylineRendererClass() {
    getCallbackHub().rendererList(kPolylineRendererList).remove(&preparePolylineGeometry);
    destroyLineWidthScaleBinding(gPolylineWidthBinding);
}

// Runs on a worker and reads only the job, never the renderer, whose block pointers may change
// meanwhile.
void fillPolylineJob(const LineGeometryJob& job, LineVertex* vertices) {
    const auto* block = static_cast<const PolylineParameters*>(job.points);
    buildLineStripGeometry(&vertices, *job.parameters, job.toGeneration, job.fromGeneration, block->points.data(),
                           job.pointCount);
}

}  // namespace

PolylineRenderer::PolylineRenderer(MemoryLabel label, int32_t mode)
    : RendererBase(kRendererKindPolyline, label, mode),
      parameters_(LineParameters::create(label)),
      points_(PolylineParameters::create(label)) {
    // There are no points yet, and a strip needs two; resetToDefaults adds them and makes the
    // renderer visible.
    setVisible(false);
    renderData.renderFlags &= ~kPolylineClearedFlags;
}

PolylineRenderer::~PolylineRenderer() {
    // Drops only the renderer's own references; a block that a job still holds lives until the job
    // lets go.
    LineParameters::release(parameters_);
    PolylineParameters::release(points_);
}

ClassDescriptor* PolylineRenderer::staticDescriptor() { return &gPolylineRendererDescriptor; }
const ClassDescriptor* PolylineRenderer::classDescriptor() const { return &gPolylineRendererDescriptor; }

void registerPolylineRendererClass() {
    ClassRegistration record = makeClassRegistration(
        &gPolylineRendererDescriptor, RendererBase::staticDescriptor(), &createObjectFactory<PolylineRenderer>,
        kClassNamePolylineRenderer, kClassIdPolylineRenderer, sizeof(PolylineRenderer), false);
    record.startupHook = &initPolylineRendererClass;
    record.shutdownHook = &shutdownPolylineRendererClass;
    registerClassRecord(record);
}

void PolylineRenderer::resetToDefaults() {
    RendererBase::resetToDefaults();
    useWorldSpace_ = 1;
    points_ = PolylineParameters::unshare(points_);
    points_->points.clear();
    points_->points.push_back(kDefaultPoints[0]);
    points_->points.push_back(kDefaultPoints[1]);
    editLineParameters().resetToDefaults();
    setVisible(true);
}

void PolylineRenderer::validateAfterEdit() { editLineParameters().validate(); }

// Each write to the parameters goes through here. Don't keep the reference for later writes: once
// a job takes a reference on the block, it is shared again and must be unshared first.
LineParameters& PolylineRenderer::editLineParameters() {
    parameters_ = LineParameters::unshare(parameters_);
    return *parameters_;
}

void PolylineRenderer::finishSetup(int32_t mode) {
    RendererBase::finishSetup(mode);
    // Visibility follows the point count, as in setPositionCount: 0 or 1 points hide the renderer,
    // 2 or more show it.
    setVisible(positionCount() >= 2);
    if ((mode & 1) == 0) markDirtyInScene();
}

void PolylineRenderer::refreshSceneRegistration() {
    RendererBase::refreshSceneRegistration();
    // Tested after the base call, so the index is the one the base leaves behind.
    if (registryIndex() != -1) markDirtyInScene();
}

void PolylineRenderer::changed() { markDirtyInScene(); }

// The points are not converted; the same numbers are read in the other space. With a transform
// that only moves by (5, 0, 0), the point (0, 0, 1) is drawn at (5, 0, 1) once world space is off.
void PolylineRenderer::setUseWorldSpace(bool world) {
    queueForUpdate(true);
    useWorldSpace_ = world ? 1 : 0;
    changed();
}

void PolylineRenderer::setPositionCount(int32_t count) {
    queueForUpdate(true);
    if (count < 0) {
        reportPolyline("PolylineRenderer.setPositionCount: the count is negative; it becomes 0", *this);
        count = 0;
    }
    points_ = PolylineParameters::unshare(points_);
    // New points start at zero: they are drawn and bounded before a script sets them.
    const int32_t old = points_->points.size();
    // Growing from 2 to 4 keeps points 0 and 1 and zeroes 2 and 3; when the count shrinks, the
    // loop below does not run.
    points_->points.resize(count);
    for (int32_t i = old; i < count; ++i)
        points_->points[static_cast<size_t>(i)] = Vector3{0.0f, 0.0f, 0.0f};
    setVisible(count >= 2);
    changed();
}

void PolylineRenderer::setPosition(int32_t index, const Vector3& point) {
    queueForUpdate(true);
    points_ = PolylineParameters::unshare(points_);
    if (index < 0 || index >= positionCount()) {
        reportPolyline("PolylineRenderer.setPosition: the index is outside the positions", *this);
        return;
    }
    points_->points[static_cast<size_t>(index)] = point;
    changed();
}

Vector3 PolylineRenderer::getPosition(int32_t index) const {
    if (index < 0 || index >= positionCount()) {
        reportPolyline("PolylineRenderer.getPosition: the index is outside the positions", *this);
        return Vector3{0.0f, 0.0f, 0.0f};
    }
    return points_->points[static_cast<size_t>(index)];
}

void PolylineRenderer::setPositions(const Vector3* points, int32_t length) {
    queueForUpdate(true);
    points_ = PolylineParameters::unshare(points_);
    // Never changes the point count: with 3 positions, a length of 5 copies 3, a length of 2
    // leaves the last point as it was, and a negative length copies nothing.
    const int32_t n = std::min(std::max(length, 0), positionCount());
    std::copy(points, points + n, points_->points.data());
    changed();
}

int32_t PolylineRenderer::getPositions(Vector3* out, int32_t length) const {
    const int32_t count = positionCount();
    if (length < count) {
        reportPolyline("PolylineRenderer.getPositions: the array is shorter than the position count", *this);
    }
    // A short array is reported but still filled: with 5 positions and a length of 3, the first 3
    // are copied and 3 is returned.
    const int32_t n = std::min(std::max(length, 0), count);
    std::copy(points_->points.data(), points_->points.data() + n, out);
    return n;
}

// Must agree with the strip built from the same points and parameters, since addRenderNode draws
// exactly this many vertices.
uint32_t PolylineRenderer::stripVertexCount() const {
    return lineStripVertexCount(static_cast<uint32_t>(positionCount()), parameters_->cornerSteps,
                                parameters_->capSteps);
}

// The matrix comes first because the boxes below are transformed with it. Each dirty flag guards
// its own part, so a moved transform updates the matrix even when the bounds are current.
void PolylineRenderer::updateBounds() {
    if (transformDirty != 0) {
        const TransformComponent* transform = getRenderTransform();
        if (transform != nullptr) {
            renderData.transformTypeFlags = static_cast<uint32_t>(transform->getWorldTransformType());
            renderData.localToWorld = transform->computeLocalToWorld();
        } else {
            renderData.transformTypeFlags = 0;
            renderData.localToWorld.setIdentity();
        }
    }
    if (boundsDirty == 0) return;
    const float largest = std::numeric_limits<float>::max();
    // Starts inside out, so the first point replaces both corners.
    Vector3 minimum{largest, largest, largest};
    Vector3 maximum{-largest, -largest, -largest};
    for (const Vector3& p : points_->points) {
        minimum = Vector3{std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z)};
        maximum = Vector3{std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z)};
    }
    // Without points the corners would still be inside out, hence the empty box. The two default
    // points give the centre (0, 0, 0.5) and the half size (0, 0, 0.5).
    const AABB box = positionCount() == 0 ? AABB{} : AABB{(maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f};
    // The box is in the space of the points; the other one is derived from it, through the inverse
    // matrix for world-space points and the matrix itself for local ones.
    if (useWorldSpace_ != 0) {
        renderData.worldBounds = box;
        Matrix4x4 worldToLocal;
        Matrix4x4::invertAffine(renderData.localToWorld, worldToLocal);
        transformAABB(box, worldToLocal, renderData.localBounds);
    } else {
        renderData.localBounds = box;
        transformAABB(box, renderData.localToWorld, renderData.worldBounds);
    }
}

int32_t PolylineRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    if (positionCount() < 2) return -1;
    // The cache is the one preparePolylineGeometry passes to the preparation, so that must have
    // run for this camera first.
    return addLineRenderNode(queue, request, cache_, stripVertexCount(), kPolylineNodeFlags);
}

void preparePolylineGeometry(RendererDrawInfo* const* renderers, int32_t count, const CameraView* camera,
                             const Matrix4x4* view) {
    // The lambda captures nothing, so it converts to the plain function pointer expected here. The
    // fields it leaves alone, oldestIndex and currentPosition, serve trails only.
    prepareLineRenderers(
        renderers, count, camera, view,
        [](RendererDrawInfo* drawInfo, LineGeometrySource& source) {
            auto& renderer = static_cast<PolylineRenderer&>(*RendererBase::fromDrawInfo(drawInfo));
            source.cache = &renderer.geometryCache();
            source.localToWorld = &renderer.renderData.localToWorld;
            source.parameters = renderer.lineParametersSlot();
            source.points = renderer.pointBlock();
            source.pointsLabel = renderer.pointBlock()->points.label();
            source.pointCount = static_cast<uint32_t>(renderer.positionCount());
            source.localPoints = !renderer.useWorldSpace();
        },
        &fillPolylineJob);
}

}  // namespace engine
