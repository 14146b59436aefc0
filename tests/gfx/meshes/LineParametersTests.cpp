/*
 * Checks the line look block from creation to storage and back: its defaults, copy on write
 * through the reference count, clamping, stored bytes and conversion from older layouts. Most
 * tests hold the block in a small record that exposes it as the field "line", so one record can be
 * stored, read directly in either byte order, or read by name through a type tree. The tests for
 * older layouts build that tree and its bytes by hand, and they need the field converters
 * registered first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <limits>
#include <vector>

#include "gfx/meshes/LineParameters.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"

namespace engine {
namespace {

using test::ByteBuilder;
using test::StoredObject;

// Owns the one reference that create() returns and gives it back in the destructor. Copying is
// deleted because two holders would release the same reference twice.
struct Holder {
    LineParameters* block = LineParameters::create(kMemDefault);
    Holder() = default;
    Holder(const Holder&) = delete;
    ~Holder() { LineParameters::release(block); }
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("line", *block);
    }
};

TEST(LineParameters, ANewBlockHasTheDefaultLook) {
    Holder h;
    const LineParameters& p = *h.block;
    EXPECT_EQ(p.referenceCount(), 1);
    EXPECT_EQ(p.memoryLabel, kMemDefault);
    EXPECT_EQ(p.widthScale, 1.0f);
    ASSERT_EQ(p.widthProfile.keyCount(), 1);
    EXPECT_EQ(p.widthProfile.key(0).time, 0.0f);
    EXPECT_EQ(p.widthProfile.key(0).value, 1.0f);
    EXPECT_EQ(p.widthProfile.keys().label(), kMemSmallArray);
    EXPECT_EQ(p.widthProfile.extra(), 4);
    EXPECT_EQ(p.colourProfile.keys[0].toWord(), 0xFFFFFFFFu);
    EXPECT_EQ(p.colourProfile.keys[1].toWord(), 0xFFFFFFFFu);
    // Key times are 16-bit fractions of the line's length, so 65535 stands for 1.0, the far end.
    EXPECT_EQ(p.colourProfile.colorTimes[1], 65535);
    EXPECT_EQ(p.colourProfile.alphaTimes[1], 65535);
    EXPECT_EQ(p.colourProfile.blendMode, 0);
    EXPECT_EQ(p.cornerSteps + p.capSteps + p.facingMode + p.uMode, 0);
}

TEST(LineParameters, UnshareCopiesOnlyASharedBlock) {
    // A label other than the one the other tests use, so the check on the copy's label shows that
    // it was carried over from the source.
    LineParameters* block = LineParameters::create(kMemSerialization);
    block->widthProfile.addKey(Keyframe(1.0f, 0.5f));
    block->capSteps = 3;
    EXPECT_EQ(LineParameters::unshare(block), block) << "count 1: the block itself";

    block->retain();  // a geometry job's reference
    // The count is 2 here, so unshare makes a copy and gives up one reference on the original.
    // Both blocks end at count 1, which is why each is released exactly once below.
    LineParameters* mine = LineParameters::unshare(block);
    ASSERT_NE(mine, block);
    EXPECT_EQ(mine->referenceCount(), 1);
    EXPECT_EQ(block->referenceCount(), 1);
    EXPECT_EQ(mine->memoryLabel, kMemSerialization);
    EXPECT_EQ(mine->capSteps, 3);
    ASSERT_EQ(mine->widthProfile.keyCount(), 2);
    // The copy must have key storage of its own; with a shared array, the addKey below would reach
    // the block the job still reads.
    EXPECT_NE(mine->widthProfile.keys().data(), block->widthProfile.keys().data());
    mine->widthScale = 7.0f;
    mine->widthProfile.addKey(Keyframe(2.0f, 1.0f));
    EXPECT_EQ(block->widthScale, 1.0f) << "the job's block is unchanged";
    EXPECT_EQ(block->widthProfile.keyCount(), 2);
    LineParameters::release(block);
    LineParameters::release(mine);
}

TEST(LineParameters, ValidationClampsWidthAndSteps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Width has a lower bound of 0 and no upper bound tested; steps are held to 0..90, so 500
    // becomes 90 and -3 becomes 0. NaN needs its own row because every ordered comparison with it
    // is false, so a clamp can let it through depending on how it is written.
    const struct {
        float width;
        int32_t steps;
        float wantWidth;
        int32_t wantSteps;
    } cases[] = {{-1.0f, 500, 0.0f, 90}, {nan, -3, 0.0f, 0}, {2.5f, 45, 2.5f, 45}, {0.0f, 90, 0.0f, 90}};
    for (const auto& c : cases) {
        Holder h;
        h.block->widthScale = c.width;
        h.block->cornerSteps = c.steps;
        h.block->capSteps = c.steps;
        h.block->validate();
        EXPECT_EQ(h.block->widthScale, c.wantWidth) << c.width;
        EXPECT_EQ(h.block->cornerSteps, c.wantSteps) << c.steps;
        EXPECT_EQ(h.block->capSteps, c.wantSteps) << c.steps;
    }
}

// The expected stored form, written by hand in field order so that a change in the layout shows up
// as a byte difference. With big set, the same values come out in the other byte order, which
// serves as input for the swapped read.
std::vector<uint8_t> blockBytes(bool big) {
    ByteBuilder b(big);
    b.f32(2.0f);
    // The width curve: a count of one key, then its time 0, value 1 and two zero slopes, then the
    // curve's own trailing settings.
    b.u32(1).f32(0).f32(1).f32(0).f32(0).u32(2).u32(2).u32(4);
    // All eight colour slots are stored even though two are in use: the first two are opaque white
    // and the other six are zero.
    for (int i = 0; i < 8; ++i) b.u8(i < 2 ? 255 : 0).u8(i < 2 ? 255 : 0).u8(i < 2 ? 255 : 0).u8(i < 2 ? 255 : 0);
    for (int list = 0; list < 2; ++list) {
        b.u16(0).u16(65535);
        for (int i = 2; i < 8; ++i) b.u16(0);
    }
    // The two single-byte values leave the stream off a four-byte boundary, so padding is needed
    // before the 32-bit step counts and modes.
    b.u32(0).u8(2).u8(2).align();
    b.u32(4).u32(3).u32(1).u32(1);
    return b.bytes;
}

TEST(LineParameters, StreamedFormsMatchTheHandWrittenBytes) {
    Holder source;
    source.block->widthScale = 2.0f;
    source.block->cornerSteps = 4;
    source.block->capSteps = 3;
    source.block->facingMode = 1;
    source.block->uMode = kLineUModeDistance;
    StoredObject stored = test::storeRecord(source, "R");
    EXPECT_EQ(test::toVector(stored.bytes), blockBytes(false));
    for (bool swapped : {false, true}) {
        const std::vector<uint8_t> bytes = blockBytes(swapped);
        DynamicArray<uint8_t> array = test::toByteArray(bytes);
        ByteArrayPageSource pages(&array);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&pages, 0, static_cast<uint32_t>(bytes.size()));
        Holder read;
        // An extra key that the stream does not hold: the key count of 1 expected after the read
        // shows that reading replaces the old keys and does not append to them.
        read.block->widthProfile.addKey(Keyframe(3.0f, 3.0f));
        // The byte order is a template argument, so the branch must agree with the flag given to
        // the reader above.
        if (swapped) {
            readField<true>(reader, read);
        } else {
            readField<false>(reader, read);
        }
        EXPECT_EQ(reader.stream.detach(), bytes.size());
        EXPECT_EQ(read.block->widthScale, 2.0f);
        EXPECT_EQ(read.block->widthProfile.keyCount(), 1);
        EXPECT_EQ(read.block->cornerSteps, 4);
        EXPECT_EQ(read.block->uMode, kLineUModeDistance);
        // Storing again gives the unswapped bytes whichever order was read, which also covers the
        // fields not compared one by one.
        EXPECT_EQ(test::toVector(test::storeRecord(read, "R").bytes), blockBytes(false));
    }
}

// The converters are registered before each test and cleared after it, so the tests outside this
// fixture do not depend on them.
class LineParametersConvertingTest : public ::testing::Test {
protected:
    LineParametersConvertingTest() { registerFieldConverters(); }
    ~LineParametersConvertingTest() override { clearFieldConverters(); }
};

TEST_F(LineParametersConvertingTest, TheCurrentFormReadsBackByName) {
    Holder source;
    source.block->widthScale = 2.0f;
    source.block->capSteps = 3;
    source.block->colourProfile.keys[1] = ColorRGBA32(1, 2, 3, 4);
    StoredObject stored = test::storeRecord(source, "R");
    Holder read;
    test::convertRecord(stored, "R", read);
    EXPECT_EQ(test::toVector(test::storeRecord(read, "R").bytes), test::toVector(stored.bytes));
}

TEST_F(LineParametersConvertingTest, VersionOneWidthsAndColoursBecomeCurveAndGradient) {
    // The scale is the larger of the two widths but at least 1, and each key is its width over
    // that scale. Widths 2 and 4 give scale 4 with keys 0.5 and 1; widths 0.2 and 0.5 stay below
    // 1, so the scale is 1 and the keys keep the widths.
    const struct {
        float start, end;
        float scale, startKey, endKey;
    } cases[] = {{2.0f, 4.0f, 4.0f, 0.5f, 1.0f}, {0.2f, 0.5f, 1.0f, 0.2f, 0.5f}, {3.0f, 1.5f, 3.0f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        test::TreeBuilder b("R");
        b.add(1, "line", LineParameters::kTypeName, -1);
        b.add(2, "startWidth", "float", 4).add(2, "endWidth", "float", 4);
        b.add(2, "startColour", "PackedColour", 4).add(3, "rgba", "uint32", 4);
        b.add(2, "endColour", "PackedColour", 4).add(3, "rgba", "uint32", 4);
        b.tree.nodes[4].version = 2;
        b.tree.nodes[6].version = 2;
        StoredObject stored;
        stored.tree = b.tree;
        // The values must follow the order of the tree's leaves: two widths, then four bytes for
        // each colour.
        stored.bytes = test::toByteArray(
            ByteBuilder().f32(c.start).f32(c.end).u8(255).u8(0).u8(51).u8(128).u8(0).u8(255).u8(0).u8(255).bytes);
        Holder read;
        test::convertRecord(stored, "R", read);
        const LineParameters& p = *read.block;
        EXPECT_EQ(p.widthScale, c.scale) << c.start;
        ASSERT_EQ(p.widthProfile.keyCount(), 2);
        EXPECT_FLOAT_EQ(p.widthProfile.key(0).value, c.startKey);
        EXPECT_EQ(p.widthProfile.key(1).time, 1.0f);
        EXPECT_FLOAT_EQ(p.widthProfile.key(1).value, c.endKey);
        EXPECT_EQ(p.colourProfile.keys[0], ColorRGBA32(255, 0, 51, 128)) << "each byte over 255, then keyed";
        EXPECT_EQ(p.colourProfile.keys[1], ColorRGBA32(0, 255, 0, 255));
        EXPECT_EQ(p.colourProfile.colorTimes[1], 65535);
        EXPECT_EQ(p.colourProfile.alphaTimes[1], 65535);
    }
}

// An older trail record: its fields convert into the look when its node is version 1.
struct LegacyTrail {
    static constexpr const char* kTypeName = "Trail";
    // Borrowed, not owned: the test points it at a holder's block before converting, since the
    // transfer dereferences it without a check.
    LineParameters* block = nullptr;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The other transfer kinds skip this at compile time, so they need no versioned reader and
        // transfer no fields for this type.
        if constexpr (std::is_same_v<Kind, ConvertingReadKind>) {
            if (kind.reader.versionAtLeast(1)) convertLegacyTrailLook(kind.reader, *block, 0.25f);
        }
    }
};

struct TrailHolder {
    LegacyTrail trail;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("trail", trail);
    }
};

TEST_F(LineParametersConvertingTest, AnOlderTrailsFiveColoursBecomeFiveKeysAQuarterApart) {
    test::TreeBuilder b("R");
    b.add(1, "trail", "Trail", -1);
    b.add(2, "startWidth", "float", 4).add(2, "endWidth", "float", 4);
    for (const char* name : {"colour0", "colour1", "colour2", "colour3", "colour4"})
        b.add(2, name, "PackedColour", 4).add(3, "rgba", "uint32", 4);
    b.tree.nodes[1].version = 1;
    for (int i = 0; i < 5; ++i) b.tree.nodes[size_t(5 + 2 * i)].version = 2;
    ByteBuilder bytes;
    bytes.f32(2.0f).f32(4.0f);
    // Red rises and alpha falls by 50 per colour, so colour 4 is 200, 0, 255, 55 and a key out of
    // order or with the wrong alpha is noticed.
    for (int i = 0; i < 5; ++i) bytes.u8(uint8_t(50 * i)).u8(0).u8(255).u8(uint8_t(255 - 50 * i));
    StoredObject stored;
    stored.tree = b.tree;
    stored.bytes = test::toByteArray(bytes.bytes);
    Holder look;
    TrailHolder read;
    read.trail.block = look.block;
    test::convertRecord(stored, "R", read);
    const LineParameters& p = *look.block;
    EXPECT_EQ(p.widthScale, 4.0f);
    EXPECT_FLOAT_EQ(p.widthProfile.key(0).value, 0.5f);
    ASSERT_EQ(p.colourProfile.colorKeyCount, 5);
    ASSERT_EQ(p.colourProfile.alphaKeyCount, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.colourProfile.keys[i], ColorRGBA32(uint8_t(50 * i), 0, 255, uint8_t(255 - 50 * i)));
        // Times round to the nearest 16-bit step: key 1 is 0.25 * 65535 = 16383.75, stored as
        // 16384, and key 4 is exactly 65535.
        EXPECT_EQ(p.colourProfile.colorTimes[i], uint16_t(std::lround(i * 0.25 * 65535.0)));
    }
}

}  // namespace
}  // namespace engine
