// Quantised rotation curves: delta-coded key times, the shift of negative
// times, slopes stored once or twice, rotations and wrap modes, and records
// whose counts promise more values than their bytes hold.

#include "gfx/meshes/CompressedRotationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Returns the raw steps between keys, before any scaling to seconds. The buffer is sized from the
// stored count because unpackInt32 fills it through a bare pointer, so use this on a freshly
// packed curve.
std::vector<uint32_t> deltasOf(const CompressedRotationCurve& compressed) {
    std::vector<uint32_t> out(compressed.keyTimes.valueCount);
    PackedBitVector::unpackInt32(compressed.keyTimes, out.data());
    return out;
}

// Builds a curve whose keys cycle through three unit rotations. In and out slopes are equal at
// each key, so a curve from here needs its slopes stored once; tests that want both sets change an
// out slope afterwards.
RotationCurveWithPath curveAt(const std::vector<float>& times) {
    RotationCurveWithPath curve;
    const float s = std::sqrt(0.5f);
    const Quaternion rotations[3] = {Quaternion(0, 0, 0, 1), Quaternion(0, s, 0, s), Quaternion(0.5f, -0.5f, 0.5f, 0.5f)};
    for (size_t i = 0; i < times.size(); ++i) {
        curve.curve.addKey(KeyframeQuaternion(times[i], rotations[i % 3], Quaternion(0.25f, 0, 0, 0),
                                              Quaternion(0.25f, 0, 0, 0)));
    }
    curve.path.assign("root/arm", 8);
    return curve;
}

TEST(CompressedRotationCurve, KeyTimesAreDeltasOfTimeSteps) {
    // The expected deltas below are written in thousandths of a second, so they hold for this
    // scale alone.
    static_assert(kRotationCurveTimeScale == 1000.0f);
    struct Case {
        std::vector<float> times;
        std::vector<uint32_t> deltas;
        std::vector<float> back;
    };
    // Half a second is 500 steps. A curve that starts at -1 is moved so that its first key is at
    // 0, and unpacking does not move it back: -1, 0, 1 return as 0, 1, 2. A positive start is
    // kept, as the first delta 250 shows.
    const Case cases[] = {
        {{0.0f, 0.5f, 1.0f}, {0, 500, 500}, {0.0f, 0.5f, 1.0f}},
        {{-1.0f, 0.0f, 1.0f}, {0, 1000, 1000}, {0.0f, 1.0f, 2.0f}},
        {{0.25f, 2.0f}, {250, 1750}, {0.25f, 2.0f}},
    };
    for (const Case& c : cases) {
        const RotationCurveWithPath curve = curveAt(c.times);
        CompressedRotationCurve compressed;
        CompressedRotationCurve::pack(compressed, curve);
        EXPECT_EQ(deltasOf(compressed), c.deltas);
        RotationCurveWithPath back;
        CompressedRotationCurve::unpack(compressed, back);
        ASSERT_EQ(back.curve.keyCount(), static_cast<int32_t>(c.back.size()));
        for (size_t i = 0; i < c.back.size(); ++i) EXPECT_FLOAT_EQ(back.curve.key(int32_t(i)).time, c.back[i]);
        EXPECT_STREQ(back.path.c_str(), "root/arm");
        for (int32_t i = 0; i < back.curve.keyCount(); ++i) {
            const Quaternion& want = curve.curve.key(i).value;
            const Quaternion& got = back.curve.key(i).value;
            // The components are compared directly. A quaternion and its negative are the same
            // rotation, but the negative would fail here, so the sign must survive packing too.
            EXPECT_NEAR(got.x, want.x, 5e-3f);
            EXPECT_NEAR(got.y, want.y, 5e-3f);
            EXPECT_NEAR(got.w, want.w, 5e-3f);
        }
    }
}

TEST(CompressedRotationCurve, SlopesAreStoredOnceUnlessAnOutSlopeDiffers) {
    RotationCurveWithPath curve = curveAt({0.0f, 1.0f, 2.0f});
    curve.curve.setPreWrapMode(kWrapPingPong);
    curve.curve.setPostWrapMode(kWrapRepeat);
    CompressedRotationCurve compressed;
    CompressedRotationCurve::pack(compressed, curve);
    // Four components for each of three keys, 12 values, as every out slope equals its in slope.
    EXPECT_EQ(compressed.keySlopes.valueCount, 4u * 3);
    RotationCurveWithPath back;
    CompressedRotationCurve::unpack(compressed, back);
    EXPECT_EQ(back.curve.getPreWrapMode(), kWrapPingPong);
    EXPECT_EQ(back.curve.getPostWrapMode(), kWrapRepeat);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.curve.key(i).inSlope.x, 0.25f) << "two slope values are stored exactly";
        EXPECT_EQ(back.curve.key(i).outSlope.x, 0.25f);
        EXPECT_EQ(back.curve.key(i).outSlope.y, 0.0f);
    }

    DynamicArray<KeyframeQuaternion>& keys = curve.curve.editKeys();
    // editKeys gives the curve's own keys, so this changes the curve that is packed next.
    keys[1].outSlope.z = -0.5f;
    CompressedRotationCurve::pack(compressed, curve);
    // One differing component on one key doubles the store for the whole curve: eight values per
    // key, 24 in all. It is 24 and not 36 because packing again replaces the earlier values.
    EXPECT_EQ(compressed.keySlopes.valueCount, 8u * 3);
    CompressedRotationCurve::unpack(compressed, back);
    EXPECT_NEAR(back.curve.key(1).outSlope.z, -0.5f, 1e-6f);
    // The slopes now span -0.5 to 0.25, a width of 0.75, so values inside the range may be off by
    // up to 0.75 / 63, about 0.012. The -0.5 above is an end of the range and returns almost
    // exactly.
    EXPECT_NEAR(back.curve.key(1).inSlope.z, 0.0f, 0.75f / 63);
    EXPECT_NEAR(back.curve.key(2).outSlope.x, 0.25f, 0.75f / 63);
}

// Key times alone are filled in. They set the key count, and keys without a stored rotation or
// slope get defaults. Too few values are accepted; a count larger than its bytes is what unpack
// refuses.
TEST(CompressedRotationCurve, ShortVectorsReadAsIdentityAndZero) {
    CompressedRotationCurve compressed;
    const uint32_t deltas[2] = {0, 10};
    PackedBitVector::packUInt32(compressed.keyTimes, deltas, 2);
    RotationCurveWithPath back;
    EXPECT_TRUE(CompressedRotationCurve::unpack(compressed, back));
    ASSERT_EQ(back.curve.keyCount(), 2);
    EXPECT_EQ(back.curve.key(1).value.w, 1.0f);
    EXPECT_EQ(back.curve.key(1).outSlope.x, 0.0f);
}

// Keys whose times all lie in the first step store 0-bit deltas: no bytes, so
// their count is held by the rotations, one per key.
TEST(CompressedRotationCurve, KeysInTheFirstStepStoreNoTimeBytes) {
    // In steps of a thousandth of a second these keys lie at 0, 0.3 and 0.6, so each delta is
    // stored as 0 and needs no bits.
    const RotationCurveWithPath curve = curveAt({0.0f, 0.0003f, 0.0006f});
    CompressedRotationCurve compressed;
    CompressedRotationCurve::pack(compressed, curve);
    EXPECT_EQ(compressed.keyTimes.bitsPerValue, 0);
    EXPECT_EQ(compressed.keyTimes.packedBytes.size(), 0);
    RotationCurveWithPath back;
    EXPECT_TRUE(CompressedRotationCurve::unpack(compressed, back));
    ASSERT_EQ(back.curve.keyCount(), 3);
    // The third rotation has w = 0.5, so the last key received its own rotation and not the
    // identity.
    EXPECT_NEAR(back.curve.key(2).value.w, 0.5f, 5e-3f);
}

// Counts past what the bytes hold are refused, with a report naming the path,
// before anything is made from them; the curve keeps what it had.
TEST(CompressedRotationCurve, CountsTheBytesCannotHoldAreRefused) {
    struct Case {
        const char* what;
        // A captureless lambda converts to this plain function pointer. Each one damages a curve
        // that was packed correctly.
        void (*spoil)(CompressedRotationCurve&);
        const char* reported;
    };
    const Case cases[] = {
        // 4 x count wraps to 4 in 32 bits.
        {"rotations past their bytes", [](CompressedRotationCurve& c) { c.keyRotations.valueCount = 0x40000001; },
         "rotations"},
        {"one rotation short of its bytes", [](CompressedRotationCurve& c) { c.keyRotations.packedBytes.pop_back(); },
         "rotations"},
        // Negative as a 32-bit size.
        {"slopes past their bytes", [](CompressedRotationCurve& c) { c.keySlopes.valueCount = 0x80000004; },
         "slopes"},
        {"key times past their bytes", [](CompressedRotationCurve& c) { c.keyTimes.valueCount = 0x80000004; },
         "key times"},
        {"key times of 0 bits past the rotations",
         [](CompressedRotationCurve& c) {
             // Values of 0 bits need no bytes, so comparing the count with the byte size cannot
             // refuse it. The limit has to come from elsewhere: here the three stored rotations.
             c.keyTimes.bitsPerValue = 0;
             c.keyTimes.packedBytes.clear();
             c.keyTimes.valueCount = 0x10000000;
         },
         "key times"},
        {"slopes of 0 bits past 8 per key",
         [](CompressedRotationCurve& c) {
             // The same trick for slopes, where the limit is eight per key, 24 for this curve.
             c.keySlopes.bitsPerValue = 0;
             c.keySlopes.packedBytes.clear();
             c.keySlopes.valueCount = 0x7FFFFFF0;
         },
         "slopes"},
        {"more than 32 bits a key time", [](CompressedRotationCurve& c) { c.keyTimes.bitsPerValue = 33; },
         "key times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompressedRotationCurve compressed;
        RotationCurveWithPath curve = curveAt({0.0f, 1.0f, 2.0f});
        // A differing out slope makes pack store both slope sets, so the damaged curves start from
        // the larger layout.
        curve.curve.editKeys()[1].outSlope.z = -0.5f;
        CompressedRotationCurve::pack(compressed, curve);
        c.spoil(compressed);
        // One key at time 5, unlike anything in the packed curve, so a refused unpack that still
        // touched its output is noticed.
        RotationCurveWithPath back = curveAt({5.0f});
        // Made anew for each case and after the packing, so the count covers this unpack alone.
        ReportCapture capture;
        EXPECT_FALSE(CompressedRotationCurve::unpack(compressed, back));
        EXPECT_EQ(capture.count(), 1u);
        // The count is tested first because there is no message 0 when nothing was reported.
        const std::string text = capture.count() != 0 ? capture.messages()[0] : std::string();
        EXPECT_TRUE(capture.contains("root/arm")) << text;
        EXPECT_TRUE(capture.contains(c.reported)) << text;
        ASSERT_EQ(back.curve.keyCount(), 1);
        EXPECT_EQ(back.curve.key(0).time, 5.0f);
    }
}

}  // namespace
}  // namespace engine::test
