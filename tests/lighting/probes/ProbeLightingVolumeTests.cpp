/*
 * Checks how a probe lighting volume derives its box and its grid resolution, when it marks itself
 * for refresh, how the shared list holds it, and how it is stored. Setters choose the modes,
 * updateBounds then works out and keeps the box, and updateResolution measures that kept box, so
 * the two are called in this order. The renderers below the volume's transform feed the box unless
 * a custom size is set. The refresh flag starts raised, so tests that watch it clear it first. A
 * volume enters the list through finishSetup or a direct add.
 */
#include "lighting/probes/ProbeLightingVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/log/CallbackHub.h"
#include "lighting/probes/ProbeVolumeTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"

namespace engine::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares with a tolerance of a few units in the last place, which suits results of scaling and
// halving. A NaN component fails the check, since NaN equals nothing.
void expectVector(const Vector3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

void expectResolution(const ProbeLightingVolume& volume, uint32_t x, uint32_t y, uint32_t z) {
    EXPECT_EQ(volume.resolution()[0], x);
    EXPECT_EQ(volume.resolution()[1], y);
    EXPECT_EQ(volume.resolution()[2], z);
}

class ProbeLightingVolumeTest : public ProbeVolumeFixture {};

// The product gets 0.5 added and is cut to a whole number before the nearest power of two is
// chosen. For 47 that is 47.5, then 47, which is 15 above 32 but 17 below 64, so it gives 32.
// Zero, negative and NaN products end at 1.
TEST(ProbeVolumeResolution, SizeTimesDensityGoesToTheNearerPowerOfTwoInOneToThirtyTwo) {
    struct Row {
        float size;
        float density;
        uint32_t want;
    } rows[] = {
        {3.4f, 1.0f, 4},   // 3.9 truncates to 3, nearer 4 (3 - 2 is not below 4 - 3)
        {1.0f, 1.0f, 1},   // 1.5 -> 1
        {0.2f, 1.0f, 1},   // 0.7 -> 0 -> at least 1
        {5.0f, 1.0f, 4},   // 5.5 -> 5: 5 - 4 < 8 - 5
        {6.0f, 1.0f, 8},   // 6.5 -> 6: a tie goes to the larger
        {12.0f, 0.5f, 8},  // 6.5 -> 6
        {40.0f, 1.0f, 32},
        {47.0f, 1.0f, 32},
        {0.0f, 1.0f, 1},
        {-3.0f, 1.0f, 1},
        // Past the integer range the truncation had no value: clamped first.
        {1.0e30f, 1.0f, 32},
        {kInf, 1.0f, 32},
        {kNaN, 1.0f, 1},
        {4.0f, kNaN, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.size << " x " << row.density);
        EXPECT_EQ(automaticVolumeResolution(row.size, row.density), row.want);
    }
}

// The volume is never set up here, so it has no place in the list and its index is -1. Its
// resolution is still 1, 1, 1 although the custom values default to 2, because updateResolution
// has not run.
TEST_F(ProbeLightingVolumeTest, DefaultsAndTheRepairsAfterLoad) {
    TransformComponent* root = node("volume");
    build(root);
    ProbeLightingVolume* volume = addVolume(root);
    EXPECT_EQ(volume->boundsMode(), kVolumeBoundsLocalRenderers);
    EXPECT_EQ(volume->customResolution()[0], 2u);
    EXPECT_EQ(volume->density(), kVolumeDefaultDensity);
    EXPECT_EQ(volume->customBoundsSize().x, kVolumeUnsetSize);
    expectVector(volume->customBoundsOffset(), 0, 0, 0);
    EXPECT_EQ(volume->resolutionMode(), kVolumeResolutionAutomatic);
    EXPECT_FALSE(volume->cellCentredSamples());
    EXPECT_EQ(volume->refreshMode(), kVolumeRefreshAutomatic);
    expectResolution(*volume, 1, 1, 1);
    EXPECT_EQ(volume->listIndex(), -1);
    EXPECT_TRUE(volume->needsRefresh());

    struct Row {
        float density;
        float wantDensity;
    } rows[] = {{2.0f, 1.0f}, {0.0f, kVolumeMinimumDensity}, {-1.0f, kVolumeMinimumDensity},
                {kNaN, kVolumeMinimumDensity}, {0.5f, 0.5f}};
    for (const Row& row : rows) {
        volume->setDensity(row.density);
        // The custom values are set again for each row because the repair has already corrected
        // them. 0 becomes 1 and 40 becomes 32, while 5 stays 5: custom values are limited to the
        // range but not moved to a power of two.
        volume->setCustomResolution(0, 40, 5);
        volume->checkConsistency();
        EXPECT_EQ(volume->density(), row.wantDensity);
        EXPECT_EQ(volume->customResolution()[0], 1u);
        EXPECT_EQ(volume->customResolution()[1], 32u);
        EXPECT_EQ(volume->customResolution()[2], 5u);
    }
}

TEST_F(ProbeLightingVolumeTest, BoundsByMode) {
    TransformComponent* root = node("volume");
    TransformComponent* child = node("child", root);
    TransformComponent* hidden = node("hidden", root);
    build(root);
    root->setLocalPosition(Vector3(10, 0, 0));
    root->setLocalScale(Vector3(2, 2, 2));
    child->setLocalPosition(Vector3(1, 0, 0));
    hidden->getEntity()->setActiveFlag(false);
    // This is the one renderer that should count. The child sits at 10 + 2 x 1 = 12 in the world,
    // and the scale of 2 doubles the extents to (1, 2, 3). The two renderers below lie 50 units
    // off in y, so including either would visibly stretch the box.
    addRenderer(child, AABB{Vector3(0, 0, 0), Vector3(0.5f, 1.0f, 1.5f)});
    addRenderer(child, AABB{Vector3(0, 50, 0), Vector3(1, 1, 1)}, 1);   // blends probes: not volume-lit
    addRenderer(hidden, AABB{Vector3(0, -50, 0), Vector3(1, 1, 1)});  // on an inactive entity
    ProbeLightingVolume* volume = addVolume(root);

    // Mode 1: the renderers' world box, world axes; no volume matrix.
    volume->setBoundsMode(kVolumeBoundsWorldRenderers);
    volume->updateBounds();
    expectVector(volume->boundsCentre(), 12, 0, 0);
    expectVector(volume->boundsExtents(), 1, 2, 3);
    expectVector(volume->worldBounds().center, 12, 0, 0);
    // Even when it returns false, getVolumeToWorld still fills the matrix, with the identity.
    Matrix4x4 m;
    EXPECT_FALSE(volume->getVolumeToWorld(m));
    EXPECT_EQ(std::memcmp(m.m, Matrix4x4::identity().m, sizeof(m.m)), 0);

    // Mode 0: the same renderer in the volume's local space.
    volume->setBoundsMode(kVolumeBoundsLocalRenderers);
    volume->updateBounds();
    // In local space the root's position and scale drop out, which leaves the child's own offset
    // of 1 and the unscaled extents. The world bounds still match those of the world mode.
    expectVector(volume->boundsCentre(), 1, 0, 0);
    expectVector(volume->boundsExtents(), 0.5f, 1, 1.5f);
    expectVector(volume->worldBounds().center, 12, 0, 0);
    expectVector(volume->worldBounds().extent, 1, 2, 3);
    EXPECT_TRUE(volume->getVolumeToWorld(m));

    // Mode 2 with a size: centre zero, half the size; the offset goes into the matrices.
    volume->setBoundsMode(kVolumeBoundsCustom);
    volume->setCustomBoundsSize(Vector3(4, 2, 6));
    volume->setCustomBoundsOffset(Vector3(0, 1, 0));
    volume->updateBounds();
    expectVector(volume->boundsCentre(), 0, 0, 0);
    expectVector(volume->boundsExtents(), 2, 1, 3);
    // The offset of 1 is scaled by 2, so the centre is at y = 2. The half size (2, 1, 3) doubles
    // to (4, 2, 6).
    expectVector(volume->worldBounds().center, 10, 2, 0);
    expectVector(volume->worldBounds().extent, 4, 2, 6);
    Matrix4x4 toWorld, toVolume;
    volume->getVolumeToWorld(toWorld);
    volume->getWorldToVolume(toVolume);
    // The point goes out to the world and back, so the check holds only if the two matrices are
    // inverses of each other, offset included. The tolerance allows for rounding in two
    // transforms.
    const Vector3 cell(0.5f, -0.25f, 1.0f);
    const Vector3 back = toVolume.multiplyPoint3(toWorld.multiplyPoint3(cell));
    EXPECT_NEAR(back.x, cell.x, 1e-5f);
    EXPECT_NEAR(back.y, cell.y, 1e-5f);
    EXPECT_NEAR(back.z, cell.z, 1e-5f);
}

TEST_F(ProbeLightingVolumeTest, AHierarchyWithoutVolumeLitRenderersStillGivesABox) {
    // The visit to deeper ends first, before first, second and the root, and its world position is
    // 1 + 1 = 2 in x and 5 in y. Taking second or the root instead would give x = 0.
    TransformComponent* root = node("volume");
    TransformComponent* first = node("first", root);
    TransformComponent* deeper = node("deeper", first);
    node("second", root);
    build(root);
    root->setLocalPosition(Vector3(0, 5, 0));
    first->setLocalPosition(Vector3(1, 0, 0));
    deeper->setLocalPosition(Vector3(1, 0, 0));
    ProbeLightingVolume* volume = addVolume(root);
    // The world walk: the unit box around the first transform whose visit ends.
    volume->setBoundsMode(kVolumeBoundsWorldRenderers);
    volume->updateBounds();
    expectVector(volume->boundsCentre(), 2, 5, 0);
    expectVector(volume->boundsExtents(), 0.5f, 0.5f, 0.5f);
    // The local walk: the default box of the volume space.
    volume->setBoundsMode(kVolumeBoundsLocalRenderers);
    volume->updateBounds();
    expectVector(volume->boundsCentre(), 0, 0, 0);
    expectVector(volume->boundsExtents(), 0.5f, 0.5f, 0.5f);
}

TEST_F(ProbeLightingVolumeTest, AnUnsetCustomBoxIsTakenFromTheRenderersOnce) {
    TransformComponent* root = node("volume");
    TransformComponent* child = node("child", root);
    build(root);
    child->setLocalPosition(Vector3(0, 3, 0));
    RigidMeshRenderer* renderer = addRenderer(child, AABB{Vector3(0, 0, 0), Vector3(1, 2, 0.5f)});
    ProbeLightingVolume* volume = addVolume(root);
    // No custom size has been set, so the first updateBounds fills in the size and offset from the
    // renderer: twice the extents (1, 2, 0.5) gives (2, 4, 1), and the child's position gives the
    // offset.
    volume->setBoundsMode(kVolumeBoundsCustom);
    volume->updateBounds();
    expectVector(volume->customBoundsSize(), 2, 4, 1);
    expectVector(volume->customBoundsOffset(), 0, 3, 0);
    child->setLocalPosition(Vector3(0, 9, 0));
    // Marks the renderer as moved, so that a second taking of the box would have a change to pick
    // up. The offset must stay at 3 because the custom size is now set.
    renderer->transformDirty = 1;
    volume->updateBounds();
    expectVector(volume->customBoundsOffset(), 0, 3, 0);
}

TEST_F(ProbeLightingVolumeTest, ResolutionFollowsDensityOrTheCustomValues) {
    TransformComponent* root = node("volume");
    build(root);
    // The x edge is 2 x 1.7 = 3.4, which gives 4 cells at density 1. The edges of 1 and 0.2 give
    // one cell each.
    RigidMeshRenderer* renderer = addRenderer(root, AABB{Vector3(0, 0, 0), Vector3(1.7f, 0.5f, 0.1f)});
    ProbeLightingVolume* volume = addVolume(root);
    volume->setDensity(1.0f);
    for (int32_t mode : {kVolumeBoundsWorldRenderers, kVolumeBoundsLocalRenderers}) {
        volume->setBoundsMode(mode);
        volume->updateBounds();
        volume->updateResolution();
        expectResolution(*volume, 4, 1, 1);
    }
    // Modes 0 and 2 measure in the transform's own scale.
    root->setLocalScale(Vector3(-4, 1, 1));
    renderer->transformDirty = 1;
    volume->updateBounds();
    volume->updateResolution();
    expectResolution(*volume, 16, 1, 1);
    volume->setResolutionMode(1);
    // The limits of 1 and 32 apply here without a call to checkConsistency, and 3 is kept although
    // it is no power of two.
    volume->setCustomResolution(40, 0, 3);
    volume->updateResolution();
    expectResolution(*volume, 32, 1, 3);
    // Unbounded custom boxes end at 32 cells, not in an undefined conversion.
    volume->setResolutionMode(kVolumeResolutionAutomatic);
    volume->setBoundsMode(kVolumeBoundsCustom);
    volume->setCustomBoundsSize(Vector3(kInf, 1.0e30f, kNaN));
    volume->updateBounds();
    volume->updateResolution();
    expectResolution(*volume, 32, 32, 1);
}

// Each axis with n > 1 samples is widened by n / (n - 1). In x, 4 x 4 / 3 is about 5.33, so a cell
// is about 2.67 wide and the outer cell centres lie at 5.33 - 1.33 = 4, on the face of the box. In
// y there is a single sample, for which the factor would divide by zero, and the extent stays 1.
TEST_F(ProbeLightingVolumeTest, SamplingBoundsWidenSoThatTheOuterSamplesLieOnTheFaces) {
    TransformComponent* root = node("volume");
    build(root);
    ProbeLightingVolume* volume = addVolume(root);
    volume->setBoundsMode(kVolumeBoundsCustom);
    volume->setCustomBoundsSize(Vector3(8, 2, 2));
    volume->setResolutionMode(1);
    volume->setCustomResolution(4, 1, 2);
    volume->updateBounds();
    volume->updateResolution();
    Vector3 centre, extents;
    volume->getSamplingBounds(centre, extents);
    expectVector(extents, 4.0f * 4 / 3, 1, 2);
    // With cell-centred samples the box is used as it is. No new update is needed, since the
    // sampling bounds are worked out from the kept box on each call.
    volume->setCellCentredSamples(true);
    volume->getSamplingBounds(centre, extents);
    expectVector(extents, 4, 1, 1);
}

TEST_F(ProbeLightingVolumeTest, OnlyAutomaticRefreshMarksItselfOnAChangedBoxOrResolution) {
    TransformComponent* root = node("volume");
    build(root);
    ProbeLightingVolume* volume = addVolume(root);
    volume->setBoundsMode(kVolumeBoundsCustom);
    volume->setCustomBoundsSize(Vector3(2, 2, 2));
    for (int32_t mode : {kVolumeRefreshAutomatic, kVolumeRefreshEveryFrame, kVolumeRefreshOnRequest}) {
        SCOPED_TRACE(mode);
        volume->setRefreshMode(mode);
        // This first pass brings the kept box and resolution up to date, including the density
        // halved at the end of the previous round. Without it, the check that nothing changed
        // would see leftovers from the setup.
        volume->updateBounds();
        volume->updateResolution();
        volume->clearNeedsRefresh();
        volume->updateBounds();
        volume->updateResolution();
        EXPECT_FALSE(volume->needsRefresh()) << "nothing changed";
        root->setLocalPosition(root->getLocalPosition() + Vector3(1, 0, 0));
        volume->updateBounds();
        EXPECT_EQ(volume->needsRefresh(), mode == kVolumeRefreshAutomatic) << "moved";
        volume->clearNeedsRefresh();
        // The larger scale changes the box as well as the cell count. The flag is therefore
        // cleared after updateBounds, so that a mark seen below can come only from
        // updateResolution.
        root->setLocalScale(root->getLocalScale() * 8.0f);
        volume->updateBounds();
        volume->clearNeedsRefresh();
        volume->updateResolution();
        EXPECT_EQ(volume->needsRefresh(), mode == kVolumeRefreshAutomatic) << "more cells";
        volume->clearNeedsRefresh();
        volume->setDensity(volume->density() * 0.5f);
        EXPECT_TRUE(volume->needsRefresh()) << "a setter asks in every mode";
        volume->clearNeedsRefresh();
    }
}

TEST_F(ProbeLightingVolumeTest, TheListAppendsRemovesByMovingTheLastAndHearsProbeChanges) {
    TransformComponent* a = node("a");
    TransformComponent* b = node("b");
    TransformComponent* c = node("c");
    build(a);
    build(b);
    build(c);
    ProbeLightingVolume* va = addVolume(a);
    ProbeLightingVolume* vb = addVolume(b);
    ProbeLightingVolume* vc = addVolume(c);
    for (ProbeLightingVolume* v : {va, vb, vc}) v->finishSetup(0);
    ASSERT_EQ(volumes().volumeCount(), 3);
    // The index is set by hand so that the -1 below shows stopRunning resetting it, rather than a
    // value it had all along.
    vb->setListIndex(1);
    vb->stopRunning();
    EXPECT_EQ(vb->listIndex(), -1);
    ASSERT_EQ(volumes().volumeCount(), 2);
    EXPECT_EQ(volumes().volumeAt(0), va);
    EXPECT_EQ(volumes().volumeAt(1), vc);
    volumes().add(va);
    EXPECT_EQ(volumes().volumeCount(), 3) << "add does not look for an earlier entry";
    // After the second add, va is in the list twice, so it is removed twice to leave a single
    // entry.
    volumes().remove(va);
    volumes().remove(va);
    EXPECT_EQ(volumes().volumeCount(), 1);

    vc->setRefreshMode(kVolumeRefreshOnRequest);
    vc->clearNeedsRefresh();
    // vb left the list when it stopped, so it has to be added again to hear of probe changes. It
    // still has the default automatic refresh, while vc refreshes on request and must stay
    // unmarked.
    volumes().add(vb);
    vb->clearNeedsRefresh();
    getCallbackHub().lightProbesChanged().invokeAllWithoutArgs();
    EXPECT_TRUE(vb->needsRefresh());
    EXPECT_FALSE(vc->needsRefresh());
}

// boundsMode, customResolution, density, customBoundsSize, customBoundsOffset,
// resolutionMode, cellCentredSamples, refreshMode after the enabled byte.
std::vector<uint8_t> storedVolumeBytes(bool swapped) {
    // The enabled byte is padded to 4 bytes and is followed by fourteen 4-byte values, 60 bytes in
    // all. The cell-centred setting reads back as a bool but takes a full 4 bytes here.
    return ByteBuilder(swapped)
        .u8(1)
        .align()
        .u32(2)
        .u32(4)
        .u32(8)
        .u32(16)
        .f32(0.5f)
        .f32(3.0f)
        .f32(4.0f)
        .f32(5.0f)
        .f32(-1.0f)
        .f32(0.0f)
        .f32(2.5f)
        .u32(1)
        .u32(1)
        .u32(2)
        .bytes;
}

TEST_F(ProbeLightingVolumeTest, TheStoredFormMatchesHandWrittenBytesInBothOrders) {
    TransformComponent* root = node("volume");
    build(root);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // A new volume is added for each byte order, so the second round cannot pass on values
        // left by the first.
        ProbeLightingVolume* read = addVolume(root);
        readStreamed(read, storedVolumeBytes(swapped), kArchiveMemoryCopy, swapped);
        EXPECT_EQ(read->boundsMode(), kVolumeBoundsCustom);
        EXPECT_EQ(read->customResolution()[0], 4u);
        EXPECT_EQ(read->customResolution()[1], 8u);
        EXPECT_EQ(read->customResolution()[2], 16u);
        EXPECT_EQ(read->density(), 0.5f);
        expectVector(read->customBoundsSize(), 3, 4, 5);
        expectVector(read->customBoundsOffset(), -1, 0, 2.5f);
        EXPECT_EQ(read->resolutionMode(), 1);
        EXPECT_TRUE(read->cellCentredSamples());
        EXPECT_EQ(read->refreshMode(), kVolumeRefreshOnRequest);
        // The writer takes no byte order, so only the unswapped round can be compared byte for
        // byte.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), storedVolumeBytes(false));
        }
    }
}

}  // namespace
}  // namespace engine::test
