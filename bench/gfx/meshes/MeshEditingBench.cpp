// Mesh editing beside the plain code that does the same work:
// - recalculating the normals of a 65,535-vertex grid (130,048 triangles)
//   against a glm loop over the same positions and 16-bit indices: zero, sum
//   the unnormalised cross products, normalise what is not zero (goal <= 1.2x);
// - combining 100 meshes of 500 vertices (position, normal, UV0, colour and
//   a triangle list) into one, merged and untransformed, against a memcpy of
//   each input's channels and indices into packed destination arrays (<= 3x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshCombining.h"

namespace engine {
namespace {

// ---- Normals ----

constexpr uint32_t kGridWidth = 255;
// The highest index is 65,534, so every vertex can be reached by a 16-bit index.
constexpr uint32_t kGridHeight = 257;  // 65,535 vertices

// Plain arrays that feed both sides of each comparison, so the engine and the peer loop work on
// the same geometry.
struct Grid {
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
};

Grid makeGrid(uint32_t width, uint32_t height, float bump) {
    Grid grid;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The waves tilt the triangles so that normals differ from vertex to vertex. A bump of
            // 0 would give a flat sheet.
            const float h = bump * std::sin(0.3f * static_cast<float>(x)) * std::cos(0.2f * static_cast<float>(y));
            grid.positions.push_back(Vector3{static_cast<float>(x), h, static_cast<float>(y)});
        }
    }
    // Cells start at every vertex except those in the last row and column. Adding 1 on the left,
    // rather than subtracting on the right, keeps the unsigned comparison correct for a height of
    // 0.
    for (uint32_t y = 0; y + 1 < height; ++y) {
        for (uint32_t x = 0; x + 1 < width; ++x) {
            // The narrowing holds only while width * height is at most 65,536; a larger grid would
            // wrap its indices.
            const auto i = static_cast<uint16_t>(y * width + x);
            const auto right = static_cast<uint16_t>(i + 1);
            const auto below = static_cast<uint16_t>(i + width);
            const auto diagonal = static_cast<uint16_t>(below + 1);
            // Both triangles share the edge from right to below. With a width of 20 the first cell
            // gives 0, 20, 1 and 1, 20, 21. This winding makes the cross product point up: on a
            // flat cell it is (0, 1, 0).
            for (uint16_t v : {i, below, right, right, below, diagonal}) grid.indices.push_back(v);
        }
    }
    return grid;
}

// A mesh made outside the object registry: nothing here needs an instance id.
std::unique_ptr<MeshAsset> makeMesh(const Grid& grid) {
    auto mesh = std::make_unique<MeshAsset>(kMemDefault, kCreateWithoutRegistering);
    mesh->setVertices(grid.positions.data(), static_cast<uint32_t>(grid.positions.size()));
    mesh->setIndices16(grid.indices.data(), static_cast<uint32_t>(grid.indices.size()), 0, kTopologyTriangles, true);
    return mesh;
}

void BM_RecalculateNormals_Engine(benchmark::State& state) {
    const Grid grid = makeGrid(kGridWidth, kGridHeight, 3.0f);
    std::unique_ptr<MeshAsset> mesh = makeMesh(grid);
    // The mesh arrives with positions and indices only. One call before the loop gives it normals,
    // so the timed calls all start from a mesh that already has them.
    mesh->recalculateNormals();
    for (auto _ : state) {
        mesh->recalculateNormals();
        benchmark::DoNotOptimize(mesh->getNormalsChannel().pointer);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(grid.positions.size()));
}
BENCHMARK(BM_RecalculateNormals_Engine)->Unit(benchmark::kMicrosecond);

void BM_RecalculateNormals_Glm(benchmark::State& state) {
    const Grid grid = makeGrid(kGridWidth, kGridHeight, 3.0f);
    // The conversion to glm vectors happens before timing starts, so the loop pays only for the
    // normal calculation.
    std::vector<glm::vec3> positions(grid.positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        positions[i] = glm::vec3(grid.positions[i].x, grid.positions[i].y, grid.positions[i].z);
    }
    std::vector<glm::vec3> normals(positions.size());
    for (auto _ : state) {
        // Normals are built up by addition, so leftovers from the previous run would be added in
        // without this reset.
        std::fill(normals.begin(), normals.end(), glm::vec3(0.0f));
        // The bound t + 2 skips an incomplete last triple and also handles an empty index list.
        for (size_t t = 0; t + 2 < grid.indices.size(); t += 3) {
            const uint16_t a = grid.indices[t], b = grid.indices[t + 1], c = grid.indices[t + 2];
            // The cross product's length is twice the triangle's area, so leaving it unnormalised
            // gives larger triangles more weight in the sum.
            const glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
        for (glm::vec3& n : normals) {
            const float squared = glm::dot(n, n);
            // A vertex whose sum is zero, for instance one that no triangle uses, keeps a zero
            // normal instead of dividing by zero.
            if (squared != 0.0f) n *= 1.0f / std::sqrt(squared);
        }
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
}
BENCHMARK(BM_RecalculateNormals_Glm)->Unit(benchmark::kMicrosecond);

// ---- Combining ----

constexpr int32_t kInputs = 100;
// Each input has 19 * 24 cells, which makes 912 triangles and 2,736 indices. A hundred inputs give
// 50,000 vertices, still within the range of 16-bit indices.
constexpr uint32_t kInputWidth = 20;
constexpr uint32_t kInputHeight = 25;  // 500 vertices

// The flat arrays hold the same channel data that every mesh was given. The memcpy benchmark reads
// those arrays, while the engine benchmark reads the meshes.
struct CombineFixture {
    CombineFixture() {
        const Grid grid = makeGrid(kInputWidth, kInputHeight, 1.0f);
        const uint32_t n = static_cast<uint32_t>(grid.positions.size());
        normals.assign(n, Vector3{0, 1, 0});
        uvs.assign(2 * n, 0.5f);
        colors.assign(n, ColorRGBA32{10, 20, 30, 255});
        indices = grid.indices;
        positions = grid.positions;
        for (int32_t i = 0; i < kInputs; ++i) {
            meshes.push_back(makeMesh(grid));
            MeshAsset& mesh = *meshes.back();
            mesh.setNormals(normals.data(), n);
            // UVs have two floats per vertex: the array holds 2 * n values, but the count passed
            // is in vertices.
            mesh.setTexCoords(0, uvs.data(), 2, n);
            mesh.setColors32(colors.data(), n);
            CombineInstance instance;
            // The instance borrows the mesh. The address stays valid while the meshes vector
            // grows, since only the unique_ptrs move and not the meshes they own.
            instance.mesh = &mesh;
            instances.push_back(instance);
        }
    }
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<float> uvs;
    std::vector<ColorRGBA32> colors;
    std::vector<uint16_t> indices;
    std::vector<std::unique_ptr<MeshAsset>> meshes;
    // Declared after meshes, so it is destroyed first and its borrowed pointers never outlast
    // their targets.
    CombineInstanceArray instances{kMemDefault};
};

void BM_CombineMeshes_Engine(benchmark::State& state) {
    CombineFixture fixture;
    // One destination serves every run, so its construction is not timed and each combine replaces
    // the previous result.
    MeshAsset destination(kMemDefault, kCreateWithoutRegistering);
    for (auto _ : state) {
        combineMeshesEntry(fixture.instances, &destination, true, false);
        benchmark::DoNotOptimize(destination.getPositionsBegin().pointer);
    }
    state.SetItemsProcessed(state.iterations() * kInputs * int64_t(fixture.positions.size()));
}
BENCHMARK(BM_CombineMeshes_Engine)->Unit(benchmark::kMicrosecond);

void BM_CombineMeshes_MemcpyPerChannel(benchmark::State& state) {
    CombineFixture fixture;
    const size_t n = fixture.positions.size();
    const size_t m = fixture.indices.size();
    // The destination arrays are sized once before the loop, which leaves only the copying to be
    // timed.
    std::vector<Vector3> positions(n * kInputs);
    std::vector<Vector3> normals(n * kInputs);
    std::vector<float> uvs(2 * n * kInputs);
    std::vector<ColorRGBA32> colors(n * kInputs);
    std::vector<uint16_t> indices(m * kInputs);
    for (auto _ : state) {
        for (int32_t i = 0; i < kInputs; ++i) {
            std::memcpy(&positions[n * i], fixture.positions.data(), n * sizeof(Vector3));
            std::memcpy(&normals[n * i], fixture.normals.data(), n * sizeof(Vector3));
            // Offsets count elements, and UVs have two per vertex: input 3 starts at vertex 1,500
            // but at UV float 3,000.
            std::memcpy(&uvs[2 * n * i], fixture.uvs.data(), 2 * n * sizeof(float));
            std::memcpy(&colors[n * i], fixture.colors.data(), n * sizeof(ColorRGBA32));
            // Indices are copied as they are, so each block still counts from 0 to 499. No vertex
            // offset is added, because this side measures only the moving of bytes.
            std::memcpy(&indices[m * i], fixture.indices.data(), m * sizeof(uint16_t));
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kInputs * int64_t(n));
}
BENCHMARK(BM_CombineMeshes_MemcpyPerChannel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
