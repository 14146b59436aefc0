// The line strip builder beside memcpy of the bytes it writes: a 1,000-point
// camera-facing line (mitred corners, a two-key width curve and gradient)
// built into one buffer, and the same 48,000 bytes copied into another.
// The per-camera preparation over 1,000 polylines whose strips are current
// beside a loop that compares each one's two cached matrices and counter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraView.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/LineParameters.h"
#include "gfx/meshes/LineStripGeometry.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "renderers/LineGeometryJobs.h"
#include "renderers/LinePointBlocks.h"

namespace engine {
namespace {

// Two pairs of benchmarks, each setting real line work against a bare minimum. The first pair
// shares LineFixture, which builds the strip once into source, so the copy moves real vertices
// while the builder writes to target. The second pair sets PreparedLines, whose constructor runs
// one full preparation to fill the caches, against a loop over caches filled by hand.
// PreparedLines needs a running job scheduler around its whole lifetime and makes its null device
// the current one until it is destroyed.
constexpr uint32_t kPoints = 1000;

struct LineFixture {
    LineFixture() {
        parameters = LineParameters::create(kMemDefault);
        parameters->widthProfile.addKey(Keyframe(1.0f, 0.25f));
        const GradientColorKey colours[2] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 0, 1, 1), 1.0f}};
        const GradientAlphaKey alphas[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
        parameters->colourProfile.setKeys(colours, 2, alphas, 2);
        // The angle a runs from 0 to 49.95 in steps of 0.05, giving a drifting loop whose
        // direction changes at every point, while z stays between -11 and -9.
        for (uint32_t i = 0; i < kPoints; ++i) {
            const float a = static_cast<float>(i) * 0.05f;
            points.push_back({std::cos(a) * 3.0f + a * 0.1f, std::sin(a) * 2.0f, -10.0f - std::sin(a * 0.3f)});
        }
        // Both buffers take their size from the same corner and cap settings the builder reads
        // from parameters. Changing those settings after this line would leave the buffers sized
        // for a different strip.
        vertexCount = lineStripVertexCount(kPoints, parameters->cornerSteps, parameters->capSteps);
        target.resize(vertexCount);
        source.resize(vertexCount);
        // The builder takes the cursor's address and may move it, so it gets a local variable and
        // source itself is left alone.
        LineVertex* cursor = source.data();
        buildLineStripGeometry(&cursor, *parameters, Matrix4x4::identity(), Matrix4x4::identity(), points.data(),
                               kPoints);
    }
    ~LineFixture() { LineParameters::release(parameters); }
    // Created in the constructor and released in the destructor; a copied fixture would release it
    // twice.
    LineParameters* parameters;
    std::vector<Vector3> points;
    uint32_t vertexCount = 0;
    std::vector<LineVertex> target;
    std::vector<LineVertex> source;
};

void BM_BuildLineStrip1000Points(benchmark::State& state) {
    LineFixture f;
    Matrix4x4 view;
    // The quaternion is a turn about y with a half angle of 0.1 radians (sin 0.0998, cos 0.995),
    // so the view is rotated by about 11.5 degrees and the matrices are not trivial.
    view.setTR(Vector3(0.5f, -0.25f, 1.0f), Quaternion(0.0f, 0.0998f, 0.0f, 0.995f));
    Matrix4x4 inverse;
    Matrix4x4::invertAffine(view, inverse);
    for (auto _ : state) {
        // Rewound on each pass, so every iteration writes the same memory from the start.
        LineVertex* cursor = f.target.data();
        buildLineStripGeometry(&cursor, *f.parameters, view, inverse, f.points.data(), kPoints);
        benchmark::DoNotOptimize(cursor);
        benchmark::ClobberMemory();
    }
    // Counts the same bytes as the memcpy benchmark, which makes the two throughput figures
    // comparable.
    state.SetBytesProcessed(state.iterations() * f.vertexCount * sizeof(LineVertex));
}
BENCHMARK(BM_BuildLineStrip1000Points);

void BM_MemcpyLineStrip1000PointsBytes(benchmark::State& state) {
    LineFixture f;
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(f.target.data()), f.source.data(), f.vertexCount * sizeof(LineVertex));
        benchmark::DoNotOptimize(f.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.vertexCount * sizeof(LineVertex));
}
BENCHMARK(BM_MemcpyLineStrip1000PointsBytes);

// ---- Preparation of unchanged lines ----

constexpr uint32_t kLines = 1000;

// A camera that stands still: its matrices are set once by the owner and its change counter is a
// constant, so nothing about it looks new between two preparations.
class BenchCamera final : public CameraView {
public:
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return clip; }
    Vector3 getWorldPosition() const override { return {}; }
    uint32_t getChangeCounter() const override { return 11; }
    Matrix4x4 view;
    Matrix4x4 clip;
};

// Runs as the fill callback of prepareLineGeometry. The points pointer is untyped and is cast back
// without a check, so every source prepared with this callback must carry PolylineParameters. The
// vertices parameter is this function's own copy, so passing its address does not disturb the
// caller's pointer.
void fillBenchLine(const LineGeometryJob& job, LineVertex* vertices) {
    const auto* block = static_cast<const PolylineParameters*>(job.points);
    buildLineStripGeometry(&vertices, *job.parameters, job.toGeneration, job.fromGeneration, block->points.data(),
                           job.pointCount);
}

struct PreparedLines {
    PreparedLines() {
        // Goes before the dynamic geometry buffer is requested below, since that result is cast
        // unchecked to DeviceGeometryBufferPool.
        installGeometryBufferPoolFactory();
        VertexDeclarationCache::createIfMissing();
        setCurrentGraphicsDevice(&device);
        auto* pool = static_cast<DeviceGeometryBufferPool*>(device.getDynamicGeometryBuffer());
        beginGeometryBufferFrame();
        // The frame number is read after beginGeometryBufferFrame, so the pool starts on the
        // number of the frame just begun.
        pool->beginFrame(geometryBufferFrameNumber());
        camera.view.setTranslate(Vector3(0.0f, 0.0f, -20.0f));
        camera.clip.setPerspective(60.0f, 1.5f, 0.1f, 100.0f);
        // clip holds the projection alone until this line, which combines it with the view; the
        // view must therefore be set first.
        camera.clip.multiplyInPlace(camera.view);
        parameters = LineParameters::create(kMemDefault);
        points = PolylineParameters::create(kMemDefault);
        points->points.push_back(Vector3(0, 0, 0));
        points->points.push_back(Vector3(1, 0, 0));
        points->points.push_back(Vector3(1, 1, 0));
        // Sized in full before the loop, because each source stores a pointer to its element and a
        // later resize could move them all.
        caches.resize(kLines);
        for (uint32_t i = 0; i < kLines; ++i) {
            LineGeometrySource source;
            source.cache = &caches[i];
            // All lines point at this object's own identity matrix and share one parameter block
            // and one point block, so the fixture must outlive the sources and stay where it is.
            source.localToWorld = &identity;
            source.parameters = parameters;
            source.points = points;
            source.pointsLabel = kMemDefault;
            source.pointCount = 3;
            sources.push_back(source);
        }
        // The first pass builds every strip; the timed passes find them current.
        prepareLineGeometry(device, sources.data(), kLines, camera, camera.view, &fillBenchLine);
    }
    ~PreparedLines() {
        LineParameters::release(parameters);
        PolylineParameters::release(points);
        device.releaseBaseResources();
        // Cleared before the device member is destroyed, so the slot does not keep pointing at a
        // dead device.
        setCurrentGraphicsDevice(nullptr);
    }
    NullDevice device{0};
    BenchCamera camera;
    Matrix4x4 identity = Matrix4x4::identity();
    LineParameters* parameters = nullptr;
    PolylineParameters* points = nullptr;
    std::vector<LineGeometryCache> caches;
    std::vector<LineGeometrySource> sources;
};

void BM_PrepareUnchangedPolylines(benchmark::State& state) {
    createJobScheduler(nullptr, "bench-lines", 2);
    {
        // The inner block ends this object's life before destroyJobScheduler runs.
        PreparedLines f;
        uint32_t jobs = 0;
        for (auto _ : state) {
            jobs += prepareLineGeometry(f.device, f.sources.data(), kLines, f.camera, f.camera.view, &fillBenchLine);
            benchmark::ClobberMemory();
        }
        // A single job in any timed pass means a strip was rebuilt, and the timing would no longer
        // describe unchanged lines.
        if (jobs != 0) state.SkipWithError("unchanged lines were rebuilt");
        state.SetItemsProcessed(state.iterations() * kLines);
    }
    destroyJobScheduler();
}
BENCHMARK(BM_PrepareUnchangedPolylines);

void BM_CompareTwoMatricesPerLine(benchmark::State& state) {
    std::vector<LineGeometryCache> caches(kLines);
    BenchCamera camera;
    camera.view.setTranslate(Vector3(0.0f, 0.0f, -20.0f));
    camera.clip.setPerspective(60.0f, 1.5f, 0.1f, 100.0f);
    for (LineGeometryCache& cache : caches) {
        cache.viewMatrix = camera.view;
        cache.clipMatrix = camera.clip;
        cache.cameraCounter = camera.getChangeCounter();
    }
    for (auto _ : state) {
        uint32_t changed = 0;
        const CameraView& view = camera;
        for (const LineGeometryCache& cache : caches) {
            // Everything matches, so no operand ends the test early: each line pays for the
            // counter and both 64-byte compares (16 floats each), and changed stays 0.
            changed += cache.cameraCounter != view.getChangeCounter() ||
                       std::memcmp(cache.viewMatrix.m, camera.view.m, 64) != 0 ||
                       std::memcmp(cache.clipMatrix.m, view.getWorldToClipMatrix().m, 64) != 0;
        }
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CompareTwoMatricesPerLine);

}  // namespace
}  // namespace engine
