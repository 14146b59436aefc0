/*
 * Drives trail renderers through hand-stepped frames and checks which points they record, expire,
 * draw and store. A scripted global clock replaces the trail's time source, so point ages follow
 * from the steps a test passes in. A typical test adds a trail to an entity, steps frames that
 * move the transform or leave it at rest, then reads the trail's counts, ring, bounds or drawn
 * vertices. The fixture installs the clock after the base setup and removes it before the base
 * teardown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/log/CallbackHub.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraView.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/meshes/MeshStoredForm.h"
#include "objects/model/GlobalManagerTable.h"
#include "renderers/GeometryRenderer.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

float gNow = 0.0f;
float scriptedClock() { return gNow; }

class FixedCamera final : public CameraView {
public:
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return clip; }
    Vector3 getWorldPosition() const override { return {}; }
    // Constant, so the counter reports no change even after a test edits the public matrices.
    uint32_t getChangeCounter() const override { return 3; }
    Matrix4x4 view = Matrix4x4::identity();
    Matrix4x4 clip = Matrix4x4::identity();
};

class GeometryRendererTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The clock is a global that outlives a test, and expected point times such as 0.75 count
        // from zero.
        gNow = 0.0f;
        setTrailClock(&scriptedClock);
    }
    void TearDown() override {
        setTrailClock(nullptr);
        RendererTest::TearDown();
    }
    // Passing false for reset leaves the trail as constructed. Queueing it here lets the first
    // processPendingRenderers call reach it.
    GeometryRenderer* addTrail(const char* name, bool reset = true) {
        GameEntity* entity = entityNamed(name);
        auto* trail = make<GeometryRenderer>(*GeometryRenderer::staticDescriptor());
        if (reset) trail->resetToDefaults();
        entity->addComponent(trail);
        trail->queueForUpdate(true);
        return trail;
    }
    // One scripted frame: the clock advances, the transform moves, queued renderers refresh.
    void frame(GeometryRenderer& trail, float dt, const Vector3* position) {
        gNow += dt;
        if (position != nullptr) trail.getEntity()->getTransform()->setLocalPosition(*position);
        processPendingRenderers(true);
    }
    // Returns the index from addRenderNode, negative when the trail adds no node. The flags are
    // checked only when a node exists.
    int32_t nodeFor(GeometryRenderer& trail) {
        RenderItemQueue queue(kMemFrame);
        queue.resize(1);
        GrowableBlockBuffer writer(&queue.blockPool());
        RenderNodeFillRequest request{&trail, 0.0f, 0, &writer};
        const int32_t index = trail.addRenderNode(queue, request);
        if (index >= 0) {
            EXPECT_EQ(queue.node(0).nodeFlags, 0x50001u);
        }
        queue.clear();
        return index;
    }
};

TEST_F(GeometryRendererTest, ATrailThatNeverMovedRecordsAndDrawsNothing) {
    GeometryRenderer* trail = addTrail("still", false);
    for (int i = 0; i < 3; ++i) frame(*trail, 0.1f, nullptr);
    EXPECT_EQ(trail->pointCount(), 0);
    EXPECT_EQ(nodeFor(*trail), -1);
    EXPECT_TRUE(trail->isQueued()) << "it looks again next frame";
}

TEST_F(GeometryRendererTest, PointsFollowTheSpacingWhileTheStripStartsAtTheTransform) {
    // The scheduler brackets the inner block, so the geometry scope ends before the scheduler is
    // destroyed.
    createJobScheduler(nullptr, "trail", 2);
    {
        GeometryDeviceScope geometry;
        GeometryRenderer* trail = addTrail("spaced");
        trail->setMinPointSpacing(1.0f);
        FixedCamera camera;
        camera.view.setTranslate(Vector3(0, 0, -10));
        std::vector<int32_t> counts;
        for (int i = 0; i <= 6; ++i) {
            // Just over half the spacing per frame: a new point every second frame.
            const Vector3 at{0.55f * float(i), 0, 0};
            frame(*trail, 0.1f, &at);
            counts.push_back(trail->pointCount());
            trail->updateBounds();
            ++geometry->buffer().frame;
            std::vector<RendererDrawInfo*> infos{trail};
            const CameraView* view = &camera;
            // The argument types are spelled out because deduction would drop the const from the
            // list pointer and the matrix pointer.
            getCallbackHub().rendererList(5).invokeAll<RendererDrawInfo* const*, int32_t, const CameraView*,
                                                       const Matrix4x4*>(infos.data(), 1, view, &camera.view);
            const RecordingGeometryBuffer& buffer = geometry->buffer();
            // The first two vertices of the newest chunk lie on either side of the strip's start,
            // so their midpoint must match the transform. This holds in frames that add no point
            // too: at frame 1 the transform is at 0.55 while the only point is at 0.
            const LineVertex first = buffer.vertexAt<LineVertex>(int32_t(buffer.chunks.size()) - 1, 0);
            const LineVertex second = buffer.vertexAt<LineVertex>(int32_t(buffer.chunks.size()) - 1, 1);
            EXPECT_NEAR((first.x + second.x) * 0.5f, at.x, 1e-4f) << "frame " << i;
            EXPECT_EQ(buffer.chunks.back().verticesWritten, trail->stripVertexCount());
        }
        // Points land at x = 0, 1.1, 2.2 and 3.3. The positions between them, such as 1.65, are
        // only 0.55 from the last point, under the spacing of 1.
        EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4}));
        // After drawing, no reference to the ring beyond a single one may remain.
        EXPECT_EQ(trail->ring()->referenceCount(), 1);
    }
    destroyJobScheduler();
}

TEST_F(GeometryRendererTest, PointsExpireFromTheTailAndTheRingGrowsInAgeOrder) {
    GeometryRenderer* trail = addTrail("aging");
    trail->setPointLifetime(1.0f);
    trail->setMinPointSpacing(0.1f);
    for (int i = 0; i < 4; ++i) {
        const Vector3 at{float(i), 0, 0};
        frame(*trail, 0.25f, &at);
    }
    ASSERT_EQ(trail->pointCount(), 4);
    EXPECT_EQ(trail->ring()->points.size(), 4) << "one slot per point while it filled";
    // At rest the oldest go one by one.
    frame(*trail, 0.7f, nullptr);  // now 1.7: the points of 0.25 and 0.5 are older than 1
    EXPECT_EQ(trail->pointCount(), 2);
    // Exact comparison works because sums of 0.25 have no rounding error in binary floats.
    EXPECT_EQ(trail->pointFromOldest(0).time, 0.75f);
    // Two new points wrap into the free slots, a third grows the ring.
    for (int i = 0; i < 3; ++i) {
        const Vector3 at{10.0f + float(i), 0, 0};
        frame(*trail, 0.01f, &at);
    }
    // The clock reads about 1.73 here, so the point of 0.75 is about 0.98 old and still counts:
    // two survivors plus three new points.
    ASSERT_EQ(trail->pointCount(), 5);
    EXPECT_EQ(trail->ring()->points.size(), 5);
    // Growing the full ring put the oldest point back at slot 0, although the writes had wrapped.
    EXPECT_EQ(trail->oldestIndex(), 0);
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_LT(trail->pointFromOldest(i - 1).time, trail->pointFromOldest(i).time) << i;
    EXPECT_EQ(trail->pointFromOldest(4).position, Vector3(12, 0, 0));
    // The bounds still hold the expired points.
    trail->updateBounds();
    // The span runs from x = 0 to 12. The live points alone, from 2 to 12, would give center 7 and
    // extent 5.
    EXPECT_EQ(trail->renderData.worldBounds.center, Vector3(6, 0, 0));
    EXPECT_EQ(trail->renderData.worldBounds.extent, Vector3(6, 0, 0));
    // At rest the trail runs out; no node once it is empty.
    for (int i = 0; i < 6; ++i) frame(*trail, 0.5f, nullptr);
    EXPECT_EQ(trail->pointCount(), 0);
    EXPECT_EQ(nodeFor(*trail), -1);
    // Expiry leaves the bounds as they were; clearing is what lets them collapse to zero extent.
    trail->clear();
    trail->updateBounds();
    EXPECT_EQ(trail->renderData.worldBounds.extent, Vector3(0, 0, 0));
}

TEST_F(GeometryRendererTest, AnEmptiedTrailDestroysItsEntityOnlyInPlayMode) {
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(mode));
        // The mode flag is global, so it is saved and put back on every pass.
        const uint8_t saved = getGlobalModeFlag();
        setGlobalModeFlag(mode);
        GeometryRenderer* trail = addTrail("fading");
        trail->setDestroyWhenEmpty(true);
        trail->setPointLifetime(0.5f);
        ReportRecorder reports;  // the delayed destruction is asked of the scheduled calls
        const Vector3 a{0, 0, 0}, b{1, 0, 0};
        frame(*trail, 0.1f, &a);
        EXPECT_FALSE(trail->hadPoints()) << "one point is not yet a trail";
        frame(*trail, 0.1f, &b);
        EXPECT_TRUE(trail->hadPoints());
        // Only reports from the emptying frame count, so earlier ones are skipped by index.
        const size_t before = reports.entries.size();
        frame(*trail, 1.0f, nullptr);
        // The points were recorded 1.1 and 1.0 before this moment, both past the lifetime of 0.5.
        EXPECT_EQ(trail->pointCount(), 0);
        size_t destroyRequests = 0;
        for (size_t i = before; i < reports.entries.size(); ++i)
            destroyRequests += reports.entries[i].text.find("destroyed") != std::string::npos;
        EXPECT_EQ(destroyRequests != 0, mode != 0);
        setGlobalModeFlag(saved);
    }
}

TEST_F(GeometryRendererTest, ATrailReadWithoutDestroyWhenEmptyForgetsItHadPoints) {
    GeometryRenderer* trail = addTrail("stored");
    const Vector3 a{0, 0, 0}, b{2, 0, 0};
    frame(*trail, 0.1f, &a);
    frame(*trail, 0.1f, &b);
    ASSERT_TRUE(trail->hadPoints());
    DynamicArray<uint8_t> bytes(kMemDefault);
    {
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(kArchiveMemoryCopy);
        writer.stream.attach(&sink);
        trail->transferWrite(writer);
        // The stream is finished before the size of the byte array is taken as the length to read.
        writer.stream.finish();
    }
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(kArchiveMemoryCopy, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    trail->transferRead(reader);
    reader.stream.detach();
    // Reading back into the same trail clears this flag although two points are still held, so the
    // flag does not simply mirror the point count.
    EXPECT_FALSE(trail->hadPoints());
    EXPECT_EQ(trail->pointCount(), 2) << "recorded points are not stored and stay";
    EXPECT_EQ(trail->pointLifetime(), kTrailDefaultLifetime);
}

}  // namespace
}  // namespace engine::test
