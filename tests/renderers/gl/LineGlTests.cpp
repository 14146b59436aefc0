// Line strips built by geometry jobs into the OpenGL device's dynamic
// geometry and drawn as render nodes through the batch draw, against golden
// images: a polyline with rounded corners, caps, a colour gradient and a
// width curve, and a trail recorded over scripted positions, both in one batch.

#include <gtest/gtest.h>

#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraView.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/LineParameters.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "renderers/LineGeometryJobs.h"
#include "renderers/LinePointBlocks.h"
#include "renderers/RenderNodeDrawing.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

// Takes two sets of points through the whole line path: geometry sources, fill jobs, render nodes
// and one batch draw, then compares the image. A Line owns the parameters and points and a cache;
// prepareLineGeometry runs fillLine for each source and leaves the place of the vertices in that
// cache. Node data is read from the cache, so it can be made only after preparation. The fixture
// supplies the device, worker threads and a geometry pool whose frame has begun, all of which must
// be there before the first line is prepared.
constexpr int32_t kSize = 64;

// World positions seen by a camera at the origin looking down -z, scaled into clip space.
constexpr const char* kLineVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 3) in vec2 uv;\n"
    "layout(location = 0) out vec4 shade;\n"
    "void main() {\n"
    "    shade = vec4(colour.rgb * (0.6 + 0.4 * uv.y), 1.0);\n"
    "    gl_Position = vec4(position.xy * 0.3, 0.0, 1.0);\n"
    "}\n";

constexpr const char* kShade =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = shade; }\n";

// Both matrices are the identity and the change counter never moves. The vertex shader uses no
// camera matrix, so this camera matters only to how the strips are built.
class ViewCamera final : public CameraView {
public:
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return view; }
    Vector3 getWorldPosition() const override { return {}; }
    uint32_t getChangeCounter() const override { return 1; }
    Matrix4x4 view = Matrix4x4::identity();
};

// The job carries its points as an untyped pointer; the cast holds because Line::source stores a
// PolylineParameters there. The builder takes the address of the vertex pointer, which here is
// this function's own copy, so moving it does not affect the caller.
void fillLine(const LineGeometryJob& job, LineVertex* vertices) {
    const auto* block = static_cast<const PolylineParameters*>(job.points);
    buildLineStripGeometry(&vertices, *job.parameters, job.toGeneration, job.fromGeneration, block->points.data(),
                           job.pointCount);
}

class LineGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // The test body is skipped but TearDown is still called, and it returns at once on the
        // null device.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        createJobScheduler(nullptr, "line-gl", 2);
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        installGeometryBufferPoolFactory();
        // The global frame has to begin before the pool is given its number, so that both agree on
        // the current frame.
        beginGeometryBufferFrame();
        auto* pool = static_cast<DeviceGeometryBufferPool*>(device_->getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        pool->beginFrame(geometryBufferFrameNumber());
        // Slot 0 takes the vertex program and slot 1 the fragment program; the other slots stay
        // null from the member's initializer.
        stages_[0] = createDeviceProgramForType(15, kLineVertex, nullptr);
        stages_[1] = createDeviceProgramForType(16, kShade, nullptr);
        ASSERT_TRUE(stages_[0] != nullptr && stages_[0]->isValid());
        ASSERT_TRUE(stages_[1] != nullptr && stages_[1]->isValid());
        device_->setProgramPipeline(stages_);
        RasterDescriptor raster;
        raster.cullMode = 0;
        device_->setRasterState(device_->createRasterState(&raster));
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        const float black[4] = {0, 0, 0, 1};
        device_->clear(kClearAll, black, kClearDepthFar, 0);
    }
    // Programs are unbound before their release, and the geometry buffer and vertex declarations
    // go while the device still exists. The scheduler is stopped last.
    void TearDown() override {
        if (device_ == nullptr) return;
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        device_->releaseProgramSet(stages_[0]);
        device_->releaseProgramSet(stages_[1]);
        device_->destroyDynamicGeometryBuffer();
        VertexDeclarationCache::destroy();
        test::stopGlTestDevice(device_);
        destroyJobScheduler();
    }

    GlDevice* device_ = nullptr;
    DeviceProgram* stages_[kGlStageCount] = {};
};

// One line's inputs with the cache for its output. The sources built from it hold pointers to its
// members, so it has to stay in place and alive until the batch has been drawn.
struct Line {
    // Member initializers run before this body, so the points block already exists although it is
    // declared further down.
    explicit Line(const std::vector<Vector3>& at) {
        for (const Vector3& p : at) points->points.push_back(p);
    }
    ~Line() {
        LineParameters::release(parameters);
        PolylineParameters::release(points);
    }
    // The identity matrix means the points are taken as world positions. The cache is passed by
    // address because preparation writes its result there.
    LineGeometrySource source() {
        LineGeometrySource s;
        s.cache = &cache;
        s.localToWorld = &identity;
        s.parameters = parameters;
        s.points = points;
        s.pointsLabel = kMemDefault;
        s.pointCount = uint32_t(points->points.size());
        return s;
    }
    // Valid only once prepareLineGeometry has filled the cache. The vertex count is worked out
    // again from the point count and the corner and cap steps, so these must not change between
    // preparation and this call.
    LineNodeData nodeData() const {
        LineNodeData data;
        data.geometry.allocation = cache.allocation;
        data.geometry.vertexByteOffset = cache.vertexByteOffset;
        data.geometry.vertexCount =
            lineStripVertexCount(uint32_t(points->points.size()), parameters->cornerSteps, parameters->capSteps);
        return data;
    }
    LineParameters* parameters = LineParameters::create(kMemDefault);
    PolylineParameters* points = PolylineParameters::create(kMemDefault);
    LineGeometryCache cache;
    Matrix4x4 identity = Matrix4x4::identity();
};

TEST_F(LineGlTest, APolylineAndATrailDrawnAsOneBatch) {
    // A zigzag with rounded corners and caps, red to blue, thinning towards its end.
    Line polyline({{-2.5f, 1.0f, -5.0f}, {-1.0f, 2.5f, -5.0f}, {0.5f, 1.0f, -5.0f}, {2.0f, 2.5f, -5.0f}});
    LineParameters& look = *polyline.parameters;
    look.cornerSteps = 4;
    look.capSteps = 3;
    look.widthScale = 0.8f;
    // The default curve's keys are removed first, or they would mix with the two added here.
    look.widthProfile.editKeys().clear();
    // The slope -0.5 equals (0.5 - 1) / (1 - 0), so the curve is a straight line. With the scale
    // of 0.8 the width falls from 0.8 to 0.4.
    look.widthProfile.addKey(Keyframe(0.0f, 1.0f, -0.5f, -0.5f));
    look.widthProfile.addKey(Keyframe(1.0f, 0.5f, -0.5f, -0.5f));
    const GradientColorKey colours[2] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 0.3f, 1, 1), 1.0f}};
    // Shared by both lines. Alpha is 1 throughout, and the vertex shader writes 1 anyway.
    const GradientAlphaKey alphas[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    look.colourProfile.setKeys(colours, 2, alphas, 2);

    // A trail recorded along an arc over scripted frames, newest first from the transform.
    std::vector<Vector3> trailPoints;
    // Eight points divided by 7 put the first at x = -2.5 and the last at 2.5, while y dips from
    // -1.2 to about -2.37 at the two middle points.
    for (int i = 0; i < 8; ++i) {
        const float a = 3.14159f * float(i) / 7.0f;
        trailPoints.push_back({-2.5f + 5.0f * float(i) / 7.0f, -1.2f - 1.2f * std::sin(a), -5.0f});
    }
    Line trail(trailPoints);
    trail.parameters->widthScale = 0.5f;
    const GradientColorKey trailColours[2] = {{ColorRGBAf(1, 1, 0, 1), 0.0f}, {ColorRGBAf(0, 1, 0, 1), 1.0f}};
    trail.parameters->colourProfile.setKeys(trailColours, 2, alphas, 2);

    ViewCamera camera;
    LineGeometrySource sources[2] = {polyline.source(), trail.source()};
    // A count below 2 would mean that a line has no geometry in its cache, so the test stops
    // before building nodes from it.
    ASSERT_EQ(prepareLineGeometry(*device_, sources, 2, camera, camera.view, &fillLine), 2u);

    RenderNode nodes[2];
    LineNodeData data[2] = {polyline.nodeData(), trail.nodeData()};
    for (int i = 0; i < 2; ++i) nodes[i].drawData = &data[i];
    const RenderNodeRunEntry run[2] = {{0, 0}, {1, 0}};
    // The three channels feed the shader inputs at locations 0, 2 and 3; leaving one out would
    // starve that input.
    const uint32_t channels[1] = {channelBit(kChannelPosition) | channelBit(kChannelColor) | channelBit(kChannelUV0)};
    drawGeometryRenderNodeBatch(nodes, run, 2, channels);
    // data is declared after nodes and therefore destroyed before them; the pointers are cleared
    // so that no node refers to dead data.
    for (RenderNode& node : nodes) node.drawData = nullptr;
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-lines-polyline-and-trail");
}

}  // namespace
}  // namespace engine
