// The flare manager's entries and camera fade lists, and the occlusion jobs
// against a fake physics query, with 0, 1, 3 and 7 workers.

#include "lighting/effects/FlareManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"

namespace engine::test {
namespace {

// Hits whatever lies on the positive x side of the ray's origin when the
// ray's mask includes layer 0; keeps every call. Called from the workers at once.
struct FakePhysics final : PhysicsQueryInterface {
    // One recorded ray, with its vectors copied out of the pointers passed to raycast.
    struct Call {
        Vector3 origin;
        Vector3 direction;
        float distance;
        uint32_t mask;
    };
    // The answer depends on the arguments alone, so it is the same whichever worker asks first.
    // Only the sign of direction x matters, not its length, and hit is left unfilled: callers get
    // just the return value.
    bool raycast(const float origin[3], const float direction[3], float maxDistance, uint32_t layerMask,
                 int32_t flags, PhysicsRaycastHit* hit) override {
        EXPECT_EQ(flags, 0);
        EXPECT_NE(hit, nullptr);
        {
            // Several workers may append at once. The lock keeps the list whole but gives no fixed
            // order, so tests with many flares count the calls instead of reading them by
            // position.
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({Vector3(origin[0], origin[1], origin[2]), Vector3(direction[0], direction[1], direction[2]),
                             maxDistance, layerMask});
        }
        return direction[0] > 0.0f && (layerMask & 1u) != 0;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

// World points are their own viewport points; the camera sits at the middle.
Vector3 identityViewport(const void*, const Vector3& world) { return world; }

// Only the addresses of these two are used, as distinct camera keys; their values are never read.
int gCameraA = 0;
int gCameraB = 0;

// The camera sits at x 0.5, so with FakePhysics a positional flare at x 0.7 is blocked (direction
// x is positive) and one at 0.3 is clear.
FlareCameraView plainView(const void* key = &gCameraA) {
    FlareCameraView view;
    view.camera = key;
    view.position = Vector3(0.5f, 0.5f, 0.0f);
    view.farClip = 100.0f;
    view.worldToViewportPoint = &identityViewport;
    return view;
}

// The same conversion as values for the jobs: x and y from 0..1 to clip
// space and back across a one-pixel viewport, z along the camera's -z axis
// (exact in floats, so both forms agree to the bit).
void addIdentityMapping(FlareCameraView& view) {
    view.hasViewportMapping = true;
    // Clearing the function leaves the matrices as the only way to convert a point, so a job that
    // ignored them could not pass.
    view.worldToViewportPoint = nullptr;
    view.worldToClip = Matrix4x4::identity();
    // Clip x is 2 * x - 1, and the viewport step undoes it: 0.3 becomes -0.4 in clip space and
    // then (-0.4 + 1) / 2 = 0.3 again.
    view.worldToClip.m[0] = view.worldToClip.m[5] = 2.0f;
    view.worldToClip.m[12] = view.worldToClip.m[13] = -1.0f;
    view.cameraToWorld = Matrix4x4::identity();
    view.cameraToWorld.m[10] = -1.0f;
    view.pixelViewport[2] = view.pixelViewport[3] = 1;
    view.pixelRect[2] = view.pixelRect[3] = 1.0f;
}

// Parameters: the worker count, and whether the view carries the mapping
// (the jobs convert) or only the main-thread conversion.
class FlareOcclusionTest : public ::testing::TestWithParam<std::tuple<int32_t, bool>> {
protected:
    void SetUp() override {
        // With 0 workers no scheduler exists, so updateOcclusion must then do the work without
        // one.
        if (workers() > 0) createJobScheduler(nullptr, "Flare Occlusion Test", workers());
        setPhysicsQueryInterface(&physics);
    }
    void TearDown() override {
        // The query interface is cleared before the fixture's physics member is destroyed, so no
        // pointer to it is left behind for later tests.
        setPhysicsQueryInterface(nullptr);
        if (workers() > 0) destroyJobScheduler();
    }
    static int32_t workers() { return std::get<0>(GetParam()); }
    static FlareCameraView cameraView(const void* key = &gCameraA) {
        FlareCameraView view = plainView(key);
        if (std::get<1>(GetParam())) addIdentityMapping(view);
        return view;
    }

    // The default ignore mask of 0 leaves each layer bit set in the ray's mask, layer 0 among
    // them, so FakePhysics can block the flare.
    int32_t addFlare(Vector3 where, bool directional = false, float speed = 0.25f, uint32_t ignore = 0) {
        const int32_t index = manager.allocateEntry();
        manager.setEntry(index, 0, where, directional, 1.0f, ColorRGBAf(1, 1, 1, 1), speed, 1, ignore);
        return index;
    }
    float fade(int32_t index, const void* camera = &gCameraA) const { return manager.cameraFades(camera)[index]; }

    FakePhysics physics;
    FlareManager manager;
};

TEST_P(FlareOcclusionTest, FlaresInViewFadeInAndOthersFadeOutAtHalfTheSpeed) {
    manager.addCamera(&gCameraA);
    struct Row {
        const char* what;
        Vector3 where;
        bool directional;
        bool fadesIn;
    };
    // A viewport point exactly at 0 or 1 counts as outside, and so does a depth equal to the far
    // clip. A directional flare is placed at the camera position plus its direction and skips the
    // far test: {0.2, 0, 500} lands at x 0.7, in view, and its ray runs the other way, towards -x,
    // so it is clear. {0.2, 0.6, 1} lands at y 1.1, outside.
    const Row rows[] = {
        {"in view, clear", {0.3f, 0.5f, 10.0f}, false, true},
        {"in view, a blocker between", {0.7f, 0.5f, 10.0f}, false, false},
        {"on the left edge", {0.0f, 0.5f, 10.0f}, false, false},
        {"on the right edge", {1.0f, 0.5f, 10.0f}, false, false},
        {"on the bottom edge", {0.3f, 0.0f, 10.0f}, false, false},
        {"on the top edge", {0.3f, 1.0f, 10.0f}, false, false},
        {"at the far clip", {0.3f, 0.5f, 100.0f}, false, false},
        {"directional beyond the far clip", {0.2f, 0.0f, 500.0f}, true, true},
        {"directional, a blocker along the reversed direction", {-0.2f, 0.0f, 1.0f}, true, false},
        {"directional outside", {0.2f, 0.6f, 1.0f}, true, false},
    };
    // Every fade starts above 0 so that a fade-out shows.
    for (const Row& row : rows) addFlare(row.where, row.directional);
    // The manager hands its fade lists out as const, so the test casts that away to plant a
    // starting value.
    for (int32_t i = 0; i < manager.entryCount(); ++i) const_cast<float*>(manager.cameraFades(&gCameraA))[i] = 0.5f;
    manager.updateOcclusion(cameraView());
    for (int32_t i = 0; i < manager.entryCount(); ++i) {
        SCOPED_TRACE(rows[i].what);
        // With speed 0.25 one update gives 0.5 + 0.25 = 0.75 going in and 0.5 - 0.125 = 0.375
        // going out.
        EXPECT_FLOAT_EQ(fade(i), rows[i].fadesIn ? 0.75f : 0.375f);
    }
    // Fades stop at 1 and at 0.
    for (int32_t frame = 0; frame < 10; ++frame) manager.updateOcclusion(cameraView());
    for (int32_t i = 0; i < manager.entryCount(); ++i) {
        SCOPED_TRACE(rows[i].what);
        // Ten more updates are ample, as one step is left up to 1 and three down to 0. The
        // comparison is exact because the fades must be clamped at both ends.
        EXPECT_EQ(fade(i), rows[i].fadesIn ? 1.0f : 0.0f);
    }
}

TEST_P(FlareOcclusionTest, RaysRunFromTheCameraWithTheInverseOfTheIgnoredLayers) {
    manager.addCamera(&gCameraA);
    FlareCameraView view = cameraView();
    view.position = Vector3(0.25f, 0.25f, 0.0f);
    // The flare is straight ahead of the moved camera, so its ray is (0, 0, 8) scaled to unit
    // length, with distance 8.
    addFlare({0.25f, 0.25f, 8.0f}, false, 1.0f, 6u);
    manager.updateOcclusion(view);
    // A directional flare: its viewport point is the camera position + its direction.
    manager.setEntry(0, 0, {0.25f, 0.5f, 0.0f}, true, 1.0f, ColorRGBAf(), 1.0f, 1, 0xffu);
    manager.updateOcclusion(view);
    // One flare per update makes the order of the two calls certain even with several workers,
    // provided updateOcclusion waits for its jobs.
    ASSERT_EQ(physics.calls.size(), 2u);
    const FakePhysics::Call& positional = physics.calls[0];
    EXPECT_FLOAT_EQ(positional.origin.x, 0.25f);
    EXPECT_FLOAT_EQ(positional.direction.z, 1.0f);
    EXPECT_FLOAT_EQ(positional.distance, 8.0f);
    EXPECT_EQ(positional.mask, ~6u);
    const FakePhysics::Call& directional = physics.calls[1];
    // A directional ray is the plain negated direction, not scaled to unit length.
    EXPECT_FLOAT_EQ(directional.direction.x, -0.25f);
    EXPECT_FLOAT_EQ(directional.direction.y, -0.5f);
    EXPECT_EQ(directional.distance, kFlareDirectionalRayDistance);
    EXPECT_EQ(directional.mask, ~0xffu);
}

TEST_P(FlareOcclusionTest, WithoutPhysicsEveryFlareInViewFadesIn) {
    setPhysicsQueryInterface(nullptr);
    manager.addCamera(&gCameraA);
    addFlare({0.5f, 0.5f, 10.0f});
    // Out of view at x 1.5, this flare fades out even without physics, and its fade stays at 0
    // because it started there.
    addFlare({1.5f, 0.5f, 10.0f});
    manager.updateOcclusion(cameraView());
    EXPECT_FLOAT_EQ(fade(0), 0.25f);
    EXPECT_EQ(fade(1), 0.0f);
}

TEST_P(FlareOcclusionTest, ReleasedEntriesKeepTheirSlotsAndAreNotTested) {
    manager.addCamera(&gCameraA);
    // The heights run from 0.05 to 0.82 and x is 0.3, so each flare is in view and clear, and a
    // missing ray can only mean an entry that was not tested.
    for (int32_t i = 0; i < 12; ++i) addFlare({0.3f, 0.05f + 0.07f * float(i), 10.0f});
    manager.releaseEntry(4);
    manager.releaseEntry(4);  // a second release frees nothing more
    // A value between 0 and 1 would move under either fade direction, so finding 0.5 afterwards
    // proves the released slot was left alone.
    const_cast<float*>(manager.cameraFades(&gCameraA))[4] = 0.5f;
    manager.updateOcclusion(cameraView());
    EXPECT_EQ(physics.calls.size(), 11u) << "eleven used entries, two groups";
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(fade(i), i == 4 ? 0.5f : 0.25f);
    }
}

TEST_P(FlareOcclusionTest, EveryUsedEntryIsTestedOnceWhetherOrNotSlotsWereReleased) {
    // 25 entries: two full groups and a short one. All used, then with the
    // first and last released, then with both taken again.
    manager.addCamera(&gCameraA);
    for (int32_t i = 0; i < 25; ++i) addFlare({0.3f, 0.02f + 0.035f * float(i), 10.0f});
    // A step releases the listed entries, then adds some back, then expects that many rays from
    // one update.
    struct Step {
        std::vector<int32_t> release;
        int32_t reallocate;
        size_t rays;
    };
    const Step steps[] = {{{}, 0, 25u}, {{0, 24}, 0, 23u}, {{}, 2, 25u}};
    std::vector<float> expected(25, 0.0f);
    for (const Step& step : steps) {
        for (int32_t index : step.release) manager.releaseEntry(index);
        for (int32_t n = 0; n < step.reallocate; ++n) {
            // Released slots are reused in index order, so the two calls get 0 and then 24, and
            // the heights match what those entries had before.
            const int32_t index = addFlare({0.3f, 0.02f + 0.035f * float(n == 0 ? 0 : 24), 10.0f});
            expected[size_t(index)] = 0.0f;  // a reused slot starts again at 0
        }
        physics.calls.clear();
        manager.updateOcclusion(cameraView());
        EXPECT_EQ(physics.calls.size(), step.rays);
        for (int32_t i = 0; i < 25; ++i) {
            const bool released = std::find(step.release.begin(), step.release.end(), i) != step.release.end();
            // In the second step entries 0 and 24 hold at 0.25 while the others reach 0.5. In the
            // third those two restart and reach 0.25 as the others reach 0.75.
            if (!released) expected[size_t(i)] += 0.25f;
            ASSERT_FLOAT_EQ(fade(i), expected[size_t(i)]) << "entry " << i << " after " << step.rays << " rays";
        }
    }
}

TEST_P(FlareOcclusionTest, ManyGroupsAndCamerasKeepTheirOwnFades) {
    manager.addCamera(&gCameraA);
    manager.addCamera(&gCameraB);
    // Enough entries that the job list leaves the stack.
    for (int32_t i = 0; i < 1500; ++i) addFlare({(i % 2) != 0 ? 0.7f : 0.3f, 0.5f, 10.0f}, false, 0.25f);
    // Only the first camera is updated, twice, so its clear flares reach 0.5. The second camera's
    // list must stay at 0, which shows that lists are not shared.
    manager.updateOcclusion(cameraView(&gCameraA));
    manager.updateOcclusion(cameraView(&gCameraA));
    for (int32_t i = 0; i < 1500; ++i) {
        ASSERT_FLOAT_EQ(fade(i), (i % 2) != 0 ? 0.0f : 0.5f) << i;
        ASSERT_EQ(fade(i, &gCameraB), 0.0f) << i;
    }
}

// Each TEST_P above runs eight times: four worker counts, each with and without the matrix
// mapping.
INSTANTIATE_TEST_SUITE_P(Workers, FlareOcclusionTest,
                         ::testing::Combine(::testing::Values(0, 1, 3, 7), ::testing::Bool()));

TEST(FlareManagerTest, NewEntriesAndReusedOnesStartAtFadeZeroInEveryList) {
    FlareManager manager;
    manager.addCamera(&gCameraA);
    const int32_t first = manager.allocateEntry();
    const FlareEntry& made = manager.entries()[first];
    EXPECT_TRUE(made.used);
    EXPECT_EQ(made.layerMask, ~0u);
    EXPECT_EQ(made.ignoreLayers, ~0u);
    EXPECT_EQ(made.brightness, 0.0f);
    EXPECT_EQ(made.fadeSpeed, kFlareDefaultFadeSpeed);
    EXPECT_FALSE(made.directional);
    EXPECT_EQ(made.flare, 0);
    EXPECT_EQ(made.color.r + made.color.g + made.color.b + made.color.a, 0.0f) << "the colour is zeroed";

    EXPECT_EQ(manager.allocateEntry(), 1);
    EXPECT_EQ(manager.allocateEntry(), 2);
    // This camera arrives after three entries exist, so its new list has to cover them already.
    manager.addCamera(&gCameraB);
    auto* fadesA = const_cast<float*>(manager.cameraFades(&gCameraA));
    auto* fadesB = const_cast<float*>(manager.cameraFades(&gCameraB));
    // Different values in the two lists show that reusing the slot clears the fade for each
    // camera, not just for one.
    fadesA[1] = 0.7f;
    fadesB[1] = 0.4f;
    manager.releaseEntry(1);
    EXPECT_FALSE(manager.entries()[1].used);
    EXPECT_EQ(manager.allocateEntry(), 1) << "a released index is taken again";
    EXPECT_EQ(manager.entryCount(), 3);
    EXPECT_EQ(manager.cameraFades(&gCameraA)[1], 0.0f);
    EXPECT_EQ(manager.cameraFades(&gCameraB)[1], 0.0f);

    // A camera added again starts over; one removed has no list.
    fadesA[0] = 1.0f;
    manager.addCamera(&gCameraA);
    EXPECT_EQ(manager.cameraFades(&gCameraA)[0], 0.0f);
    manager.removeCamera(&gCameraB);
    EXPECT_EQ(manager.cameraFades(&gCameraB), nullptr);
    // Out-of-range handles change nothing.
    manager.releaseEntry(7);
    manager.releaseEntry(-1);
    // Index 9 lies past the three entries. The call must be ignored and must not grow the list.
    manager.setEntry(9, 0, {}, false, 1, ColorRGBAf(), 1, 1, 1);
    EXPECT_EQ(manager.entryCount(), 3);
}

TEST(FlareManagerTest, ReleasedSlotsAreTakenFirstInIndexOrderAndADoubleReleaseFreesOne) {
    FlareManager manager;
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(manager.allocateEntry(), i);
    manager.releaseEntry(4);
    manager.releaseEntry(1);
    manager.releaseEntry(1);  // already released: nothing more is freed
    // Slot 4 was released first, yet 1 comes back first: the lowest free index wins, not the order
    // of release.
    EXPECT_EQ(manager.allocateEntry(), 1);
    EXPECT_EQ(manager.allocateEntry(), 4);
    // If the double release had been counted as two free slots, this call would still look for one
    // instead of adding entry 6.
    EXPECT_EQ(manager.allocateEntry(), 6) << "no slot left: a new entry";
    EXPECT_EQ(manager.entryCount(), 7);
    for (const FlareEntry& entry : manager.entries()) EXPECT_TRUE(entry.used);
}

TEST(FlareManagerTest, ACameraWithoutAListIsNotUpdated) {
    FakePhysics physics;
    setPhysicsQueryInterface(&physics);
    FlareManager manager;
    manager.allocateEntry();
    // This flare is in view and clear, so it would cast a ray if its camera had a list; an empty
    // call list therefore shows the update stopped early.
    manager.setEntry(0, 0, {0.3f, 0.5f, 1.0f}, false, 1, ColorRGBAf(), 1, 1, 0);
    manager.updateOcclusion(plainView(&gCameraB));
    EXPECT_TRUE(physics.calls.empty());
    // The local physics object is about to go out of scope, so the global pointer to it is cleared
    // first.
    setPhysicsQueryInterface(nullptr);
}

TEST(FlareManagerTest, TheProcessManagerIsMadeOnceAndInstalledForEmitters) {
    // This needs a process without a manager at the start: findFlareManager only looks one up,
    // while getOrCreateFlareManager makes it and also installs it. Destroying it at the end undoes
    // both, leaving the same clean start for other tests.
    EXPECT_EQ(findFlareManager(), nullptr);
    FlareManager* made = getOrCreateFlareManager();
    EXPECT_EQ(getOrCreateFlareManager(), made);
    EXPECT_EQ(getFlareManager(), made);
    destroyFlareManager();
    EXPECT_EQ(findFlareManager(), nullptr);
    EXPECT_EQ(getFlareManager(), nullptr);
}

}  // namespace
}  // namespace engine::test
