/*
 * Checks how fields of many kinds, from plain numbers to arrays, maps and references, are laid out
 * in the archive stream and read back. probeBytes builds the expected stream by hand in either
 * byte order, so that writing and reading are each held against a fixed layout and not only
 * against one another. Reads go through an ArchiveReader attached to a page source over a byte
 * array and end with detach, which returns the final position. Later tests do the same for
 * four-word values and interned strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "SerializeTestHelpers.h"
#include "TransferTestClasses.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::ByteBuilder;
using test::TransferProbe;

using test::fillProbe;
using test::ref;

// Byte positions that tests patch or measure. They are noted while the stream is built, so they
// stay right when a field before them changes size.
struct ProbeOffsets {
    size_t labelLength = 0;
    size_t afterLabel = 0;
    size_t wordsCount = 0;
    size_t matrix = 0;
};

// The probe's stream written out by hand, in either byte order.
std::vector<uint8_t> probeBytes(bool bigEndian, ProbeOffsets* offsets = nullptr) {
    // Callers that need no offsets pass null; the local then takes the writes, so the code below
    // has no null to test for.
    ProbeOffsets local;
    ProbeOffsets& at = offsets ? *offsets : local;
    ByteBuilder b(bigEndian);
    // A reference takes twelve bytes: a 4-byte id and eight zero bytes. Negative ids are stored in
    // two's complement, so -20 becomes 0xffffffec.
    auto reference = [&](InstanceId id) { b.u32(static_cast<uint32_t>(id)).zeros(8); };
    // Start, count and reference make 20 bytes.
    auto entry = [&](int32_t start, int32_t count, InstanceId id) {
        b.u32(start).u32(count);
        reference(id);
    };
    b.text("probe").align();                   // the name
    b.u32(7).u8(1).align().f32(1.5f);          // int32, bool, three zero bytes, float
    reference(-20);
    at.matrix = b.bytes.size();
    // The stream holds the matrix row by row, while m is indexed by column * 4 + row. So m[13] is
    // column 3, row 1 and holds 130. The 2.0 at row 0, column 1 stands where the pattern would
    // give 40.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) b.f32(row == 0 && column == 1 ? 2.0f : float(column * 4 + row) * 10);
    }
    at.labelLength = b.bytes.size();
    b.text("abc").align();
    at.afterLabel = b.bytes.size();
    b.u32(static_cast<uint32_t>(-3));
    b.text("engine").align();
    b.text("tagged").align();
    b.u8(9).align();
    // Padding goes to four bytes and no further: the 64-bit value starts at offset 140, which is
    // not a multiple of eight.
    b.u64(0x0102030405060708ull).u32(0xdeadbeef);
    b.u32(5).u8(1).u8(2).u8(3).u8(4).u8(5).align();
    // Marks the count itself, not the first element, because a later test overwrites the count.
    at.wordsCount = b.bytes.size();
    b.u32(2).u32(10).u32(20);
    b.u32(2).f32(0.5f).f32(-1.0f);
    b.u32(2);
    reference(-20);
    reference(0);
    b.f32(1).f32(2);
    b.f32(3).f32(4).f32(5);
    b.f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f);
    b.u32(1).u32(2).u32(3).u32(4);
    b.u32(0x20);
    b.f32(1).f32(2).f32(3).f32(4).u32(5).u32(6).u32(7).u32(8);
    b.u32(9).u32(10).u32(11).f32(12).f32(13).f32(14).f32(15);
    b.u32(42).u8(1).align();
    b.u32(99);
    reference(-22);
    b.u32(1).u32(2).text("xy").align();
    b.text("s").align().u64(5).u64(static_cast<uint64_t>(-6ll));
    entry(3, 4, -24);
    b.text("nt").align();
    reference(-20);
    b.text("ne").align();
    entry(1, 2, 0);
    // Two of the three entries have the key "a". Both are stored, the one starting at 2 before the
    // one starting at 4, so the map must keep duplicates and their order.
    b.u32(3);
    b.text("a").align();
    entry(2, 3, -22);
    b.text("a").align();
    entry(4, 5, 0);
    b.text("b").align();
    entry(0, 1, -20);
    b.u32(2);
    b.text("x").align();
    reference(-20);
    b.text("y").align();
    reference(-22);
    b.u32(2).text("one").align().text("three").align();
    return b.bytes;
}

// Expects the values that probeBytes writes. A failed ASSERT leaves only this function and the
// calling test goes on, so each size is asserted before the elements behind it are indexed.
void expectProbeFields(const TransferProbe& p) {
    EXPECT_STREQ(p.getName(), "probe");
    EXPECT_EQ(p.count, 7);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.weight, 1.5f);
    EXPECT_EQ(p.target.instanceId, -20);
    EXPECT_EQ(p.matrix.get(0, 1), 2.0f);
    EXPECT_EQ(p.matrix.m[13], 130.0f);
    EXPECT_EQ(p.label, "abc");
    EXPECT_EQ(p.afterLabel, -3);
    EXPECT_STREQ(p.title.c_str(), "engine");
    EXPECT_STREQ(p.tag.text(), "tagged");
    EXPECT_EQ(p.level, 9);
    EXPECT_EQ(p.big, 0x0102030405060708ll);
    EXPECT_EQ(p.word, 0xdeadbeefu);
    ASSERT_EQ(p.bytes.size(), 5);
    EXPECT_EQ(p.bytes[4], 5);
    ASSERT_EQ(p.words.size(), 2);
    EXPECT_EQ(p.words[1], 20u);
    ASSERT_EQ(p.floats.size(), 2);
    EXPECT_EQ(p.floats[1], -1.0f);
    ASSERT_EQ(p.targets.size(), 2);
    EXPECT_EQ(p.targets[0].instanceId, -20);
    EXPECT_EQ(p.position2.y, 2.0f);
    EXPECT_EQ(p.position3.z, 5.0f);
    EXPECT_EQ(p.color.a, 0.4f);
    EXPECT_EQ(p.id.words[3], 4u);
    EXPECT_EQ(p.mask.bits, 0x20u);
    EXPECT_EQ(p.float4Int4.ints[3], 8);
    EXPECT_EQ(p.int3Float4.floats[0], 12.0f);
    EXPECT_EQ(p.intBool.value, 42);
    EXPECT_TRUE(p.intBool.flag);
    EXPECT_EQ(p.referenceInt.value, 99);
    EXPECT_EQ(p.referenceInt.reference.instanceId, -22);
    EXPECT_EQ(p.wordsString.text, "xy");
    EXPECT_EQ(p.stringInt64.second, -6);
    EXPECT_EQ(p.entry.asset.instanceId, -24);
    EXPECT_EQ(p.namedTarget.first, "nt");
    EXPECT_EQ(p.namedEntry.second.listCount, 2);
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries.begin()->second.listStart, 2) << "equal keys keep their stored order";
    EXPECT_EQ(p.entries.count(StdString("b")), 1u);
    ASSERT_EQ(p.targetsByName.size(), 2u);
    EXPECT_EQ(p.targetsByName.at(StdString("y")).instanceId, -22);
    ASSERT_EQ(p.tags.size(), 2u);
    EXPECT_STREQ(p.tags[1].text(), "three");
}

class ContainerTransfersTest : public ::testing::Test {
protected:
    test::SerializeRegistry registry;
};

TEST_F(ContainerTransfersTest, EveryMemberWritesItsExactBytes) {
    TransferProbe* probe = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
    fillProbe(probe);
    DynamicArray<uint8_t> written;
    writeObjectToBuffer(probe, &written, 0);

    ProbeOffsets at;
    const std::vector<uint8_t> expected = probeBytes(false, &at);
    // Comparing the whole buffer covers the padding too, which has to be written as zeros.
    EXPECT_EQ(test::toVector(written), expected);
    // The rows the format is easiest to get wrong, spelled out.
    EXPECT_EQ(std::vector<uint8_t>(expected.begin() + 12, expected.begin() + 24),
              (std::vector<uint8_t>{7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0xc0, 0x3f}));
    float second;
    // memcpy reads the float without relying on how the bytes are aligned.
    std::memcpy(&second, expected.data() + at.matrix + 4, 4);
    EXPECT_EQ(second, 2.0f) << "(row 0, column 1) is the second float";
    EXPECT_EQ(at.afterLabel - at.labelLength, 8u) << "\"abc\" then int32: the int32 at 8";
}

TEST_F(ContainerTransfersTest, NativeAndSwappedReadsGiveBackEveryField) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        const std::vector<uint8_t> bytes = probeBytes(swapped);
        DynamicArray<uint8_t> array = test::toByteArray(bytes);
        TransferProbe* probe = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
        // Maps are cleared before they are filled.
        probe->targetsByName[StdString("stale")] = ref(-100);
        probe->entries.insert({StdString("stale"), AssetCollectionEntry{}});

        ByteArrayPageSource source(&array);
        // The flag and the transfer function chosen below go together: both have to name the byte
        // order the stream was built in.
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, probe->getMemoryLabel());
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        if (swapped) {
            probe->transferReadSwapped(reader);
        } else {
            probe->transferRead(reader);
        }
        // Ending at the full size shows that the reader consumed every byte, padding included.
        EXPECT_EQ(reader.stream.detach(), bytes.size());
        EXPECT_FALSE(reader.stream.failed());
        expectProbeFields(*probe);
        EXPECT_EQ(probe->bytes.label(), probe->getMemoryLabel()) << "an empty array takes the reader's label";
    }
}

TEST_F(ContainerTransfersTest, AStoredCountTheWindowCannotHoldReadsEmptyAndFailsTheStream) {
    struct Case {
        const char* name;
        bool patchLabel;  // else the word array's count
        // Zero stands for a value worked out from the stream's size. With 100 bytes after the
        // count it would be 100 / 4 + 1 = 26 words, 4 bytes too many.
        uint32_t count;
    };
    const Case cases[] = {
        {"a string length near 2^32", true, 0xfffffffeu},
        {"a string longer than the rest", true, 100000},
        // Times 4 this wraps to 4 in 32 bits.
        {"a word count whose byte size wraps", false, 0x40000001u},
        {"a word count one past the rest", false, 0},
    };
    // After a count that cannot fit there is no telling where the next field starts. The reader
    // therefore fails the stream for good: this field and the later ones read as empty or zero,
    // and the whole read makes a single report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeOffsets at;
        std::vector<uint8_t> bytes = probeBytes(false, &at);
        const size_t field = c.patchLabel ? at.labelLength : at.wordsCount;
        // One more word than the bytes after the count can hold.
        const uint32_t count = c.count ? c.count : static_cast<uint32_t>((bytes.size() - field - 4) / 4 + 1);
        // The stream is the unswapped form, so the count goes in just as the machine holds it.
        std::memcpy(bytes.data() + field, &count, 4);
        DynamicArray<uint8_t> array = test::toByteArray(bytes);

        test::ReportCapture capture;
        TransferProbe* probe = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
        // An old element shows that the failed read empties the array and does not merely leave it
        // alone.
        probe->floats = DynamicArray<float>({9.0f});
        ByteArrayPageSource source(&array);
        ArchiveReader reader(0, probe->getMemoryLabel());
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        probe->transferRead(reader);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(reader.stream.failed());
        EXPECT_EQ(probe->count, 7) << "fields before the count are read";
        if (c.patchLabel) {
            EXPECT_TRUE(probe->label.empty());
            EXPECT_EQ(probe->afterLabel, 0);
        } else {
            EXPECT_TRUE(probe->words.empty());
        }
        EXPECT_TRUE(probe->floats.empty()) << "later containers read empty";
        EXPECT_EQ(probe->position3.z, 0.0f) << "later fields read zeros";
        EXPECT_TRUE(probe->tags.empty());
        // Detaching a failed stream must not add a second report.
        reader.stream.detach();
        EXPECT_EQ(capture.count(), 1u);
    }
}

TEST_F(ContainerTransfersTest, AReferenceWithoutFileFormIsItsIdAndEightZeroBytes) {
    test::RemapNode* node = registry.create<test::RemapNode>(test::gRemapNodeDescriptor);
    node->value = 1;
    node->next = ref(-40);
    DynamicArray<uint8_t> written;
    writeObjectToBuffer(node, &written, 0);
    ByteBuilder expected;
    // 32 bytes in all: the value, the id -40 with its eight zero bytes, and then zeros for what
    // the test left at its defaults.
    expected.u32(1).u32(static_cast<uint32_t>(-40)).zeros(8).u32(0).zeros(8).u32(0);
    EXPECT_EQ(test::toVector(written), expected.bytes);
}

TEST_F(ContainerTransfersTest, AStoredBoolByteOtherThanZeroOrOneReadsAsTrue) {
    constexpr size_t kBoolAt = 16;  // after the name "probe" (aligned) and the count
    for (bool swapped : {false, true}) {
        std::vector<uint8_t> bytes = probeBytes(swapped);
        // Replaces the stored 1. A C++ bool must not hold such a byte, so the reader has to turn
        // it into true and not copy it; that is why 1 comes out when the probe is written again.
        bytes[kBoolAt] = 0x7f;
        DynamicArray<uint8_t> array = test::toByteArray(bytes);
        TransferProbe* probe = registry.create<TransferProbe>(test::gTransferProbeDescriptor);
        ByteArrayPageSource source(&array);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(array.size()));
        swapped ? probe->transferReadSwapped(reader) : probe->transferRead(reader);
        reader.stream.detach();
        EXPECT_TRUE(probe->enabled);
        DynamicArray<uint8_t> written;
        writeObjectToBuffer(probe, &written, 0);
        EXPECT_EQ(written[kBoolAt], 1) << "written again as a proper bool";
    }
}

// A quaternion and four raw words: written natively, read back in both byte
// orders (the swapped read reverses each 4-byte member, never the order of the members).
TEST(FourWordValues, QuaternionsAndWordsReadBackInBothByteOrders) {
    // These fractions are exact in binary, so the values read can be compared for equality. A word
    // such as 0x01020304 would come back as 0x04030201 if a reversal were missed.
    const Quaternion q{0.25f, -1.5f, 3.0f, 0.125f};
    const uint32_t words[4] = {1, 0x01020304u, 0xfffffffeu, 7};
    DynamicArray<uint8_t> written;
    {
        // Sink and writer live in this inner scope, so the bytes are looked at only after finish
        // and after both are gone.
        ByteArrayPageSink sink(&written);
        ArchiveWriter writer;
        writer.stream.attach(&sink);
        writeField(writer, q);
        writer.writeFourWords(words);
        ASSERT_TRUE(writer.stream.finish());
    }
    ByteBuilder little;
    little.f32(q.x).f32(q.y).f32(q.z).f32(q.w);
    for (uint32_t w : words) little.u32(w);
    EXPECT_EQ(test::toVector(written), little.bytes);
    for (bool swapped : {false, true}) {
        ByteBuilder stored(swapped);
        stored.f32(q.x).f32(q.y).f32(q.z).f32(q.w);
        for (uint32_t w : words) stored.u32(w);
        DynamicArray<uint8_t> array = test::toByteArray(stored.bytes);
        ByteArrayPageSource source(&array);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(array.size()));
        Quaternion read;
        uint32_t readWords[4] = {};
        if (swapped) {
            readField<true>(reader, read);
            reader.readFourWordsSwapped(readWords);
        } else {
            readField<false>(reader, read);
            reader.readFourWords(readWords);
        }
        EXPECT_FALSE(reader.stream.failed());
        EXPECT_EQ(reader.stream.detach(), 32u);
        EXPECT_EQ(read, q) << "swapped " << swapped;
        EXPECT_EQ(std::vector<uint32_t>(readWords, readWords + 4), std::vector<uint32_t>(words, words + 4))
            << "swapped " << swapped;
    }
}

// What reading one interned text from the bytes gives: the text (over
// whatever it held), the word after it, where the stream ended, whether it
// failed and how many reports it made.
struct InternedRead {
    InternedString text;
    // Stays 0 when no word after the text was asked for.
    uint32_t after = 0;
    uint32_t end = 0;
    bool failed = false;
    uint32_t reports = 0;
};

// Reads one interned text that follows skip bytes of padding. wordAfter is false where the bytes
// end with the text, since reading on would leave the window and spoil the failure and report
// results. The result is passed in by pointer so that a test can put an old text there first and
// see it replaced.
void readInterned(const std::vector<uint8_t>& bytes, bool swapped, uint32_t skip, bool wordAfter,
                  InternedRead* out) {
    DynamicArray<uint8_t> array = test::toByteArray(bytes);
    test::ReportCapture capture;
    ByteArrayPageSource source(&array);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    reader.stream.skip(skip);
    if (swapped) {
        readField<true>(reader, out->text);
        if (wordAfter) reader.readValueSwapped(&out->after);
    } else {
        readField<false>(reader, out->text);
        if (wordAfter) reader.readValue(&out->after);
    }
    // The state is asked for while the source is still attached. Reports are counted after detach,
    // so one made there would count as well.
    out->failed = reader.stream.failed();
    out->end = reader.stream.detach();
    out->reports = capture.count();
}

// Interned texts of every length around the stack buffer's size, at the start
// of a page and across a page boundary, in both byte orders: the text, the
// alignment after it (the word that follows) and the built-in copy of a
// built-in text.
TEST(InternedStringRead, EveryLengthReadsItsTextAndAlignsThePointAfterIt) {
    // The table is shared by the whole process, so it is created only if nothing has done so yet.
    if (!getBuiltinStringTable()) createBuiltinStringTable();
    // With 240 bytes of padding the text starts at 244, behind its 4-byte length, so 12 characters
    // lie on the first page and the rest on the next. With 248 bytes only 4 do. The 300 characters
    // cross a page boundary even without padding.
    const struct {
        uint32_t length;
        uint32_t padding;  // zero bytes before the text; the test page source's pages are 256 bytes
    } cases[] = {{0, 0},   {1, 0},    {15, 0},   {62, 0},   {63, 0},   {64, 0},  {65, 0},
                 {300, 0}, {63, 240}, {64, 240}, {65, 248}, {300, 200}};
    for (bool swapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (swapped ? "swapped " : "native ") << c.length << " after "
                                            << c.padding);
            std::string expected;
            for (uint32_t i = 0; i < c.length; ++i) expected += char('q' + i % 8);  // no built-in text but the empty one
            ByteBuilder b(swapped);
            b.zeros(c.padding).text(expected.c_str()).align().u32(0x0badcafe);
            InternedRead read;
            readInterned(b.bytes, swapped, c.padding, true, &read);
            EXPECT_FALSE(read.failed);
            // The end counts everything: for 63 characters without padding it is 4 + 63, one byte
            // of alignment and the word, 72 in all.
            EXPECT_EQ(read.end, b.bytes.size());
            ASSERT_NE(read.text.text(), nullptr);
            EXPECT_EQ(std::string(read.text.text()), expected);
            EXPECT_EQ(read.after, 0x0badcafeu);
            EXPECT_EQ(read.text.isBuiltin(), c.length == 0);
        }
    }
    ByteBuilder b;
    b.text("root").align();
    InternedRead read;
    readInterned(b.bytes, false, 0, false, &read);
    // Compares addresses, not characters: an equal text in memory of its own would not pass.
    EXPECT_EQ(read.text.text(), InternedString::findBuiltin("root")) << "a built-in text takes the built-in copy";
}

// A stored length past the rest reads the empty text with one report; a text
// with a zero byte inside ends there, whichever way it is read.
TEST(InternedStringRead, ALengthPastTheRestReadsEmptyAndAZeroByteEndsTheText) {
    for (uint32_t length : {5u, 70u}) {
        ByteBuilder b;
        // Claims 100 bytes more than follow: 105 where 5 are present, 170 where 70 are.
        b.u32(length + 100);
        for (uint32_t i = 0; i < length; ++i) b.u8('x');
        InternedRead read;
        read.text.assignText("stale", kMemString);
        readInterned(b.bytes, false, 0, false, &read);
        EXPECT_TRUE(read.failed) << length;
        EXPECT_EQ(read.reports, 1u) << length;
        ASSERT_NE(read.text.text(), nullptr);
        EXPECT_STREQ(read.text.text(), "") << length;
    }
    for (uint32_t length : {8u, 80u}) {
        ByteBuilder b;
        b.u32(length);
        // The zero is the fourth character, so the text ends after three. The stream still has to
        // pass the whole stored length, 4 + 8 = 12 bytes or 4 + 80 = 84, or the next field would
        // start in the wrong place.
        for (uint32_t i = 0; i < length; ++i) b.u8(i == 3 ? 0 : 'y');
        b.align();
        InternedRead read;
        readInterned(b.bytes, false, 0, false, &read);
        EXPECT_EQ(read.end, b.bytes.size()) << length;
        EXPECT_EQ(read.reports, 0u) << length;
        EXPECT_STREQ(read.text.text(), "yyy") << length;
    }
}

}  // namespace
}  // namespace engine
