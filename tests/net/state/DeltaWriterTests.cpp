/*
 * Checks a serializer that runs the same write calls in both directions: the last constructor
 * argument makes them either write to the stream or read back into the caller's variables. In full
 * mode values go out as they are. In delta mode fields are compared with a baseline from the
 * previous state, and what the receiver should now hold is gathered in the next baseline. Both
 * ends must build identical baselines and visit the fields in the same order, or later states
 * decode wrongly. Most tests therefore write, read back and compare the baselines, and the rest
 * feed short or damaged input.
 */
#include "net/state/DeltaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::BitStream;
using net::DeltaWriter;
using net::StateBaseline;
using net::NetworkViewId;

// Whole bytes, including the padding bits of the last one: 49 bits give seven bytes.
std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// Reads from the start until no bits are left, and rewinds before and after. A reader made
// afterwards thus starts at the first bit, but one that is part way through the stream would lose
// its place.
std::vector<bool> bitsOf(BitStream& stream) {
    std::vector<bool> bits;
    stream.ResetReadPointer();
    bool bit = false;
    while (stream.ReadBit(&bit)) bits.push_back(bit);
    stream.ResetReadPointer();
    return bits;
}

// The float's bytes in memory order, which is how a baseline stores it. The stream uses network
// order instead.
std::vector<uint8_t> floatBytes(float value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Full mode has no change bits: 32 + 1 + 16 = 49 bits. The bool's single 1 pushes the short off
// the byte boundary, so 1 followed by 0000 0101 0000 0110 packs into 82 83 and a last byte of 00.
TEST(DeltaWriterTest, FullModeWritesValuesInNetworkOrder) {
    BitStream stream;
    DeltaWriter writer(&stream, false);
    int32_t word = 0x01020304;
    uint8_t flag = 1;
    int16_t half = 0x0506;
    writer.writeInt(word);
    writer.writeBool(flag);
    writer.writeShort(half);
    EXPECT_TRUE(writer.changed());
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 49u);
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x82, 0x83, 0x00}));

    // Reads the stream that was just written. Reading has its own position, so no rewind is
    // needed.
    DeltaWriter reader(&stream, true);
    int32_t wordBack = 0;
    uint8_t flagBack = 0;
    int16_t halfBack = 0;
    reader.writeInt(wordBack);
    reader.writeBool(flagBack);
    reader.writeShort(halfBack);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(wordBack, word);
    EXPECT_EQ(flagBack, 1);
    EXPECT_EQ(halfBack, half);
}

// Four, one and three bytes follow each other without change bits. The tolerance handed to
// writeFloat makes no difference in this mode.
TEST(DeltaWriterTest, FullModeFloatsAndBytesHaveTheirExactBytes) {
    BitStream stream;
    DeltaWriter writer(&stream, false);
    float value = 1.0f;  // 3F 80 00 00
    uint8_t byte = 0xAB;
    uint8_t block[3] = {1, 2, 3};
    writer.writeFloat(value, 0.5f);
    writer.writeByte(byte);
    writer.writeBytes(block, 3);
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x3F, 0x80, 0x00, 0x00, 0xAB, 1, 2, 3}));
}

// One writer and one reader per state, each keeping its own baseline, as the
// two ends of a connection do.
class DeltaPair {
public:
    // Sends one float state; answers the bits that went out.
    std::vector<bool> sendFloat(float value, float tolerance, float* received) {
        // The writer compares against sent_ and the reader against received_, while the new state
        // is collected in two separate baselines. The old ones may only be replaced after both
        // passes, because writer and reader hold pointers into them.
        BitStream stream;
        StateBaseline nextSent;
        DeltaWriter writer(&stream, &nextSent, sent_.data(), static_cast<int32_t>(sent_.size()), false);
        writer.writeFloat(value, tolerance);
        changed_ = writer.changed();
        StateBaseline nextReceived;
        DeltaWriter reader(&stream, &nextReceived, received_.data(), static_cast<int32_t>(received_.size()), true);
        reader.writeFloat(*received, tolerance);
        EXPECT_TRUE(reader.ok());
        sent_ = nextSent;
        received_ = nextReceived;
        EXPECT_EQ(sent_.bytes(), received_.bytes()) << "the two baselines stay equal";
        return bitsOf(stream);
    }
    bool changed() const { return changed_; }
    const StateBaseline& sentBaseline() const { return sent_; }

private:
    // Both start empty, so the first value sent is compared with zero.
    StateBaseline sent_;
    StateBaseline received_;
    // Whether the latest sendFloat found a difference to send.
    bool changed_ = false;
};

// What a sent float looks like in delta mode: a change bit of 1, then the 32 value bits from the
// highest down, 33 in all.
std::vector<bool> changedFloatBits(float value) {
    std::vector<bool> bits{true};
    uint32_t word;
    std::memcpy(&word, &value, 4);
    for (int i = 31; i >= 0; --i) bits.push_back(((word >> i) & 1u) != 0);
    return bits;
}

// Each step is only 0.4, so comparing with the previous value would never send anything. Compared
// with the last value sent, 10.0, the differences are 0.4, 0.8 and 1.2, and the third one passes
// the tolerance of 1.0.
TEST(DeltaWriterTest, SlowDriftAccumulatesUntilItPassesTheTolerance) {
    DeltaPair pair;
    float received = 0.0f;
    pair.sendFloat(10.0f, 1.0f, &received);
    EXPECT_EQ(received, 10.0f);
    EXPECT_EQ(pair.sendFloat(10.4f, 1.0f, &received), std::vector<bool>{false});
    EXPECT_FALSE(pair.changed());
    EXPECT_EQ(pair.sendFloat(10.8f, 1.0f, &received), std::vector<bool>{false});
    EXPECT_EQ(pair.sentBaseline().bytes(), floatBytes(10.0f)) << "the baseline keeps the last value sent";
    EXPECT_EQ(received, 10.0f);
    EXPECT_EQ(pair.sendFloat(11.2f, 1.0f, &received), changedFloatBits(11.2f));
    EXPECT_TRUE(pair.changed());
    EXPECT_EQ(received, 11.2f);
}

// The difference has to exceed the tolerance: 2.0 to 2.5 with 0.5 stays unsent. Signed zeros
// compare equal. Comparisons with a NaN are false, so a NaN has to count as changed however large
// the tolerance, even when the baseline already holds one.
TEST(DeltaWriterTest, FloatComparisons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        float before;
        float now;
        float tolerance;
        bool sent;
    };
    const Row rows[] = {
        {"a move of exactly the tolerance", 2.0f, 2.5f, 0.5f, false},
        {"a move of more", 2.0f, 2.5000002f, 0.5f, true},
        {"tolerance 0, equal", 3.0f, 3.0f, 0.0f, false},
        {"tolerance 0, any difference", 3.0f, 3.0000002f, 0.0f, true},
        {"+0 then -0", 0.0f, -0.0f, 0.0f, false},
        {"a NaN", 1.0f, nan, 1e30f, true},
        {"a NaN after a NaN", nan, nan, 1e30f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeltaPair pair;
        float received = 0.0f;
        // Sets up the baseline with tolerance 0, so that the value before is stored exactly.
        pair.sendFloat(row.before, 0.0f, &received);
        const std::vector<bool> bits = pair.sendFloat(row.now, row.tolerance, &received);
        EXPECT_EQ(bits.size(), row.sent ? 33u : 1u);
        EXPECT_EQ(pair.changed(), row.sent);
    }
}

TEST(DeltaWriterTest, AnExhaustedBaselineComparesAgainstZero) {
    // The baseline holds one int; the state has three fields.
    const int32_t stored = 7;
    std::vector<uint8_t> baseline(4);
    std::memcpy(baseline.data(), &stored, 4);
    BitStream stream;
    StateBaseline next;
    DeltaWriter writer(&stream, &next, baseline.data(), 4, false);
    // The first int uses up the four baseline bytes. The other two are compared with 0, so a 0
    // costs one bit and the 5 costs a change bit plus 32.
    int32_t first = 7, second = 0, third = 5;
    writer.writeInt(first);
    writer.writeInt(second);
    writer.writeInt(third);
    EXPECT_EQ(bitsOf(stream).size(), 1u + 1u + 33u) << "7 and 0 unchanged, 5 sent";
    EXPECT_EQ(next.size(), 12u);

    StateBaseline nextRead;
    DeltaWriter reader(&stream, &nextRead, baseline.data(), 4, true);
    // Started at -1 to show that the reader fills in unchanged fields too: 7 from the baseline,
    // and 0 where the baseline has run out.
    int32_t a = -1, b = -1, c = -1;
    reader.writeInt(a);
    reader.writeInt(b);
    reader.writeInt(c);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(nextRead.bytes(), next.bytes());
}

// A bool has no separate change bit, since its value already fits in one. The first field is
// unchanged and still sends a 1, so the stream alone does not show a change; changed() does.
TEST(DeltaWriterTest, BoolsCostOneBitAndChangeOnlyWhenTheyDiffer) {
    const std::vector<uint8_t> baseline{1, 0};
    BitStream stream;
    StateBaseline next;
    DeltaWriter writer(&stream, &next, baseline.data(), 2, false);
    uint8_t same = 1;
    writer.writeBool(same);
    EXPECT_FALSE(writer.changed());
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u) << "an unchanged bool still costs one bit";
    uint8_t flipped = 1;
    writer.writeBool(flipped);
    EXPECT_TRUE(writer.changed());
    EXPECT_EQ(bitsOf(stream), (std::vector<bool>{true, true}));
    EXPECT_EQ(next.bytes(), (std::vector<uint8_t>{1, 1}));
}

// With no baseline the id is compared with zero and sent: a change bit of 1 in front of 48 C1
// shifts everything by one bit and gives A4 60 80. The baseline keeps 12 bytes for the id,
// whatever its shorter form on the wire.
TEST(DeltaWriterTest, ViewIdsInDeltaMode) {
    NetworkViewId id = NetworkViewId::makeAllocated(291);
    StateBaseline first;
    BitStream stream;
    DeltaWriter writer(&stream, &first, nullptr, 0, false);
    writer.writeViewId(id);
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0xA4, 0x60, 0x80})) << "1, then the 16 bits 48 C1";
    EXPECT_EQ(first.size(), 12u);

    BitStream again;
    StateBaseline second;
    // Compares the same id with the baseline just built, so a single 0 bit is enough.
    DeltaWriter unchanged(&again, &second, first.data(), 12, false);
    unchanged.writeViewId(id);
    EXPECT_EQ(again.GetNumberOfBitsUsed(), 1u);
    EXPECT_FALSE(unchanged.changed());

    StateBaseline readBaseline;
    NetworkViewId back;
    DeltaWriter reader(&stream, &readBaseline, nullptr, 0, true);
    reader.writeViewId(back);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(back, id);
    EXPECT_EQ(readBaseline.bytes(), first.bytes());
}

TEST(DeltaWriterTest, AViewIdTooLargeClearsOkSoTheStateIsNotSent) {
    ReportCapture capture;
    BitStream stream;
    DeltaWriter writer(&stream, false);
    // 16384 is 2 to the 14th, one more than fourteen bits can hold. writeViewId reports it once
    // and clears ok instead of sending a shortened number.
    NetworkViewId id = NetworkViewId::makeScene(16384);
    writer.writeViewId(id);
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(capture.count(), 1u);
}

// Round 0 sends new text, round 1 repeats it and round 2 replaces it. In round 2 the int must
// still be found behind the old text, at byte 4 + 5 = 9 of the baseline, even though the new text
// is longer. Moving on by the new length would compare the int with the wrong bytes.
TEST(DeltaWriterTest, StringsAppendOnceOnBothSides) {
    StateBaseline sentBase, readBase;
    std::string text = "hello";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) text = "changed";
        BitStream stream;
        StateBaseline nextSent, nextRead;
        DeltaWriter writer(&stream, &nextSent, sentBase.data(), static_cast<int32_t>(sentBase.size()), false);
        int32_t after = 42;
        writer.writeString(text);
        writer.writeInt(after);
        EXPECT_EQ(writer.changed(), round != 1);
        DeltaWriter reader(&stream, &nextRead, readBase.data(), static_cast<int32_t>(readBase.size()), true);
        std::string got;
        int32_t afterGot = 0;
        reader.writeString(got);
        reader.writeInt(afterGot);
        EXPECT_TRUE(reader.ok());
        EXPECT_EQ(got, text);
        EXPECT_EQ(afterGot, 42);
        // Four bytes of length, the text, then the int: 13 bytes for "hello" and 15 for "changed".
        // The text goes in once even when it was not sent.
        EXPECT_EQ(nextSent.size(), 4u + text.size() + 4u);
        EXPECT_EQ(nextSent.bytes(), nextRead.bytes());
        sentBase = nextSent;
        readBase = nextRead;
    }
}

TEST(DeltaWriterTest, ATextPastTheLimitIsCutTheSameOnBothSides) {
    std::string text(5000, 'x');
    // Marks the cut: 4095 characters are kept, so 'y' at index 4094 is the last to survive and 'z'
    // at 4095 is the first to go.
    text[4094] = 'y';
    text[4095] = 'z';
    StateBaseline sentBase, readBase;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        BitStream stream;
        StateBaseline nextSent, nextRead;
        DeltaWriter writer(&stream, &nextSent, sentBase.data(), static_cast<int32_t>(sentBase.size()), false);
        int32_t after = 9;
        writer.writeString(text);
        writer.writeInt(after);
        // The baseline holds the cut text, so the comparison has to use the cut text as well.
        // Comparing all 5000 characters would find a difference in each round and send it again.
        EXPECT_EQ(writer.changed(), round == 0) << "the cut text is not sent again";
        DeltaWriter reader(&stream, &nextRead, readBase.data(), static_cast<int32_t>(readBase.size()), true);
        std::string got;
        int32_t afterGot = 0;
        reader.writeString(got);
        reader.writeInt(afterGot);
        EXPECT_EQ(got.size(), 4095u);
        EXPECT_EQ(got.back(), 'y');
        EXPECT_EQ(afterGot, 9) << "the field after the text reads right";
        EXPECT_EQ(nextSent.bytes(), nextRead.bytes());
        sentBase = nextSent;
        readBase = nextRead;
    }
}

// A stored string is a four-byte length followed by its characters. In the whole row the length 2
// covers bytes 4 and 5, and the int follows at 6. A length that is negative or reaches past the
// end uses up the rest of the baseline, so the 9 behind it must not be picked up as the next
// field.
TEST(DeltaWriterTest, BaselineStringsThatRunPastTheBufferReadEmpty) {
    struct Row {
        const char* name;
        std::vector<uint8_t> baseline;
        std::string expected;
        int32_t nextIntAt;  // where the following int lies, or -1 when none fits
    };
    const Row rows[] = {
        {"whole", {2, 0, 0, 0, 'o', 'k', 9, 0, 0, 0}, "ok", 6},
        {"length past the end", {200, 0, 0, 0, 'o', 'k', 9, 0, 0, 0}, "", -1},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}, "", -1},
        {"fewer than four bytes", {1, 0}, "", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream;
        StateBaseline next;
        // Only the baseline side is used here, so the stream can stay empty.
        DeltaWriter writer(&stream, &next, row.baseline.data(), static_cast<int32_t>(row.baseline.size()), true);
        EXPECT_EQ(writer.readBaselineString(), row.expected);
        int32_t word = -1;
        writer.readBaseline(&word, 4);
        // Once the baseline is used up, readBaseline fills in zeros. Since word starts at -1, a 0
        // shows that it was written.
        EXPECT_EQ(word, row.nextIntAt < 0 ? 0 : 9);
    }
}

// Vectors and quaternions gather their bits in words and store them whole:
// against the same fields written bit by bit, at every offset within a byte,
// across the buffer's growth, and read back from owned and from wrapped bytes
// that end with the message.
TEST(DeltaWriterTest, FloatGroupsMatchBitByBitWritesAtEveryOffset) {
    const float oldValues[7] = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float newValues[7] = {1.0f, 2.5f, -3.0f, 0.5f, 0.0f, 0.0f, 0.75f};  // 2 of 3, then 2 of 4 change
    StateBaseline old;
    old.append(oldValues, sizeof oldValues);
    for (uint32_t lead = 0; lead < 8; ++lead) {
        // The group takes seven change bits and four values of 32 bits, 135 bits in all. After 55
        // or 63 filler bytes it starts before byte 64 and ends beyond it.
        for (uint32_t filler : {0u, 55u, 63u}) {
            SCOPED_TRACE(testing::Message() << "lead bits " << lead << ", filler bytes " << filler);
            BitStream fast, slow;
            for (uint32_t i = 0; i < lead; ++i) {
                fast.Write1();
                slow.Write1();
            }
            for (uint32_t i = 0; i < filler; ++i) {
                fast.Write(static_cast<uint8_t>(0xA5));
                slow.Write(static_cast<uint8_t>(0xA5));
            }
            StateBaseline next;
            DeltaWriter writer(&fast, &next, old.data(), static_cast<int32_t>(old.size()), false);
            float values[7];
            std::memcpy(values, newValues, sizeof values);
            writer.writeVector3(values, 0.1f);
            writer.writeQuaternion(values + 3, 0.1f);
            for (int i = 0; i < 7; ++i) {
                // Plain equality is enough for the reference stream because the smallest change in
                // the table is 0.25, well above the tolerance of 0.1.
                if (newValues[i] == oldValues[i]) {
                    slow.Write0();
                    continue;
                }
                uint32_t word;
                std::memcpy(&word, &newValues[i], 4);
                slow.Write1();
                for (int b = 31; b >= 0; --b) slow.Write(((word >> b) & 1u) != 0);
            }
            ASSERT_EQ(fast.GetNumberOfBitsUsed(), slow.GetNumberOfBitsUsed());
            ASSERT_EQ(bytesOf(fast), bytesOf(slow));
            // The next baseline has all 28 bytes, those of the unchanged fields included.
            EXPECT_EQ(next.bytes(), std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(newValues),
                                                         reinterpret_cast<const uint8_t*>(newValues) + 28));

            const std::vector<uint8_t> wire = bytesOf(fast);
            for (bool wrapped : {false, true}) {
                SCOPED_TRACE(wrapped ? "wrapped" : "owned");
                // These bytes end with the message, so a reader that fetched a whole word at the
                // tail would go past the end of wire. The vector must outlive this stream.
                BitStream copied(wire.data(), static_cast<uint32_t>(wire.size()), false);
                BitStream& in = wrapped ? copied : fast;
                // Skips the lead bits and filler bytes. It also rewinds the shared stream to the
                // start of the group.
                in.SetReadOffset(lead + 8 * filler);
                StateBaseline readNext;
                DeltaWriter reader(&in, &readNext, old.data(), static_cast<int32_t>(old.size()), true);
                float got[7] = {};
                reader.writeVector3(got, 0.1f);
                reader.writeQuaternion(got + 3, 0.1f);
                EXPECT_TRUE(reader.ok());
                EXPECT_EQ(std::memcmp(got, newValues, sizeof got), 0);
                EXPECT_EQ(readNext.bytes(), next.bytes());
                // Only the padding of the last byte is left (wrapped bytes count it as bits).
                EXPECT_EQ(in.GetNumberOfUnreadBits(), wrapped ? wire.size() * 8 - fast.GetNumberOfBitsUsed() : 0u);
            }
        }
    }
}

// A vector whose bits run out part way: the fields before keep what was read,
// an unchanged field its baseline, a field whose change bit came without its
// value keeps the caller's value, and ok is cleared.
TEST(DeltaWriterTest, AFloatGroupThatRunsOutOfBitsClearsOk) {
    struct Row {
        const char* name;
        std::vector<bool> bits;
        float expected[3];
    };
    const float oldValues[3] = {1.0f, 2.0f, 3.0f};
    std::vector<bool> changedFirst = changedFloatBits(8.0f);
    // Builds 33 bits for the first field, a 0 for the second, then a change bit and only 31 value
    // bits for the third: 66 bits where 67 are needed.
    std::vector<bool> withCut = changedFirst;
    withCut.push_back(false);
    withCut.push_back(true);
    for (int i = 0; i < 31; ++i) withCut.push_back(false);
    const Row rows[] = {
        {"no bits", {}, {1.0f, 2.0f, 3.0f}},
        {"the first changed, then nothing", changedFirst, {8.0f, 2.0f, 3.0f}},
        {"the third's value is one bit short", withCut, {8.0f, 2.0f, -7.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream;
        for (bool bit : row.bits) stream.Write(bit);
        StateBaseline next;
        DeltaWriter reader(&stream, &next, reinterpret_cast<const uint8_t*>(oldValues), 12, true);
        // The marker -7 differs from the baseline and from the sent value, so the three sources of
        // a field can be told apart. It remains only where a change bit was read but the value was
        // cut off.
        float values[3] = {-7.0f, -7.0f, -7.0f};
        reader.writeVector3(values, 0.0f);
        EXPECT_FALSE(reader.ok());
        EXPECT_EQ(values[0], row.expected[0]);
        EXPECT_EQ(values[1], row.expected[1]);
        EXPECT_EQ(values[2], row.expected[2]);
        ASSERT_EQ(next.size(), 12u);
        EXPECT_EQ(std::memcmp(next.data(), values, 12), 0) << "the baseline holds what the fields hold";
    }
}

// The fallback depends on where the bits end. Without a change bit the field takes the baseline's
// 77. Once a change is announced but the value is incomplete, the caller's 5 stays. In full mode
// there is no baseline to fall back on, so the 5 stays there too.
TEST(DeltaWriterTest, ReadsThatRunOutOfBitsClearOk) {
    struct Row {
        const char* name;
        bool delta;
        int32_t bits;
    };
    const Row rows[] = {
        {"full, int of 31 bits", false, 31},
        {"delta, no change bit", true, 0},
        {"delta, change bit and 31 bits", true, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream;
        for (int32_t i = 0; i < row.bits; ++i) stream.Write1();
        const int32_t stored = 77;
        std::vector<uint8_t> baseline(4);
        std::memcpy(baseline.data(), &stored, 4);
        StateBaseline next;
        // A null next baseline selects full mode, in which the old baseline passed along has no
        // effect on the result.
        DeltaWriter reader(&stream, row.delta ? &next : nullptr, baseline.data(), 4, true);
        int32_t value = 5;
        reader.writeInt(value);
        EXPECT_FALSE(reader.ok());
        EXPECT_EQ(value, row.delta && row.bits == 0 ? 77 : 5);
    }
}

}  // namespace
}  // namespace engine::test
