#pragma once
// Scenes for the culling tests: registry entries with their boxes over a
// frustum, built from a seed, and a brute-force culler that applies every test
// to every entry one at a time in index order, for the job-split culling to match.

#include <cstdint>
#include <random>
#include <vector>

#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/ProjectionState.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingTests.h"
#include "render/culling/CullingTypes.h"
#include "render/culling/SceneCulling.h"

namespace engine::test {

struct SceneList {
    std::vector<RegistryEntry> nodes;
    std::vector<AABB> bounds;
};

struct CullingScene {
    RendererDrawInfo drawInfo{kRendererKindRigidMesh};
    SceneList lists[kCullingListCount];
    // Detail-level data set 0: per group, the levels shown.
    std::vector<uint8_t> levelMasks;
    DetailLevelDataSet set;
    DetailLevelData detailLevels;
    CullingParameters parameters;

    CullingScene() = default;
    CullingScene(const CullingScene&) = delete;
    CullingScene& operator=(const CullingScene&) = delete;

    // A perspective camera at (0, 2, 0) looking down -z, 60 degrees, far 200.
    void setFrustum(float farPlane = 200.0f) {
        Matrix4x4 projection;
        projection.setPerspective(60.0f, 1.5f, 0.3f, farPlane);
        Matrix4x4 view;
        view.setTranslate(Vector3(0.0f, -2.0f, 0.0f));
        Matrix4x4 clip = projection;
        clip.multiplyInPlace(view);
        Plane planes[6];
        extractFrustumPlanes(clip, planes);
        parameters.setCullingPlanes(planes, 6);
        parameters.viewerPosition = Vector3(0.0f, 2.0f, 0.0f);
        parameters.cullingMatrix = clip;
    }

    // count entries of list `list`, spread around and behind the camera, with
    // layers, detail-level groups, removal flags and empty slots mixed in.
    void fill(int32_t list, int32_t count, uint32_t seed, bool holes) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> position(-150.0f, 150.0f), size(0.1f, 4.0f);
        std::uniform_int_distribution<int32_t> layer(0, 31), pick(0, 99), group(0, 7);
        SceneList& out = lists[list];
        for (int32_t i = 0; i < count; ++i) {
            RegistryEntry entry;
            entry.drawInfo = &drawInfo;
            entry.layer = layer(random) % 8;
            if (holes) {
                const int32_t p = pick(random);
                if (p < 4) entry.drawInfo = nullptr;
                if (p >= 4 && p < 8) entry.flags = kRegistryEntryRemovalPending;
                if (p >= 8 && p < 40) {
                    entry.lodGroupIndex = static_cast<uint16_t>(1 + group(random));
                    entry.lodMask = 1u << (i % 3);
                }
            }
            out.nodes.push_back(entry);
            out.bounds.push_back(AABB{{position(random), position(random) * 0.05f, position(random)},
                                      {size(random), size(random), size(random)}});
        }
    }

    // Groups 1..8; group g shows the levels of bits (g % 4).
    void setDetailLevels() {
        levelMasks.assign(9, 0);
        for (int32_t g = 1; g < 9; ++g) levelMasks[g] = static_cast<uint8_t>(g % 4);
        set.levelMasks = levelMasks.data();
        set.groupCount = static_cast<int32_t>(levelMasks.size());
        detailLevels.sets = &set;
        detailLevels.setCount = 1;
        parameters.detailLevels = &detailLevels;
    }

    // The frustum and one list of count entries, every layer in the mask.
    void buildOneList(int32_t list, int32_t count, uint32_t seed, bool holes) {
        setFrustum();
        fill(list, count, seed, holes);
        bindInputs();
        parameters.cullingMask = 0xFFFFFFFFu;
    }

    // Fresh results over the scene's parameters; visible lists for its inputs when asked.
    void startResults(CullingResults& results, bool allocateLists) const {
        results.init();
        results.parameters = parameters;
        if (allocateLists) allocateCameraVisibleLists(results, results.parameters.inputs);
    }

    void bindInputs() {
        for (int32_t i = 0; i < kCullingListCount; ++i) {
            parameters.inputs[i] = CullingInputList{lists[i].bounds.data(), lists[i].nodes.data(),
                                                    static_cast<int32_t>(lists[i].nodes.size())};
        }
    }
};

// One entry at a time: mask and detail levels, the planes one by one, the
// layer distance and the callback.
inline std::vector<int32_t> referenceCull(const CullingParameters& p, const SceneList& list, bool useCallback) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < static_cast<int32_t>(list.nodes.size()); ++i) {
        const RegistryEntry& node = list.nodes[i];
        if (node.layer < 0 || node.layer > 31 || ((p.cullingMask >> node.layer) & 1u) == 0) continue;
        if (node.drawInfo == nullptr || (node.flags & kRegistryEntryRemovalPending) != 0) continue;
        if (node.lodGroupIndex != 0 && p.detailLevels != nullptr &&
            (p.detailLevels->sets[0].levelMasks[node.lodGroupIndex] & node.lodMask) == 0) {
            continue;
        }
        const AABB& box = list.bounds[i];
        bool inside = true;
        for (int32_t k = 0; k < p.planeCount; ++k) {
            const Plane& plane = p.planes[k];
            const float radius = std::fabs(plane.normal.x) * box.extent.x + std::fabs(plane.normal.y) * box.extent.y +
                                 std::fabs(plane.normal.z) * box.extent.z;
            if (dot(plane.normal, box.center) + plane.distance + radius < 0.0f) inside = false;
        }
        if (!inside) continue;
        const float value = p.layerCullDistances[node.layer];
        if (p.layerDistanceMode == kLayerDistancePlanes) {
            const Vector3& n = p.planes[kCullingFarPlane].normal;
            const float radius =
                std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y + std::fabs(n.z) * box.extent.z;
            if (dot(n, box.center) + value + radius < 0.0f) continue;
        } else if (p.layerDistanceMode == kLayerDistanceRadial && value != 0.0f) {
            const Vector3 d = box.center - p.viewerPosition;
            if (dot(d, d) > value * value) continue;
        }
        if (useCallback && i % 7 == 3) continue;
        out.push_back(i);
    }
    return out;
}

// The callback of the scenes: drops every index that is 3 modulo 7.
inline void dropThreeModSeven(const RegistryEntry*, const AABB*, IndexList& visible, void*) {
    int32_t kept = 0;
    for (int32_t i = 0; i < visible.count; ++i) {
        if (visible.indices[i] % 7 != 3) visible.indices[kept++] = visible.indices[i];
    }
    visible.count = kept;
}

// Runs every scene on the workers (limits 0) or with the engine's limits, and
// puts the engine's back.
struct ScopedInlineLimits {
    explicit ScopedInlineLimits(bool onWorkers) {
        if (onWorkers) cullingInlineLimits() = CullingInlineLimits{0, 0};
    }
    ~ScopedInlineLimits() { cullingInlineLimits() = CullingInlineLimits{}; }
};

}  // namespace engine::test
