/*
 * Follows a polyline renderer from edits of its points to the node it adds for drawing. Points and
 * look live in two reference-counted blocks that geometry jobs may hold as well, so an edit goes
 * to a private copy while a block is shared and is made in place otherwise. For each camera the
 * hub's list callback builds the strip, and the node added afterwards carries the resulting
 * geometry. Bounds, error reports, validation and the binding that animates the width are checked
 * on the same renderer. The test that builds geometry needs a job scheduler before its first
 * prepare.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraView.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "objects/model/PrimitiveTypes.h"
#include "renderers/LineWidthScaleBinding.h"
#include "renderers/PolylineRenderer.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

// The change counter is constant, so preparing twice with an untouched camera must find nothing to
// do.
class StillCamera final : public CameraView {
public:
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return clip; }
    Vector3 getWorldPosition() const override { return {}; }
    uint32_t getChangeCounter() const override { return 1; }
    Matrix4x4 view = Matrix4x4::identity();
    Matrix4x4 clip = Matrix4x4::identity();
};

class PolylineRendererTest : public RendererTest {
protected:
    // The defaults are set before the component joins its entity, and pending renderers are
    // processed at once, since no frame runs here to do it.
    PolylineRenderer* addPolyline(const char* name) {
        GameEntity* entity = entityNamed(name);
        auto* line = make<PolylineRenderer>(*PolylineRenderer::staticDescriptor());
        line->resetToDefaults();
        entity->addComponent(line);
        processPendingRenderers(true);
        return line;
    }
    // What the render loop does once per camera: the hub's polyline list.
    void prepareForCamera(std::vector<PolylineRenderer*> lines, const StillCamera& camera) {
        // Each pointer is converted to the base type one by one, because an array of derived
        // pointers cannot be passed as an array of base pointers.
        std::vector<RendererDrawInfo*> infos(lines.begin(), lines.end());
        const CameraView* view = &camera;
        // The argument types are spelled out so that they are not deduced from what is passed;
        // `infos.data()`, for one, would give a pointer type without the const.
        getCallbackHub().rendererList(6).invokeAll<RendererDrawInfo* const*, int32_t, const CameraView*,
                                                   const Matrix4x4*>(infos.data(), int32_t(infos.size()), view,
                                                                     &camera.view);
    }
    // The queue is given one place first, so there is a node to return even when the renderer adds
    // none; `index` tells the two cases apart with 0 or -1.
    RenderNode& addNode(PolylineRenderer& line, RenderItemQueue& queue, GrowableBlockBuffer& writer, int32_t& index) {
        queue.resize(1);
        RenderNodeFillRequest request{&line, 0.0f, 0, &writer};
        index = line.addRenderNode(queue, request);
        return queue.node(0);
    }
};

TEST_F(PolylineRendererTest, ANewLineIsTwoWorldPointsDrawnAsOneQuad) {
    createJobScheduler(nullptr, "polyline", 2);
    {
        // The inner block ends the life of the geometry device and the queue before the scheduler
        // is destroyed.
        GeometryDeviceScope geometry;
        PolylineRenderer* line = addPolyline("line");
        EXPECT_TRUE(line->useWorldSpace());
        EXPECT_EQ(line->positionCount(), 2);
        EXPECT_TRUE(line->isVisibleRequested());
        EXPECT_EQ(getCallbackHub().rendererList(6).size(), 1u);
        StillCamera camera;
        camera.view.setTranslate(Vector3(0, 0, -4));
        line->updateBounds();
        prepareForCamera({line}, camera);
        ASSERT_EQ(geometry->buffer().log.size(), 2u);
        EXPECT_EQ(geometry->buffer().log[0], "begin 24 4 0 1");
        // The job has finished with the points, and the line's own reference is the only one left.
        EXPECT_EQ(line->pointBlock()->referenceCount(), 1);
        prepareForCamera({line}, camera);
        EXPECT_EQ(geometry->buffer().log.size(), 2u) << "nothing changed: no new job";

        RenderItemQueue queue(kMemFrame);
        GrowableBlockBuffer writer(&queue.blockPool());
        int32_t index = -1;
        RenderNode& node = addNode(*line, queue, writer, index);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(node.nodeFlags, 0x60001u);
        EXPECT_EQ(node.drawCallback, &drawGeometryRenderNode);
        EXPECT_EQ(node.batchDrawCallback, &drawGeometryRenderNodeBatch);
        const auto* data = static_cast<const LineNodeData*>(node.drawData);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->geometry.vertexCount, 4u);
        EXPECT_EQ(data->geometry.allocation.id, 0);
        // The node takes along the counter of the camera that its geometry was built for, here
        // StillCamera's 1.
        EXPECT_EQ(data->cameraCounter, 1u);
        queue.clear();
    }
    destroyJobScheduler();
}

TEST_F(PolylineRendererTest, FewerThanTwoPointsHideTheLineAndAddNoNode) {
    PolylineRenderer* line = addPolyline("short");
    line->setPositionCount(1);
    EXPECT_FALSE(line->isVisibleRequested());
    RenderItemQueue queue(kMemFrame);
    GrowableBlockBuffer writer(&queue.blockPool());
    // Starts at 0, so the -1 expected below can only come from the call.
    int32_t index = 0;
    addNode(*line, queue, writer, index);
    EXPECT_EQ(index, -1);
    // Visibility returns with the count alone; nothing else has to be called.
    line->setPositionCount(3);
    EXPECT_TRUE(line->isVisibleRequested());
    queue.clear();
}

TEST_F(PolylineRendererTest, NewPositionsAreZeroAndEnterTheBoundsAsZero) {
    PolylineRenderer* line = addPolyline("grown");
    line->setPosition(0, Vector3(4, 4, 4));
    line->setPosition(1, Vector3(6, 4, 4));
    // The two added zero points pull the box from 0,0,0 to 6,4,4, which gives centre and extent
    // 3,2,2 each.
    line->setPositionCount(4);
    EXPECT_EQ(line->getPosition(2), Vector3(0, 0, 0));
    EXPECT_EQ(line->getPosition(3), Vector3(0, 0, 0));
    line->updateBounds();
    EXPECT_EQ(line->renderData.worldBounds.center, Vector3(3, 2, 2));
    EXPECT_EQ(line->renderData.worldBounds.extent, Vector3(3, 2, 2)) << "no width added";
}

TEST_F(PolylineRendererTest, PositionOperationsReportBadIndicesAndLengths) {
    PolylineRenderer* line = addPolyline("errors");
    const Vector3 three[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Three points are offered to a line of two: the first two are stored and the third is
    // dropped, since only setPositionCount changes the length.
    line->setPositions(three, 3);
    EXPECT_EQ(line->positionCount(), 2) << "the count does not change";
    EXPECT_EQ(line->getPosition(1), Vector3(2, 0, 0));

    ReportRecorder reports;
    struct Case {
        const char* what;
        void (*run)(PolylineRenderer&);
        const char* named;
    } cases[] = {
        {"negative count",
         [](PolylineRenderer& l) {
             l.setPositionCount(-2);
             EXPECT_EQ(l.positionCount(), 0);
         },
         "setPositionCount"},
        {"set past the end", [](PolylineRenderer& l) { l.setPosition(2, Vector3(9, 9, 9)); }, "setPosition"},
        {"get past the end", [](PolylineRenderer& l) { EXPECT_EQ(l.getPosition(-1), Vector3(0, 0, 0)); },
         "getPosition"},
        {"short array",
         [](PolylineRenderer& l) {
             Vector3 one[1];
             // The array has room for one of the two points: that one is still copied and returned
             // as the count, and the shortfall is reported.
             EXPECT_EQ(l.getPositions(one, 1), 1);
             EXPECT_EQ(one[0], Vector3(1, 0, 0));
         },
         "getPositions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same two points, as an earlier one may have emptied the line.
        // The reports are cleared last, so only those of the case itself are counted.
        line->setPositionCount(2);
        line->setPositions(three, 2);
        reports.entries.clear();
        c.run(*line);
        // Exactly one report is required, and the test stops otherwise, because the next lines
        // read entry 0.
        ASSERT_EQ(reports.entries.size(), 1u);
        EXPECT_NE(reports.entries[0].text.find(c.named), std::string::npos);
        EXPECT_EQ(reports.entries[0].instanceId, line->getInstanceId());
    }
}

TEST_F(PolylineRendererTest, WorldLinesStayWhereTheyAreAndLocalLinesFollowTheTransform) {
    PolylineRenderer* world = addPolyline("world");
    PolylineRenderer* local = addPolyline("local");
    local->setUseWorldSpace(false);
    // Both lines have the default points 0,0,0 and 0,0,1, hence 0.5 in z. After the move by 10,
    // the world line keeps its world box and its local box shifts by -10, while the local line
    // does the reverse.
    for (PolylineRenderer* line : {world, local}) {
        line->getEntity()->getTransform()->setLocalPosition(Vector3(10, 0, 0));
        line->markTransformAndBoundsDirty();
        line->updateBounds();
    }
    EXPECT_EQ(world->renderData.worldBounds.center, Vector3(0, 0, 0.5f));
    EXPECT_EQ(world->renderData.localBounds.center, Vector3(-10, 0, 0.5f));
    EXPECT_EQ(local->renderData.worldBounds.center, Vector3(10, 0, 0.5f));
    EXPECT_EQ(local->renderData.localBounds.center, Vector3(0, 0, 0.5f));
}

TEST_F(PolylineRendererTest, EditsWhileAJobHoldsTheBlocksGoToPrivateCopies) {
    PolylineRenderer* line = addPolyline("shared");
    // Stands in for a running job: an extra reference to each block is all that marks it as
    // shared.
    PolylineParameters* held = line->pointBlock();
    LineParameters* heldLook = line->lineParametersSlot();
    held->retain();
    heldLook->retain();
    line->setPosition(0, Vector3(7, 7, 7));
    line->editLineParameters().widthScale = 3.0f;
    EXPECT_NE(line->pointBlock(), held);
    EXPECT_NE(line->lineParametersSlot(), heldLook);
    EXPECT_EQ(held->points[0], Vector3(0, 0, 0)) << "the job still sees the old points";
    EXPECT_EQ(heldLook->widthScale, 1.0f);
    // The line gave up its reference when it made its copy, so the test's is the last one and must
    // be released here.
    EXPECT_EQ(held->referenceCount(), 1);
    PolylineParameters::release(held);
    LineParameters::release(heldLook);
    // Unshared blocks are edited in place.
    PolylineParameters* own = line->pointBlock();
    line->setPosition(1, Vector3(1, 2, 3));
    EXPECT_EQ(line->pointBlock(), own);
}

TEST_F(PolylineRendererTest, ValidationClampsTheLook) {
    PolylineRenderer* line = addPolyline("validated");
    line->editLineParameters().widthScale = -2.0f;
    line->editLineParameters().cornerSteps = 500;
    // The edits above are stored as they are; the limits apply only on this call, which lifts the
    // width to 0 and cuts the steps to 90.
    line->validateAfterEdit();
    EXPECT_EQ(line->lineParameters().widthScale, 0.0f);
    EXPECT_EQ(line->lineParameters().cornerSteps, 90);
    // Two points have no corner between them, so even 90 corner steps add no vertices to the 4 of
    // a single quad.
    EXPECT_EQ(line->stripVertexCount(), 4u);
}

// Keeps what is registered, so the test can see under which class id and kind the binder was
// announced.
struct BinderModule final : MeshModuleInterface {
    void registerPropertyBinder(int32_t classId, int32_t kind, PropertyBinder* binder) override {
        registered.push_back({classId, kind, binder});
    }
    struct Entry {
        int32_t classId, kind;
        PropertyBinder* binder;
    };
    std::vector<Entry> registered;
};

TEST_F(PolylineRendererTest, TheWidthBindingWritesThroughAPrivateCopyOfASharedLook) {
    BinderModule module;
    // Needed only while the binding is created and registers itself. It is taken out right after,
    // as the module is a local object.
    setMeshModuleInterface(&module);
    LineWidthScaleBinding* binding = nullptr;
    // Returns the address of the renderer's pointer and not the block, because writing to a shared
    // look has to put a private copy in its place.
    const LineParametersSlot slot = [](void* r) { return &static_cast<PolylineRenderer*>(r)->lineParametersSlot(); };
    createLineWidthScaleBinding(binding, 120, kPolylineWidthBindingKind, slot);
    setMeshModuleInterface(nullptr);
    ASSERT_EQ(module.registered.size(), 1u);
    EXPECT_EQ(module.registered[0].classId, 120);
    EXPECT_EQ(module.registered[0].kind, 29);

    PolylineRenderer* line = addPolyline("animated");
    PropertyBinding record;
    record.target = line;
    // The path text is not checked for a known name: any string binds.
    EXPECT_TRUE(binding->bind("anything at all", true, &record));
    EXPECT_EQ(binding->valueType(&record), kPrimitiveFloat);
    EXPECT_EQ(record.index, record.nameId);
    LineParameters* held = line->lineParametersSlot();
    held->retain();  // a geometry job of the last frame
    binding->setFloat(&record, 3.5f);
    // The write replaced the renderer's block, the held one keeps its width of 1, and reading
    // through the binding gives the new value.
    EXPECT_NE(line->lineParametersSlot(), held);
    EXPECT_EQ(held->widthScale, 1.0f);
    EXPECT_EQ(binding->getFloat(&record), 3.5f);
    LineParameters::release(held);
    // A record marked unusable reports -1 in place of a value type.
    record.unusable = 1;
    EXPECT_EQ(binding->valueType(&record), -1);
    // Takes the pointer by reference and sets it to null.
    destroyLineWidthScaleBinding(binding);
    EXPECT_EQ(binding, nullptr);
}

}  // namespace
}  // namespace engine::test
