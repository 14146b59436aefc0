// The projector's defaults, repairs, stored form, list entry, matrices and
// receivers.

#include "lighting/lights/ProjectorComponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "lighting/lights/LightTestHelpers.h"
#include "lighting/lights/ProjectorNodes.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// The hook functions take no fixture argument, so the list they record into sits at namespace
// scope. It outlives each test, which is why SetUp empties it.
std::vector<std::pair<int32_t, InstanceId>> gListed;

// Appends without looking for an existing entry, so a projector that is announced twice shows up
// as a second element and fails the size checks.
void listAdd(int32_t queue, InstanceId id) { gListed.emplace_back(queue, id); }
// Drops all entries with this id, whatever queue they were listed under. An unknown id leaves the
// list as it was.
void listRemove(InstanceId id) {
    std::vector<std::pair<int32_t, InstanceId>> kept;
    for (const auto& entry : gListed)
        if (entry.second != id) kept.push_back(entry);
    gListed = kept;
}

class ProjectorTest : public LightFixture {
protected:
    // The device class registrations are added before the base SetUp runs. The list is emptied
    // before the hooks go in, so a test starts from zero entries.
    void SetUp() override {
        addDeviceClassRegistrations();
        LightFixture::SetUp();
        gListed.clear();
        ProjectorListHooks hooks;
        hooks.add = &listAdd;
        hooks.remove = &listRemove;
        installProjectorListHooks(hooks);
    }
    // Default-constructed hooks replace the recording ones first, so whatever the base teardown
    // stops no longer reaches listRemove.
    void TearDown() override {
        installProjectorListHooks(ProjectorListHooks{});
        LightFixture::TearDown();
    }
    // Returns a projector with default values, attached to an entity of its own, without calling
    // finishSetup. A test that needs it running makes that call itself, after choosing the
    // material.
    ProjectorComponent* makeProjector(const char* name = "projector") {
        TransformComponent* transform = node(name);
        build(transform);
        auto* projector = make<ProjectorComponent>(*ProjectorComponent::staticDescriptor());
        projector->resetToDefaults();
        transform->getEntity()->addComponentRaw(projector);
        return projector;
    }
    MaterialAsset* makeMaterial(int32_t queue) {
        auto* material = make<MaterialAsset>(*MaterialAsset::staticDescriptor());
        material->setCustomRenderQueue(queue);
        return material;
    }
};

TEST_F(ProjectorTest, DefaultsAndRepairs) {
    ProjectorComponent* p = makeProjector();
    EXPECT_EQ(p->nearClip(), kProjectorDefaultNear);
    EXPECT_EQ(p->farClip(), kProjectorDefaultFar);
    EXPECT_EQ(p->fieldOfView(), kProjectorDefaultFieldOfView);
    EXPECT_EQ(p->aspect(), 1.0f);
    EXPECT_FALSE(p->orthographic());
    EXPECT_EQ(p->orthoHalfHeight(), kProjectorDefaultOrthoHalfHeight);
    EXPECT_EQ(p->ignoredLayers(), 0u);
    EXPECT_EQ(p->getMaterial(), nullptr);

    // The limits are taken from the component's constants, so the expected values below follow
    // them if they are tuned.
    const float n = kProjectorMinimumNear;
    const float g = kProjectorMinimumClipGap;
    struct Row {
        const char* what;
        bool ortho;
        float nearClip, farClip, fov;
        float wantNear, wantFar, wantFov;
    };
    // The gap between the planes keeps its sign in orthographic mode: far at 2 - n/2 is too close
    // to near and moves to 2 - g, while equal planes count as positive and give 2 + g. An
    // orthographic near of -5 stays. Perspective raises near from 0 to n and puts far in front of
    // near, so 5 and 1 become 5 and 5 + g. A tiny negative field of view is replaced by the
    // negative magnitude.
    const Row rows[] = {
        {"ortho, gap kept", true, -5, 5, 60, -5, 5, 60},
        {"ortho, equal", true, 2, 2, 60, 2, 2 + g, 60},
        {"ortho, tiny negative gap", true, 2, 2 - n / 2, 60, 2, 2 - g, 60},
        {"perspective, near raised", false, 0.0f, 10, 60, n, 10, 60},
        {"perspective, far raised", false, 5, 1, 60, 5, 5 + g, 60},
        {"tiny field of view", false, 1, 10, -1e-7f, 1, 10, -kProjectorReplacementMagnitude},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One projector serves all rows, so each row sets the mode, both planes and the field of
        // view again before the repair; otherwise a value repaired in the previous row would leak
        // in.
        p->setOrthographic(row.ortho);
        p->setClipPlanes(row.nearClip, row.farClip);
        p->setFieldOfView(row.fov);
        p->checkConsistency();
        EXPECT_FLOAT_EQ(p->nearClip(), row.wantNear);
        EXPECT_FLOAT_EQ(p->farClip(), row.wantFar);
        EXPECT_FLOAT_EQ(p->fieldOfView(), row.wantFov);
    }
    // A plain zero carries no minus sign to preserve, so the aspect comes back as the positive
    // replacement magnitude.
    p->setAspect(0.0f);
    p->setOrthoHalfHeight(-0.0f);
    p->checkConsistency();
    EXPECT_EQ(p->aspect(), kProjectorReplacementMagnitude);
}

TEST_F(ProjectorTest, TheStoredFormIsVersionTwoWithTheMaskLast) {
    MaterialAsset* material = makeMaterial(3000);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // The bytes follow the order of the transfer: a flag byte, near, far, field of view,
        // aspect, the orthographic flag, half height, material and mask. A flag byte is followed
        // by padding so that the next float is aligned. In this archive mode the material is its
        // instance id followed by a zero 64-bit value. The mask 0x30 has bits 4 and 5 set.
        const std::vector<uint8_t> bytes = ByteBuilder(swapped)
                                               .u8(1)
                                               .align()
                                               .f32(0.5f)
                                               .f32(50.0f)
                                               .f32(30.0f)
                                               .f32(1.5f)
                                               .u8(1)
                                               .align()
                                               .f32(2.0f)
                                               .u32(uint32_t(material->getInstanceId()))
                                               .u64(0)
                                               .u32(0x30u)
                                               .bytes;
        ProjectorComponent* read = makeProjector("read");
        readStreamed(read, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_EQ(read->nearClip(), 0.5f);
        EXPECT_EQ(read->farClip(), 50.0f);
        EXPECT_EQ(read->fieldOfView(), 30.0f);
        EXPECT_EQ(read->aspect(), 1.5f);
        EXPECT_TRUE(read->orthographic());
        EXPECT_EQ(read->orthoHalfHeight(), 2.0f);
        EXPECT_EQ(read->getMaterial(), material);
        EXPECT_EQ(read->ignoredLayers(), 0x30u);
        // writeStreamed has no parameter for swapping, so its output can be compared with the
        // unswapped bytes only.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), bytes);
        }
    }
    ProjectorComponent* p = makeProjector();
    StoredObject stored;
    SchemaTreeBuilder builder(0, &stored.tree, p, int32_t(sizeof(ProjectorComponent)));
    transferSchemaAsRoot(p, builder);
    EXPECT_EQ(stored.tree.nodes[0].version, 2);
    // Records that the field was found at all. Without it, a renamed or dropped mask would let the
    // loop finish with nothing checked.
    bool mask = false;
    for (int32_t i = 0; i < stored.tree.nodes.size(); ++i) {
        SchemaTreeIterator at{&stored.tree, i};
        if (std::strcmp(at.fieldName(), "ignoredLayers") != 0) continue;
        mask = true;
        // The flags are read from the node that follows the one named ignoredLayers, not from that
        // node itself.
        EXPECT_EQ(stored.tree.nodes[i + 1].metaFlags, 0x400001u);
    }
    EXPECT_TRUE(mask);
}

// Simulates older data by building the current schema, renaming two of its fields and converting
// from it. The values differ from a fresh projector's, where orthographic is false, so a field
// that was not matched would show.
TEST_F(ProjectorTest, DataStoredUnderTheOlderFieldNamesConverts) {
    ProjectorComponent* p = makeProjector();
    p->setOrthographic(true);
    p->setOrthoHalfHeight(4.5f);
    StoredObject stored;
    {
        // The inner scope ends the builder's life before the tree it wrote into is edited.
        SchemaTreeBuilder builder(0, &stored.tree, p, int32_t(sizeof(ProjectorComponent)));
        transferSchemaAsRoot(p, builder);
    }
    int32_t renamed = 0;
    for (int32_t i = 0; i < stored.tree.nodes.size(); ++i) {
        SchemaTreeIterator at{&stored.tree, i};
        if (std::strcmp(at.fieldName(), "orthographic") == 0) {
            stored.tree.setFieldName(at, "orthographicMode");
            ++renamed;
        } else if (std::strcmp(at.fieldName(), "orthoHalfHeight") == 0) {
            stored.tree.setFieldName(at, "orthographicHalfSize");
            ++renamed;
        }
    }
    // Both fields must really have been renamed; otherwise the conversion would match on the
    // current names and prove nothing about the older ones.
    ASSERT_EQ(renamed, 2);
    // The writer does not see the edited tree, so the bytes keep the current layout while the
    // schema beside them carries the older names.
    writeObjectToBuffer(p, &stored.bytes, 0);
    ProjectorComponent* copy = makeProjector("copy");
    convertObject(stored, copy);
    EXPECT_TRUE(copy->orthographic());
    EXPECT_EQ(copy->orthoHalfHeight(), 4.5f);
}

TEST_F(ProjectorTest, ARunningProjectorIsListedUnderItsMaterialsQueue) {
    struct Row {
        const char* what;
        int32_t materialQueue;  // -2: no material
        int32_t listed;
    };
    // A material queue of 2000 is listed as 2501, the same value a projector without a material
    // gets, while 3000 is passed on unchanged.
    const Row rows[] = {{"no material", -2, 2501}, {"geometry queue", 2000, 2501}, {"transparent", 3000, 3000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        gListed.clear();
        ProjectorComponent* p = makeProjector();
        // The material is set before finishSetup because that call is what starts the projector
        // and lists it.
        if (row.materialQueue != -2) p->setMaterial(makeMaterial(row.materialQueue));
        p->finishSetup(0);
        ASSERT_TRUE(p->running());
        ASSERT_EQ(gListed.size(), 1u);
        EXPECT_EQ(gListed[0].first, row.listed);
        EXPECT_EQ(gListed[0].second, p->getInstanceId());
        // Starting a projector that already runs must not reach the add hook again.
        p->startRunning();
        EXPECT_EQ(gListed.size(), 1u) << "listed once";
        p->setEnabled(0);
        EXPECT_TRUE(gListed.empty());
    }
}

// Transforms a point and divides by w. There is no check for w being zero, so the caller must pass
// a matrix and point for which it is not.
Vector3 project(const Matrix4x4& m, Vector3 p) {
    const Vector4 v = m.multiplyVector4(Vector4(p.x, p.y, p.z, 1.0f));
    return Vector3(v.x / v.w, v.y / v.w, v.z / v.w);
}

TEST_F(ProjectorTest, AnOrthographicVolumeMapsOntoTextureCoordinates) {
    ProjectorComponent* p = makeProjector();
    p->setOrthographic(true);
    p->setOrthoHalfHeight(2.0f);
    p->setAspect(1.5f);
    p->setClipPlanes(1.0f, 11.0f);
    ProjectorMatrices m;
    ASSERT_TRUE(p->computeMatrices(nullptr, m));
    // The half height is 2 and the aspect 1.5, so the half width is 3. The corner (-3, -2) maps to
    // (0, 0) and (3, 2) to (1, 1).
    const Vector3 low = project(m.projectionMatrix, {-3, -2, 5});
    const Vector3 high = project(m.projectionMatrix, {3, 2, 5});
    EXPECT_NEAR(low.x, 0.0f, 1e-5f);
    EXPECT_NEAR(low.y, 0.0f, 1e-5f);
    EXPECT_NEAR(high.x, 1.0f, 1e-5f);
    EXPECT_NEAR(high.y, 1.0f, 1e-5f);
    // With near 1 and far 11 the two ramps differ: falloff is 5.5 / 11 = 0.5, whereas depth is (6
    // - 1) / (11 - 1) = 0.5.
    EXPECT_NEAR(project(m.falloffMatrix, {0, 0, 5.5f}).x, 0.5f, 1e-5f) << "local depth / far";
    EXPECT_NEAR(project(m.depthMatrix, {0, 0, 6.0f}).x, 0.5f, 1e-5f) << "(depth - near) / (far - near)";
}

// The position goes into the world bounds alone; the matrix stays identity. A receiver test that
// used the matrix would see all boxes at the origin.
RenderNode boxNode(Vector3 centre, int32_t layer) {
    RenderNode node;
    node.renderData.worldBounds = AABB{centre, Vector3(0.5f, 0.5f, 0.5f)};
    node.renderData.localToWorld = Matrix4x4::identity();
    node.layer = layer;
    return node;
}

TEST_F(ProjectorTest, ReceiversAreQueuedNodesInsideTheVolumeOffTheIgnoredLayers) {
    ProjectorComponent* p = makeProjector();
    p->setOrthographic(true);
    p->setOrthoHalfHeight(2.0f);
    p->setClipPlanes(0.5f, 10.0f);
    p->setIgnoredLayers(1u << 4);
    MaterialAsset* material = makeMaterial(3000);
    RenderItemQueue queue(kMemFrame);
    GrowableBlockBuffer blocks(&queue.blockPool());
    // The volume spans x and y from -2 to 2 and z from 0.5 to 10. Node 0 is inside, node 1 is far
    // to the side, node 2 is inside but on the ignored layer 4, node 3 is inside on layer 2, and
    // node 4 lies behind the projector. That leaves 0 and 3.
    const RenderNode nodes[] = {boxNode({0, 0, 5}, 0), boxNode({30, 0, 5}, 0), boxNode({1, 1, 3}, 4),
                                boxNode({-1, 1, 8}, 2), boxNode({0, 0, -5}, 0)};
    for (const RenderNode& node : nodes) queue.node(queue.appendNode()) = node;

    ProjectorCameraFilter camera;
    EXPECT_FALSE(addProjectorRenderNode(*p, 3000, queue, blocks, camera)) << "no material";
    p->setMaterial(material);
    // Clears bit 0 alone, the layer of the projector's own entity, so the camera refuses the
    // projector before any receiver matters.
    camera.cullingMask = ~1u;
    EXPECT_FALSE(addProjectorRenderNode(*p, 3000, queue, blocks, camera)) << "the camera skips layer 0";
    camera.cullingMask = ~0u;
    camera.replacementShader = true;
    EXPECT_FALSE(addProjectorRenderNode(*p, 3000, queue, blocks, camera)) << "replacement shader";
    camera.replacementShader = false;
    // The three refused calls must leave the queue as it was, with just the five boxes.
    EXPECT_EQ(queue.nodeCount(), 5);

    ASSERT_TRUE(addProjectorRenderNode(*p, 3000, queue, blocks, camera));
    ASSERT_EQ(queue.nodeCount(), 6);
    const RenderNode& made = queue.node(5);
    EXPECT_EQ(made.nodeKind, 1);
    // For a projector's node the layer field carries the render queue passed in, not an entity
    // layer.
    EXPECT_EQ(made.layer, 3000);
    const int32_t* receivers = nullptr;
    // The receivers are indices into the same queue, in ascending order here, so they mean
    // something only while those nodes stay in place.
    ASSERT_EQ(projectorNodeReceivers(made, &receivers), 2);
    EXPECT_EQ(receivers[0], 0);
    EXPECT_EQ(receivers[1], 3);

    // Moved away: nothing inside, no node and no index taken.
    p->getEntity()->getTransform()->setLocalPosition({100, 0, 0});
    EXPECT_FALSE(addProjectorRenderNode(*p, 3000, queue, blocks, camera));
    EXPECT_EQ(queue.nodeCount(), 6);
    queue.clear();
}

}  // namespace
}  // namespace engine::test
