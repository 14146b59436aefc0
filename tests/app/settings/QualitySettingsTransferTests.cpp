#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/settings/QualitySettings.h"
#include "app/settings/QualityTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using QualityTransferTest = QualityFixture;

// One stored manager with one level, every field its own value, spelled out.
std::vector<uint8_t> oneLevelStream(bool big, const char* name, int32_t maximumLodLevel) {
    ByteBuilder b(big);
    // The index points past the single level that follows. A read keeps it at 1, and validation
    // later brings it down to 0.
    b.u32(1);                                  // currentLevel
    b.u32(1);                                  // level count
    // A name is a four-byte length and its characters, padded to a multiple of four. "Edge" needs
    // no padding, and an empty name is the length alone.
    b.text(name).align();                      // name
    b.u32(7).u32(1).u32(2).u32(0).u32(4);      // detailCount, shadowMode, resolution, projection, cascades
    b.f32(55.5f).f32(3.25f).f32(0.5f);         // shadowDistance, secondaryDistance, twoCascadeSplit
    b.f32(0.125f).f32(0.25f).f32(0.75f);       // fourCascadeSplits
    b.u32(2).u32(3).u32(1).u32(8);             // skinWeightCount, textureMipLimit, anisotropicMode, antiAliasingSamples
    // Four one-byte flags fill a four-byte unit exactly, so the alignment adds nothing here.
    b.u8(1).u8(0).u8(1).u8(0).align();         // the four flags
    b.u32(2).f32(1.25f);                       // vSyncCount, lodBias
    b.u32(uint32_t(maximumLodLevel)).u32(99).u32(5).u32(16);  // maximumLodLevel, budget, slice, buffer
    b.u32(2);                                  // lodLevelFloor
    return b.bytes;
}

// Compares a manager with the values of oneLevelStream. The maximum detail level, which the caller
// picks, and the first two of the four-cascade splits are not compared here; the byte comparison
// after writing covers them.
void expectOneLevel(const QualityLevelManager& read, const char* name) {
    EXPECT_EQ(read.currentLevel(), 1);
    ASSERT_EQ(read.levelCount(), 1);
    const QualityLevel& l = read.levels()[0];
    EXPECT_EQ(l.name, name);
    EXPECT_EQ(l.detailCount, 7);
    EXPECT_EQ(l.shadowMode, 1);
    EXPECT_EQ(l.shadowResolution, 2);
    EXPECT_EQ(l.shadowProjection, 0);
    EXPECT_EQ(l.shadowCascadeCount, 4);
    EXPECT_EQ(l.shadowDistance, 55.5f);
    EXPECT_EQ(l.secondaryDistance, 3.25f);
    EXPECT_EQ(l.twoCascadeSplit, 0.5f);
    EXPECT_EQ(l.fourCascadeSplits.z, 0.75f);
    EXPECT_EQ(l.skinWeightCount, 2);
    EXPECT_EQ(l.textureMipLimit, 3);
    EXPECT_EQ(l.anisotropicMode, 1);
    EXPECT_EQ(l.antiAliasingSamples, 8);
    EXPECT_TRUE(l.depthKeywordEnabled);
    EXPECT_FALSE(l.markedPassesEnabled);
    EXPECT_TRUE(l.realtimeCaptureProbesEnabled);
    EXPECT_FALSE(l.billboardOrientationMode);
    EXPECT_EQ(l.vSyncCount, 2);
    EXPECT_EQ(l.lodBias, 1.25f);
    EXPECT_EQ(l.budgetCount, 99);
    EXPECT_EQ(l.uploadTimeSlice, 5);
    EXPECT_EQ(l.uploadBufferSize, 16);
    EXPECT_EQ(read.lodLevelFloor(), 2);
}

TEST_F(QualityTransferTest, TheStoredLayoutIsByteExactInBothOrders) {
    for (const char* name : {"Edge", "Ultra", ""}) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(name) + (swapped ? " swapped" : ""));
            QualityLevelManager read(kMemManagers, 0);
            readStreamed(&read, oneLevelStream(swapped, name, 3), 0, swapped);
            expectOneLevel(read, name);
            // The write produces little-endian bytes whichever order was read, so the expected
            // stream is built unswapped in both passes.
            EXPECT_EQ(writeStreamed(&read, 0), oneLevelStream(false, name, 3));
        }
    }
    // A five-character name takes three pad bytes before detailCount.
    const std::vector<uint8_t> bytes = oneLevelStream(false, "Ultra", 3);
    // Bytes 0 to 7 hold the current index and the level count. The name takes the next 4 + 5 + 3 =
    // 12 bytes, which puts detailCount at byte 20.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 20),
              (std::vector<uint8_t>{5, 0, 0, 0, 'U', 'l', 't', 'r', 'a', 0, 0, 0}));
    EXPECT_EQ(bytes[20], 7);
    // The 88 bytes are 21 four-byte values and the four flags. With the index and count, the name
    // and the floor, the total is 112.
    EXPECT_EQ(bytes.size(), 8u + 12u + 88u + 4u);
}

TEST_F(QualityTransferTest, WithTheGlobalModeFlagTheDetailLevelFloorRaisesTheMaximum) {
    QualityLevelManager read(kMemManagers, 0);
    readStreamed(&read, oneLevelStream(false, "Floor", 0), 0, false);
    // The stored index 1 becomes 0 here, so that finishing set-up applies the one level that
    // exists.
    read.validateLevels();
    setGlobalModeFlag(1);
    read.finishSetup(kSetupAfterLoad);
    setGlobalModeFlag(0);
    read.finishSetup(kSetupAfterLoad);
    // The stored maximum is 0 and the floor 2, so the first push is 2. The second push is 0 again,
    // which shows that the floor raised the pushed value and not the stored record.
    EXPECT_EQ(details.maximumLevels, (std::vector<int32_t>{2, 0}));
}

TEST_F(QualityTransferTest, ACountTheStreamCannotHoldReadsAnEmptyList) {
    QualityLevelManager read(kMemManagers, 0);
    read.resetToDefaults();
    // Even with an empty name a level takes 4 + 88 = 92 bytes, so 200 bytes cannot hold 1000 of
    // them. The six levels set before the read are dropped as well.
    EXPECT_EQ(readRefusingCount(&read, ByteBuilder().u32(2).u32(1000).zeros(200).bytes), 1u);
    EXPECT_EQ(read.levelCount(), 0);
    read.validateLevels();
    EXPECT_EQ(read.levelCount(), 1);
}

TEST_F(QualityTransferTest, TheSchemaIsVersionFiveWithVersionTwoRecords) {
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(&manager, &tree, 0);
    EXPECT_EQ(tree.root().node().version, 5);
    SchemaTreeIterator current = tree.root().firstChild();
    SchemaTreeIterator levels = current.nextSibling();
    SchemaTreeIterator floor = levels.nextSibling();
    EXPECT_EQ(texts(current), std::string("currentLevel:") + primitiveSchemaType<int32_t>());
    EXPECT_EQ(texts(levels), std::string("levels:") + kSchemaVectorType);
    EXPECT_EQ(texts(floor), std::string("lodLevelFloor:") + primitiveSchemaType<int32_t>());
    // The list node contains an array node, whose first child is the element count and whose
    // second is the record.
    SchemaTreeIterator record = levels.firstChild().firstChild().nextSibling();
    EXPECT_EQ(texts(record), std::string(kSchemaElementName) + ":QualityLevel");
    EXPECT_EQ(record.node().version, 2);
    std::vector<std::string> names;
    uint32_t markedFlags = 0;
    // The name is taken before the end test, so the last field is counted too. Comparing with the
    // last sibling's index is what ends the walk.
    for (SchemaTreeIterator field = record.firstChild();; field = field.nextSibling()) {
        names.push_back(field.fieldName());
        if (names.back() == "markedPassesEnabled") markedFlags = field.node().metaFlags;
        if (field.index == field.lastSibling().index) break;
    }
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "name");
    // The three four-cascade splits form one field, so 1 + 5 + 3 + 1 + 4 + 4 = 18 fields come
    // before the vertical-sync count.
    EXPECT_EQ(names[18], "vSyncCount");
    EXPECT_EQ(names.back(), "uploadBufferSize");
    EXPECT_TRUE(markedFlags & 1u);
}

TEST_F(QualityTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    StoredObject stored;
    generateSchemaForObject(&manager, &stored.tree, 0);
    stored.bytes = toByteArray(oneLevelStream(false, "Ultra", 3));
    QualityLevelManager read(kMemManagers, 0);
    // Starting from six levels shows that the conversion replaces the list, since one level is
    // left afterwards.
    read.resetToDefaults();
    EXPECT_EQ(convertObject(stored, &read), stored.bytes.size());
    expectOneLevel(read, "Ultra");
}

// A level as older builds stored it: version 1 kept a vertical-sync byte.
template <int Version>
struct StoredLevel {
    // The schema has to carry the type name of the live record, not the name of this helper.
    static constexpr const char* kTypeName = "QualityLevel";
    StdString name{"old"};
    int32_t detailCount = 0;
    int32_t shadowProjection = 1;
    int32_t antiAliasingSamples = 0;
    uint8_t syncToVerticalBlank = 0;
    int32_t vSyncCount = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(Version);
        kind.field("name", name);
        kind.align();
        // Just a few of the live record's fields are stored. A converted level keeps its defaults
        // for the others.
        kind.field("detailCount", detailCount);
        kind.field("shadowProjection", shadowProjection);
        kind.field("antiAliasingSamples", antiAliasingSamples);
        if constexpr (Version <= 1) {
            kind.field("syncToVerticalBlank", syncToVerticalBlank);
            // Pads the single byte, so that the next record or index field starts on a four-byte
            // boundary.
            kind.align();
        } else {
            kind.field("vSyncCount", vSyncCount);
        }
    }
};

// A manager with a level list, optional older index fields, then the floor.
template <int LevelVersion>
struct StoredListManager {
    int32_t currentLevel = 0;
    std::vector<StoredLevel<LevelVersion>> levels;
    std::vector<std::pair<std::string, int32_t>> olderIndices;
    int32_t lodLevelFloor = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("currentLevel", currentLevel);
        if constexpr (std::is_same_v<Kind, SchemaKind>) {
            // A schema describes the list through one sample element, even when the list is empty.
            // The data pass below writes the real count and then each level.
            schemaBeginContainer(kind.builder, "levels", kSchemaVectorType, &levels, 0);
            StoredLevel<LevelVersion> element;
            schemaField(kind.builder, kSchemaElementName, element, 0);
            schemaEndContainer(kind.builder);
        } else {
            kind.writer.writeValue(static_cast<uint32_t>(levels.size()));
            for (StoredLevel<LevelVersion>& level : levels) writeField(kind.writer, level);
        }
        // The older indices lie between the list and the floor, so a reader has to get past them
        // to find the floor.
        for (auto& [name, value] : olderIndices) kind.field(name.c_str(), value);
        kind.field("lodLevelFloor", lodLevelFloor);
    }
};

// Versions 3 and older: six records named after the default levels.
struct StoredNamedManager {
    StoredLevel<2> levels[6];
    int32_t olderIndices[4] = {1, 0, 0, 0};
    int32_t lodLevelFloor = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // Each record is a named field of the manager instead of a list element. The names come
        // from the default table, which ties record i to default level i.
        for (int32_t i = 0; i < 6; ++i) kind.field(defaultQualityLevelName(i), levels[i]);
        kind.field("desktopDefaultLevel", olderIndices[0]);
        kind.field("webDefaultLevel", olderIndices[1]);
        kind.field("handheldDefaultLevel", olderIndices[2]);
        kind.field("consoleDefaultLevel", olderIndices[3]);
        kind.field("lodLevelFloor", lodLevelFloor);
    }
};

// Stores an old layout, converts it into the given manager and checks that the conversion used up
// every stored byte. The reset beforehand gives fields that the old layout lacks a known default
// value.
template <typename Stored>
void convertStored(Stored& old, int32_t version, QualityLevelManager* read) {
    StoredObject stored = storeRecord(old, "QualityLevelManager");
    // The old layouts set no version for the manager itself, so it is stamped on the schema root
    // before the conversion looks at it.
    stored.tree.root().node().version = version;
    read->resetToDefaults();
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
}

TEST_F(QualityTransferTest, RecordsOfVersionOneTurnTheSyncByteIntoACount) {
    StoredListManager<1> old;
    old.currentLevel = 2;
    for (uint8_t sync : {0, 1, 7}) {
        StoredLevel<1>& level = old.levels.emplace_back();
        level.syncToVerticalBlank = sync;
        level.detailCount = 10 + sync;
    }
    QualityLevelManager read(kMemManagers, 0);
    // The manager is current at version 5 while its records are at version 1, so the sync byte is
    // converted because of the record's version alone.
    convertStored(old, 5, &read);
    ASSERT_EQ(read.levelCount(), 3);
    EXPECT_EQ(read.levels()[0].vSyncCount, 0);
    EXPECT_EQ(read.levels()[1].vSyncCount, 1);
    // The byte 7 gives a count of 1, not 7, because it is treated as on or off.
    EXPECT_EQ(read.levels()[2].vSyncCount, 1);
    EXPECT_EQ(read.levels()[2].detailCount, 17);
    EXPECT_EQ(read.currentLevel(), 2);
}

TEST_F(QualityTransferTest, ManagersOfVersionFourTakeTheFirstOlderIndexAndDefaultNamesForSixLevels) {
    struct Case {
        int32_t version;
        size_t levelCount;
        bool olderFields;
        int32_t expectedCurrent;
        bool defaultNames;
    };
    // At version 4 the stored currentLevel of 1 is ignored: the first older index gives 4, and
    // without older fields the result is 3. Six levels get the default names, while five keep
    // their custom ones. At version 5 the stored index 1 and the custom names stand, even with the
    // older fields present.
    for (const Case& c : {Case{4, 6, true, 4, true}, Case{4, 5, true, 4, false}, Case{4, 6, false, 3, true},
                          Case{5, 6, true, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.levelCount << " levels");
        StoredListManager<2> old;
        old.currentLevel = 1;
        old.lodLevelFloor = 3;
        old.levels.resize(c.levelCount);
        for (size_t i = 0; i < c.levelCount; ++i) old.levels[i].name = StdString("custom ") + char('a' + i);
        if (c.olderFields) {
            old.olderIndices = {{"desktopDefaultLevel", 4}, {"webDefaultLevel", 0}, {"handheldDefaultLevel", 1},
                                {"consoleDefaultLevel", 2}};
        }
        QualityLevelManager read(kMemManagers, 0);
        convertStored(old, c.version, &read);
        EXPECT_EQ(read.currentLevel(), c.expectedCurrent);
        ASSERT_EQ(read.levelCount(), static_cast<int32_t>(c.levelCount));
        EXPECT_EQ(read.levels()[1].name, c.defaultNames ? StdString(defaultQualityLevelName(1)) : StdString("custom b"));
        EXPECT_EQ(read.lodLevelFloor(), 3) << "the floor is read for every version";
    }
}

TEST_F(QualityTransferTest, ManagersOfVersionThreeKeptSixNamedRecords) {
    for (int32_t version : {3, 2}) {
        SCOPED_TRACE(version);
        StoredNamedManager old;
        for (int32_t i = 0; i < 6; ++i) {
            old.levels[i].detailCount = 20 + i;
            old.levels[i].antiAliasingSamples = 8;
        }
        old.olderIndices[0] = 2;
        old.lodLevelFloor = 1;
        QualityLevelManager read(kMemManagers, 0);
        convertStored(old, version, &read);
        ASSERT_EQ(read.levelCount(), 6);
        for (int32_t i = 0; i < 6; ++i) {
            const QualityLevel& level = read.levels()[i];
            EXPECT_EQ(level.detailCount, 20 + i);
            EXPECT_EQ(level.antiAliasingSamples, 8);
            // Every stored record has projection 1. Managers of version 2 get 0 in its place,
            // while version 3 keeps the stored value.
            EXPECT_EQ(level.shadowProjection, version <= 2 ? 0 : 1);
            // The records were stored with the name "old", so the default name has replaced what
            // was read.
            EXPECT_STREQ(level.name.c_str(), defaultQualityLevelName(i));
            EXPECT_EQ(level.budgetCount, makeDefaultQualityLevels()[i].budgetCount) << "unstored fields keep defaults";
        }
        // This layout has no currentLevel field, so the index comes from desktopDefaultLevel, the
        // first of the older ones.
        EXPECT_EQ(read.currentLevel(), 2);
        EXPECT_EQ(read.lodLevelFloor(), 1);
    }
}

}  // namespace
}  // namespace engine::test
