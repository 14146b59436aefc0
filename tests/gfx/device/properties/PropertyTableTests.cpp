/*
 * Checks the table that stores shader property values: ids and offset words grouped by kind, and
 * one byte array holding the values in the order they were added. Setters find an entry by kind
 * and id and overwrite it, or insert a new one, which shifts the positions of later entries but
 * not their value offsets. Texture entries also link to generated vectors through indices counted
 * from the start of the vector range. The tests compare stored bytes with layouts worked out by
 * hand, covering the flat form, hashes, colour conversion, size limits, blending, queued
 * insertion, change stamps and sharing. Raw reads go through the helpers below, since the typed
 * getters may convert colours.
 */
#include "gfx/device/properties/PropertyTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/hash/MurmurHash.h"
#include "gfx/device/properties/PropertyTestSupport.h"
#include "gfx/device/properties/TextureDecodeVectors.h"
#include "math/ColorSpace.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using PropertyTableTest = PropertyTest;

// Reads the stored bytes as they are, so a colour appears in the space it is kept in. getVectorAt
// would convert it back.
Vector4 storedVector(const PropertyTable& table, int32_t position) {
    Vector4 v;
    std::memcpy(&v, table.valueAt(position), sizeof(v));
    return v;
}

float storedFloat(const PropertyTable& table, int32_t position) {
    float v = 0;
    std::memcpy(&v, table.valueAt(position), sizeof(v));
    return v;
}

// A missing id fails the check but does not stop the test; the caller then gets an entry of zeros.
TextureEntry textureOf(const PropertyTable& table, PropertyNameId id) {
    const int32_t position = table.findEntry(kPropertyTexture, id);
    EXPECT_GE(position, 0);
    TextureEntry entry{};
    if (position >= 0) std::memcpy(&entry, table.valueAt(position), sizeof(entry));
    return entry;
}

// The eight words are texture id, dimension, expected dimension, auxiliary, default texture id,
// and then the scale-offset, texel-size and decode indices.
void expectEntry(const TextureEntry& entry, const std::vector<int32_t>& words) {
    int32_t actual[8];
    std::memcpy(actual, &entry, sizeof(actual));
    EXPECT_EQ(std::vector<int32_t>(actual, actual + 8), words);
}

// The float c is inserted after the vector b but lands before it, since floats come first. Its
// value still goes to the end of the data: a fills bytes 0 to 3, b 4 to 19, and c starts at 20. A
// position is therefore valid just until the next insertion, while a value offset stays put.
TEST_F(PropertyTableTest, KindsKeepTheirRangesWhileValuesKeepInsertionOrder) {
    PropertyTable table(kMemShaderRuntime);
    const PropertyNameId a = propertyIdOf("a"), b = propertyIdOf("b"), c = propertyIdOf("c");
    table.setFloat(a, 1.0f, 0);
    table.setVector(b, Vector4(1, 2, 3, 4), 0);
    table.setFloat(c, 3.0f, 0);
    EXPECT_EQ(table.findEntry(kPropertyFloat, a), 0);
    EXPECT_EQ(table.findEntry(kPropertyFloat, c), 1);
    EXPECT_EQ(table.findEntry(kPropertyVector, b), 2);
    EXPECT_EQ(table.valueOffsetAt(0), 0u);
    EXPECT_EQ(table.valueOffsetAt(2), 4u);
    EXPECT_EQ(table.valueOffsetAt(1), 20u);
    // Neighbouring bounds delimit one kind: floats are [0, 2), vectors [2, 3), and the other three
    // kinds are empty.
    EXPECT_EQ(std::vector<int32_t>(table.kindBounds, table.kindBounds + 6), (std::vector<int32_t>{0, 2, 3, 3, 3, 3}));
    table.setFloat(a, 5.0f, 0);
    EXPECT_EQ(table.entryCount(), 3) << "a setter finds the id first";
    EXPECT_EQ(table.getFloatAt(0), 5.0f);

    // A forced entry repeats the id; lookups find the first.
    table.setFloat(a, 9.0f, kPropertyFlagAddNew);
    // The float range now holds a, c, a. The repeat goes to the end of its kind, so position 0
    // still answers for a.
    EXPECT_EQ(table.kindEnd(kPropertyFloat), 3);
    EXPECT_EQ(table.nameIds[2], a);
    EXPECT_EQ(table.findEntry(kPropertyFloat, a), 0);
    EXPECT_TRUE(table.contains(b));
    EXPECT_FALSE(table.contains(propertyIdOf("d")));
}

// One entry of each kind, its flat form against bytes laid out here.
TEST_F(PropertyTableTest, TheFlatFormIsTheTableWordForWordAndAttachesWithoutCopying) {
    PropertyTable table(kMemShaderRuntime);
    const PropertyNameId f = propertyIdOf("f"), v = propertyIdOf("v"), m = propertyIdOf("m"), t = propertyIdOf("t"),
                         u = propertyIdOf("u");
    float matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i);
    // Inserting in the reverse of the kind order makes table order and value order differ, so
    // mixing them up would show.
    table.setBuffer(u, 0xABCD, 0);
    table.setMatrix(m, matrix, 0);
    table.setTextureById(t, 11, 2, 0);
    table.setVector(v, Vector4(1, 2, 3, 4), 0);
    table.setFloat(f, 0.5f, 0);
    // The flat form ends with the two hashes, so they have to be current before it is written.
    table.computeHash();

    std::vector<uint32_t> expected;
    auto put = [&](uint32_t word) { expected.push_back(word); };
    auto putFloat = [&](float value) {
        uint32_t word;
        std::memcpy(&word, &value, 4);
        put(word);
    };
    for (uint32_t bound : {0u, 1u, 2u, 3u, 4u, 5u}) put(bound);
    for (PropertyNameId id : {f, v, m, t, u}) put(static_cast<uint32_t>(id));
    // Value offsets in insertion order: buffer 0, matrix 4, texture 68, vector 100, float 116.
    for (uint32_t offset : {116u, 100u, 4u, 68u, 0u}) put(offset);
    // Six bounds, five ids and five offset words come first, so the values start at word 16.
    const size_t valuesAt = expected.size();
    put(0xABCD);
    for (float value : matrix) putFloat(value);
    // Set by id alone, the texture has expected dimension 1, auxiliary 0, no default texture and
    // no companions, hence the five trailing words 1, 0 and -1s.
    for (int32_t word : {11, 2, 1, 0, -1, -1, -1, -1}) put(static_cast<uint32_t>(word));
    for (float value : {1.0f, 2.0f, 3.0f, 4.0f}) putFloat(value);
    putFloat(0.5f);
    // The sum is 4 + 64 + 32 + 16 + 4 = 120 bytes.
    const size_t valueBytes = (expected.size() - valuesAt) * 4;
    // The hashes are chained: the ids seed the hash of the offset words, giving the layout hash,
    // and that seeds the hash of the values. Equal values under different layouts are thus hashed
    // from different seeds. The block stores the value hash first, then the layout hash.
    const uint32_t idHash = murmurHash2A(&expected[6], 20, 0x9747B28C);
    const uint32_t layout = murmurHash2A(&expected[11], 20, idHash);
    const uint32_t values = murmurHash2A(&expected[valuesAt], valueBytes, layout);
    put(values);
    put(layout);
    EXPECT_EQ(table.layoutHash, layout);
    EXPECT_EQ(table.valueHash, values);

    // The fixed 32 bytes are six bounds and two hashes, and each entry adds 8 for its id and
    // offset word. With 120 value bytes the block is 32 + 40 + 120 = 192 bytes.
    ASSERT_EQ(table.serializedSize(), 32u + 8u * 5u + valueBytes);
    ASSERT_EQ(table.serializedSize(), expected.size() * 4);
    // Prefilling with ones exposes any word that writeFlat leaves untouched.
    std::vector<uint32_t> flat(expected.size(), 0xFFFFFFFFu);
    table.writeFlat(flat.data());
    EXPECT_EQ(flat, expected);

    // A snapshot for the check after the scope ends, once the attached table has been cleared and
    // destroyed.
    const std::vector<uint32_t> before = flat;
    {
        PropertyTable attached(kMemShaderRuntime);
        ASSERT_TRUE(attached.attachFlat(flat.data(), static_cast<uint32_t>(flat.size() * 4)));
        // The table points into the caller's block, so that block has to outlive it.
        EXPECT_EQ(attached.valueData.data(), reinterpret_cast<uint8_t*>(&flat[valuesAt])) << "no copy";
        EXPECT_EQ(attached.getFloatAt(attached.findEntry(kPropertyFloat, f)), 0.5f);
        EXPECT_EQ(attached.getVectorAt(attached.findEntry(kPropertyVector, v)), Vector4(1, 2, 3, 4));
        EXPECT_EQ(textureOf(attached, t).textureId, 11);
        EXPECT_EQ(attached.findBufferOffset(u), 0);
        // Before computeHash runs, these values come from the tail of the block. Recomputing over
        // the attached data then gives the same result.
        EXPECT_EQ(attached.valueHash, values);
        EXPECT_EQ(attached.layoutHash, layout);
        attached.computeHash();
        EXPECT_EQ(attached.valueHash, values);
        attached.clear(false);
    }
    EXPECT_EQ(flat, before) << "nothing frees or changes attached storage";
}

TEST_F(PropertyTableTest, AFlatBlockThatDoesNotHoldTogetherIsRefused) {
    PropertyTable source(kMemShaderRuntime);
    source.setVector(propertyIdOf("v"), Vector4(1, 2, 3, 4), 0);
    source.setTextureById(propertyIdOf("t"), 5, 2, 0);
    // The block has 32 + 2 * 8 + 48 = 96 bytes. Each case starts from a fresh copy of it, so one
    // damaged word is the sole fault under test.
    const std::vector<uint32_t> good = [&] {
        std::vector<uint32_t> words(source.serializedSize() / 4);
        source.writeFlat(words.data());
        return words;
    }();
    struct Case {
        const char* what;
        // The good bounds are 0, 0, 1, 1, 2, 2, so 3 in word 1 makes them descend. Word 9 is the
        // texture's offset word: it keeps offset 16 but gains an element count of 2 from bit 20
        // up. Word 19 is the scale-offset index, and 1 is out of range with a single vector in the
        // table.
        size_t word;
        uint32_t value;
        // Zero for a damaged word, otherwise the change to the claimed size. The short case claims
        // 96 - 96 + 20 = 20 bytes, less than the 24 that the six bounds take.
        int32_t sizeChange;
    };
    // Words: 0-5 bounds, 6-7 ids, 8-9 offset words, 10-13 the vector, 14-21 the texture entry.
    const Case cases[] = {
        {"bounds", 1, 3, 0},
        {"entry count", 5, 1000, 0},
        {"offset", 8, 0x000FFFF0u, 0},
        {"unaligned offset", 8, 2, 0},
        {"texture array", 9, 16u | (2u << 20), 0},
        {"companion", 19, 1, 0},
        {"short", 0, 0, -static_cast<int32_t>(good.size() * 4) + 20},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = good;
        if (c.sizeChange == 0) words[c.word] = c.value;
        PropertyTable table(kMemShaderRuntime);
        // The old entry shows that a refused block leaves the table empty rather than with its
        // former content.
        table.setFloat(propertyIdOf("old"), 1.0f, 0);
        ReportCapture capture;
        EXPECT_FALSE(table.attachFlat(words.data(), static_cast<uint32_t>(static_cast<int32_t>(words.size() * 4) + c.sizeChange)))
            << c.what;
        EXPECT_EQ(capture.count(), 1u) << c.what;
        EXPECT_EQ(table.entryCount(), 0) << c.what;
    }
    std::vector<uint32_t> words = good;
    PropertyTable table(kMemShaderRuntime);
    // An address one byte past a word boundary is refused even though the 40 bytes lie inside the
    // buffer.
    EXPECT_FALSE(table.attachFlat(reinterpret_cast<uint8_t*>(words.data()) + 1, 40)) << "misaligned";
}

TEST_F(PropertyTableTest, EmptyAndEqualTablesHashAlike) {
    PropertyTable empty(kMemShaderRuntime);
    empty.computeHash();
    // A table without entries hashes to 0 and not to the seed or a hash of nothing.
    EXPECT_EQ(empty.valueHash, 0u);
    EXPECT_EQ(empty.layoutHash, 0u);
    PropertyTable first(kMemShaderRuntime), second(kMemShaderRuntime);
    for (PropertyTable* table : {&first, &second}) {
        table->setFloat(propertyIdOf("x"), 2.0f, 0);
        table->setVector(propertyIdOf("y"), Vector4(1, 1, 1, 1), 0);
        table->computeHash();
    }
    EXPECT_EQ(first.valueHash, second.valueHash);
    EXPECT_EQ(first.layoutHash, second.layoutHash);
    // Changing a value leaves ids and offsets alone, so the value hash moves and the layout hash
    // stays.
    second.setFloat(propertyIdOf("x"), 3.0f, 0);
    second.computeHash();
    EXPECT_NE(first.valueHash, second.valueHash);
    EXPECT_EQ(first.layoutHash, second.layoutHash);

    PropertyTable copy(kMemRefCountedData, first);
    EXPECT_EQ(copy.memoryLabel, kMemRefCountedData);
    EXPECT_EQ(copy.valueHash, first.valueHash);
    // copyFrom takes over the content and keeps the target's own memory label.
    copy.copyFrom(second);
    EXPECT_EQ(copy.memoryLabel, kMemRefCountedData);
    EXPECT_EQ(copy.getFloatAt(0), 3.0f);
}

TEST_F(PropertyTableTest, ColoursAreStoredLinearOnlyInLinearSpace) {
    const PropertyNameId id = propertyIdOf("_Tint");
    const Vector4 half(0.5f, 0.5f, 0.5f, 0.5f);
    const float linearHalf = gammaToLinear(0.5f);
    // Of the three settings, just 1 stores colours converted; -1 and 0 keep the value as given.
    for (int32_t space : {-1, 0, 1}) {
        settings.colorSpace = space;
        PropertyTable table(kMemShaderRuntime);
        table.setVector(id, half, kPropertyFlagColor);
        const Vector4 stored = storedVector(table, 0);
        EXPECT_EQ(stored.x, space == 1 ? linearHalf : 0.5f) << space;
        EXPECT_EQ(stored.w, 0.5f) << "alpha is kept";
        const Vector4 back = table.getVectorAt(0);
        // The way through linear space and back rounds, so the comparison allows a small
        // tolerance.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(back[c], 0.5f, 1e-6f) << space;
    }

    settings.colorSpace = 1;
    PropertyTable table(kMemShaderRuntime);
    // The colour mark belongs to the entry and not to the call. A plain write stores 0.5, a
    // flagged write turns the entry into a colour, and later plain writes are still converted.
    table.setFloat(id, 0.5f, 0);
    EXPECT_EQ(storedFloat(table, 0), 0.5f) << "not a colour yet";
    table.setFloat(id, 0.5f, kPropertyFlagColor);
    EXPECT_EQ(storedFloat(table, 0), linearHalf) << "flag 1 makes the entry a colour";
    table.setFloat(id, 0.5f, 0);
    EXPECT_EQ(storedFloat(table, 0), linearHalf) << "flags 0 keep it one";

    // One component is converted whichever it is, alpha included.
    const PropertyNameId component = propertyIdOf("_Component");
    // The entry does not exist yet, so the other three components come from the default vector.
    // Component 3 is converted here, whereas setVector leaves alpha alone.
    table.setVectorComponent(component, 3, 0.5f, Vector4(1, 1, 1, 1), kPropertyFlagColor);
    const Vector4 stored = storedVector(table, table.findEntry(kPropertyVector, component));
    EXPECT_EQ(stored, Vector4(1, 1, 1, linearHalf));
}

TEST_F(PropertyTableTest, ArraysAreCountedAndBounded) {
    PropertyTable table(kMemShaderRuntime);
    const PropertyNameId id = propertyIdOf("_Weights");
    // A count of 0 is refused with -1 and adds no entry.
    EXPECT_EQ(table.setValues(id, kPropertyFloat, nullptr, 4, 0), -1);
    std::vector<float> values(1024, 2.0f);
    {
        ReportCapture capture;
        // One element past the limit: the array is cut to 1023 elements and reported, but still
        // stored.
        const int32_t position = table.setValues(id, kPropertyFloat, values.data(), 4, 1024);
        ASSERT_GE(position, 0);
        EXPECT_EQ(table.getArrayAt(position).count, 1023);
        EXPECT_EQ(table.valueData.size(), 1023 * 4);
        EXPECT_TRUE(capture.contains("1023"));
    }
    const PropertyNameId four = propertyIdOf("_Four");
    // Null data with a count reserves room, here 4 * 16 = 64 bytes.
    table.setValues(four, kPropertyVector, nullptr, 16, 4);
    std::vector<float> eight(32, 3.0f);
    {
        ReportCapture capture;
        // An entry keeps the count it was created with, so just the first four of the eight
        // vectors are written and one report is made.
        const int32_t position = table.setValues(four, kPropertyVector, eight.data(), 16, 8);
        EXPECT_EQ(table.getArrayAt(position).count, 4);
        EXPECT_EQ(table.valueData.size(), 1023 * 4 + 4 * 16) << "only the stored count is written";
        // Index 15 is the last float of the four stored vectors.
        EXPECT_EQ(static_cast<const float*>(table.getArrayAt(position).data)[15], 3.0f);
        EXPECT_EQ(capture.count(), 1u);
    }
    // A single value takes one element without a warning and never more than its bytes.
    const PropertyNameId single = propertyIdOf("_Single");
    table.setFloat(single, 1.0f, 0);
    {
        ReportCapture capture;
        const float wide[4] = {7, 8, 9, 10};
        // The caller claims 16 bytes per element, but a float entry takes 4. Copying all 16 would
        // run over the values stored behind it.
        table.setValues(single, kPropertyFloat, wide, 16, 1);
        EXPECT_EQ(capture.count(), 0u);
        EXPECT_EQ(table.getFloatAt(table.findEntry(kPropertyFloat, single)), 7.0f);
        // Null data marks an entry that is a single value and not an array.
        EXPECT_EQ(table.getArrayAt(table.findEntry(kPropertyFloat, single)).data, nullptr);
    }
    {
        ReportCapture capture;
        table.reserveArrayEntry(propertyIdOf("_Reserved"), kPropertyMatrix, 2000);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(table.getArrayAt(table.findEntry(kPropertyMatrix, propertyIdOf("_Reserved"))).count, 1023);
        table.reserveArrayEntry(propertyIdOf("_Reserved"), kPropertyMatrix, 5);
        EXPECT_EQ(table.kindEnd(kPropertyMatrix) - table.kindBegin(kPropertyMatrix), 1) << "an existing id stays";
    }
}

TEST_F(PropertyTableTest, ValueDataPastOneMebibyteIsRefusedAndNothingIsStored) {
    PropertyTable table(kMemShaderRuntime);
    for (int i = 0; i < 16; ++i) {
        table.reserveArrayEntry(propertyIdOf(("_Big" + std::to_string(i)).c_str()), kPropertyMatrix, 1023);
    }
    // 16 * 1023 * 64 is 1,047,552 bytes, which leaves 1,024 of the 1,048,576 allowed. Another 1023
    // matrices cannot fit, but one matrix of 64 bytes can.
    ASSERT_EQ(table.valueData.size(), 16 * 1023 * 64);
    const int32_t entries = table.entryCount();
    const int32_t bytes = table.valueData.size();
    ReportCapture capture;
    EXPECT_EQ(table.setValues(propertyIdOf("_TooBig"), kPropertyMatrix, nullptr, 64, 1023), -1);
    EXPECT_TRUE(capture.contains("_TooBig"));
    // The refusal comes without side effects: neither an entry nor value bytes are left behind.
    EXPECT_EQ(table.entryCount(), entries);
    EXPECT_EQ(table.valueData.size(), bytes);
    float matrix[16] = {};
    EXPECT_GE(table.setMatrix(propertyIdOf("_FitsStill"), matrix, 0), 0) << "what fits still goes in";
    const int32_t last = table.entryCount();
    table.setTexture(propertyIdOf("_NoRoom"), nullptr);
    for (int i = 0; i < 100; ++i) table.setFloat(propertyIdOf(("_Fill" + std::to_string(i)).c_str()), 1.0f, 0);
    EXPECT_LE(static_cast<uint32_t>(table.valueData.size()), kMaxPropertyValueBytes);
    for (int32_t p = 0; p < table.entryCount(); ++p) {
        EXPECT_LE(table.valueOffsetAt(p) + propertyKindValueBytes(0), kMaxPropertyValueBytes);
    }
    EXPECT_GT(table.entryCount(), last);
}

TEST_F(PropertyTableTest, ATextureEntryOwnsThreeGeneratedCompanions) {
    PropertyTable table(kMemShaderRuntime);
    // The two leading vectors push the companions to indices 2, 3 and 4, so an index counted from
    // the wrong start would be noticed.
    table.setVector(propertyIdOf("_One"), Vector4(), 0);
    table.setVector(propertyIdOf("_Two"), Vector4(), 0);
    const PropertyNameId id = propertyIdOf("_MainTex");
    table.setTexture(id, nullptr);
    // A null texture leaves an unbound entry that still has its links: the last three words point
    // to the scale-offset, texel-size and decode vectors.
    expectEntry(textureOf(table, id), {0, 0, 1, 0, -1, 2, 3, 4});
    const Vector4 expected[3] = {{1, 1, 0, 0}, {1, 1, 1, 1}, {1, 1, 0, 0}};
    const char* suffixes[3] = {kScaleOffsetSuffix, kTexelSizeSuffix, kDecodeSuffix};
    for (int i = 0; i < 3; ++i) {
        // Companion indices count from the start of the vector range, so the range start has to be
        // added to get a table position.
        const int32_t position = table.kindBegin(kPropertyVector) + 2 + i;
        EXPECT_EQ(storedVector(table, position), expected[i]);
        EXPECT_NE(table.offsetWords[position] & kOffsetWordGenerated, 0u);
        // A companion is registered under the texture's name plus a suffix, which lets it be found
        // by name when the index is of no use.
        EXPECT_EQ(table.nameIds[position], propertyIdOf((std::string("_MainTex") + suffixes[i]).c_str()));
    }

    // A texture object fills the binding, its texel size and its decode vector.
    FakeTexture texture;
    texture.usageMode = 2;
    texture.colorSpaceFlag = 1;
    settings.colorSpace = 1;
    // The y scale alone is within the tolerance of 1, while x is 2, so both are stored as given.
    table.setTextureWithScaleOffset(id, &texture, 2.0f, 1.0f + kScaleOffsetSnapTolerance / 2, 0.0f, 0.5f);
    expectEntry(textureOf(table, id), {7, 2, 1, 3, -1, 2, 3, 4});
    const int32_t vectors = table.kindBegin(kPropertyVector);
    EXPECT_EQ(storedVector(table, vectors + 2), Vector4(2.0f, 1.0f + kScaleOffsetSnapTolerance / 2, 0.0f, 0.5f))
        << "scale snaps only as a pair";
    EXPECT_EQ(storedVector(table, vectors + 3), Vector4(1.0f / 64, 1.0f / 32, 64, 32));
    EXPECT_EQ(storedVector(table, vectors + 4), textureDecodeVector(2, 1, 1, 1.0f));
    // The alternative binding brings another texture id and another size, 16 by 8, but the same
    // reciprocals. Both scales are now close to 1 and snap; the offset 0.5 keeps the offset pair
    // from snapping.
    table.setTextureWithScaleOffsetAlt(id, &texture, 1.0f + kScaleOffsetSnapTolerance / 2, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(textureOf(table, id).textureId, 8);
    EXPECT_EQ(storedVector(table, vectors + 2), Vector4(1, 1, 0, 0.5f));
    EXPECT_EQ(storedVector(table, vectors + 3), Vector4(1.0f / 64, 1.0f / 32, 16, 8));
    table.setTextureScaleOffsetComponent(id, 3, kScaleOffsetSnapTolerance / 4);
    EXPECT_EQ(storedVector(table, vectors + 2), Vector4(1, 1, 0, 0)) << "both offsets within the tolerance";
    // Two plain vectors, three companions and the texture make six. The repeated setters reused
    // them all.
    EXPECT_EQ(table.entryCount(), 6);
    table.setVector(propertyIdOf("_Between"), Vector4(), 0);  // other kinds grow; companion indices stay valid

    // A texture known by id only brings its own texel size and decode vector; id 0 binds nothing.
    const PropertyNameId target = propertyIdOf("_Target");
    const TextureDescription description{21, 4, 6, Vector4(0.5f, 0.25f, 2, 4), Vector4(3, 1, 0, 1)};
    table.setTextureFromDescription(target, &description);
    const TextureEntry described = textureOf(table, target);
    EXPECT_EQ(described.textureId, 21);
    EXPECT_EQ(described.dimension, 4);
    EXPECT_EQ(described.auxiliary, 6);
    EXPECT_EQ(storedVector(table, table.kindBegin(kPropertyVector) + described.texelSizeIndex), description.texelSize);
    EXPECT_EQ(storedVector(table, table.kindBegin(kPropertyVector) + described.decodeIndex), description.decode);
    const TextureDescription unbound{0, 4, 6, Vector4(9, 9, 9, 9), Vector4(9, 9, 9, 9)};
    // With texture id 0 the rest of the description is ignored: dimension and auxiliary fall back
    // to 0 and the decode vector to its default. The companions stay linked.
    table.setTextureFromDescription(target, &unbound);
    expectEntry(textureOf(table, target), {0, 0, 1, 0, -1, described.scaleOffsetIndex, described.texelSizeIndex,
                                           described.decodeIndex});
    EXPECT_EQ(storedVector(table, table.kindBegin(kPropertyVector) + described.decodeIndex), kDefaultDecodeVector);

    // Bare insertions carry no companions.
    const PropertyNameId bare = propertyIdOf("_Bare"), byId = propertyIdOf("_ById");
    table.setTextureNoScaleOffset(bare, &texture);
    const TextureEntry noScale = textureOf(table, bare);
    EXPECT_EQ(noScale.scaleOffsetIndex, -1);
    // Leaving out the scale-offset vector does not leave out the texel size.
    EXPECT_GE(noScale.texelSizeIndex, 0);
    table.setTextureById(byId, 9, 4, 1);
    expectEntry(textureOf(table, byId), {9, 4, 1, 1, -1, -1, -1, -1});
}

TEST_F(PropertyTableTest, ABoundDimensionUnlikeTheDeclaredOneWarns) {
    PropertyTable table(kMemShaderRuntime);
    const TexturePropertyDeclaration declaration{"_White", 2};
    const PropertyNameId id = propertyIdOf("_Declared");
    // The result is a byte offset into the value data, not a table position, so the entry is
    // fetched with textureEntryAtOffset.
    const int32_t offset = table.addTextureEntry(id, &declaration);
    const TextureEntry* entry = table.textureEntryAtOffset(offset);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->expectedDimension, 2);
    // Declared but never bound: dimension and auxiliary are -1 until a setter runs, and the
    // default texture is kept as the property id of its name.
    EXPECT_EQ(entry->dimension, -1);
    EXPECT_EQ(entry->auxiliary, -1);
    EXPECT_EQ(entry->defaultTextureId, propertyIdOf("_White"));
    struct Case {
        TextureId texture;
        int32_t dimension;
        bool warns;
    };
    // The declared dimension is 2. Binding texture id 0 passes quietly with dimension 0 but warns
    // with 3, so the id alone does not silence the check.
    const Case cases[] = {{5, 2, false}, {5, 4, true}, {0, 0, false}, {0, 3, true}};
    for (const Case& c : cases) {
        // Clears what was already reported, so a warning from an earlier case cannot hide the one
        // expected here.
        clearReportOnce();
        ReportCapture capture;
        table.setTextureById(id, c.texture, c.dimension, 0);
        EXPECT_EQ(capture.count(), c.warns ? 1u : 0u) << c.dimension;
        if (c.warns) {
            EXPECT_TRUE(capture.contains("_Declared"));
        }
    }
    clearReportOnce();
    ReportCapture capture;
    table.setTextureById(propertyIdOf("_Any"), 5, 4, 0);
    EXPECT_EQ(capture.count(), 0u) << "expected dimension 1 takes any";
}

TEST_F(PropertyTableTest, CopiesOfTextureEntriesFindTheirCompanionsAgainByName) {
    PropertyTable source(kMemShaderRuntime);
    const PropertyNameId id = propertyIdOf("_Detail");
    FakeTexture texture;
    source.setTextureWithScaleOffset(id, &texture, 2, 2, 0.25f, 0.25f);
    PropertyTable target(kMemShaderRuntime);
    // An extra vector shifts the positions, so the companion is at index 0 in the source but 1 in
    // the target. Indices copied unchanged would point to the wrong vector.
    target.setVector(propertyIdOf("_Before"), Vector4(9, 9, 9, 9), 0);
    target.copyTextureEntryFrom(id, source);
    const TextureEntry copied = textureOf(target, id);
    // The binding is copied while all three links are reset to -1. The companion vectors come
    // along as ordinary entries with their generated mark.
    expectEntry(copied, {7, 2, 1, 3, -1, -1, -1, -1});
    const int32_t scale = target.findEntry(kPropertyVector, propertyIdOf("_Detail_ScaleOffset"));
    ASSERT_GE(scale, 0);
    EXPECT_EQ(storedVector(target, scale), Vector4(2, 2, 0.25f, 0.25f));
    EXPECT_NE(target.offsetWords[scale] & kOffsetWordGenerated, 0u);
    target.setTextureScaleOffsetVector(id, 3, 3, 0, 0);
    // Writing through the texture finds the companion by name and stores its index in the entry
    // again.
    EXPECT_EQ(textureOf(target, id).scaleOffsetIndex, scale - target.kindBegin(kPropertyVector));
    EXPECT_EQ(storedVector(target, scale), Vector4(3, 3, 0, 0));

    // A raw entry whose indices do not fit this table finds its companions by name too.
    TextureEntry raw = copied;
    raw.texelSizeIndex = 1000;
    PropertyTable other(kMemShaderRuntime);
    other.setTextureRaw(id, raw);
    // The arguments are width, height and their reciprocals; the stored vector puts the
    // reciprocals first.
    other.setTextureByIdWithSize(id, 4, 128, 64, 1.0f / 128, 1.0f / 64);
    const int32_t texel = other.findEntry(kPropertyVector, propertyIdOf("_Detail_TexelDims"));
    EXPECT_EQ(storedVector(other, texel), Vector4(1.0f / 128, 1.0f / 64, 128, 64));
}

TEST_F(PropertyTableTest, LerpBlendsFloatsAndVectorsOnly) {
    settings.colorSpace = 1;
    PropertyTable from(kMemShaderRuntime), to(kMemShaderRuntime), out(kMemShaderRuntime);
    const PropertyNameId f = propertyIdOf("_F"), missing = propertyIdOf("_Missing"), color = propertyIdOf("_C"),
                         t = propertyIdOf("_T");
    from.setFloat(f, 1.0f, 0);
    to.setFloat(f, 3.0f, 0);
    from.setFloat(missing, 4.0f, 0);
    from.setVector(color, Vector4(0.2f, 0.2f, 0.2f, 0.0f), kPropertyFlagColor);
    to.setVector(color, Vector4(0.8f, 0.8f, 0.8f, 1.0f), kPropertyFlagColor);
    from.setTextureById(t, 3, 2, 0);
    float matrix[16] = {};
    from.setMatrix(propertyIdOf("_M"), matrix, 0);
    out.lerp(from, to, 0.5f);
    EXPECT_EQ(out.getFloatAt(out.findEntry(kPropertyFloat, f)), 2.0f);
    // The absent side counts as 0, so 4 and 0 meet halfway at 2.
    EXPECT_EQ(out.getFloatAt(out.findEntry(kPropertyFloat, missing)), 2.0f) << "an absent value blends from 0";
    const Vector4 blended = out.getVectorAt(out.findEntry(kPropertyVector, color));
    // Colours are stored linear here, so the stored values are averaged and the getter converts
    // the result back to gamma. Alpha takes no part in the conversion: 0 and 1 give 0.5.
    const float expected = linearToGamma((gammaToLinear(0.2f) + gammaToLinear(0.8f)) / 2);
    EXPECT_NEAR(blended.x, expected, 1e-6f) << "colours blend in linear space";
    EXPECT_NEAR(blended.w, 0.5f, 1e-6f);
    // The source holds a matrix and a texture, yet neither reaches the output.
    EXPECT_EQ(out.kindEnd(kPropertyMatrix) - out.kindBegin(kPropertyMatrix), 0);
    EXPECT_EQ(out.kindEnd(kPropertyTexture) - out.kindBegin(kPropertyTexture), 0);
}

TEST_F(PropertyTableTest, PendingEntriesMergeAfterTheirKindsInQueueOrder) {
    PropertyTable table(kMemShaderRuntime);
    const PropertyNameId a = propertyIdOf("a"), v = propertyIdOf("v"), t = propertyIdOf("t"), u = propertyIdOf("u"),
                         w = propertyIdOf("w"), b = propertyIdOf("b"), m = propertyIdOf("m"), w2 = propertyIdOf("w2");
    table.setFloat(a, 1, 0);
    table.setVector(v, Vector4(1, 1, 1, 1), 0);
    table.setTextureById(t, 4, 2, 0);
    table.setBuffer(u, 77, 0);
    table.computeHash();
    const uint32_t hash = table.valueHash;

    DynamicArray<PendingPropertyEntry> pending(kMemShaderRuntime);
    // Committing an empty queue changes nothing. The bounds show one float, one vector, no matrix,
    // one texture and one buffer.
    table.commitPendingEntries(pending);
    EXPECT_EQ(std::vector<int32_t>(table.kindBounds, table.kindBounds + 6), (std::vector<int32_t>{0, 1, 2, 2, 3, 4}));

    const Vector4 wValue(2, 2, 2, 2);
    const float bValue = 5;
    float mValue[16] = {};
    mValue[0] = 9;
    const int32_t dataBefore = table.valueData.size();
    ASSERT_TRUE(table.queuePendingEntry(pending, kPropertyVector, w, &wValue));
    ASSERT_TRUE(table.queuePendingEntry(pending, kPropertyFloat, b, &bValue));
    ASSERT_TRUE(table.queuePendingEntry(pending, kPropertyMatrix, m, mValue));
    EXPECT_FALSE(table.queuePendingEntry(pending, kPropertyTexture, t, &wValue)) << "textures never queue";
    // The value bytes are appended at once when an entry is queued; its id and offset word wait
    // for the commit.
    EXPECT_EQ(table.valueData.size(), dataBefore + 16 + 4 + 64);
    EXPECT_EQ(table.findEntry(kPropertyFloat, b), -1) << "queued entries are not visible yet";
    table.commitPendingEntries(pending);
    EXPECT_TRUE(pending.empty());
    // Each queued entry goes behind the existing ones of its kind: b after a, w after v, and m
    // into the matrix range that was empty.
    EXPECT_EQ(std::vector<PropertyNameId>(table.nameIds.begin(), table.nameIds.end()),
              (std::vector<PropertyNameId>{a, b, v, w, m, t, u}));
    EXPECT_EQ(std::vector<int32_t>(table.kindBounds, table.kindBounds + 6), (std::vector<int32_t>{0, 2, 4, 5, 6, 7}));
    EXPECT_EQ(table.getFloatAt(1), 5.0f);
    EXPECT_EQ(table.getVectorAt(3), wValue);
    EXPECT_EQ(static_cast<const float*>(table.valueAt(4))[0], 9.0f);
    EXPECT_EQ(textureOf(table, t).textureId, 4);
    // The values of a, v and t take 4 + 16 + 32 = 52 bytes before u. The commit moved its position
    // from 3 to 6 but not its value.
    EXPECT_EQ(table.findBufferOffset(u), 52);

    // A second queue lands after the kind's entries in queue order; a repeated id is not looked up.
    ASSERT_TRUE(table.queuePendingEntry(pending, kPropertyVector, w2, &wValue));
    // Setters look an id up first, but queueing does not, so v is now in the table twice.
    ASSERT_TRUE(table.queuePendingEntry(pending, kPropertyVector, v, &wValue));
    table.commitPendingEntries(pending);
    EXPECT_EQ(std::vector<PropertyNameId>(table.nameIds.begin(), table.nameIds.end()),
              (std::vector<PropertyNameId>{a, b, v, w, w2, v, m, t, u}));
    EXPECT_EQ(table.findEntry(kPropertyVector, v), 2) << "the first occurrence wins";
    // After a commit the old hash no longer describes the content, until computeHash is called.
    EXPECT_EQ(table.valueHash, hash) << "the hashes are the owner's to recompute";
}

TEST(PropertyTableLookups, FloatsAndMatricesByIndexAndOffset) {
    // Plain numbers serve as ids, since these lookups go by id and need no registered name.
    PropertyTable table(kMemDefault);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    table.setMatrix(3, identity, 0);       // value bytes 0..63
    table.setFloat(4, 1.0f, 0);            // 64
    table.setVector(5, Vector4{}, 0);      // 68
    table.setFloat(6, 2.0f, 0);            // 84
    table.setMatrix(7, identity, 0);       // 88
    EXPECT_EQ(table.findFloatIndex(4), 0);
    EXPECT_EQ(table.findFloatIndex(6), 1);
    EXPECT_EQ(table.findFloatOffset(6), 84);
    EXPECT_EQ(table.findMatrixIndex(3), 3) << "after the two floats and the vector";
    EXPECT_EQ(table.findMatrixIndex(7), 4);
    EXPECT_EQ(table.findMatrixOffset(7), 88);
    EXPECT_EQ(table.findMatrixOffset(3), 0);
    // Id 5 exists but as a vector, and 9 does not exist. Lookups for another kind treat both as
    // absent.
    for (const PropertyNameId id : {5, 9}) {
        EXPECT_EQ(table.findFloatIndex(id), -1);
        EXPECT_EQ(table.findMatrixIndex(id), -1);
        EXPECT_EQ(table.findFloatOffset(id), -1);
        EXPECT_EQ(table.findMatrixOffset(id), -1);
    }
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(PropertyTableTest, TheChangeStampMovesWithEveryChangeAndTravelsWithACopy) {
    PropertyTable table(kMemShaderRuntime);
    PropertyTable other(kMemShaderRuntime);
    EXPECT_NE(table.changeStamp, 0u);
    EXPECT_NE(table.changeStamp, other.changeStamp) << "two empty tables are not the same state";

    const PropertyNameId a = propertyIdOf("_StampA");
    const float matrix[16] = {1};
    struct Step {
        const char* what;
        void (*change)(PropertyTable&, PropertyNameId, const float*);
    };
    // The steps run in turn on one table and one id. The id may exist once per kind, so the first
    // vector, matrix and texture writes insert, while the second float write overwrites.
    const Step steps[] = {
        {"setFloat", [](PropertyTable& t, PropertyNameId id, const float*) { t.setFloat(id, 1.0f, 0); }},
        {"setFloat again, same name", [](PropertyTable& t, PropertyNameId id, const float*) { t.setFloat(id, 2.0f, 0); }},
        {"setVector", [](PropertyTable& t, PropertyNameId id, const float*) { t.setVector(id, {1, 2, 3, 4}, 0); }},
        {"setMatrix", [](PropertyTable& t, PropertyNameId id, const float* m) { t.setMatrix(id, m, 0); }},
        {"setTextureById", [](PropertyTable& t, PropertyNameId id, const float*) { t.setTextureById(id, 7, 2, 0); }},
        {"clear", [](PropertyTable& t, PropertyNameId, const float*) { t.clear(true); }},
    };
    for (const Step& step : steps) {
        const uint32_t before = table.changeStamp;
        step.change(table, a, matrix);
        EXPECT_NE(table.changeStamp, before) << step.what;
        // The stamp has to stay nonzero through each of these changes as well.
        EXPECT_NE(table.changeStamp, 0u) << step.what;
    }

    table.setFloat(a, 3.0f, 0);
    // The copy takes the source's stamp rather than a fresh one, so equal stamps stand for the
    // same state.
    other.copyFrom(table);
    EXPECT_EQ(other.changeStamp, table.changeStamp) << "a copy holds the same state";
    const PropertyTable constructed(kMemShaderRuntime, table);
    EXPECT_EQ(constructed.changeStamp, table.changeStamp);
    // The stamp is not derived from the content: writing 3 over 3 still moves it.
    other.setFloat(a, 3.0f, 0);
    EXPECT_NE(other.changeStamp, table.changeStamp) << "a write counts as a change even with the same value";
}

// Null yields a new table with one reference. A table with a single holder is handed back as it
// is, so its changes happen in place; a shared one is copied, so the other holder does not see
// them.
TEST_F(PropertyTableTest, AWritableTableIsTheTableWhenUnsharedAndACopyWhenShared) {
    auto* table = makeWritablePropertyTable(nullptr, kMemShaderRuntime);
    ASSERT_NE(table, nullptr);
    table->setFloat(propertyIdOf("_Shared"), 5.0f, 0);
    EXPECT_EQ(makeWritablePropertyTable(table, kMemShaderRuntime), table);
    table->retain();  // a second holder
    // The count goes from 2 to 1: the caller gives up its reference to the shared table and gets
    // one to the copy. Using the old pointer afterwards relies on the second holder.
    PropertyTable* copy = makeWritablePropertyTable(table, kMemShaderRuntime);
    ASSERT_NE(copy, table);
    EXPECT_EQ(table->referenceCount(), 1) << "the caller's reference moved to the copy";
    EXPECT_EQ(copy->referenceCount(), 1);
    EXPECT_EQ(copy->changeStamp, table->changeStamp);
    EXPECT_EQ(copy->entryCount(), 1);
    // Each table has one reference left, so one release apiece balances the counts.
    table->release(kMemShaderRuntime);
    copy->release(kMemShaderRuntime);
}

}  // namespace
}  // namespace engine::test
