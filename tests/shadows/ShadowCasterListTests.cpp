// The caster list of a large queue, walked in chunks on the job workers,
// against the same queue walked in one go without workers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "shadows/ShadowMatrices.h"

namespace engine::test {
namespace {

struct CasterList {
    std::vector<ShadowCasterRecord> casters;
    std::vector<ShadowCasterItem> items;
    CornerBox bounds{};
};

class ShadowCasterListTest : public ShaderAssetTest {
protected:
    void SetUp() override {
        ShaderAssetTest::SetUp();
        casting_ = makeShader("Tests/Caster", {"LitBase", "ShadowCaster"});
        casting_->finishSetup(kSetupAfterLoad);
        plain_ = makeShader("Tests/Plain", {"LitBase"});
        plain_->finishSetup(kSetupAfterLoad);
        for (ShaderAsset* shader : {casting_, plain_}) {
            materials_.push_back(std::make_unique<MaterialSharedData>());
            materials_.back()->shader = shader;
        }
        // A material without a shader adds no item either.
        materials_.push_back(std::make_unique<MaterialSharedData>());
    }

    // Node n's material slots follow a pattern that mixes casting and
    // non-casting slots, nodes without any, and nodes on both sides of the
    // light's shadow range.
    CasterList build(int32_t lightType, int32_t nodeCount) {
        ShadowLightParameters light;
        light.type = lightType;
        const CornerBox receivers{{-100, -100, -100}, {100, 100, 100}};
        ShadowMapJob job(light, &receivers, CameraRenderState{}, ShadowQualityValues{});
        // Inside the range: the boxes with x <= 0 (the other planes hold everything).
        job.camera.shadowPlanes[0] = Plane{{-1.0f, 0.0f, 0.0f}, 0.0f};
        job.casterQueue.resize(nodeCount);
        std::vector<RenderMaterialEntry> slots(size_t(nodeCount) * 3);
        for (int32_t n = 0; n < nodeCount; ++n) {
            RenderNode& node = job.casterQueue.node(n);
            const float x = float(n % 97) - 48.0f;
            // The lowest y is 0, +0 for the first node and -0 for the later
            // ones (all casters): the box keeps the first one met.
            const bool lowest = n % 13 == 0;
            const float y = lowest ? (n == 0 ? 0.0f : -0.0f) : float(n % 13) + 1.0f;
            node.renderData.worldBounds = AABB{{x, y, -float(n % 7)}, {0.5f, lowest ? 0.0f : 1.0f, 1.0f}};
            RenderMaterialEntry* entries = &slots[size_t(n) * 3];
            node.materialCount = lowest ? 1 : n % 4;
            for (int32_t s = 0; s < node.materialCount; ++s)
                entries[s].shared = materials_[lowest ? 0 : (n + s) % 3].get();
            node.materials = node.materialCount > 0 ? entries : nullptr;
        }
        buildShadowCasterList(job);
        CasterList list;
        for (int32_t i = 0; i < job.casters.size(); ++i) list.casters.push_back(job.casters[i]);
        for (int32_t i = 0; i < job.casterItems.size(); ++i) list.items.push_back(job.casterItems[i]);
        list.bounds = job.casterBounds;
        // The queue gives up no references it never took.
        for (int32_t n = 0; n < nodeCount; ++n) {
            job.casterQueue.node(n).materials = nullptr;
            job.casterQueue.node(n).materialCount = 0;
        }
        return list;
    }

    ShaderAsset* casting_ = nullptr;
    ShaderAsset* plain_ = nullptr;
    std::vector<std::unique_ptr<MaterialSharedData>> materials_;
};

TEST_F(ShadowCasterListTest, ChunkedWalkGivesTheListOfOneWalk) {
    struct Case {
        const char* name;
        int32_t lightType, nodes, workers;
    };
    const Case cases[] = {
        {"directional, just enough nodes for chunks", kShadowLightDirectional, 1024, 3},
        {"directional, many chunks", kShadowLightDirectional, 9001, 8},
        {"spot light, every caster in range", kShadowLightSpot, 5000, 4},
        {"below the chunk threshold", kShadowLightDirectional, 1000, 4},
    };
    for (const Case& c : cases) {
        const CasterList serial = build(c.lightType, c.nodes);
        createJobScheduler(nullptr, "Caster List Test", c.workers);
        const CasterList chunked = build(c.lightType, c.nodes);
        destroyJobScheduler();
        ASSERT_GT(serial.casters.size(), 0u) << c.name;
        ASSERT_EQ(chunked.casters.size(), serial.casters.size()) << c.name;
        ASSERT_EQ(chunked.items.size(), serial.items.size()) << c.name;
        for (size_t i = 0; i < serial.casters.size(); ++i) {
            const ShadowCasterRecord& a = serial.casters[i];
            const ShadowCasterRecord& b = chunked.casters[i];
            EXPECT_EQ(b.nodeIndex, a.nodeIndex) << c.name << " caster " << i;
            EXPECT_EQ(b.firstItem, a.firstItem) << c.name << " caster " << i;
            EXPECT_EQ(b.endItem, a.endItem) << c.name << " caster " << i;
            EXPECT_EQ(b.cascadeMask, a.cascadeMask) << c.name << " caster " << i;
        }
        for (size_t i = 0; i < serial.items.size(); ++i) {
            EXPECT_EQ(std::memcmp(&chunked.items[i], &serial.items[i], sizeof(ShadowCasterItem)), 0)
                << c.name << " item " << i;
        }
        // Bit for bit, zero signs included.
        EXPECT_EQ(std::memcmp(&chunked.bounds, &serial.bounds, sizeof(CornerBox)), 0) << c.name;
    }
}

}  // namespace
}  // namespace engine::test
