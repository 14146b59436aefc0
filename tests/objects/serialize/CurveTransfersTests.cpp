#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/FieldConverters.h"
#include "SchemaTestHelpers.h"
#include "SerializeTestHelpers.h"
#include "CurveTestRecord.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::ByteBuilder;
using test::CurveRecord;
using test::StoredObject;

void fill(CurveRecord& r) {
    r.curve.addKey(Keyframe(0.0f, 1.0f, 0.5f, -0.5f));
    r.curve.addKey(Keyframe(2.0f, 3.0f));
    r.curve.setPostWrapMode(kWrapPingPong);
    r.curve.setExtra(9);
    r.gradient.keys[0] = ColorRGBA32(1, 2, 3, 4);
    r.gradient.keys[1] = ColorRGBA32(5, 6, 7, 8);
    r.gradient.keys[2] = ColorRGBA32(9, 10, 11, 12);
    r.gradient.colorTimes[1] = 0x1234;
    r.gradient.colorTimes[2] = 0xFFFF;
    r.gradient.alphaTimes[1] = 0xFFFF;
    r.gradient.colorKeyCount = 3;
    r.gradient.blendMode = 1;
    r.keys = DynamicArray<Keyframe>({Keyframe(1, 2, 3, 4)}, kMemSmallArray);
    r.uvs = DynamicArray<Vector2>({Vector2(0.5f, 0.25f)}, kMemSmallArray);
    r.points = DynamicArray<Vector3>({Vector3(1, 2, 3), Vector3(4, 5, 6)}, kMemSmallArray);
    r.tangents = DynamicArray<Vector4>({Vector4(1, 0, 0, -1)}, kMemSmallArray);
}

// fill()'s record as stored, written out by hand: every value a word in the
// archive's byte order, except the colour slots, which are bytes.
std::vector<uint8_t> filledBytes(bool bigEndian) {
    ByteBuilder b(bigEndian);
    b.u32(2).f32(0).f32(1).f32(0.5f).f32(-0.5f).f32(2).f32(3).f32(0).f32(0);
    b.u32(2).u32(0).u32(9);  // clamp code 2, ping-pong code 0, the extra word
    for (uint8_t i = 1; i <= 12; ++i) b.u8(i);
    b.zeros(20);
    b.u16(0).u16(0x1234).u16(0xFFFF);
    for (int i = 3; i < 8; ++i) b.u16(0);
    b.u16(0).u16(0xFFFF);
    for (int i = 2; i < 8; ++i) b.u16(0);
    b.u32(1).u8(3).u8(2).align();
    b.u32(1).f32(1).f32(2).f32(3).f32(4);
    b.u32(1).f32(0.5f).f32(0.25f);
    b.u32(2).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    b.u32(1).f32(1).f32(0).f32(0).f32(-1);
    return b.bytes;
}

void readStreamed(const std::vector<uint8_t>& bytes, bool swapped, CurveRecord& record, ArchiveReader** out = nullptr) {
    DynamicArray<uint8_t> array = test::toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    if (swapped) {
        readField<true>(reader, record);
    } else {
        readField<false>(reader, record);
    }
    EXPECT_EQ(reader.stream.detach(), bytes.size());
    (void)out;
}

void expectFilled(const CurveRecord& r) {
    ASSERT_EQ(r.curve.keyCount(), 2);
    EXPECT_EQ(r.curve.key(0).inSlope, 0.5f);
    EXPECT_EQ(r.curve.key(1).value, 3.0f);
    EXPECT_EQ(r.curve.getPostWrapMode(), kWrapPingPong);
    EXPECT_EQ(r.curve.getPreWrapMode(), kWrapClamp);
    EXPECT_EQ(r.curve.extra(), 9);
    EXPECT_EQ(r.gradient.keys[1], ColorRGBA32(5, 6, 7, 8)) << "colour bytes stay red, green, blue, alpha";
    EXPECT_EQ(r.gradient.colorTimes[1], 0x1234);
    EXPECT_EQ(r.gradient.colorKeyCount, 3);
    EXPECT_EQ(r.gradient.alphaKeyCount, 2);
    EXPECT_EQ(r.gradient.blendMode, 1);
    ASSERT_EQ(r.keys.size(), 1);
    EXPECT_EQ(r.keys[0].outSlope, 4.0f);
    ASSERT_EQ(r.uvs.size(), 1);
    EXPECT_EQ(r.uvs[0].y, 0.25f);
    ASSERT_EQ(r.points.size(), 2);
    EXPECT_EQ(r.points[1].z, 6.0f);
    ASSERT_EQ(r.tangents.size(), 1);
    EXPECT_EQ(r.tangents[0].w, -1.0f);
}

std::vector<uint8_t> written(CurveRecord& record) {
    StoredObject stored = test::storeRecord(record, CurveRecord::kTypeName);
    return test::toVector(stored.bytes);
}

TEST(CurveTransfers, TheWriteGivesTheHandWrittenBytesAndBothReadsGiveTheValuesBack) {
    CurveRecord source;
    fill(source);
    EXPECT_EQ(written(source), filledBytes(false));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        CurveRecord read;
        read.points = DynamicArray<Vector3>({Vector3(9, 9, 9), Vector3(9, 9, 9), Vector3(9, 9, 9)}, kMemSmallArray);
        readStreamed(filledBytes(swapped), swapped, read);
        expectFilled(read);
        EXPECT_EQ(written(read), filledBytes(false));
    }
}

TEST(CurveTransfers, ANewCurveIsACountOfZeroAndModeWordsTwoTwoFour) {
    KeyframeCurve curve;
    EXPECT_EQ(curve.extra(), 4);
    EXPECT_EQ(curve.keys().label(), kMemSmallArray);
    CurveRecord record;
    const std::vector<uint8_t> bytes = written(record);
    const std::vector<uint8_t> expected = ByteBuilder().u32(0).u32(2).u32(2).u32(4).bytes;
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), expected);
}

TEST(CurveTransfers, AReadInvalidatesTheCurveCache) {
    CurveRecord record;
    record.curve.addKey(Keyframe(0.0f, 5.0f));
    record.curve.addKey(Keyframe(1.0f, 5.0f));
    EXPECT_EQ(record.curve.evaluate(0.5f), 5.0f);
    readStreamed(filledBytes(false), false, record);
    // Segment length 2: the tangents scale by it.
    EXPECT_EQ(record.curve.evaluate(1.0f), evaluateHermite(0.5f, 1.0f, -1.0f, 0.0f, 3.0f));
}

TEST(CurveTransfers, GradientKeyListsOfFewerThanTwoKeysAreCompleted) {
    for (bool swapped : {false, true}) {
        std::vector<uint8_t> bytes = filledBytes(swapped);
        // Colour count 1 and alpha count 0, at the gradient's count bytes.
        constexpr size_t kCountsAt = 48 + 64 + 4;  // curve, slots and times, blend mode
        bytes[kCountsAt] = 1;
        bytes[kCountsAt + 1] = 0;
        CurveRecord read;
        readStreamed(bytes, swapped, read);
        EXPECT_EQ(read.gradient.colorKeyCount, 2);
        EXPECT_EQ(read.gradient.colorTimes[0], 0);
        EXPECT_EQ(read.gradient.colorTimes[1], 65535);
        EXPECT_EQ(read.gradient.keys[1], ColorRGBA32(1, 2, 3, 4)) << "slot 1 takes slot 0's colour and alpha";
        EXPECT_EQ(read.gradient.alphaKeyCount, 2);
        EXPECT_EQ(read.gradient.alphaTimes[1], 65535);
    }
}

TEST(CurveTransfers, ACountTheBytesCannotHoldReadsEmptyAndFailsTheStream) {
    std::vector<uint8_t> bytes = filledBytes(false);
    bytes[0] = 0xFF;  // the curve's key count
    bytes[3] = 0x10;
    DynamicArray<uint8_t> array = test::toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    CurveRecord read;
    test::ReportCapture capture;
    readField<false>(reader, read);
    reader.stream.detach();
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(reader.stream.failed());
    EXPECT_EQ(read.curve.keyCount(), 0);
}

struct KeysOnly {
    DynamicArray<Keyframe> keys{kMemSmallArray};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("keys", keys);
    }
};

struct UvsAndTangents {
    DynamicArray<Vector2> uvs{kMemSmallArray};
    DynamicArray<Vector4> tangents{kMemSmallArray};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("uvs", uvs);
        kind.field("tangents", tangents);
    }
};

class CurveConvertingTest : public ::testing::Test {
protected:
    CurveConvertingTest() { registerFieldConverters(); }
    ~CurveConvertingTest() override { clearFieldConverters(); }
};

TEST_F(CurveConvertingTest, EveryValueReadsBackThroughItsOwnSchema) {
    CurveRecord source;
    fill(source);
    StoredObject stored = test::storeRecord(source, CurveRecord::kTypeName);
    CurveRecord read;
    test::ReportCapture capture;
    test::convertRecord(stored, CurveRecord::kTypeName, read);
    EXPECT_EQ(capture.count(), 0u);
    expectFilled(read);
    EXPECT_EQ(written(read), filledBytes(false));
}

TEST_F(CurveConvertingTest, ASwappedArchiveKeepsTheColourBytesInOrder) {
    CurveRecord source;
    fill(source);
    StoredObject stored = test::storeRecord(source, CurveRecord::kTypeName);
    stored.bytes = test::toByteArray(filledBytes(true));
    CurveRecord read;
    test::convertRecord(stored, CurveRecord::kTypeName, read, kArchiveSwapped);
    expectFilled(read);
}

TEST_F(CurveConvertingTest, KeyframesStoredWithAnExtraFieldAreReadPartByPart) {
    // Two keyframes of five floats: the stored element carries a weight between value and slopes.
    test::TreeBuilder b("R");
    b.add(1, "keys", "vector", -1).add(2, "Array", "Array", -1, 0, true).add(3, "size", "int32", 4);
    b.add(3, "data", "Keyframe", 20).add(4, "time", "float", 4).add(4, "value", "float", 4);
    b.add(4, "weight", "float", 4).add(4, "inSlope", "float", 4).add(4, "outSlope", "float", 4);
    StoredObject stored;
    stored.tree = b.tree;
    ByteBuilder bytes;
    bytes.u32(2).f32(1).f32(2).f32(99).f32(3).f32(4).f32(5).f32(6).f32(99).f32(7).f32(8);
    stored.bytes = test::toByteArray(bytes.bytes);
    KeysOnly read;
    test::convertRecord(stored, "R", read);
    ASSERT_EQ(read.keys.size(), 2);
    EXPECT_EQ(read.keys[0].inSlope, 3.0f);
    EXPECT_EQ(read.keys[1].time, 5.0f);
    EXPECT_EQ(read.keys[1].outSlope, 8.0f);
}

TEST_F(CurveConvertingTest, AnAbsentArrayFieldLeavesTheArrayAlone) {
    UvsAndTangents read;
    // The stored tree holds only the two-float array.
    test::TreeBuilder b("R");
    b.add(1, "uvs", "vector", -1).add(2, "Array", "Array", -1, 0, true).add(3, "size", "int32", 4);
    b.add(3, "data", "Vector2", 8, kMetaFloatRecord).add(4, "x", "float", 4).add(4, "y", "float", 4);
    StoredObject stored;
    stored.tree = b.tree;
    stored.bytes = test::toByteArray(ByteBuilder().u32(1).f32(1).f32(2).bytes);
    read.tangents = DynamicArray<Vector4>({Vector4(5, 6, 7, 8)}, kMemSmallArray);
    test::convertRecord(stored, "R", read);
    ASSERT_EQ(read.tangents.size(), 1);
    EXPECT_EQ(read.tangents[0].z, 7.0f);
    ASSERT_EQ(read.uvs.size(), 1);
    EXPECT_EQ(read.uvs[0].y, 2.0f);
}

}  // namespace
}  // namespace engine
