/*
 * Checks the stored form of the sampler record: its exact bytes, reading in both byte orders, and
 * converting from an older layout. One helper writes a record to memory; its bytes are compared
 * directly or fed back, with each word reversed for the swapped case. The converting test goes
 * through a stored schema instead, where fields are found by name and a missing one leaves the
 * target's value alone.
 */
#include "gfx/textures/SamplerSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

std::vector<uint8_t> written(const SamplerSettings& settings) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeSamplerSettings(settings, writer);
    // Finishing comes before the copy, so what the stream still holds has reached the array.
    writer.stream.finish();
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

TEST(SamplerSettings, TheDefaultRecordWritesSixteenBytes) {
    SamplerSettings settings;
    // A value unlike the default, so the test shows that initialising overwrites it.
    settings.filterMode = 7;
    initSamplerSettings(settings);
    // Filter 1, anisotropy 1, bias 0.0 and wrap 0, each four bytes with the low byte first.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(written(settings), expected);
}

TEST(SamplerSettings, StreamedReadsInBothByteOrders) {
    SamplerSettings stored;
    stored.filterMode = 2;
    stored.anisoLevel = 9;
    stored.mipBias = -0.5f;
    stored.wrapMode = 1;
    std::vector<uint8_t> bytes = written(stored);
    // Stops here on a wrong size, as the swap loop steps by whole words and the reader is attached
    // for 16 bytes.
    ASSERT_EQ(bytes.size(), 16u);
    for (bool swapped : {false, true}) {
        std::vector<uint8_t> data = bytes;
        if (swapped) {
            for (size_t i = 0; i < data.size(); i += 4) std::reverse(data.begin() + i, data.begin() + i + 4);
        }
        DynamicArray<uint8_t> array(kMemDefault);
        for (uint8_t b : data) array.push_back(b);
        ByteArrayPageSource source(&array);
        // The archive flag and the read function chosen below must agree on the byte order.
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, 16);
        SamplerSettings read;
        if (swapped) {
            readSamplerSettingsSwapped(read, reader);
        } else {
            readSamplerSettings(read, reader);
        }
        reader.stream.detach();
        EXPECT_EQ(read.filterMode, 2);
        EXPECT_EQ(read.anisoLevel, 9);
        EXPECT_EQ(read.mipBias, -0.5f);
        EXPECT_EQ(read.wrapMode, 1);
    }
}

// Data written before the record had a mip bias.
struct OlderSampler {
    int32_t filterMode = 0;
    int32_t anisoLevel = 4;
    int32_t wrapMode = 1;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // These names must equal the current record's, since that is how the converting read pairs
        // the fields.
        kind.field("filterMode", filterMode);
        kind.field("anisoLevel", anisoLevel);
        kind.field("wrapMode", wrapMode);
    }
};

TEST(SamplerSettings, AConvertingReadKeepsAnAbsentMipBias) {
    OlderSampler older;
    StoredObject object = storeRecord(older, kSamplerSettingsTypeName);
    SamplerSettings settings;
    // Differs from the default 0, so a bias that was reset would not pass for one that was kept.
    settings.mipBias = 1.25f;
    readStored(object, kSamplerSettingsTypeName, 0,
               [&](ConvertingReader& reader) { safeReadSamplerSettings(settings, reader); });
    EXPECT_EQ(settings.filterMode, 0);
    EXPECT_EQ(settings.anisoLevel, 4);
    EXPECT_EQ(settings.mipBias, 1.25f);
    EXPECT_EQ(settings.wrapMode, 1);

    // The schema: four four-byte children in order.
    SamplerSettings current;
    StoredObject full = storeRecord(current, kSamplerSettingsTypeName);
    SchemaTreeIterator child = full.tree.root().firstChild();
    const char* names[4] = {"filterMode", "anisoLevel", "mipBias", "wrapMode"};
    for (const char* name : names) {
        EXPECT_NE(texts(child).find(name), std::string::npos) << texts(child);
        EXPECT_EQ(child.node().byteSize, 4);
        child = child.nextSibling();
    }
    // Four children of four bytes fill the record, with no padding.
    EXPECT_EQ(full.bytes.size(), 16);
}

}  // namespace
}  // namespace engine::test
