// Shadow-caster culling of 100,000 boxes for one directional and one spot
// light beside a hand-written scalar loop over the same boxes and the same
// caster planes. Per box both do the layer-mask, drawable, removal and
// detail-level checks, the centre/extent test against the light's caster
// planes, the caster checks (casts shadows, layer in the light's and the
// camera's mask) and, for the spot light, the box against the light's frustum
// planes and the drawable's local box against the planes of the light's clip
// matrix times its local-to-world matrix; each survivor's index is written in
// order. Ours runs on the calling thread (no scheduler); figures are per box.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/ProjectionState.h"
#include "math/FrustumBoxes.h"
#include "render/culling/CullingResults.h"
#include "render/culling/ShadowCasterCulling.h"

namespace {

using namespace engine;

constexpr int kBoxCount = bench::kFrustumBoxCount;

// All entries point at the one drawable, so its flags, matrix and local box are the same for each;
// only the world boxes and layers vary.
struct Scene : bench::FrustumBoxes {
    RendererDrawInfo drawInfo{kRendererKindRigidMesh};
    std::vector<RegistryEntry> nodes;
    CameraRenderState state;
    CullingParameters camera;

    Scene() {
        // Without this bit the drawable's caster mode would be 0 and the scalar loop would drop
        // every box.
        drawInfo.renderData.renderFlags |= 1u << kRenderFlagShadowCasterShift;
        // Straight below the spot light of makeLight, 30 units down its axis.
        drawInfo.renderData.localToWorld.setTranslate({40.0f, 0.0f, 60.0f});
        drawInfo.renderData.localBounds = {{0, 0, 0}, {1, 1, 1}};
        nodes.resize(kBoxCount);
        for (int i = 0; i < kBoxCount; ++i) {
            nodes[i].drawInfo = &drawInfo;
            nodes[i].layer = i % 4;
        }
        // The planes, the inverse and the culling matrix all come from the same view-projection,
        // so they have to change together.
        extractFrustumPlanes(viewProjection, state.shadowPlanes);
        Matrix4x4::invert(viewProjection, state.inverseCullingViewProjection);
        state.cullingMatrix = viewProjection;
        state.position = {0.0f, 10.0f, 0.0f};
        state.projectionNear = 0.3f;
        state.projectionFar = 500.0f;
        state.nearClip = 0.3f;
        state.shadowDistance = 500.0f;
        state.cullingMask = 0xFFFFFFFFu;
        state.fieldOfView = 60.0f;
        camera.cullingMask = 0xFFFFFFFFu;
        camera.renderingPath = 1;
        // Boxes and nodes are parallel arrays, index for index. The list is given pointers into
        // the vectors, so neither may be resized after this.
        camera.inputs[kCullingDynamicList] = CullingInputList{boxes.data(), nodes.data(), kBoxCount};
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

// A directional light needs only its type, mask and direction here; the rest is filled in for the
// spot light alone.
CasterLight makeLight(bool spot) {
    CasterLight light;
    // Layers 0 to 2. The nodes cycle through layers 0 to 3, so a quarter of them fail the caster
    // mask.
    light.cullingMask = 0x7u;
    if (!spot) {
        light.type = kCasterLightSun;
        light.direction = normalize(Vector3{0.3f, -0.8f, 0.5f});
        return light;
    }
    light.type = kCasterLightSpot;
    light.position = {40.0f, 30.0f, 60.0f};
    light.range = 120.0f;
    // The cotangent of 0.5 radians, about 1.83.
    light.spotCotangent = 1.0f / std::tan(0.5f);
    // Looking down -y: light-space z is world -y.
    Matrix4x4 lightToWorld;
    // Light-space y becomes world +z, which keeps the matrix a pure rotation plus the translation.
    // Its inverse takes the world point (40, 0, 60) to (0, 0, 30) in light space.
    lightToWorld.setIdentity();
    lightToWorld.m[5] = 0.0f;
    lightToWorld.m[6] = 1.0f;
    lightToWorld.m[9] = -1.0f;
    lightToWorld.m[10] = 0.0f;
    lightToWorld.m[12] = light.position.x;
    lightToWorld.m[13] = light.position.y;
    lightToWorld.m[14] = light.position.z;
    Matrix4x4::invert(lightToWorld, light.worldToLight);
    light.boundingSphere = {light.position, light.range};
    return light;
}

void setPerBox(benchmark::State& state, int visible) {
    state.counters["visible"] = visible;
    // The count is multiplied by the iterations, divided by the time and inverted, giving seconds
    // per box: 1 ms per iteration over 100,000 boxes reads as 10 ns.
    state.counters["per_box"] = benchmark::Counter(
        kBoxCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}

// The radius is the box's reach along the plane's normal. For the plane x >= 0 and a half-size of
// 1, a centre at x = -2 gives -1 and is behind; one at -0.5 gives 0.5 and is not. A box that just
// touches counts as not behind, and so does any box when there are no planes.
bool boxBehindAny(const AABB& box, const Plane* planes, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const Plane& p = planes[k];
        const float radius =
            std::fabs(p.normal.x) * box.extent.x + std::fabs(p.normal.y) * box.extent.y + std::fabs(p.normal.z) * box.extent.z;
        if (p.normal.x * box.center.x + p.normal.y * box.center.y + p.normal.z * box.center.z + p.distance + radius < 0.0f) {
            return true;
        }
    }
    return false;
}

// The six normalised planes of a column-major clip matrix.
void scalarFrustumPlanes(const float* m, Plane out[6]) {
    for (int i = 0; i < 6; ++i) {
        const int row = i / 2;
        const float sign = (i & 1) == 0 ? 1.0f : -1.0f;
        float n[4];
        // Row 3 plus or minus row 0, 1 or 2. For the identity matrix the first two planes are x +
        // 1 >= 0 and -x + 1 >= 0, so the normals point inwards, as boxBehindAny expects.
        for (int c = 0; c < 4; ++c) n[c] = m[4 * c + 3] + sign * m[4 * c + row];
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A plane with a zero normal is left unscaled instead of dividing by zero.
        const float inverse = length > 0.0f ? 1.0f / length : 1.0f;
        out[i] = {{n[0] * inverse, n[1] * inverse, n[2] * inverse}, n[3] * inverse};
    }
}

// out = a * b, column-major, so b is applied first. `out` must not be a or b, as it is written
// while both are still being read.
void scalarMultiply(const float* a, const float* b, float* out) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
        }
    }
}

void runScalar(benchmark::State& state, bool spot) {
    Scene& s = scene();
    const CasterLight light = makeLight(spot);
    // The same planes ours culls with.
    LightCasterRecord record;
    // Starts from the camera's parameters, then lets the set-up adapt them to the light. This
    // happens before the timed loop, so the scalar figure leaves it out.
    CullingParameters::copy(record.parameters, s.camera);
    setupLightCullingParameters(light, s.state, record.parameters, record);
    const CasterCullParameters caster = casterCullParametersFor(light, record.parameters, s.state, !spot);
    std::vector<int32_t> out(kBoxCount);
    int visible = 0;
    for (auto _ : state) {
        const Plane* planes = record.parameters.planes;
        const int32_t planeCount = record.parameters.planeCount;
        const uint32_t cameraMask = record.parameters.cullingMask;
        const uint32_t casterMask = light.cullingMask & s.state.cullingMask;
        float lightClip[16];
        // The same for all boxes, so it is computed once per iteration and only the product with
        // the drawable's matrix is left for the inner loop.
        scalarMultiply(caster.spotProjection.m, caster.worldToLight.m, lightClip);
        int32_t count = 0;
        for (int32_t i = 0; i < kBoxCount; ++i) {
            const RegistryEntry& node = s.nodes[i];
            if (((cameraMask >> node.layer) & 1u) == 0 || node.drawInfo == nullptr ||
                (node.flags & kRegistryEntryRemovalPending) != 0 || node.lodGroupIndex != 0) {
                continue;
            }
            const AABB& box = s.boxes[i];
            if (boxBehindAny(box, planes, planeCount)) continue;
            const RendererRenderData& data = node.drawInfo->renderData;
            // Both masks must hold the layer: 0x7 with the camera's full mask leaves 0x7, which
            // drops layer 3.
            if (data.shadowCasterMode() == 0 || ((casterMask >> node.layer) & 1u) == 0) continue;
            if (spot) {
                if (boxBehindAny(box, caster.lightPlanes, 6)) continue;
                float toLightClip[16];
                // Takes drawable space straight to the light's clip space, so the planes read from
                // it are in drawable space and the local box can be tested untransformed.
                scalarMultiply(lightClip, data.localToWorld.m, toLightClip);
                Plane local[6];
                scalarFrustumPlanes(toLightClip, local);
                if (boxBehindAny(data.localBounds, local, 6)) continue;
            }
            // Each box adds at most one index, so an array of kBoxCount elements cannot overflow.
            out[count++] = i;
        }
        benchmark::DoNotOptimize(out.data());
        visible = count;
    }
    setPerBox(state, visible);
}

void runEngine(benchmark::State& state, bool spot) {
    Scene& s = scene();
    CullingResults results;
    results.init();
    results.parameters = s.camera;
    // Borrowed from the static scene, not copied; the pointer is cleared again before the results
    // are released.
    results.renderState = &s.state;
    LightCasterRecord record;
    record.light = makeLight(spot);
    int visible = 0;
    for (auto _ : state) {
        if (spot) {
            scheduleLocalLightCasterCulling(&record, 0, 1, s.camera, results);
        } else {
            scheduleDirectionalCasterCulling(&record, 1, s.camera, results);
        }
        // The visible list is complete only after this wait, and the next iteration schedules into
        // the same record.
        waitForJobAndClear(record.fence);
        visible = record.visible[kCullingDynamicList].count;
        benchmark::DoNotOptimize(record.visible[kCullingDynamicList].indices);
    }
    releaseLightCasterRecord(record);
    results.renderState = nullptr;
    results.release();
    // For the same light the visible count should match the scalar run's, which shows that both
    // did the same culling.
    setPerBox(state, visible);
}

void BM_CasterCull_Directional_Scalar(benchmark::State& state) { runScalar(state, false); }
void BM_CasterCull_Directional_Engine(benchmark::State& state) { runEngine(state, false); }
void BM_CasterCull_Spot_Scalar(benchmark::State& state) { runScalar(state, true); }
void BM_CasterCull_Spot_Engine(benchmark::State& state) { runEngine(state, true); }
BENCHMARK(BM_CasterCull_Directional_Scalar);
BENCHMARK(BM_CasterCull_Directional_Engine);
BENCHMARK(BM_CasterCull_Spot_Scalar);
BENCHMARK(BM_CasterCull_Spot_Engine);

}  // namespace
