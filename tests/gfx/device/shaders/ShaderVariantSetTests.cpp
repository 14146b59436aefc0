/*
 * Checks ShaderVariantSet, which maps the instance id of a shader to a sorted list of pass modes
 * and keyword sets. The tests cover its order, its edits, the warmed-up mark that a change clears,
 * and its stored form. Expected streams are put together by hand with Bytes and compared with what
 * the set writes, then read back. Keyword indices hold for one run only while the stored form has
 * names, so the order in a file cannot be relied on when it is read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// The numbers are keyword indices; an empty list gives the set with no keyword enabled.
KeywordSet keywords(std::initializer_list<int32_t> bits) {
    KeywordSet set;
    for (int32_t bit : bits)
        set.enable(bit);
    return set;
}

class ShaderVariantSetTest : public ShaderAssetTest {
protected:
    ShaderVariantSet* makeSet() {
        return static_cast<ShaderVariantSet*>(
            createObjectOfClass(ShaderVariantSet::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }

    // Returns a copy. A shader that is not listed and one listed without entries both give an
    // empty vector, so tests that must tell them apart look at variantsByShader directly.
    std::vector<ShaderVariantEntry> entriesOf(const ShaderVariantSet& set, const ShaderAsset* shader) {
        const auto found = set.variantsByShader().find(shader->getInstanceId());
        if (found == set.variantsByShader().end()) return {};
        return std::vector<ShaderVariantEntry>(found->second.begin(), found->second.end());
    }
};

// Mode decides first, so mode 1 leads despite its high keyword 200. Within mode 4 the sets compare
// like large binary numbers: {0} is 1, {0,1,2} is 7 and {3} is 8, so one higher bit outweighs
// several lower ones. The entries are added out of order to make the set do the sorting.
TEST_F(ShaderVariantSetTest, EntriesStaySortedByPassModeThenKeywordsFromTheTopWord) {
    ShaderAsset* shader = makeShader("Tests/Variants", {"Always"});
    ShaderVariantSet* set = makeSet();
    EXPECT_TRUE(set->add(shader, 4, keywords({3})));
    EXPECT_TRUE(set->add(shader, 1, keywords({200})));
    EXPECT_TRUE(set->add(shader, 4, keywords({0})));
    EXPECT_TRUE(set->add(shader, 4, keywords({255})));
    EXPECT_TRUE(set->add(shader, 4, keywords({0, 1, 2})));
    const std::vector<ShaderVariantEntry> entries = entriesOf(*set, shader);
    const std::vector<ShaderVariantEntry> expected = {
        {keywords({200}), 1}, {keywords({0}), 4}, {keywords({0, 1, 2}), 4}, {keywords({3}), 4}, {keywords({255}), 4}};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(set->getVariantCount(), 5);
}

TEST_F(ShaderVariantSetTest, AddingTwiceAndBadArgumentsChangeNothing) {
    ShaderAsset* shader = makeShader("Tests/Variants", {"Always"});
    ShaderVariantSet* set = makeSet();
    // Marked first, so that the add below has a mark to clear.
    set->setWarmedUp(true);
    EXPECT_TRUE(set->add(shader, 0, keywords({5})));
    EXPECT_FALSE(set->isWarmedUp());
    set->setWarmedUp(true);
    EXPECT_FALSE(set->add(shader, 0, keywords({5})));
    EXPECT_TRUE(set->isWarmedUp());  // cleared only by a change
    // Values on both sides of the valid range. The largest int also catches a range check that
    // would overflow by adding to the mode before comparing.
    for (int32_t mode : {13, -1, 0x7FFFFFFF}) {
        // A fresh set for each mode shows that a refused add does not leave the shader behind with
        // an empty list.
        ShaderVariantSet* fresh = makeSet();
        EXPECT_FALSE(fresh->add(shader, mode, keywords({})));
        EXPECT_FALSE(fresh->contains(shader, mode, keywords({})));
        EXPECT_TRUE(fresh->variantsByShader().empty()) << mode;
    }
    EXPECT_FALSE(set->add(nullptr, 0, keywords({})));
    EXPECT_EQ(set->getVariantCount(), 1);
}

// Removing the last entry leaves the shader listed with nothing under it, and only clear drops the
// shader itself.
TEST_F(ShaderVariantSetTest, RemovingKeepsTheShaderAndNeverAddsOne) {
    ShaderAsset* listed = makeShader("Tests/Listed", {"Always"});
    ShaderAsset* other = makeShader("Tests/Other", {"Always"});
    ShaderVariantSet* set = makeSet();
    set->add(listed, 2, keywords({1}));
    EXPECT_FALSE(set->remove(other, 2, keywords({1})));
    // Looking up an unlisted shader in order to remove from it must not insert it into the map.
    EXPECT_EQ(set->variantsByShader().count(other->getInstanceId()), 0u);
    EXPECT_FALSE(set->remove(listed, 2, keywords({2})));
    set->setWarmedUp(true);
    EXPECT_TRUE(set->remove(listed, 2, keywords({1})));
    EXPECT_FALSE(set->isWarmedUp());
    EXPECT_FALSE(set->contains(listed, 2, keywords({1})));
    ASSERT_EQ(set->variantsByShader().count(listed->getInstanceId()), 1u);
    EXPECT_EQ(set->getVariantCount(), 0);
    set->clear();
    EXPECT_TRUE(set->variantsByShader().empty());
}

// Little-endian words and aligned strings, as a stream holds them.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& word(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    // Writes the length, the characters, and zeros up to the next multiple of four. "FOG_ON" takes
    // 4 + 6 + 2 = 12 bytes. The padding counts from the start of data, so pieces can be joined
    // later because each one is itself a multiple of four long.
    Bytes& text(const char* value) {
        word(uint32_t(std::strlen(value)));
        for (const char* c = value; *c != 0; ++c)
            data.push_back(uint8_t(*c));
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    // A reference takes three words, of which only the first, the id, is not zero here.
    Bytes& reference(int32_t id) { return word(uint32_t(id)).word(0).word(0); }
};

// The same content is checked along three routes: the bytes written, a plain read of them, and a
// conversion guided by a generated schema.
TEST_F(ShaderVariantSetTest, TheStoredFormListsShadersByIdWithKeywordNames) {
    ShaderAsset* first = makeShader("Tests/First", {"Always"});
    ShaderAsset* second = makeShader("Tests/Second", {"Always"});
    // Registered before ALPHA_CUT, yet the stored text below has ALPHA_CUT first: names within an
    // entry are in alphabetical order, not in order of index.
    const int32_t fog = keywordIndexForName("FOG_ON");
    const int32_t alpha = keywordIndexForName("ALPHA_CUT");
    ShaderVariantSet* set = makeSet();
    set->add(second, 3, keywords({fog, alpha}));
    set->add(first, 1, keywords({}));
    set->add(second, 0, keywords({fog}));
    ShaderAsset* emptied = makeShader("Tests/Emptied", {"Always"});
    set->add(emptied, 0, keywords({}));
    // Leaves a shader with no entries, which must still be written, with a count of 0, and be read
    // back.
    set->remove(emptied, 0, keywords({}));

    // Each shader's part, written in ascending id order.
    std::map<int32_t, Bytes> parts;
    // After the reference comes the number of entries, and each entry is its keyword text followed
    // by its mode. The map sorts the parts by id, so the test need not know which shader was given
    // the lower one.
    parts[first->getInstanceId()].reference(first->getInstanceId()).word(1).text("").word(1);
    parts[second->getInstanceId()]
        .reference(second->getInstanceId())
        .word(2)
        .text("FOG_ON")
        .word(0)
        .text("ALPHA_CUT FOG_ON")
        .word(3);
    parts[emptied->getInstanceId()].reference(emptied->getInstanceId()).word(0);
    Bytes expected;
    // The stream opens with an empty text and the number of shaders, including the emptied one.
    expected.text("").word(3);
    for (const auto& [id, part] : parts)
        expected.data.insert(expected.data.end(), part.data.begin(), part.data.end());
    const std::vector<uint8_t> bytes = writeStreamed(set, 0);
    EXPECT_EQ(bytes, expected.data);

    ShaderVariantSet* read = makeSet();
    readStreamed(read, bytes, 0, false);
    EXPECT_EQ(writeStreamed(read, 0), bytes);
    EXPECT_TRUE(read->contains(second, 3, keywords({fog, alpha})));
    EXPECT_EQ(read->variantsByShader().count(emptied->getInstanceId()), 1u);

    StoredObject stored;
    generateSchemaForObject(set, &stored.tree, 0);
    stored.bytes = toByteArray(bytes);
    ShaderVariantSet* converted = makeSet();
    convertObject(stored, converted);
    EXPECT_EQ(writeStreamed(converted, 0), bytes);

    struct Shift final : ReferenceFunctor {
        // Adds the same amount to each id, so the order of the shaders is kept and the first key
        // can be compared with the first part.
        InstanceId operator()(InstanceId id, uint32_t) override { return id + 1000; }
    } shift;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &shift;
    // The ids are the keys of the map, so remapping has to rebuild the keys and not just change
    // values in place.
    converted->transferRemap(remapper);
    EXPECT_EQ(converted->variantsByShader().begin()->first, parts.begin()->first + 1000);
}

// Written with ZED_KEY as the lower index, the file lists ZED_KEY, ALPHA_KEY, then both. Once the
// indices are exchanged the first two entries are in the wrong order, and the read has to sort
// them.
TEST_F(ShaderVariantSetTest, AFileWrittenUnderAnotherKeywordOrderIsSortedWhenRead) {
    ShaderAsset* shader = makeShader("Tests/Order", {"Always"});
    // This run: ZED_KEY before ALPHA_KEY.
    const int32_t zed = keywordIndexForName("ZED_KEY");
    const int32_t alpha = keywordIndexForName("ALPHA_KEY");
    ASSERT_LT(zed, alpha);
    ShaderVariantSet* written = makeSet();
    written->add(shader, 0, keywords({zed}));
    written->add(shader, 0, keywords({alpha}));
    written->add(shader, 0, keywords({zed, alpha}));
    const std::vector<uint8_t> bytes = writeStreamed(written, 0);

    // The reading run registered them the other way round.
    destroyKeywordRegistry();
    initKeywordRegistry();
    const int32_t alphaNow = keywordIndexForName("ALPHA_KEY");
    const int32_t zedNow = keywordIndexForName("ZED_KEY");
    ASSERT_LT(alphaNow, zedNow);
    for (bool swapped : {false}) {
        ShaderVariantSet* read = makeSet();
        readStreamed(read, bytes, 0, swapped);
        EXPECT_TRUE(read->contains(shader, 0, keywords({alphaNow})));
        EXPECT_TRUE(read->contains(shader, 0, keywords({zedNow})));
        // A refused add shows that the entry was found where the sort order puts it; in an
        // unsorted list the search could miss it and insert a duplicate.
        EXPECT_FALSE(read->add(shader, 0, keywords({alphaNow})));
        EXPECT_EQ(read->getVariantCount(), 3);
        const std::vector<ShaderVariantEntry> entries = entriesOf(*read, shader);
        // The comparison is strict, so it rules out equal neighbours as well as a wrong order.
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_TRUE(shaderVariantEntryLess(entries[i - 1], entries[i]));
    }
}

// The first block for a shader wins. Its two equal entries of mode 4 become one, and the second
// block for the same id is dropped whole, so mode 7 does not appear.
TEST_F(ShaderVariantSetTest, ARepeatedStoredShaderOrEntryIsDropped) {
    ShaderAsset* shader = makeShader("Tests/Repeats", {"Always"});
    const int32_t id = shader->getInstanceId();
    Bytes stored;
    stored.text("").word(2);
    stored.reference(id).word(2).text("").word(4).text("").word(4);
    stored.reference(id).word(1).text("").word(7);
    ShaderVariantSet* read = makeSet();
    readStreamed(read, stored.data, 0, false);
    EXPECT_EQ(read->getVariantCount(), 1);
    EXPECT_TRUE(read->contains(shader, 4, keywords({})));
    EXPECT_FALSE(read->contains(shader, 7, keywords({})));
}

TEST_F(ShaderVariantSetTest, KeywordNamesAreTrimmedAndEmptyOnesSkipped) {
    // Empty, blank and null names add nothing, and the padded name and the plain one lead to the
    // same keyword, so five names enable one bit.
    const char* names[] = {"", " \t ", "  LIGHT_ON\t", nullptr, "LIGHT_ON"};
    const KeywordSet set = keywordSetFromNames(names, 5);
    EXPECT_EQ(set.count(), 1);
    EXPECT_TRUE(set.isEnabled(keywordIndexForName("LIGHT_ON")));
    const char* blank[] = {"", "\t"};
    EXPECT_EQ(keywordSetFromNames(blank, 2).count(), 0);
}

}  // namespace
}  // namespace engine::test
