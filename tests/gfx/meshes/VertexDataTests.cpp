/*
 * Checks how vertex data is laid out, resized, converted between channel formats and carried
 * through its stored form. Layout tests read back offsets, strides and raw bytes; conversion tests
 * go from single values up to whole channel copies. The stored-form tests build records byte by
 * byte, pass them through read() and write(), and compare the result with bytes or with the empty
 * state that a refused record leaves. Reports raised on the way are counted with ReportCapture, so
 * both a missing and a repeated report fail.
 */
#include "gfx/meshes/VertexData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// One vertex with these channels in their default formats takes 12 + 12 + 4 + 8 = 36 bytes, the
// number behind most sizes in the layout tests.
constexpr uint32_t kMask4 =
    channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor) | channelBit(kChannelUV0);

// Position F32x3, Normal F32x3, Color UN8x4, UV0 F32x2, in the given streams.
void layOut(VertexData& data, uint32_t vertices, const uint32_t streams[4]) {
    data.resize(vertices, kMask4, 0, streams, defaultChannelFormats);
}

// Entry i names the channels that go to stream i. Naming a channel here does not give it space:
// the stride stays 36 because resize() also gets the mask of channels in use.
const uint32_t kAllInStreamZero[4] = {kAllChannelsMask, 0, 0, 0};
// Splits the same 36 bytes into 24 in stream 0 and 12 in stream 1.
const uint32_t kNormalApart[4] = {kAllChannelsMask & ~channelBit(kChannelNormal), channelBit(kChannelNormal), 0, 0};

TEST(VertexLayoutTest, ChannelsPackInOrderAndStreamsStartAtSixteenByteBoundaries) {
    VertexData data;
    layOut(data, 10, kAllInStreamZero);
    EXPECT_EQ(data.channel(kChannelPosition).offset, 0);
    EXPECT_EQ(data.channel(kChannelNormal).offset, 12);
    EXPECT_EQ(data.channel(kChannelColor).offset, 24);
    EXPECT_EQ(data.channel(kChannelUV0).offset, 28);
    EXPECT_EQ(data.stream(0).stride, 36);
    EXPECT_EQ(data.dataSize(), 360u);
    EXPECT_EQ(data.channelMask(), kMask4);
    // The buffer itself starts on a 32-byte boundary, a stricter rule than the 16 bytes for
    // streams inside it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data.data()) % 32, 0u);

    VertexData split;
    layOut(split, 10, kNormalApart);
    EXPECT_EQ(split.stream(0).stride, 24);
    // Stream 0 takes 10 * 24 = 240 bytes, already a multiple of 16, so no padding follows it and
    // the total stays 360.
    EXPECT_EQ(split.stream(1).offset, 240u);
    EXPECT_EQ(split.stream(1).stride, 12);
    EXPECT_EQ(split.channel(kChannelNormal).stream, 1);
    // A channel's offset counts from the start of its own stream's vertex, not from the start of
    // the buffer.
    EXPECT_EQ(split.channel(kChannelNormal).offset, 0);
    EXPECT_EQ(split.dataSize(), 360u);
    EXPECT_EQ(split.vertexSize(), 36u);
    VertexData small;
    layOut(small, 3, kNormalApart);
    EXPECT_EQ(small.stream(1).offset, 80u) << "72 rounded up to 16";
}

TEST(VertexLayoutTest, ResizeKeepsSharedVerticesAndZeroesWhatIsNew) {
    VertexData data;
    layOut(data, 2, kAllInStreamZero);
    // Reads 16 bytes past dataSize() on purpose: the allocation is longer than the reported size,
    // and that tail is zeroed too.
    for (uint32_t i = 0; i < data.dataSize() + 16; ++i) EXPECT_EQ(data.data()[i], 0) << i;
    std::memset(data.data(), 0xAB, data.dataSize());
    layOut(data, 4, kAllInStreamZero);
    EXPECT_EQ(data.dataSize(), 144u);
    // The two old vertices fill 2 * 36 = 72 bytes. Everything after them, up to 144 plus the
    // 16-byte tail, has to be zero and not left over from the allocator.
    for (uint32_t i = 0; i < 72; ++i) EXPECT_EQ(data.data()[i], 0xAB) << i;
    for (uint32_t i = 72; i < 160; ++i) EXPECT_EQ(data.data()[i], 0) << i;

    // Another layout copies channel by channel: the normal moves to stream 1.
    layOut(data, 4, kNormalApart);
    // Stream 1 starts at 4 * 24 = 96, so the normal of vertex 1 lies at byte 108. In the old
    // layout byte 108 began vertex 3, which was zero, so a plain copy of the buffer would give 0
    // here and only a copy by channel gives 0xAB.
    const ChannelIterator normal = data.getChannelIterator(kChannelNormal, 1);
    ASSERT_NE(normal.pointer, nullptr);
    EXPECT_EQ(normal.stride, 12u);
    EXPECT_EQ(normal.pointer[0], 0xAB);
    // With no vertices and no channels the buffer is gone, and an iterator then has a null pointer
    // and a stride of 1, not 0.
    data.resize(0, 0, 0, kNormalApart, defaultChannelFormats);
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(data.getChannelIterator(kChannelPosition, 0).pointer, nullptr);
    EXPECT_EQ(data.getChannelIterator(kChannelPosition, 0).stride, 1u);
}

TEST(VertexLayoutTest, BatchableAndTheByteOrderOfLayouts) {
    VertexData empty;
    EXPECT_TRUE(empty.batchable());
    VertexData data;
    layOut(data, 1, kAllInStreamZero);
    EXPECT_TRUE(data.batchable());
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    // Only the position format differs from the defaults, so it alone turns the answer to false.
    formats[kChannelPosition] = {kVertexFormatFloat16, 4};
    data.resize(1, channelBit(kChannelPosition), 0, kAllInStreamZero, formats);
    EXPECT_FALSE(data.batchable()) << "a half-float position";

    VertexLayout a{};
    VertexLayout b{};
    a.channels[0].stream = 0;
    b.channels[0].stream = 1;
    // Channel 7 differs in the opposite direction, 0 in b against 9 in a. An order that looked at
    // it before channel 0 would put b first.
    b.channels[7].dimension = 0;
    a.channels[7].dimension = 9;
    EXPECT_TRUE(compareVertexLayouts(a, b)) << "channel 0's stream byte decides first";
    EXPECT_FALSE(compareVertexLayouts(b, a));
    // A layout does not come before itself, as a strict ordering needs.
    EXPECT_FALSE(compareVertexLayouts(a, a));
}

// Copies the bytes instead of casting the pointer, since a channel inside a vertex carries no
// promise of float alignment.
float asFloat(const uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

TEST(VertexConversionTest, ValuesFollowTheFormatRules) {
    struct Case {
        const char* name;
        uint32_t from, to;
        std::vector<uint8_t> source;
        std::vector<uint8_t> expected;
    };
    // Gives the float's bytes in the host's order. The half values in the table are written low
    // byte first, as {0x00, 0x7C} for 0x7C00, so the cases expect a little-endian host.
    auto f32 = [](float v) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &v, 4);
        return bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values are clamped to the target's range, scaled and rounded, and NaN becomes 0. For an
    // unsigned byte 0.5 * 255 = 127.5 gives 128; for a signed one -0.5 * 127 = -63.5 goes up to
    // -63, which is 0xC1, and -1 is -127, or 0x81. Going to half drops the bits that do not fit:
    // the step after 1.0 is 1/1024, so 1 + 1/2048 falls back to 0x3C00.
    const Case cases[] = {
        {"1.5 to a byte", kVertexFormatFloat32, kVertexFormatUNorm8, f32(1.5f), {255}},
        {"-0.2 to a byte", kVertexFormatFloat32, kVertexFormatUNorm8, f32(-0.2f), {0}},
        {"0.5 to a byte", kVertexFormatFloat32, kVertexFormatUNorm8, f32(0.5f), {128}},
        {"NaN to a byte", kVertexFormatFloat32, kVertexFormatUNorm8, f32(nan), {0}},
        {"NaN to a signed byte", kVertexFormatFloat32, kVertexFormatSNorm8, f32(nan), {0}},
        {"-1 to a signed byte", kVertexFormatFloat32, kVertexFormatSNorm8, f32(-1.0f), {0x81}},
        {"-0.5 rounds half up", kVertexFormatFloat32, kVertexFormatSNorm8, f32(-0.5f), {0xC1}},
        {"smallest half", kVertexFormatFloat16, kVertexFormatFloat32, {0x01, 0x00}, f32(std::ldexp(1.0f, -24))},
        {"half infinity", kVertexFormatFloat16, kVertexFormatFloat32, {0x00, 0x7C},
         f32(std::numeric_limits<float>::infinity())},
        {"half minus zero", kVertexFormatFloat16, kVertexFormatFloat32, {0x00, 0x80}, f32(-0.0f)},
        {"a byte as b / 255", kVertexFormatUNorm8, kVertexFormatFloat32, {51}, f32(0.2f)},
        {"1.0 truncated to half", kVertexFormatFloat32, kVertexFormatFloat16, f32(1.0f + 1.0f / 2048), {0x00, 0x3C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 0xEE, which occurs in none of the expected results, so a conversion that
        // returns true without writing fails.
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        EXPECT_TRUE(convertChannelValues(c.from, c.to, 1, c.source.data(), 4, 1, out.data(), 4, 1, 0.0f));
        // Comparing bytes and not floats tells minus zero from zero.
        EXPECT_EQ(out, c.expected);
    }
}

TEST(VertexConversionTest, WideningFillsTheFourthComponentOnlyWhenFormatsDiffer) {
    VertexData source;
    ChannelFormat halves[kVertexChannelCount];
    std::memcpy(halves, defaultChannelFormats, sizeof(halves));
    // The position changes format on the way to the wide data, from half to float, while the
    // normal stays float and only gains a component. That difference decides what the fourth
    // component becomes.
    halves[kChannelPosition] = {kVertexFormatFloat16, 3};
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelNormal);
    source.resize(2, mask, 0, kAllInStreamZero, halves);
    // 0x3C00 is 1.0 as a half float.
    const uint16_t one = 0x3C00;
    for (uint32_t v = 0; v < 2; ++v) {
        uint8_t* position = source.getChannelIterator(kChannelPosition, v).pointer;
        for (int k = 0; k < 3; ++k) std::memcpy(position + 2 * k, &one, 2);
        float normal[3] = {0.25f, 0.5f, 0.75f};
        std::memcpy(source.getChannelIterator(kChannelNormal, v).pointer, normal, 12);
    }
    VertexData wide;
    ChannelFormat fours[kVertexChannelCount];
    std::memcpy(fours, defaultChannelFormats, sizeof(fours));
    fours[kChannelPosition] = {kVertexFormatFloat32, 4};
    fours[kChannelNormal] = {kVertexFormatFloat32, 4};
    wide.resize(2, mask, 0, kAllInStreamZero, fours);
    // resize() leaves zeros, which would hide a fourth component that was not written. With 0x77
    // everywhere, the 0.0 expected below has to come from the copy.
    std::memset(wide.data(), 0x77, wide.dataSize());
    copyVertexChannels(2, mask, source, wide);
    // Looks at vertex 1, so the strides of source and destination matter as well as the offsets.
    const uint8_t* position = wide.getChannelIterator(kChannelPosition, 1).pointer;
    EXPECT_EQ(asFloat(position), 1.0f);
    EXPECT_EQ(asFloat(position + 12), 1.0f) << "w of a converted position is 1";
    const uint8_t* normal = wide.getChannelIterator(kChannelNormal, 1).pointer;
    EXPECT_EQ(asFloat(normal + 8), 0.75f);
    EXPECT_EQ(asFloat(normal + 12), 0.0f) << "a same-format copy zeroes what the source lacks";
}

TEST(VertexConversionTest, AnUnsupportedPairIsReportedAndOtherChannelsStillCopy) {
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelColor);
    ChannelFormat from[kVertexChannelCount];
    std::memcpy(from, defaultChannelFormats, sizeof(from));
    // Half float to normalized byte is the pair without a conversion; the position keeps one
    // format on both sides.
    from[kChannelColor] = {kVertexFormatFloat16, 4};
    VertexData source;
    source.resize(1, mask, 0, kAllInStreamZero, from);
    const float position[3] = {1, 2, 3};
    std::memcpy(source.getChannelIterator(kChannelPosition, 0).pointer, position, 12);
    VertexData destination;
    destination.resize(1, mask, 0, kAllInStreamZero, defaultChannelFormats);
    // Sets the colour to 0xFF bytes first. After resize() it would be zero, and a copy that
    // cleared the channel could not be told from one that left it alone.
    destination.fillChannelDefaults(0, 1, channelBit(kChannelColor));
    ReportCapture capture;
    copyVertexChannels(1, mask, source, destination);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(asFloat(destination.getChannelIterator(kChannelPosition, 0).pointer + 8), 3.0f);
    const uint8_t* color = destination.getChannelIterator(kChannelColor, 0).pointer;
    EXPECT_EQ(color[0], 0xFF) << "the colour is left as it was";
    EXPECT_EQ(color[3], 0xFF);
}

// ---- Stored form ----

std::vector<uint8_t> write(const VertexData& data) {
    // The sink is attached before the transfer, and the array is copied out only once finish() has
    // ended the stream.
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    data.transferWrite(writer);
    writer.stream.finish();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void read(VertexData& data, const std::vector<uint8_t>& stored, bool swapped) {
    DynamicArray<uint8_t> bytes = toByteArray(stored);
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    // Swapped input takes two steps: transferReadSwapped() turns the header fields, and
    // swapBytes() then turns the vertex values, whose width depends on the channel formats just
    // read. Without the second call the floats would stay in the foreign order.
    if (swapped) {
        data.transferReadSwapped(reader);
        data.swapBytes();
    } else {
        data.transferRead(reader);
    }
    reader.stream.detach();
}

// Two vertices of Position F32x3 and Color UN8x4 with N stored records.
std::vector<uint8_t> storedPositionsAndColours(bool big, uint32_t byteCount) {
    // A record is the channel mask at byte 0, the vertex count at 4, the number of channel records
    // at 8, the records of four bytes each from 12, the byte count at 44 and the vertices from 48.
    // The tests below patch bytes by these positions. A channel record holds stream, offset,
    // format and dimension, in that order.
    ByteBuilder b(big);
    b.u32(channelBit(kChannelPosition) | channelBit(kChannelColor)).u32(2).u32(8);
    b.u8(0).u8(0).u8(0).u8(3);                              // position
    b.u8(0).u8(0).u8(0).u8(0);                              // normal
    b.u8(0).u8(99).u8(2).u8(4);                             // colour: the stored offset is not trusted
    for (int c = 3; c < 8; ++c) b.u8(0).u8(0).u8(0).u8(0);  // the rest
    b.u32(byteCount);
    const float values[2][3] = {{1, 2, 3}, {4, 5, 6}};
    uint32_t written = 0;
    // Writes whole vertices of 16 bytes until the byte count is reached: 32 gives both, 16 only
    // the first.
    for (int v = 0; v < 2 && written < byteCount; ++v) {
        for (float value : values[v]) b.f32(value);
        // The last colour byte is 40 or 41, which tells the two vertices apart.
        b.u8(10).u8(20).u8(30).u8(uint8_t(40 + v));
        written += 16;
    }
    return b.bytes;
}

TEST(VertexDataStoredFormTest, TheStoredLayoutIsByteExactInBothOrders) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        VertexData data;
        read(data, storedPositionsAndColours(swapped, 32), swapped);
        EXPECT_EQ(data.vertexCount(), 2u);
        EXPECT_EQ(data.channel(kChannelColor).offset, 12) << "offsets are rebuilt";
        EXPECT_EQ(data.dataSize(), 32u);
        EXPECT_EQ(asFloat(data.getChannelIterator(kChannelPosition, 1).pointer + 4), 5.0f);
        EXPECT_EQ(data.getChannelIterator(kChannelColor, 1).pointer[3], 41);
        // Whichever order was read, writing gives native order, so both passes expect the same
        // bytes.
        std::vector<uint8_t> expected = storedPositionsAndColours(false, 32);
        // The colour is the third record, at 12 + 2 * 4 = 20, and its offset is the second byte of
        // it, 21. The stored 99 is therefore not written back.
        expected[8 + 4 + 8 + 1] = 12;  // the colour's offset as rebuilt
        EXPECT_EQ(write(data), expected);
    }
}

TEST(VertexDataStoredFormTest, OlderChannelTablesAreUpgraded) {
    {
        VertexData data;
        // A table with no records: the mask alone says which channels exist. In 0x3F bit 5 moves
        // to bit 7 and bits 0 to 4 stay, which gives 0x9F.
        read(data, ByteBuilder().u32(0x3F).u32(1).u32(0).u32(0).bytes, false);
        EXPECT_EQ(data.channelMask(), 0x9Fu) << "bit 5 becomes the tangent";
        EXPECT_EQ(data.channel(kChannelTangent).dimension, 4) << "default formats";
    }
    {
        ByteBuilder b;
        // Six records instead of eight. The mask already names the tangent by its present bit,
        // while its format still sits in the sixth place, where UV2 is now.
        b.u32(channelBit(kChannelColor) | channelBit(kChannelUV0) | channelBit(kChannelTangent)).u32(1).u32(6);
        b.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);  // position, normal
        b.u8(0).u8(0).u8(2).u8(3);                          // a three-component byte colour
        b.u8(0).u8(0).u8(0).u8(2);                          // UV0
        b.u8(0).u8(0).u8(0).u8(0);                          // UV1
        b.u8(0).u8(0).u8(0).u8(4);                          // the sixth record: the tangent
        // One vertex takes 4 for the colour, 8 for UV0 and 16 for the tangent. The colour counts
        // as four bytes although its record says three components, so the 28 fits the upgraded
        // layout.
        b.u32(28).zeros(28);
        VertexData data;
        read(data, b.bytes, false);
        EXPECT_EQ(data.channel(kChannelColor).dimension, 4);
        EXPECT_EQ(data.channel(kChannelTangent).dimension, 4);
        EXPECT_EQ(data.channel(kChannelUV2).dimension, 0);
        EXPECT_EQ(data.channel(kChannelUV3).dimension, 0);
        EXPECT_EQ(data.dataSize(), 28u);
    }
    {
        ReportCapture capture;
        VertexData data;
        ByteBuilder b;
        // Seven records match no known table. Their 28 bytes and the four data bytes are still
        // well formed, so only the count causes the report.
        b.u32(1).u32(1).u32(7).zeros(28).u32(4).u32(0xDEADBEEF);
        read(data, b.bytes, false);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(data.channelMask(), 0u);
        EXPECT_EQ(data.dataSize(), 0u) << "an unknown table describes no vertices";
    }
}

// A record that cannot describe vertices is reported once, read past, and
// leaves empty vertex data, which writes back as empty: never as vertices of
// zeros or as bytes without channels.
TEST(VertexDataStoredFormTest, ARefusedRecordLeavesEmptyVertexData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Whether the reader stands right behind the record afterwards. It cannot when the byte
        // count reaches beyond the stream.
        bool readPast;
    };
    std::vector<Case> cases;
    cases.push_back({"more vertices than a mesh holds", storedPositionsAndColours(false, 32), true});
    // Bytes 4 to 6 are the low part of the vertex count, low byte first: 0x011170 is 70,000.
    cases.back().bytes[4] = 0x70;
    cases.back().bytes[5] = 0x11;
    cases.back().bytes[6] = 0x01;
    cases.push_back({"an unknown channel table", ByteBuilder().u32(1).u32(1).u32(7).zeros(28).u32(4).u32(9).bytes,
                     true});
    cases.push_back({"more bytes than the stream holds", storedPositionsAndColours(false, 32), false});
    // Byte 45 is the second byte of the byte count, so 32 becomes 0x1020, or 4128, with only 36
    // bytes following.
    cases.back().bytes[8 + 4 + 32 + 1] = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> stored = c.bytes;
        // Four bytes that belong to whatever comes next. If the record was read past exactly,
        // these are the bytes left.
        const std::vector<uint8_t> after{0xA5, 0x5A, 0xA5, 0x5A};
        stored.insert(stored.end(), after.begin(), after.end());
        DynamicArray<uint8_t> bytes = toByteArray(stored);
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        ReportCapture capture;
        VertexData data;
        data.transferRead(reader);
        if (c.readPast) {
            EXPECT_EQ(reader.bytesLeft(), 4u);
        }
        reader.stream.detach();
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(data.vertexCount(), 0u);
        EXPECT_EQ(data.channelMask(), 0u);
        EXPECT_EQ(data.data(), nullptr);
        EXPECT_EQ(data.dataSize(), 0u);

        // The round trip has to be silent as well: what a refused record leaves behind is itself a
        // valid record.
        ReportCapture quiet;
        VertexData again;
        read(again, write(data), false);
        EXPECT_EQ(quiet.count(), 0u);
        EXPECT_EQ(again.vertexCount(), 0u);
        EXPECT_EQ(again.channelMask(), 0u);
        EXPECT_EQ(again.dataSize(), 0u);
    }
}

TEST(VertexDataStoredFormTest, AByteCountThatDoesNotFitTheLayoutIsMendedOrRefused) {
    {
        ReportCapture capture;
        VertexData data;
        // A count of 16 is within the stream but half of what two vertices need. It is mended: the
        // layout's 32 bytes are allocated, the stored 16 are kept and the rest stays zero, with
        // one report.
        read(data, storedPositionsAndColours(false, 16), false);
        EXPECT_EQ(capture.count(), 1u) << "fewer bytes than two vertices need";
        EXPECT_EQ(data.dataSize(), 32u);
        EXPECT_EQ(data.getChannelIterator(kChannelColor, 1).pointer[3], 0) << "the missing vertex reads as zeros";
        EXPECT_EQ(asFloat(data.getChannelIterator(kChannelPosition, 0).pointer), 1.0f);
    }
    {
        ReportCapture capture;
        VertexData data;
        std::vector<uint8_t> bytes = storedPositionsAndColours(false, 32);
        // Eight more bytes to go with the count of 40, so the larger count is backed by data and
        // no report is raised.
        bytes.insert(bytes.end(), 8, 0);
        bytes[8 + 4 + 32] = 40;  // a larger count than the layout needs reads as stored
        read(data, bytes, false);
        EXPECT_EQ(capture.count(), 0u);
        EXPECT_EQ(data.dataSize(), 40u);
    }
    {
        ReportCapture capture;
        VertexData data;
        std::vector<uint8_t> bytes = storedPositionsAndColours(false, 32);
        bytes[8 + 4 + 32] = 0xF8;
        bytes[8 + 4 + 32 + 3] = 0xFF;  // 0xFF0000F8: more than is left, and + 16 wraps
        read(data, bytes, false);
        EXPECT_EQ(capture.count(), 1u);
        // A count beyond the end of the stream is refused whole, unlike the short count above, and
        // no buffer is allocated for it.
        EXPECT_EQ(data.data(), nullptr);
        EXPECT_EQ(data.dataSize(), 0u);
    }
    {
        ReportCapture capture;
        VertexData data;
        std::vector<uint8_t> bytes = storedPositionsAndColours(false, 32);
        bytes[4] = 0x70;
        bytes[5] = 0x11;
        bytes[6] = 0x01;  // 70,000 vertices: more than a mesh holds, and more than the bytes could fill
        read(data, bytes, false);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(data.vertexCount(), 0u);
        EXPECT_EQ(data.channelMask(), 0u);
    }
}

TEST(VertexDataStoredFormTest, SwappingTurnsWordsAndHalvesButNotBytes) {
    VertexData data;
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    // A two-component half UV puts all three cases in 12 + 4 + 4 = 20 bytes: words, single bytes
    // and halves.
    formats[kChannelUV0] = {kVertexFormatFloat16, 2};
    data.resize(1, channelBit(kChannelPosition) | channelBit(kChannelColor) | channelBit(kChannelUV0), 0,
                kAllInStreamZero, formats);
    const uint8_t before[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::memcpy(data.data(), before, sizeof(before));
    data.swapBytes();
    // The position's three words are reversed by fours, the colour at 13 to 16 is untouched, and
    // the UV halves are reversed by twos.
    const uint8_t after[20] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 13, 14, 15, 16, 18, 17, 20, 19};
    EXPECT_EQ(std::memcmp(data.data(), after, sizeof(after)), 0);
}

}  // namespace
}  // namespace engine::test
