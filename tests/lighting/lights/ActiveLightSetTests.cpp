// A camera's light records: classification of the running lights, the
// directional records with the main light first, and the culling of local
// lights into visible, fading and dropped.

#include "lighting/lights/ActiveLightSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "LightTestHelpers.h"
#include "lighting/lights/LightConstants.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using ActiveLightSetTest = LightFixture;

// Both flags are set to 1 beforehand, so a pass shows that addDirectionalLightRecords writes them
// even when it is handed zero lights. The mask has every bit set, so the empty result comes from
// the empty light list and not from the culling mask.
TEST_F(ActiveLightSetTest, NoLightsLeaveTheSetEmptyWithItsFlagsCleared) {
    ActiveLightSet set(kMemDefault);
    set.hasMainLight = 1;
    set.anyShadowedDirectional = 1;
    DynamicArray<LightSharedData*> directional(kMemDefault);
    LocalLightInput local(kMemDefault);
    classifyActiveLights(~0u, directional, local);
    addDirectionalLightRecords(directional.data(), directional.size(), set);
    EXPECT_EQ(set.hasMainLight, 0);
    EXPECT_EQ(set.anyShadowedDirectional, 0);
    EXPECT_EQ(set.lights.size(), 0);
    EXPECT_EQ(set.directionalCount, 0);
}

// The lights start in the order dim, spot, area, bright, point, hidden. Classification keeps that
// order inside each output: directional becomes {dim, bright} and local becomes {spot, point},
// while the area light lands in neither. Only addDirectionalLightRecords then moves the main light
// to the front. Here bright has both the higher intensity and the shadow, so the test does not
// tell which of the two decides.
TEST_F(ActiveLightSetTest, ClassificationSortsRelevantLightsAndTheMainLightComesFirst) {
    LightComponent* dim = makeRunningLight("dim");
    dim->setLightType(kLightDirectional);
    dim->setIntensity(0.5f);
    LightComponent* spot = makeRunningLight("spot", {0, 0, 5});
    spot->setLightType(kLightSpot);
    spot->setSpotAngle(90.0f);
    LightComponent* area = makeRunningLight("area");
    area->setLightType(kLightArea);
    LightComponent* bright = makeRunningLight("bright");
    bright->setLightType(kLightDirectional);
    bright->setShadowType(1);
    LightComponent* point = makeRunningLight("point", {3, 0, 0});
    LightComponent* hidden = makeRunningLight("hidden");
    // The mask 0x2 shares no bit with the 0x1 passed to classifyActiveLights, so this point light
    // is left out although it is running.
    hidden->makeSharedDataUnique()->cullingMask = 0x2;

    DynamicArray<LightSharedData*> directional(kMemDefault);
    LocalLightInput local(kMemDefault);
    classifyActiveLights(0x1, directional, local);
    ASSERT_EQ(directional.size(), 2);
    EXPECT_EQ(directional[0], dim->sharedDataPointer());
    ASSERT_EQ(local.lights.size(), 2);
    EXPECT_EQ(local.lights[0], spot->sharedDataPointer());
    EXPECT_EQ(local.lights[1], point->sharedDataPointer());
    // At a spot angle of 90 degrees the half angle is 45. A cone as deep as the range has its rim
    // at range / cos 45 = range * 1.4142 from the tip, so the bounding sphere around the light
    // must be larger than the range.
    EXPECT_NEAR(local.spheres[0].radius, kLightDefaultRange * std::sqrt(2.0f), 1e-4f);
    EXPECT_FLOAT_EQ(local.spheres[0].center.z, 5.0f);
    EXPECT_FLOAT_EQ(local.spheres[1].radius, kLightDefaultRange);
    // The arrays lights, spheres and shadowFlags run in parallel: index 0 is the spot in all
    // three, so an entry must be added to or left out of them together.
    EXPECT_EQ(local.shadowFlags[0], 0);

    ActiveLightSet set(kMemDefault);
    addDirectionalLightRecords(directional.data(), directional.size(), set);
    ASSERT_EQ(set.lights.size(), 2);
    EXPECT_EQ(set.hasMainLight, 1);
    EXPECT_EQ(set.anyShadowedDirectional, 1);
    EXPECT_EQ(set.directionalCount, 2);
    const ActiveLight& main = set.lights[0];
    EXPECT_EQ(main.light, bright->sharedDataPointer());
    EXPECT_EQ(main.isVisible, 1);
    EXPECT_EQ(main.passIndex, -1);
    // A directional light has no place to cull by, so its record is visible at once, with infinite
    // extents and a full-width rectangle that is filled in for the second eye too.
    EXPECT_TRUE(std::isinf(main.boundsExtents.x));
    EXPECT_EQ(main.screenRects[1].width, 1.0f);
    EXPECT_EQ(set.lights[1].light, dim->sharedDataPointer());

    // The records hold the lights' data: an edit afterwards leaves them as they were.
    EXPECT_EQ(bright->sharedData().referenceCount(), 2);
    // With two holders, the component and the record in the set, the setter has to copy before it
    // writes. The component moves to the copy, which is why the old data's count falls from 2 to 1
    // and its intensity stays 1.
    bright->setIntensity(0.1f);
    EXPECT_EQ(set.lights[0].light->intensity, 1.0f);
    EXPECT_EQ(set.lights[0].light->referenceCount(), 1);
    set.clear();
    // The set gave back its reference and only the component's is left. The array directional
    // still holds the pointer at this point, so the classified arrays do not count as holders.
    EXPECT_EQ(dim->sharedData().referenceCount(), 1);
}

TEST_F(ActiveLightSetTest, BakeStates) {
    struct Case {
        int32_t type, bakeIndex, bakeMode, want;
    };
    // The two point rows differ only in bakeIndex: -1 gives 0 and index 0 gives 1, so zero is
    // already a valid index. The area row gives 2 in spite of its index of -1, so the type is
    // decided before the index.
    const Case cases[] = {{kLightArea, -1, 4, 2}, {kLightPoint, -1, 1, 0}, {kLightPoint, 0, 1, 1},
                          {kLightSpot, 2, 4, 2},  {kLightSpot, 2, 2, 2}};
    for (const Case& c : cases) {
        // No component owns this record, so the loop holds its one reference and must release it
        // in each round.
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->lightType = c.type;
        d->bakeIndex = c.bakeIndex;
        d->bakeMode = c.bakeMode;
        EXPECT_EQ(computeLightBakeState(*d), c.want) << c.type << " " << c.bakeIndex << " " << c.bakeMode;
        d->releaseReference();
    }
}

// With d as the distance outside the planes, a light is visible when radius > d, near when 2 *
// radius > d, and dropped otherwise. Both comparisons are strict: at x = -1 d equals the radius
// and the light is only near, and at x = -2 it equals twice the radius and the light is gone. The
// fade is 1 - (d - radius) / radius, so x = -1.5 gives 1 - 0.5 = 0.5.
TEST_F(ActiveLightSetTest, LocalLightsAreVisibleFadingOrDropped) {
    // The half-space x >= 0.
    const Plane planes[] = {{{1, 0, 0}, 0}};
    struct Case {
        const char* name;
        float x;
        float radius;
        int visible;  // 1 visible, 0 near, -1 dropped
        // Compared for the near rows only, since no fade is kept for visible or dropped lights.
        float fade;
    };
    const Case cases[] = {
        {"inside", 5.0f, 1.0f, 1, 1.0f},
        {"touching from outside", -0.5f, 1.0f, 1, 1.0f},
        {"at its radius", -1.0f, 1.0f, 0, 1.0f},
        {"in the fade band", -1.5f, 1.0f, 0, 0.5f},
        {"at twice its radius", -2.0f, 1.0f, -1, 0.0f},
        {"far outside", -10.0f, 1.0f, -1, 0.0f},
    };
    std::vector<Sphere> spheres;
    for (const Case& c : cases) spheres.push_back(Sphere{{c.x, 0, 0}, c.radius});
    LightCullOutput out(kMemDefault);
    cullLocalLightChunk(spheres.data(), 0, int32_t(spheres.size()), planes, 1, out);
    // The fades run parallel to the nearby list and not to the spheres. Nearby indices come out in
    // ascending order, so a counter that moves on with each near row finds the matching fade.
    int32_t nearAt = 0;
    for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const bool isVisible = std::find(out.visible.begin(), out.visible.end(), i) != out.visible.end();
        const int32_t* n = std::find(out.nearby.begin(), out.nearby.end(), i);
        EXPECT_EQ(isVisible, c.visible == 1);
        EXPECT_EQ(n != out.nearby.end(), c.visible == 0);
        if (c.visible == 0) {
            EXPECT_FLOAT_EQ(out.fades[nearAt], c.fade);
            ++nearAt;
        }
    }
}

// Every light of a range against the one-light test: the same indices in the
// same order and the same fades bit for bit, whether the range starts
// unaligned, ends with a few lights over, the outputs already hold entries,
// have room or must grow on the way, and for any number of planes (none, a
// frustum's six, more than the fast loop keeps).
TEST_F(ActiveLightSetTest, ChunksCullLikeTheOneLightTest) {
    // The fixed seed gives the same lights and planes in every run, so a failing index can be
    // reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(-50.0f, 50.0f);
    std::uniform_real_distribution<float> size(0.0f, 15.0f);
    std::uniform_real_distribution<float> axis(-1.0f, 1.0f);
    std::vector<Sphere> spheres;
    // 403 is odd, so the full range leaves lights over after groups of any even size. Centres
    // reach 50 while the first six planes stop at 30, which gives visible, near and dropped lights
    // alike.
    for (int i = 0; i < 403; ++i) spheres.push_back(Sphere{{where(random), where(random), where(random)}, size(random)});
    // Exactly on a plane, radius zero, and a centre that is not a number.
    spheres[7] = Sphere{{30.0f, 0.0f, 0.0f}, 2.0f};
    spheres[8] = Sphere{{31.0f, 0.0f, 0.0f}, 0.0f};
    // Comparisons with NaN are false, and a maximum may keep or lose it depending on the order of
    // its operands. The chunk must therefore treat this light exactly as the one-light test does.
    spheres[9] = Sphere{{std::nanf(""), 0.0f, 0.0f}, 3.0f};
    std::vector<Plane> planes;
    for (int p = 0; p < 20; ++p) {
        Vector3 n(axis(random), axis(random), axis(random));
        // The first six planes form the box from -30 to 30 on each axis: p / 2 picks the axis and
        // an odd p flips the sign. For p = 3 the normal is (0, -1, 0), which keeps y <= 30. The
        // later normals are random and not of unit length, which is fine as both sides use the
        // same planes.
        if (p < 6) n = Vector3(p / 2 == 0 ? 1.0f : 0.0f, p / 2 == 1 ? 1.0f : 0.0f, p / 2 == 2 ? 1.0f : 0.0f) * (p % 2 ? -1.0f : 1.0f);
        planes.push_back(Plane{n, 30.0f});
    }
    struct Case {
        const char* name;
        int32_t begin, end, planeCount;
        int32_t already;   // entries the outputs hold before
        uint32_t reserved;  // capacity asked before
    };
    const Case cases[] = {
        {"a frustum, room for all", 0, 400, 6, 0, 400},
        {"a frustum, growing from empty", 0, 403, 6, 0, 0},
        {"unaligned start, three over", 1, 403, 6, 3, 0},
        {"fewer lights than a group", 5, 8, 6, 0, 0},
        {"an empty range", 10, 10, 6, 0, 0},
        {"no planes", 0, 403, 0, 0, 0},
        {"one plane", 2, 399, 1, 1, 8},
        {"more planes than kept", 0, 403, 20, 0, 0},
        {"sixteen planes", 3, 403, 16, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightCullOutput want(kMemDefault), got(kMemDefault);
        // The three capacities differ on purpose, so the outputs run out of room at different
        // moments: a request of 8 reserves 8, 4 and 2.
        got.visible.reserve(c.reserved);
        got.nearby.reserve(c.reserved / 2);
        got.fades.reserve(c.reserved / 3);
        for (int32_t k = 0; k < c.already; ++k) {
            for (LightCullOutput* out : {&want, &got}) {
                // Negative values cannot be mistaken for light indices, so the comparison also
                // shows that the chunk appends behind old entries instead of overwriting them.
                out->visible.push_back(-1 - k);
                out->nearby.push_back(-1 - k);
                out->fades.push_back(-1.0f - float(k));
            }
        }
        for (int32_t i = c.begin; i < c.end; ++i) {
            const float d = distanceOutsidePlanes(spheres[i].center, planes.data(), c.planeCount);
            const float radius = spheres[i].radius;
            if (radius > d) {
                want.visible.push_back(i);
            } else if (2.0f * radius > d) {
                want.nearby.push_back(i);
                // A radius of zero cannot reach this division: if d is negative the light is
                // already visible, and otherwise 2 * 0 > d is false.
                want.fades.push_back(1.0f - (d - radius) / radius);
            }
        }
        cullLocalLightChunk(spheres.data(), c.begin, c.end, planes.data(), c.planeCount, got);
        ASSERT_EQ(got.visible.size(), want.visible.size());
        ASSERT_EQ(got.nearby.size(), want.nearby.size());
        ASSERT_EQ(got.fades.size(), want.fades.size());
        for (int32_t k = 0; k < want.visible.size(); ++k) EXPECT_EQ(got.visible[k], want.visible[k]) << k;
        for (int32_t k = 0; k < want.nearby.size(); ++k) {
            EXPECT_EQ(got.nearby[k], want.nearby[k]) << k;
            // The bits are compared because a nearly equal float is not enough here: the chunk has
            // to do the same operations in the same order as the formula above.
            EXPECT_EQ(std::bit_cast<uint32_t>(got.fades[k]), std::bit_cast<uint32_t>(want.fades[k])) << k;
        }
    }
}

}  // namespace
}  // namespace engine::test
