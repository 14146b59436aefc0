/*
 * Checks the streamed form of the tag, layer and draw group tables against images built by
 * stream(), in both directions. Tags are stored without ids: the position in the list gives the
 * id, counted from 20000, which is why empty names in the middle matter. The tests also pin down
 * what a read must not change (built-in tags, reserved layers), what it adds (a default group) and
 * what is left after a count that cannot be true.
 */
#include <gtest/gtest.h>

#include "objects/model/EntityTestHelpers.h"
#include "objects/model/TagLayerManager.h"
#include "objects/serialize/EntityTransferTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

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
        for (const char* tag : tags) b.text(tag).align();
        // The count is the size of the list passed in and nothing is filled up to 32, so a test
        // can store 5 or 40 layers as well.
        b.u32(uint32_t(layers.size()));
        for (const char* layer : layers) b.text(layer).align();
        b.u32(uint32_t(groups.size()));
        // The id follows a padded name and is four bytes long itself, so the second align adds no
        // bytes.
        for (const auto& [name, id] : groups) b.text(name).align().u32(uint32_t(id)).align();
        return b.bytes;
    }

    // Both callers turn these pointers into bytes at once, before anything changes the layer names
    // they were taken from.
    std::vector<const char*> currentLayers() const {
        std::vector<const char*> names;
        for (int32_t i = 0; i < 32; ++i) names.push_back(manager->getLayerName(i).c_str());
        return names;
    }

    TagLayerManager* manager = nullptr;
};

TEST_F(TagLayerManagerTransferTest, TheWrittenFormIsTagsLayersAndGroups) {
    manager->addNameEntry(20000, EngineString("Enemy"));
    manager->addNameEntry(20001, EngineString("Pickup"));
    manager->addLayerName(8, EngineString("Ground"));
    // No group was added, so the one expected is the default group with id 0, under the name the
    // manager gives it.
    const std::vector<uint8_t> expected =
        stream(false, {"Enemy", "Pickup"}, currentLayers(), {{manager->getDrawGroupName(0), 0}});
    EXPECT_EQ(writeStreamed(manager, 0), expected);
    // The tag block spelled out: count, "Enemy" padded to 8, "Pickup" padded to 8.
    const std::vector<uint8_t> head(expected.begin(), expected.begin() + 4 + 12 + 12);
    EXPECT_EQ(head, (std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 0, 0, 'E', 'n', 'e', 'm', 'y', 0, 0, 0,
                                          6, 0, 0, 0, 'P', 'i', 'c', 'k', 'u', 'p', 0, 0}));
}

TEST_F(TagLayerManagerTransferTest, ReadingNumbersTagsFromTwentyThousandAndAppliesProjectLayersOnly) {
    // Both passes read into the same manager, so the second also shows that a read replaces the
    // earlier groups: the count is 3 again, not 5.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        std::vector<const char*> layers(40, "");
        // Index 3 is reserved and must stay as it was, 8 and 31 are project layers and are
        // applied, and 35 lies past the 32 layers there are, so its name must not be found.
        layers[3] = "NotApplied";
        layers[8] = "Ground";
        layers[31] = "Last";
        layers[35] = "Beyond";
        readStreamed(manager, stream(swapped, {"a", "", "b"}, layers, {{"Back", 5}, {"Front", 9}}), 0, swapped);
        EXPECT_EQ(manager->tagIdForName(EngineString("a")), 20000);
        // The empty name at position 1 uses up id 20001, so "b" at position 2 gets 20002.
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
        // The order is the position relative to the default group: with the default at 0, Front at
        // position 2 has order 2.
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
    // The default group is stored at position 2, so Far at 0 gets 0 - 2 = -2 and Near at 3 gets 1.
    // The unknown id 77 gives 0, the same as the default group itself.
    EXPECT_EQ(manager->getDrawGroupOrder(3), -2);
    EXPECT_EQ(manager->getDrawGroupOrderForName(EngineString("Near")), 1);
    EXPECT_EQ(manager->getDrawGroupOrder(0), 0);
    EXPECT_EQ(manager->getDrawGroupOrder(77), 0);
    EXPECT_STREQ(manager->getDrawGroupName(4), "Mid");
}

TEST_F(TagLayerManagerTransferTest, FileWritesDropOnlyTrailingEmptyNamesSoIdsSurviveAReload) {
    readStreamed(manager, stream(false, {"a", "", "b", "", ""}, currentLayers(), {{"Std", 0}}), 0, false);
    const std::vector<uint8_t> written = writeStreamed(manager, kArchiveFileReferences);
    // Of the five tags read, the two empty ones at the end are dropped and the one between a and b
    // stays as a bare zero length, which gives a count of 3.
    const std::vector<uint8_t> expectedTags = ByteBuilder().u32(3).text("a").align().u32(0).text("b").align().bytes;
    // Just the front is compared, since the layers and groups follow the tags in the same stream.
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + expectedTags.size()), expectedTags);

    TagLayerManager* reloaded = make<TagLayerManager>(*TagLayerManager::staticDescriptor());
    readStreamed(reloaded, written, kArchiveFileReferences, false);
    EXPECT_EQ(reloaded->tagIdForName(EngineString("a")), 20000);
    EXPECT_EQ(reloaded->tagIdForName(EngineString("b")), 20002) << "entities tagged b keep their tag";

    // Without the flag every name is written.
    const std::vector<uint8_t> all = writeStreamed(manager, 0);
    // The first byte is the low byte of the little-endian tag count.
    EXPECT_EQ(all[0], 5);
}

TEST_F(TagLayerManagerTransferTest, ACountTheStreamCannotHoldReadsEmpty) {
    // The stream ends right after the count, so not one of the promised names is there.
    std::vector<uint8_t> bytes = ByteBuilder().u32(0x10000000).bytes;
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, manager->getMemoryLabel());
    reader.stream.attach(&source, 0, uint32_t(bytes.size()));
    test::ReportCapture capture;
    manager->transferRead(reader);
    reader.stream.detach();
    // The layers and groups come after the failed tags, yet there must be no further report for
    // them.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // What remains are the built-in tags, as this manager was given none of its own.
    EXPECT_EQ(manager->tagNamesById().size(), 7u);
    EXPECT_EQ(manager->getDrawGroupCount(), 1) << "the default group is there";
}

}  // namespace
}  // namespace engine::test
