// Quantised rotation curves: delta-coded key times, the shift of negative
// times, slopes stored once or twice, rotations and wrap modes.

#include "gfx/meshes/CompressedRotationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine::test {
namespace {

std::vector<uint32_t> deltasOf(const CompressedRotationCurve& compressed) {
    std::vector<uint32_t> out(compressed.keyTimes.valueCount);
    PackedBitVector::unpackInt32(compressed.keyTimes, out.data());
    return out;
}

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
    static_assert(kRotationCurveTimeScale == 1000.0f);
    struct Case {
        std::vector<float> times;
        std::vector<uint32_t> deltas;
        std::vector<float> back;
    };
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
    keys[1].outSlope.z = -0.5f;
    CompressedRotationCurve::pack(compressed, curve);
    EXPECT_EQ(compressed.keySlopes.valueCount, 8u * 3);
    CompressedRotationCurve::unpack(compressed, back);
    EXPECT_NEAR(back.curve.key(1).outSlope.z, -0.5f, 1e-6f);
    EXPECT_NEAR(back.curve.key(1).inSlope.z, 0.0f, 0.75f / 63);
    EXPECT_NEAR(back.curve.key(2).outSlope.x, 0.25f, 0.75f / 63);
}

TEST(CompressedRotationCurve, ShortVectorsReadAsIdentityAndZero) {
    CompressedRotationCurve compressed;
    const uint32_t deltas[2] = {0, 10};
    PackedBitVector::packUInt32(compressed.keyTimes, deltas, 2);
    RotationCurveWithPath back;
    CompressedRotationCurve::unpack(compressed, back);
    ASSERT_EQ(back.curve.keyCount(), 2);
    EXPECT_EQ(back.curve.key(1).value.w, 1.0f);
    EXPECT_EQ(back.curve.key(1).outSlope.x, 0.0f);
}

}  // namespace
}  // namespace engine::test
