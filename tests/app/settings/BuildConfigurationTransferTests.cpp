/*
 * Checks the stored form of BuildConfiguration in both directions: exact bytes, byte order,
 * schema, and reads guided by a schema. The sample from everyField is the main input and
 * expectEveryField its check, so the two must change together. Streamed cases read bytes directly
 * and often compare them with what writeStreamed returns; converting cases pair the bytes with a
 * schema tree, which lets fields be absent. No case calls finishSetup, so the results come from
 * the reads alone.
 */
#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class BuildConfigurationTransferTest : public AppClassesFixture {
protected:
    void SetUp() override {
        AppClassesFixture::SetUp();
        config = make<BuildConfiguration>(*BuildConfiguration::staticDescriptor());
    }

    // Every stored field away from its default; one class hash with no class
    // (sorted first) and one with a class, so the read order is the stored one.
    static StoredBuildConfiguration everyField() {
        StoredBuildConfiguration stored;
        stored.scenes = {"Content/Intro.scene", "Content/Levels/A1.scene"};
        stored.plugins = {"audio"};
        // Lengths 1, 0 and 3 need different padding to reach a multiple of four, and the empty
        // name must still count as an entry.
        stored.auxiliaryNames = {"x", "", "yz1"};
        stored.flags = {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1};
        stored.dataVersion = "2.5.0b7";
        stored.auxiliaryText = "notes";
        stored.classHashes = {{-1, bytes16(0x40)}, {kClassIdTagLayerManager, bytes16(0x10, 3)}};
        Bytes16 low{};
        // With only byte 0 set, an identifier swapped like an integer would carry the 1 to another
        // byte and no longer match.
        low[0] = 1;
        stored.scriptHashes = {{low, bytes16(0xA0)}, {bytes16(0x20), bytes16(0xB0)}};
        // The negative kind shows that the value keeps its sign through reading and writing.
        stored.deviceKinds = {21, -3};
        return stored;
    }

    // Looks at selected entries only; script keys, for example, are covered by the byte
    // comparisons after writing back. The sizes are asserted before indexing, and a failed ASSERT
    // leaves just this method, not the calling test.
    void expectEveryField() const {
        ASSERT_EQ(config->scenePaths().size(), 2u);
        EXPECT_EQ(config->scenePaths()[1], "Content/Levels/A1.scene");
        ASSERT_EQ(config->preloadPluginNames().size(), 1u);
        EXPECT_EQ(config->preloadPluginNames()[0], "audio");
        ASSERT_EQ(config->auxiliaryNames().size(), 3u);
        EXPECT_EQ(config->auxiliaryNames()[2], "yz1");
        // Stored positions 1 to 14 hold 0 1 1 0 1 0 0 1 0 0 1 0 1 1.
        const BuildFlags& f = config->flags();
        // Lists the members by stored position, which does not follow their names: position 2 is
        // reservedFlagC and holds 1, position 14 is reservedFlagB. If the stored order of the
        // flags changes, this list has to change with it.
        const bool inStoredOrder[14] = {f.scriptQueryFlagA,  f.reservedFlagC,      f.reservedFlagD,
                                        f.reservedFlagE,     f.reservedFlagA,      f.reservedFlagF,
                                        f.shadowsAllowed,    f.shadowMode2Allowed, f.otherLightShadowsAllowed,
                                        f.scriptQueryFlagB,  f.renderPathFlag,     f.scriptQueryFlagC,
                                        f.frameScriptCallOn, f.reservedFlagB};
        const StoredBuildConfiguration expected = everyField();
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(inStoredOrder[i], expected.flags[i] != 0) << "position " << i + 1;
        EXPECT_EQ(config->dataVersion(), "2.5.0b7");
        EXPECT_EQ(config->auxiliaryText(), "notes");
        ASSERT_EQ(config->classTypeHashes().size(), 2u);
        EXPECT_EQ(config->classTypeHashes()[0].type, nullptr);
        EXPECT_EQ(config->classTypeHashes()[1].type, findClassById(kClassIdTagLayerManager));
        EXPECT_EQ(config->classTypeHashes()[1].hash, toIdentifier(bytes16(0x10, 3)));
        ASSERT_EQ(config->scriptTypeHashes().size(), 2u);
        EXPECT_EQ(config->scriptTypeHashes()[1].hash, toIdentifier(bytes16(0xB0)));
        ASSERT_EQ(config->graphicsDeviceKindCount(), 2);
        EXPECT_EQ(config->graphicsDeviceKinds()[1], -3);
    }

    BuildConfiguration* config = nullptr;
};

TEST_F(BuildConfigurationTransferTest, TheStreamedFormReadsAndWritesByteForByte) {
    const std::vector<uint8_t> bytes = everyField().bytes();
    // The head spelled out: three lists, then the flags padded to 16 bytes.
    const std::vector<uint8_t> head = {2,   0,   0,   0,   19,  0,   0,   0,   'C', 'o', 'n', 't', 'e', 'n',
                                       't', '/', 'I', 'n', 't', 'r', 'o', '.', 's', 'c', 'e', 'n', 'e', 0};
    // These 28 bytes are the little-endian scene count 2, the length 19, the 19 characters of the
    // first path and one zero byte that brings 27 up to a multiple of four.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
    readStreamed(config, bytes, 0, false);
    expectEveryField();
    EXPECT_EQ(writeStreamed(config, 0), bytes);
}

TEST_F(BuildConfigurationTransferTest, TheSwappedReadSwapsCountsIdsAndKindsButNotIdentifiers) {
    const std::vector<uint8_t> big = everyField().bytes(true);
    readStreamed(config, big, 0, true);
    expectEveryField();
    // Writing uses the unswapped order, so the result is compared with the plain sample. This also
    // catches a swapped script key, which expectEveryField does not look at.
    EXPECT_EQ(writeStreamed(config, 0), everyField().bytes());
}

TEST_F(BuildConfigurationTransferTest, ADefaultConfigurationWritesItsDefaults) {
    // Ties the defaults of the test record to those of the class; other cases depend on this when
    // they set one field and leave the rest alone.
    EXPECT_EQ(writeStreamed(config, 0), StoredBuildConfiguration().bytes());
}

TEST_F(BuildConfigurationTransferTest, UnknownClassIdsKeepTheirIdThroughAPlaceholder) {
    StoredBuildConfiguration stored;
    stored.classHashes = {{4321, bytes16(1)}};
    ReportCapture capture;
    readStreamed(config, stored.bytes(), 0, false);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
    ASSERT_EQ(config->classTypeHashes().size(), 1u);
    // The placeholder must not be null: a null class stands for id -1, and 4321 would be lost on
    // writing.
    ASSERT_NE(config->classTypeHashes()[0].type, nullptr);
    EXPECT_EQ(writeStreamed(config, 0), stored.bytes()) << "written back under its id";
}

TEST_F(BuildConfigurationTransferTest, ACountTheStreamCannotHoldIsRefusedWithOneReport) {
    StoredBuildConfiguration stored;
    stored.scenes = {"Content/a.scene"};
    std::vector<uint8_t> bytes = stored.bytes();
    // The class hash count is the fourth-last word before the script count and kinds.
    const size_t classCount = bytes.size() - 12;
    // With the three tables empty, the stream ends in three four-byte counts, the class hash count
    // first. Setting its top byte turns 0 into 0x10000000, a claim of 268,435,456 records with
    // only eight bytes left.
    bytes[classCount + 3] = 0x10;
    EXPECT_EQ(readRefusingCount(config, bytes), 1u);
    EXPECT_TRUE(config->classTypeHashes().empty());
    EXPECT_TRUE(config->scriptTypeHashes().empty());
    // Fields read before the refused count keep their values; the tables from that count on stay
    // empty.
    EXPECT_EQ(config->getSceneCount(), 1);
}

TEST_F(BuildConfigurationTransferTest, TheSchemaIsVersionTwoWithFourByteClassIdsAndSixteenByteIdentifiers) {
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(config, &tree, 0);
    EXPECT_EQ(tree.root().node().version, 2);
    std::vector<std::string> fields;
    // The end is tested after the name is stored, by comparing the node with its last sibling, so
    // the last field is included. The loop expects at least one child.
    for (SchemaTreeIterator child = tree.root().firstChild();; child = child.nextSibling()) {
        fields.push_back(child.fieldName());
        if (child.lastSibling().index == child.index) break;
    }
    // Three lists, 14 flags, two strings and three tables make 22. The flags therefore take
    // indices 3 to 16, and the step counts below depend on these positions.
    ASSERT_EQ(fields.size(), 22u);
    EXPECT_EQ(fields[0], "scenePaths");
    EXPECT_EQ(fields[3], "scriptQueryFlagA");
    EXPECT_EQ(fields[12], "scriptQueryFlagB");
    EXPECT_EQ(fields[16], "reservedFlagB");
    EXPECT_EQ(fields[17], "dataVersion");
    EXPECT_EQ(fields[19], "classTypeHashes");
    EXPECT_EQ(fields[21], "graphicsDeviceKinds");

    SchemaTreeIterator flag = tree.root().firstChild();
    // Sixteen steps from field 0 reach field 16, the last flag; the alignment mark belongs there
    // because the 14 flag bytes are padded to 16.
    for (int i = 0; i < 16; ++i)
        flag = flag.nextSibling();
    EXPECT_TRUE(flag.node().metaFlags & kMetaAlignAfter) << "the flags end aligned";

    SchemaTreeIterator classHashes = tree.root().firstChild();
    for (int i = 0; i < 19; ++i)
        classHashes = classHashes.nextSibling();
    // Goes down two levels from the field and one node across to reach the node that describes a
    // single record.
    SchemaTreeIterator record = classHashes.firstChild().firstChild().nextSibling();
    EXPECT_EQ(texts(record), "data:ClassTypeHash");
    SchemaTreeIterator classId = record.firstChild();
    EXPECT_EQ(texts(classId), std::string("classId:") + primitiveSchemaType<int32_t>());
    EXPECT_EQ(classId.node().byteSize, 4);
    SchemaTreeIterator hash = classId.nextSibling();
    EXPECT_EQ(texts(hash), "hash:Identifier16");
    EXPECT_EQ(hash.node().byteSize, 16);
    int32_t bytes = 0;
    // Each identifier byte is a node of its own with size 1, which is why a swapped read leaves
    // identifiers as they are.
    for (SchemaTreeIterator b = hash.firstChild();; b = b.nextSibling()) {
        EXPECT_EQ(b.node().byteSize, 1);
        ++bytes;
        if (b.lastSibling().index == b.index) break;
    }
    EXPECT_EQ(bytes, 16);
}

TEST_F(BuildConfigurationTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        StoredObject stored;
        generateSchemaForObject(config, &stored.tree, 0);
        stored.bytes = toByteArray(everyField().bytes(big));
        BuildConfiguration* read = make<BuildConfiguration>(*BuildConfiguration::staticDescriptor());
        // The returned size must equal the input size, so a conversion that stopped early or
        // skipped the tail would fail even if the sampled fields were right.
        EXPECT_EQ(convertObject(stored, read, big ? kArchiveSwapped : 0), stored.bytes.size());
        // expectEveryField reads the member config, so the new object takes its place for the
        // check. Swapping back lets the next round generate its schema from the original object
        // again.
        std::swap(config, read);
        expectEveryField();
        std::swap(config, read);
    }
}

// Stored with only the scene list and the data version: the rest keeps its defaults.
struct ScenesOnly {
    StringList scenePaths;
    StdString dataVersion;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // Fields are matched by name, so these strings must equal the names in the schema of
        // BuildConfiguration.
        kind.field("scenePaths", scenePaths);
        kind.field("dataVersion", dataVersion);
        kind.align();
    }
};

TEST_F(BuildConfigurationTransferTest, AbsentFieldsKeepTheirDefaultsInAConvertingRead) {
    // Fills the object with values away from the defaults first; otherwise a field left alone and
    // one reset to its default would look the same.
    readStreamed(config, everyField().bytes(), 0, false);
    ScenesOnly old;
    old.scenePaths = {"Content/Old.scene"};
    // The minimum version itself, so the version check of the converting read lets the record
    // through.
    old.dataVersion = "2.1.3f2";
    StoredObject stored = storeRecord(old, "BuildConfiguration");
    convertObject(stored, config);
    // The sample had two scenes, so a count of 1 shows that the list is replaced rather than
    // extended.
    ASSERT_EQ(config->getSceneCount(), 1);
    EXPECT_EQ(config->scenePaths()[0], "Content/Old.scene");
    EXPECT_EQ(config->dataVersion(), "2.1.3f2");
    // What the old data lacks stays as it was.
    EXPECT_EQ(config->preloadPluginNames().size(), 1u);
    EXPECT_EQ(config->classTypeHashes().size(), 2u);
    EXPECT_EQ(config->graphicsDeviceKindCount(), 2);
    // This flag is true in a new configuration and 0 in the sample, so false proves that the
    // earlier value was kept and no default was put back.
    EXPECT_FALSE(config->flags().scriptQueryFlagA);
}

}  // namespace
}  // namespace engine::test
