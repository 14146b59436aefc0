// Wind sources on real entities: reach and weight of spherical sources, the
// directional forward axis, the pulse, the sample point, the list's order,
// sources at their own sample point, and the stored form.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "wind/WindTestHelpers.h"

namespace engine::test {
namespace {

// Gives the tests the enabled sources as a plain vector, so the list's order can be compared in
// one expectation.
class WindSourceTest : public WindFixture {
protected:
    // Follows the list from first() through after() until null, so a source that is not linked
    // does not appear. The pointers are borrowed and hold only until a source is destroyed.
    std::vector<WindSource*> walk() {
        std::vector<WindSource*> order;
        const WindSourceList& list = getWindSourceList();
        for (WindSource* s = list.first(); s != nullptr; s = list.after(s)) order.push_back(s);
        return order;
    }
};

// Exact comparison: a NaN in any component makes this false, so expecting true also rules out NaN,
// while -0.0 counts as zero.
bool isZero(const Vector4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f; }

// The distance that counts runs from the source to the nearest point of the box, not to its
// centre. With radius 2 and extent 1, a box centred at x = 3 has its near face at 2, so 4 is
// compared with 4 and the strict test fails. Centred at 2.5 the face is at 1.5, and 2.25 < 4 is
// reached.
TEST_F(WindSourceTest, ASphericalSourceReachesOnlyBoxesInsideItsRadius) {
    const struct {
        const char* name;
        Vector3 center;
        bool reached;
    } cases[] = {
        {"beyond the radius", {10, 0, 0}, false},
        {"touching: squared distance = radius squared", {3, 0, 0}, false},
        {"inside the radius", {2.5f, 0, 0}, true},
        {"containing the source", {0.2f, 0, 0}, true},
    };
    WindSource* source = makeSource("sphere", kWindSourceSpherical);
    source->setRadius(2.0f);
    // All three queries have to agree for each row: the bounds test, the sum over the list and the
    // wind at a point. A caller may then use any of them to decide whether a box is affected.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const AABB box = windBox(row.center, {1, 1, 1});
        WindAtBounds wind{};
        EXPECT_EQ(source->windAtBounds(box, &wind), row.reached);
        const Vector3 sum = sumWindSources(box, kWindSourceSpherical);
        EXPECT_EQ(sum == Vector3(0, 0, 0), !row.reached);
        EXPECT_EQ(isZero(source->windAtPoint(box, 0.0f)), !row.reached);
        EXPECT_EQ(sumWindSources(box, kWindSourceDirectional), Vector3(0, 0, 0)) << "the other mode is skipped";
    }
}

// Two different points of the box matter here: the direction runs from the source to the sample
// point, while the falloff uses the nearest point of the box. Pulse magnitude 0 keeps the pulse at
// 1, so time 12 has no influence.
TEST_F(WindSourceTest, BoundsGiveTheFullStrengthAndPointsWeighItByDistance) {
    WindSource* source = makeSource("sphere", kWindSourceSpherical);
    source->setRadius(4.0f);
    source->setStrength(2.0f);
    source->setTurbulence(3.0f);
    source->setPulseMagnitude(0.0f);
    const AABB box = windBox({3, 0, 0});
    WindAtBounds wind{};
    ASSERT_TRUE(source->windAtBounds(box, &wind));
    EXPECT_EQ(wind.strength, 2.0f);
    // The box is centred at (3, 0, 0) with extent 0.5, so its sample point is (3, 0.25, 0). The
    // source sits at the origin, which makes that point the unnormalised direction as well.
    const float length = std::sqrt(3.0f * 3.0f + 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(wind.direction.x, 3.0f / length);
    EXPECT_FLOAT_EQ(wind.direction.y, 0.25f / length);

    // The near face is at 3 - 0.5 = 2.5, so the weight is 1 - 6.25 / 16 = 0.609375. It scales the
    // direction part and the turbulence in w alike.
    const float weight = 1.0f - 2.5f * 2.5f / 16.0f;
    const Vector4 point = source->windAtPoint(box, 12.0f);
    EXPECT_FLOAT_EQ(point.x, 2.0f * wind.direction.x * weight);
    EXPECT_FLOAT_EQ(point.y, 2.0f * wind.direction.y * weight);
    EXPECT_FLOAT_EQ(point.w, 3.0f * weight);
    // The sum over bounds uses the unweighted strength of 2; only the wind at a point falls off
    // with distance.
    EXPECT_EQ(sumWindSources(box, kWindSourceSpherical), wind.direction * 2.0f);
}

// A quarter turn about y carries the forward axis from +z to +x, so strength 2 gives about (2, 0,
// 0). Source and box are far apart on purpose: neither position nor distance may change a
// directional source. The tolerance covers the rounded angle.
TEST_F(WindSourceTest, ADirectionalSourceBlowsAlongItsForwardAxisWithItsPulse) {
    const Quaternion quarterTurn = axisAngleToQuaternion({0, 1, 0}, 1.5707964f);
    WindSource* source = makeSource("sun", kWindSourceDirectional, {5, 5, 5}, quarterTurn);
    source->setStrength(2.0f);
    source->setTurbulence(3.0f);
    source->setPulseMagnitude(0.0f);
    const AABB far = windBox({100, -40, 7});
    const Vector3 sum = sumWindSources(far, kWindSourceDirectional);
    EXPECT_NEAR(sum.x, 2.0f, 1e-6f);
    EXPECT_NEAR(sum.z, 0.0f, 1e-6f);
    const Vector4 calm = source->windAtPoint(far, 3.0f);
    EXPECT_NEAR(calm.x, 2.0f, 1e-6f) << "magnitude 0: a pulse of exactly 1";
    EXPECT_EQ(calm.w, 3.0f);

    source->setPulseMagnitude(0.5f);
    // With magnitude 0.5 the pulse has to stay within 0.5 to 1.5, so turbulence 3 gives 1.5 to
    // 4.5. Only the range is checked, not the shape of the wave, and 1e-5 allows for rounding at
    // the ends.
    for (float t : {0.0f, 0.7f, 1.9f, 4.2f}) {
        const Vector4 pulsing = source->windAtPoint(far, t);
        EXPECT_GE(pulsing.w, 3.0f * 0.5f - 1e-5f) << t;
        EXPECT_LE(pulsing.w, 3.0f * 1.5f + 1e-5f) << t;
    }
}

// Extents are half sizes, so the point lies three quarters of the way up the box: centre y = 2
// with extent 1 gives 2.5. Only y moves, and a box without size yields its own centre.
TEST_F(WindSourceTest, TheSamplePointIsTheCentreRaisedByHalfTheExtent) {
    const struct {
        AABB box;
        Vector3 expected;
    } cases[] = {
        {windBox({1, 2, 3}, {1, 1, 1}), {1, 2.5f, 3}},
        {windBox({-4, 0, 8}, {0.5f, 6, 2}), {-4, 3, 8}},
        {windBox({0, 0, 0}, {0, 0, 0}), {0, 0, 0}},
    };
    for (const auto& row : cases) EXPECT_EQ(windSamplePoint(row.box), row.expected);
}

// Setting up an enabled source appends it, and disabling unlinks it at once. Enabling it again
// appends it anew instead of restoring its old place, hence b, c, a.
TEST_F(WindSourceTest, SourcesAreWalkedInEnableOrderAndReEnablingMovesOneLast) {
    WindSource* a = makeSource("a", kWindSourceDirectional);
    WindSource* b = makeSource("b", kWindSourceDirectional);
    WindSource* c = makeSource("c", kWindSourceDirectional);
    EXPECT_EQ(walk(), (std::vector<WindSource*>{a, b, c}));
    a->setEnabled(0);
    EXPECT_FALSE(a->isLinked());
    EXPECT_EQ(walk(), (std::vector<WindSource*>{b, c}));
    a->setEnabled(1);
    EXPECT_EQ(walk(), (std::vector<WindSource*>{b, c, a}));
    // Destroyed while still enabled and linked, so destruction itself has to unlink it. From here
    // b may not be dereferenced.
    destroyObjectIgnoringFiles(b);
    EXPECT_EQ(walk(), (std::vector<WindSource*>{c, a})) << "a destroyed source leaves the list";
}

// The direction from source to sample point has length zero here, and dividing by that length
// would give NaN. One such source would then spoil the sum for every other source.
TEST_F(WindSourceTest, ASourceAtTheSamplePointAddsNothingAndNoNotANumber) {
    // The box's sample point (0, 0.25, 0) is the source's position.
    WindSource* source = makeSource("inside", kWindSourceSpherical, {0, 0.25f, 0});
    source->setPulseMagnitude(0.0f);
    const AABB box = windBox({0, 0, 0});
    const Vector3 sum = sumWindSources(box, kWindSourceSpherical);
    EXPECT_EQ(sum, Vector3(0, 0, 0));
    const Vector4 point = source->windAtPoint(box, 0.0f);
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.0f);
    EXPECT_EQ(point.z, 0.0f);
    // Turbulence in w has no direction, so it need not vanish here; it only has to be a number.
    EXPECT_FALSE(std::isnan(point.w));
}

TEST_F(WindSourceTest, ARadiusOfZeroReachesNothing) {
    WindSource* source = makeSource("point", kWindSourceSpherical);
    source->setRadius(0.0f);
    const AABB box = windBox({0, 0, 0});  // holds the source: q = 0, so 0 / 0
    WindAtBounds wind{};
    EXPECT_FALSE(source->windAtBounds(box, &wind));
    EXPECT_TRUE(isZero(source->windAtPoint(box, 0.0f)));
}

// An empty list sums to zero. With sources of both modes the timed sum has to equal their winds at
// the same moment, component by component and without tolerance.
TEST_F(WindSourceTest, TimedSumsAddEverySourceAtTheKeepersTime) {
    const AABB box = windBox({1, 0, 1});
    EXPECT_TRUE(isZero(sumTimedWindSources(getWindSourceList(), box)));
    WindSource* sun = makeSource("sun", kWindSourceDirectional);
    WindSource* sphere = makeSource("sphere", kWindSourceSpherical, {0, 0, -2});
    // The clock moves between two updates so that the time since the scene load is above zero. At
    // time 0 a sum that ignored the keeper's time could still pass.
    keeper->update();
    clock.now += 0.5;
    keeper->update();
    const float t = static_cast<float>(keeper->timeSinceSceneLoad());
    ASSERT_GT(t, 0.0f);
    const Vector4 a = sun->windAtPoint(box, t);
    const Vector4 b = sphere->windAtPoint(box, t);
    const Vector4 sum = sumTimedWindSources(getWindSourceList(), box);
    EXPECT_EQ(sum, Vector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w));
}

TEST_F(WindSourceTest, TheStoredFormIsModeAndFiveFloatsInBothByteOrders) {
    // A memory copy stores no owner reference: the enabled byte, then the fields.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // Each float is different, so two fields read in the wrong order would show up in the
        // checks below.
        const std::vector<uint8_t> bytes =
            ByteBuilder(swapped).u8(1).align().u32(1).f32(7.5f).f32(2.0f).f32(0.25f).f32(0.75f).f32(3.0f).bytes;
        auto* source = make<WindSource>(*WindSource::staticDescriptor());
        readStreamed(source, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_EQ(source->mode(), kWindSourceSpherical);
        EXPECT_EQ(source->radius(), 7.5f);
        EXPECT_EQ(source->strength(), 2.0f);
        EXPECT_EQ(source->turbulence(), 0.25f);
        EXPECT_EQ(source->pulseMagnitude(), 0.75f);
        EXPECT_EQ(source->pulseFrequency(), 3.0f);
        // The write has no byte order argument here, so its result is compared with the unswapped
        // bytes only.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(source, kArchiveMemoryCopy), bytes);
        }
    }
}

// A source stored by an older layout: the mode and the strength only.
struct OlderSource {
    int32_t mode = 1;
    float strength = 6.0f;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The conversion pairs fields by name, so these names have to match the ones WindSource
        // uses.
        kind.field("mode", mode);
        kind.field("strength", strength);
    }
};

TEST_F(WindSourceTest, AConvertingReadKeepsAbsentFields) {
    OlderSource older;
    StoredObject stored = storeRecord(older, "WindSource");
    auto* source = make<WindSource>(*WindSource::staticDescriptor());
    source->resetToDefaults();
    // Set after the defaults, so the radius check shows that a field absent from the record keeps
    // its current value.
    source->setRadius(9.0f);
    convertRecord(stored, "WindSource", *source);
    EXPECT_EQ(source->mode(), kWindSourceSpherical);
    EXPECT_EQ(source->strength(), 6.0f);
    EXPECT_EQ(source->radius(), 9.0f);
    EXPECT_EQ(source->pulseFrequency(), kWindSourcePulseFrequency);
}

}  // namespace
}  // namespace engine::test
