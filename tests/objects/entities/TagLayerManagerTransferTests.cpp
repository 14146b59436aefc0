/*
 * Checks how the tag and layer table is stored and read back. Expected byte streams are built by
 * hand and compared with what the manager writes, or fed to it in either byte order. Further tests
 * look at the schema that describes the data, and at converting reads, which go by a stored schema
 * instead of the current layout. The last one reads version 1 data, where each layer was a field
 * of its own. In all of them built-in names must survive a read.
 */
#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "schema/SchemaBlobWriter.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Holds the manager under test and builds the stream that its current layout should have.
class TagLayerManagerTransferTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        manager = make<TagLayerManager>(*TagLayerManager::staticDescriptor());
    }

    // tags, then layers (32, names as given, the rest empty), then draw groups.
    static std::vector<uint8_t> stream(bool big, const std::vector<const char*>& tags,
                                       const std::vector<const char*>& layers,
                                       const std::vector<std::pair<const char*, int32_t>>& groups) {
        ByteBuilder b(big);
        b.u32(uint32_t(tags.size()));
        // Each text is a 32-bit length followed by its characters, then padding to a multiple of
        // four. "Enemy" takes 4 + 5 bytes, padded to 12.
        for (const char* tag : tags) b.text(tag).align();
        b.u32(uint32_t(layers.size()));
        for (const char* layer : layers) b.text(layer).align();
        b.u32(uint32_t(groups.size()));
        for (const auto& [name, id] : groups) b.text(name).align().u32(uint32_t(id)).align();
        return b.bytes;
    }

    std::vector<const char*> currentLayers() const {
        std::vector<const char*> names;
        // The list borrows the characters from the manager's strings, so it has to be used before
        // a layer name changes.
        for (int32_t i = 0; i < 32; ++i) names.push_back(manager->getLayerName(i).c_str());
        return names;
    }

    TagLayerManager* manager = nullptr;
};

TEST_F(TagLayerManagerTransferTest, TheWrittenFormIsTagsLayersAndGroups) {
    manager->addNameEntry(20000, EngineString("Enemy"));
    manager->addNameEntry(20001, EngineString("Pickup"));
    manager->addLayerName(8, EngineString("Ground"));
    // Only the two project tags are expected, as built-in tags are not written. All 32 layers are,
    // built-in and empty ones included, since a layer's position is its index.
    const std::vector<uint8_t> expected =
        stream(false, {"Enemy", "Pickup"}, currentLayers(), {{manager->getDrawGroupName(0), 0}});
    EXPECT_EQ(writeStreamed(manager, 0), expected);
    // The tag block spelled out: count, "Enemy" padded to 8, "Pickup" padded to 8.
    const std::vector<uint8_t> head(expected.begin(), expected.begin() + 4 + 12 + 12);
    EXPECT_EQ(head, (std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 0, 0, 'E', 'n', 'e', 'm', 'y', 0, 0, 0,
                                          6, 0, 0, 0, 'P', 'i', 'c', 'k', 'u', 'p', 0, 0}));
}

TEST_F(TagLayerManagerTransferTest, ReadingNumbersTagsFromTwentyThousandAndAppliesProjectLayersOnly) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // Forty entries, more than the 32 slots. Position 3 is among the reserved slots 0 to 7, 8
        // and 31 are the ends of the project range, and 35 has no slot.
        std::vector<const char*> layers(40, "");
        layers[3] = "NotApplied";
        layers[8] = "Ground";
        layers[31] = "Last";
        layers[35] = "Beyond";
        // The second round reads into the same manager, so the checks below hold only if a read
        // replaces the earlier project tags and draw groups instead of adding to them.
        readStreamed(manager, stream(swapped, {"a", "", "b"}, layers, {{"Back", 5}, {"Front", 9}}), 0, swapped);
        EXPECT_EQ(manager->tagIdForName(EngineString("a")), 20000);
        // A tag's id is 20000 plus its position. The empty name at position 1 uses up 20001, so
        // "b" gets 20002.
        EXPECT_EQ(manager->tagIdForName(EngineString("b")), 20002);
        EXPECT_TRUE(manager->tagNameForId(20001).empty());
        EXPECT_EQ(manager->tagNameForId(2).length(), 6u) << "built-in tags stay";
        EXPECT_EQ(manager->getLayerName(3), EngineString(""));
        EXPECT_EQ(manager->getLayerName(1).length(), 13u) << "reserved layers keep their built-in names";
        EXPECT_EQ(manager->getLayerName(8), EngineString("Ground"));
        EXPECT_EQ(manager->getLayerName(31), EngineString("Last"));
        EXPECT_EQ(manager->layerIndexForName(EngineString("Beyond")), -1);
        // No default group stored: it is put first.
        ASSERT_EQ(manager->getDrawGroupCount(), 3);
        EXPECT_EQ(manager->getDrawGroupIdAt(0), 0);
        EXPECT_EQ(manager->defaultDrawGroupIndex(), 0);
        EXPECT_EQ(manager->getDrawGroupOrder(9), 2);
        EXPECT_EQ(manager->findDrawGroupId(EngineString("Back")), 5);
        EXPECT_EQ(manager->drawGroups()[1].flag, 0);
    }
}

TEST_F(TagLayerManagerTransferTest, AShortLayerArrayAppliesNothingAndGroupsBeforeTheDefaultOrderNegative) {
    readStreamed(manager, stream(false, {}, {"a", "b", "c", "d", "e"}, {{"Far", 3}, {"Mid", 4}, {"Std", 0}, {"Near", 6}}),
                 0, false);
    EXPECT_EQ(manager->layerIndexForName(EngineString("e")), -1);
    EXPECT_EQ(manager->defaultDrawGroupIndex(), 2);
    // A group's order is its position minus that of the default group: "Far" gives 0 - 2 = -2 and
    // "Near" gives 3 - 2 = 1.
    EXPECT_EQ(manager->getDrawGroupOrder(3), -2);
    EXPECT_EQ(manager->getDrawGroupOrderForName(EngineString("Near")), 1);
    EXPECT_EQ(manager->getDrawGroupOrder(0), 0);
    EXPECT_EQ(manager->getDrawGroupOrder(77), 0);
    EXPECT_STREQ(manager->getDrawGroupName(4), "Mid");
}

TEST_F(TagLayerManagerTransferTest, FileWritesDropOnlyTrailingEmptyNamesSoIdsSurviveAReload) {
    // Five tags are read, with one empty name in the middle and two at the end.
    readStreamed(manager, stream(false, {"a", "", "b", "", ""}, currentLayers(), {{"Std", 0}}), 0, false);
    const std::vector<uint8_t> written = writeStreamed(manager, kArchiveFileReferences);
    // The count falls from 5 to 3. The empty middle name stays as a bare length of 0, because
    // dropping it would move "b" from 20002 to 20001.
    const std::vector<uint8_t> expectedTags = ByteBuilder().u32(3).text("a").align().u32(0).text("b").align().bytes;
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + expectedTags.size()), expectedTags);

    TagLayerManager* reloaded = make<TagLayerManager>(*TagLayerManager::staticDescriptor());
    readStreamed(reloaded, written, kArchiveFileReferences, false);
    EXPECT_EQ(reloaded->tagIdForName(EngineString("a")), 20000);
    EXPECT_EQ(reloaded->tagIdForName(EngineString("b")), 20002) << "entities tagged b keep their tag";

    // Without the flag every name is written.
    const std::vector<uint8_t> all = writeStreamed(manager, 0);
    // The count is written with its low byte first, so the first byte alone shows all five tags.
    EXPECT_EQ(all[0], 5);
}

TEST_F(TagLayerManagerTransferTest, ACountTheStreamCannotHoldReadsEmpty) {
    // Claims 268435456 tags in a stream that ends right after the count. The reader has to compare
    // the count with the bytes that remain before it makes room for that many.
    std::vector<uint8_t> bytes = ByteBuilder().u32(0x10000000).bytes;
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, manager->getMemoryLabel());
    reader.stream.attach(&source, 0, uint32_t(bytes.size()));
    test::ReportCapture capture;
    manager->transferRead(reader);
    reader.stream.detach();
    // One report is expected for the whole read, although there are no bytes for layers and groups
    // either.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(manager->tagNamesById().size(), 7u);
    EXPECT_EQ(manager->getDrawGroupCount(), 1) << "the default group is there";
}

// The manager as version 1 stored it: the tags, then each layer name as a
// field of its own, then no draw groups.
struct Version1TagManager {
    InternedStringVector tags;
    EngineString layers[32];
    // The field names are members so that the c_str() pointers handed out in transferFields stay
    // valid as long as the record does.
    std::string names[32];
    Version1TagManager() {
        for (int32_t i = 0; i < 32; ++i) {
            // Gives builtinLayer0 to builtinLayer7, then userLayer8 to userLayer31.
            names[i] = (i < 8 ? "builtinLayer" : "userLayer") + std::to_string(i);
            layers[i] = EngineString(kMemString);
        }
    }
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("tags", tags);
        for (int32_t i = 0; i < 32; ++i) {
            kind.field(names[i].c_str(), layers[i]);
            // A name can have any length, so each one is padded before the next field begins.
            kind.align();
        }
    }
};

TEST_F(TagLayerManagerTransferTest, TheSchemaHoldsThreeStringArraysAndAlignedGroupIds) {
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(manager, &tree, 0);
    EXPECT_EQ(tree.root().node().version, 2);
    SchemaTreeIterator tags = tree.root().firstChild();
    SchemaTreeIterator layers = tags.nextSibling();
    SchemaTreeIterator groups = layers.nextSibling();
    EXPECT_EQ(texts(tags), std::string("tags:") + kSchemaVectorType);
    EXPECT_EQ(texts(layers), std::string("layers:") + kSchemaVectorType);
    EXPECT_EQ(texts(groups), std::string("drawGroups:") + kSchemaVectorType);
    // The third child is also the last one, so the schema has no field beyond these three.
    EXPECT_EQ(groups.lastSibling().index, groups.index);
    for (SchemaTreeIterator list : {tags, layers, groups}) {
        SchemaTreeIterator array = list.firstChild();
        EXPECT_TRUE(array.node().isArray);
        // A size of -1 marks data whose length depends on the stored object, so it cannot be
        // skipped by a fixed amount.
        EXPECT_EQ(array.node().byteSize, -1);
    }
    // A string's node: the character array of variable size, then the alignment mark.
    SchemaTreeIterator tag = tags.firstChild().firstChild().nextSibling();
    EXPECT_EQ(texts(tag), std::string("data:") + kSchemaStringType);
    SchemaTreeIterator characters = tag.firstChild();
    EXPECT_TRUE(characters.node().isArray);
    EXPECT_EQ(characters.node().byteSize, -1);
    EXPECT_TRUE(characters.node().metaFlags & kMetaAlignAfter);

    SchemaTreeIterator group = groups.firstChild().firstChild().nextSibling();
    EXPECT_EQ(texts(group), "data:DrawGroup");
    SchemaTreeIterator id = group.firstChild().nextSibling();
    EXPECT_EQ(texts(id), std::string("id:") + primitiveSchemaType<int32_t>());
    EXPECT_EQ(id.node().byteSize, 4);
    // The id already takes four bytes, but the mark must match the align() that follows each id in
    // stream(). Otherwise the schema would describe another layout than the one written.
    EXPECT_TRUE(id.node().metaFlags & kMetaAlignAfter);
}

TEST_F(TagLayerManagerTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    StoredObject stored;
    generateSchemaForObject(manager, &stored.tree, 0);
    // Only the tree comes from the manager; the bytes are made by hand. Of the eleven layers,
    // positions 8 and 10 reach project slots, while "x", "y" and "z" fall on reserved ones.
    stored.bytes = toByteArray(stream(false, {"a", "", "b"}, {"x", "y", "z", "", "", "", "", "", "water", "", "fog"},
                                      {{"early", 3}, {"late", 9}}));
    auto* read = make<TagLayerManager>(*TagLayerManager::staticDescriptor());
    // The result is the number of bytes used. Being equal to the stored size, it shows that the
    // schema covers the data to its end.
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
    EXPECT_EQ(read->tagIdForName(EngineString("b")), 20002);
    EXPECT_EQ(read->tagIdForName(EngineString("a")), 20000);
    EXPECT_EQ(read->getLayerName(8), EngineString("water"));
    EXPECT_EQ(read->getLayerName(10), EngineString("fog"));
    EXPECT_EQ(read->getLayerName(0), manager->getLayerName(0)) << "built-in layers keep their names";
    ASSERT_EQ(read->getDrawGroupCount(), 3);
    EXPECT_EQ(read->getDrawGroupIdAt(0), 0) << "the default group is put first";
    EXPECT_EQ(read->getDrawGroupIdAt(2), 9);
    EXPECT_EQ(read->getDrawGroupOrder(9), 2);
}

TEST_F(TagLayerManagerTransferTest, VersionOneDataReadsThirtyTwoSeparateLayerFields) {
    Version1TagManager old;
    old.tags.emplace_back().assignText("enemy", kMemString);
    // Slot 2 is reserved, so this stored text must lose against the built-in name.
    old.layers[2] = EngineString("stored over a built-in");
    old.layers[9] = EngineString("water");
    old.layers[31] = EngineString("last");
    // Stored under the manager's class name, so that the old record stands for the same class as
    // the object it is read into.
    StoredObject built = storeRecord(old, manager->getClassName());
    // The current schema has version 2. The number has to be set before the blob is written, so
    // that it travels with the tree.
    built.tree.root().node().version = 1;

    // As an object file holds it: the tree goes through its blob form.
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(built.tree, 17, false, &blob);
    StoredObject stored;
    const uint8_t* cursor = blob.data();
    // Reads with the same format number and byte order that the blob was written with. The cursor
    // is passed by address, together with the end of the blob as a limit.
    ASSERT_TRUE(stored.tree.readSchemaBlob(&cursor, blob.data() + blob.size(), 17, false));
    // Just the tree goes through the blob; the object's data is taken over as it was stored.
    stored.bytes = built.bytes;

    auto* read = make<TagLayerManager>(*TagLayerManager::staticDescriptor());
    convertObject(stored, read);
    EXPECT_EQ(read->tagIdForName(EngineString("enemy")), 20000);
    EXPECT_EQ(read->getLayerName(9), EngineString("water"));
    EXPECT_EQ(read->getLayerName(31), EngineString("last"));
    EXPECT_EQ(read->getLayerName(2), manager->getLayerName(2)) << "slots 0..7 keep their built-in names";
    EXPECT_EQ(read->getDrawGroupCount(), 1) << "no stored groups: the default group alone";
}

}  // namespace
}  // namespace engine::test
