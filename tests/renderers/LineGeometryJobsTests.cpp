/*
 * Checks the building of line strips by jobs, once per camera. prepareLineGeometry takes a batch
 * of sources, takes one chunk of vertex memory for the strips that need building, and has jobs
 * write each strip at its own offset. Each line's cache remembers the camera state and the
 * allocation, so a repeated call with nothing changed returns 0. The device's buffer logs each
 * begin and end, which lets the tests count rebuilds and read vertices back. Points and parameters
 * are reference counted and held by a job while it works, so the tests look for a count of 1
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraView.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/meshes/LineParameters.h"
#include "renderers/LineGeometryJobs.h"
#include "renderers/LinePointBlocks.h"

namespace engine::test {
namespace {

// Every input that the cache compares is a public field, so a test can change one and leave the
// rest alone.
class FakeCamera final : public CameraView {
public:
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return clip; }
    Vector3 getWorldPosition() const override { return {}; }
    uint32_t getChangeCounter() const override { return counter; }
    Matrix4x4 view = Matrix4x4::identity();
    Matrix4x4 clip = Matrix4x4::identity();
    // Starts at 7 so that a 7 found in a cache can be recognised as copied from here.
    uint32_t counter = 7;
};

// The callback that turns one job into vertices. The job carries its points untyped, so the cast
// must match the block type that Line::source supplied. The builder takes the address of the write
// pointer; only this function's own copy can move.
void fillPolyline(const LineGeometryJob& job, LineVertex* vertices) {
    const auto* block = static_cast<const PolylineParameters*>(job.points);
    buildLineStripGeometry(&vertices, *job.parameters, job.toGeneration, job.fromGeneration, block->points.data(),
                           job.pointCount);
}

// A line renderer's share of the scheme: its cache, transform and blocks.
struct Line {
    // Member initialisers run before the constructor body, so the block that receives the points
    // already exists.
    explicit Line(std::vector<Vector3> at) {
        for (const Vector3& p : at)
            points->points.push_back(p);
    }
    // A copy would hold the same two blocks and release them a second time.
    Line(const Line&) = delete;
    ~Line() {
        LineParameters::release(parameters);
        PolylineParameters::release(points);
    }
    // Hands out pointers into this line, the cache among them, so the line must stay where it is
    // until the geometry is prepared. The point count is taken now; points added later need a new
    // source.
    LineGeometrySource source() {
        LineGeometrySource s;
        s.cache = &cache;
        s.localToWorld = &localToWorld;
        s.parameters = parameters;
        s.points = points;
        s.pointsLabel = points->points.label();
        s.pointCount = static_cast<uint32_t>(points->points.size());
        s.localPoints = local;
        return s;
    }
    LineGeometryCache cache;
    Matrix4x4 localToWorld = Matrix4x4::identity();
    // Both blocks start with one reference, which belongs to the line. A count of 1 after a build
    // therefore means that the jobs have let go.
    LineParameters* parameters = LineParameters::create(kMemDefault);
    PolylineParameters* points = PolylineParameters::create(kMemDefault);
    bool local = false;
};

class LineGeometryJobsTest : public ::testing::Test {
protected:
    void SetUp() override { createJobScheduler(nullptr, "line-jobs", 2); }
    void TearDown() override { destroyJobScheduler(); }

    uint32_t prepare(std::vector<Line*> lines) {
        std::vector<LineGeometrySource> sources;
        for (Line* line : lines)
            sources.push_back(line->source());
        return prepareLineGeometry(*device, sources.data(), static_cast<uint32_t>(sources.size()), camera,
                                   camera.view, &fillPolyline);
    }
    size_t begins() {
        size_t n = 0;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test; the result adds 0 or 1.
        for (const std::string& entry : device->buffer().log)
            n += entry.rfind("begin", 0) == 0;
        return n;
    }

    GeometryDeviceScope device;
    FakeCamera camera;
};

TEST_F(LineGeometryJobsTest, OneChunkHoldsEveryStripAtRunningOffsets) {
    camera.view.setTranslate(Vector3(0, 0, -5));
    Line a({{0, 0, 0}, {1, 0, 0}});
    Line b({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // Three points make 6 vertices, and the caps add 16, so strip b has 22.
    b.parameters->capSteps = 2;
    ASSERT_EQ(prepare({&a, &b}), 2u);
    RecordingGeometryBuffer& buffer = device->buffer();
    // 4 + (6 + 16) vertices of 24 bytes, one chunk of mode 1.
    ASSERT_EQ(buffer.log.size(), 2u);
    EXPECT_EQ(buffer.log[0], "begin 24 26 0 1");
    EXPECT_EQ(buffer.log[1], "end 26 0");
    EXPECT_EQ(a.cache.vertexByteOffset, 0u);
    // Strip a fills 4 vertices of 24 bytes, so b starts at byte 96 of the same chunk.
    EXPECT_EQ(b.cache.vertexByteOffset, 4u * 24u);
    EXPECT_EQ(a.cache.allocation.id, 0);
    EXPECT_EQ(b.cache.allocation.id, 0);
    EXPECT_EQ(a.cache.cameraCounter, 7u);
    EXPECT_EQ(std::memcmp(&a.cache.viewMatrix, &camera.view, 64), 0);
    // The job wrote what the builder writes in world space, and let go of both blocks.
    Matrix4x4 inverse;
    Matrix4x4::invertAffine(camera.view, inverse);
    std::vector<LineVertex> expected(22);
    LineVertex* cursor = expected.data();
    buildLineStripGeometry(&cursor, *b.parameters, camera.view, inverse, b.points->points.data(), 3);
    EXPECT_EQ(std::memcmp(buffer.chunks[0].vertices.data() + 96, expected.data(), 22 * 24), 0);
    // The camera sits off by 5 along z, yet the vertex has z 0: the strip is built in view space
    // and brought back to world space.
    EXPECT_NEAR(buffer.vertexAt<LineVertex>(0, 0).z, 0.0f, 1e-6f);
    EXPECT_EQ(a.points->referenceCount(), 1);
    EXPECT_EQ(b.parameters->referenceCount(), 1);
}

TEST_F(LineGeometryJobsTest, OnlyAChangeOfCameraViewOrFrameRebuilds) {
    Line line({{0, 0, -3}, {1, 0, -3}});
    ASSERT_EQ(prepare({&line}), 1u);
    EXPECT_EQ(prepare({&line}), 0u) << "nothing changed: the strip is drawn again";
    EXPECT_EQ(begins(), 1u);
    // The cases add up, as camera and buffer are not reset between them. The negative zero equals
    // the old 0 as a float and differs only in its sign bit, so a rebuild shows that the matrices
    // are compared by their bytes.
    struct Change {
        const char* what;
        void (*apply)(FakeCamera&, RecordingGeometryBuffer&);
    } changes[] = {
        {"camera counter", [](FakeCamera& c, RecordingGeometryBuffer&) { ++c.counter; }},
        {"one view word", [](FakeCamera& c, RecordingGeometryBuffer&) { c.view.m[13] = 0.25f; }},
        {"negative zero in the clip matrix", [](FakeCamera& c, RecordingGeometryBuffer&) { c.clip.m[4] = -0.0f; }},
        {"next frame", [](FakeCamera&, RecordingGeometryBuffer& b) { ++b.frame; }},
    };
    size_t expectedBegins = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(camera, device->buffer());
        EXPECT_EQ(prepare({&line}), 1u);
        EXPECT_EQ(begins(), ++expectedBegins);
        // Shows that the cache took over the new state; otherwise the strip would be built again
        // on every call.
        EXPECT_EQ(prepare({&line}), 0u);
    }
}

// A strip needs two points. Lines with one or none are skipped before any memory is asked for, so
// the log stays empty and no reference is taken.
TEST_F(LineGeometryJobsTest, TooFewPointsGetNoJobAndNoMemory) {
    Line single({{0, 0, 0}});
    Line none({});
    EXPECT_EQ(prepare({&single, &none}), 0u);
    EXPECT_TRUE(device->buffer().log.empty());
    EXPECT_EQ(single.points->referenceCount(), 1);
}

TEST_F(LineGeometryJobsTest, AJobWithoutVertexMemoryStillLetsGoOfItsBlocks) {
    device->buffer().refuse = true;
    Line line({{0, 0, 0}, {1, 0, 0}});
    // The line still counts as prepared when the buffer refuses memory. Its job must release both
    // blocks even so, and the allocation id of -1 tells that there is nothing to draw.
    EXPECT_EQ(prepare({&line}), 1u);
    EXPECT_EQ(line.points->referenceCount(), 1);
    EXPECT_EQ(line.parameters->referenceCount(), 1);
    EXPECT_EQ(line.cache.allocation.id, -1);
}

TEST_F(LineGeometryJobsTest, ManyRenderersKeepTheirListOffTheStack) {
    std::vector<std::unique_ptr<Line>> lines;
    std::vector<Line*> pointers;
    for (int i = 0; i < 400; ++i) {
        // The lines are held by pointer because their addresses go into the sources, and a Line
        // cannot be copied when the vector grows.
        lines.push_back(std::make_unique<Line>(std::vector<Vector3>{{0, 0, float(-i)}, {1, 0, float(-i)}}));
        pointers.push_back(lines.back().get());
    }
    EXPECT_EQ(prepare(pointers), 400u);
    // 400 lines of 4 vertices make 1600 in one chunk; the last begins at byte 399 * 96 = 38304.
    EXPECT_EQ(device->buffer().log[0], "begin 24 1600 0 1");
    EXPECT_EQ(lines[399]->cache.vertexByteOffset, 399u * 4u * 24u);
    EXPECT_EQ(lines[399]->cache.allocation.id, 0);
}

TEST_F(LineGeometryJobsTest, LocalPointsFollowTheTransformAndOtherFacingBuildsInItsFrame) {
    Line local({{0, 0, 0}, {1, 0, 0}});
    local.local = true;
    local.localToWorld.setTranslate(Vector3(10, 0, 0));
    Line world({{0, 0, 0}, {1, 0, 0}});
    // The same transform as the local line; because these points are in world space, it must have
    // no effect.
    world.localToWorld.setTranslate(Vector3(10, 0, 0));
    camera.view.setTranslate(Vector3(0, 0, -5));
    ASSERT_EQ(prepare({&local, &world}), 2u);
    const RecordingGeometryBuffer& buffer = device->buffer();
    EXPECT_NEAR(buffer.vertexAt<LineVertex>(0, 0).x, 10.0f, 1e-5f);
    // Vertex 4 is the first of the second strip, after the 4 vertices of the local line.
    EXPECT_NEAR(buffer.vertexAt<LineVertex>(0, 4).x, 0.0f, 1e-5f);

    // Facing mode 1: the strip lies in the transform's frame, its z axis in
    // the translation's place; the output comes back to world space.
    Matrix4x4 frame;
    // A turn of 45 degrees about y, so that the z axis differs from the other axes and from the
    // translation 3, 4, 5.
    frame.setTR(Vector3(3, 4, 5), Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f));
    Matrix4x4 to, from;
    lineGenerationMatrices(1, camera.view, frame, to, from);
    EXPECT_EQ(to.m[12], frame.m[8]);
    EXPECT_EQ(to.m[14], frame.m[10]);
    // The first 12 floats are the three axes, which pass through unchanged; only the translation
    // in m[12] to m[14] is replaced.
    EXPECT_EQ(std::memcmp(to.m, frame.m, 12 * sizeof(float)), 0);
    Matrix4x4 product;
    multiplyMatrix4x4(from, to, product);
    EXPECT_TRUE(product.isIdentity(1e-5f));
    // In mode 0 the frame is ignored and the camera's view is used as it is.
    lineGenerationMatrices(0, camera.view, frame, to, from);
    EXPECT_EQ(std::memcmp(&to, &camera.view, 64), 0);
}

}  // namespace
}  // namespace engine::test
