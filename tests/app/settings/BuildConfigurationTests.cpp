/*
 * Tests how BuildConfiguration answers questions about stored build data: scene paths, type
 * hashes, graphics device kinds and the data version. Typically a case fills a
 * StoredBuildConfiguration, reads its bytes into the fixture's object and finishes the set-up,
 * after which lookups run on the object or through the globally installed accessors. A version
 * below the minimum ends the process, so those reads run as death tests in a child process. A case
 * that destroys the object also clears the fixture's pointer.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "SettingsTestHelpers.h"
#include "app/settings/BuildConfiguration.h"
#include "core/log/Log.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A fresh configuration for each test. Several loads into the same object are allowed; the scene
// and script hash cases rely on a later read replacing the earlier lists.
class BuildConfigurationTest : public AppClassesFixture {
protected:
    void SetUp() override {
        AppClassesFixture::SetUp();
        config = make<BuildConfiguration>(*BuildConfiguration::staticDescriptor());
    }

    // Reading fills the fields; finishSetup then installs the object behind
    // getBuildConfigurationAccess and getBuildConfigurationQueries, so tests of those accessors
    // need both steps, in this order.
    void load(const StoredBuildConfiguration& stored) {
        readStreamed(config, stored.bytes(), 0, false);
        config->finishSetup(0);
    }

    // Fields other than the scene list keep the defaults of StoredBuildConfiguration, among them a
    // data version that the read accepts.
    void loadScenes(std::vector<std::string> scenes) {
        StoredBuildConfiguration stored;
        stored.scenes = std::move(scenes);
        load(stored);
    }

    BuildConfiguration* config = nullptr;
};

TEST_F(BuildConfigurationTest, ANewConfigurationHoldsTheDefaults) {
    const BuildFlags& flags = config->flags();
    EXPECT_TRUE(flags.scriptQueryFlagA && flags.scriptQueryFlagB && flags.renderPathFlag && flags.scriptQueryFlagC);
    EXPECT_TRUE(flags.shadowsAllowed && flags.shadowMode2Allowed && flags.otherLightShadowsAllowed);
    EXPECT_TRUE(flags.frameScriptCallOn && flags.reservedFlagF);
    EXPECT_FALSE(flags.reservedFlagA || flags.reservedFlagB || flags.reservedFlagC || flags.reservedFlagD ||
                 flags.reservedFlagE);
    EXPECT_EQ(config->dataVersion().size(), 5u);
    // Equality is allowed, hence "not less than". With a default below the minimum, a
    // configuration written with its defaults would end the process when read back.
    EXPECT_FALSE(VersionNumber(kDefaultDataVersion).isLessThan(VersionNumber(kMinimumDataVersion)));
    EXPECT_EQ(config->getSceneCount(), 0);
    EXPECT_EQ(config->graphicsDeviceKindCount(), 0);
    EXPECT_EQ(config->findSceneIndexByPath("anything"), -1);
}

TEST_F(BuildConfigurationTest, ScenesAreFoundByBareNameFolderAndNameOrExactPath) {
    // The entries are chosen to compete: 0 and 4 differ only in the extension, 1 and 2 share a
    // name in two folders, 3 lies outside the scene folder, and 5 has a doubled extension, so its
    // bare name is still intro.scene.
    loadScenes({"Content/Levels/Intro.scene", "Content/Menus/Start.scene", "Content/Levels/Start.scene",
                "Extra/Levels/Bonus.scene", "Content/Levels/Intro", "content/levels/intro.scene.scene"});
    struct Case {
        const char* text;
        int32_t index;
    };
    // Levels/Start stands for Content/Levels/Start.scene, entry 2. Levels/Star is one character
    // shorter, so a comparison that stopped at the end of the shorter text would wrongly accept
    // it.
    const Case cases[] = {
        {"Intro", 0},         // a bare name, extension and folders ignored
        {"intro", 0},         // in any case
        {"Start", 1},         // two folders: the lower index wins
        {"Bonus", 3},         // outside the scene folder too
        {"Intro.scene", 5},   // a bare name is the last component without its extension
        {"Levels/Intro", 0},  // folder/name: prefix and extension put back
        {"LEVELS/intro", 0},  //   in any case
        {"Levels/Start", 2},
        {"Levels/Star", -1},  // another length never matches
        {"Levels/Startx", -1},
        {"Extra/Levels/Bonus", 3},  // without the scene prefix nothing is cut
        {"Levels/Bonus", -1},
        {"Content/Levels/Intro", 4},       // an exact path wins over a match without extension
        {"CONTENT/MENUS/START.SCENE", 1},  // exact, in any case
        {"Menus/Start.scene", -1},         // folder/name with an extension is not completed
        {"Nowhere", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config->findSceneIndexByPath(c.text), c.index) << c.text;
}

// One test for the prefix and one for the extension decide what is added. Levels/Intro lacks both
// and gains both; Intro.scen does not end in the full extension, so .scene is appended rather than
// put in place of .scen.
TEST_F(BuildConfigurationTest, ScenePathsAreCompletedOnlyWhereAPartIsMissing) {
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"Intro", "Content/Intro.scene"},
        {"Levels/Intro", "Content/Levels/Intro.scene"},
        {"Content/Levels/Intro.scene", "Content/Levels/Intro.scene"},
        {"content/Intro.SCENE", "content/Intro.SCENE"},  // both tests ignore case
        {"Content", "Content/Content.scene"},            // the prefix is the folder and its '/'
        {"ContentX/Intro", "Content/ContentX/Intro.scene"},
        {"Intro.scen", "Content/Intro.scen.scene"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildConfiguration::scenePathFromName(c.name), c.path) << c.name;
}

TEST_F(BuildConfigurationTest, EveryReadScenePathHasADataFileName) {
    loadScenes({"Content/a.scene", "Content/b.scene", "Content/c.scene"});
    ASSERT_EQ(config->sceneDataFileNames().size(), 3u);
    EXPECT_EQ(config->sceneDataFileName(0), config->sceneDataFileNames()[0]);
    EXPECT_EQ(config->sceneDataFileName(0), StdString("scene0")) << "the first scene's file that start-up loads";
    EXPECT_NE(config->sceneDataFileName(1), config->sceneDataFileName(2));
    EXPECT_NE(config->sceneDataFileName(2).find('2'), StdString::npos);
    // With three scenes the valid indices are 0 to 2. Both neighbours of that range, -1 and 3,
    // give an empty string instead of reaching outside the list.
    EXPECT_TRUE(config->sceneDataFileName(-1).empty());
    EXPECT_TRUE(config->sceneDataFileName(3).empty());

    // Going from three scenes to one and then to none shows that the names are rebuilt on a new
    // read; a leftover from the first one would still answer at index 1.
    loadScenes({"Content/only.scene"});
    EXPECT_EQ(config->sceneDataFileNames().size(), 1u);
    EXPECT_TRUE(config->sceneDataFileName(1).empty());
    loadScenes({});
    EXPECT_TRUE(config->sceneDataFileNames().empty());
}

TEST_F(BuildConfigurationTest, ClassHashesAreFoundAfterAReadInAnyStoredOrder) {
    const ClassDescriptor* axes = findClassById(kClassIdInputAxisManager);
    const ClassDescriptor* tags = findClassById(kClassIdTagLayerManager);
    const ClassDescriptor* entity = findClassById(kClassIdGameEntity);
    ASSERT_TRUE(axes && tags && entity);
    EXPECT_TRUE(config->lookupClassTypeHash(axes).isZero()) << "an empty table";

    StoredBuildConfiguration stored;
    // The id -1 reads as a null class, and 5000 has no known class and reads as a placeholder
    // descriptor. GameEntity appears twice, and both records stay in the table.
    stored.classHashes = {{kClassIdTagLayerManager, bytes16(30)},
                          {kClassIdGameEntity, bytes16(10)},
                          {-1, bytes16(90)},
                          {kClassIdInputAxisManager, bytes16(50)},
                          {5000, bytes16(70)},
                          {kClassIdGameEntity, bytes16(20)}};
    load(stored);
    EXPECT_EQ(config->lookupClassTypeHash(tags), toIdentifier(bytes16(30)));
    EXPECT_EQ(config->lookupClassTypeHash(axes), toIdentifier(bytes16(50)));
    // Two records of one class: ordered by hash, the first is found.
    EXPECT_EQ(config->lookupClassTypeHash(entity), toIdentifier(bytes16(10)));
    EXPECT_EQ(config->lookupClassTypeHash(nullptr), toIdentifier(bytes16(90)));
    // The table is keyed by descriptor address, so this call must return the very placeholder that
    // the read made for id 5000.
    const ClassDescriptor* unknown = getUnknownClassDescriptor(5000);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(config->lookupClassTypeHash(unknown), toIdentifier(bytes16(70)));
    // A known class without a record gives the zero hash, the same answer as an empty table, so a
    // caller cannot tell the two cases apart.
    EXPECT_TRUE(config->lookupClassTypeHash(findClassById(kClassIdBuildConfiguration)).isZero());

    const auto& table = config->classTypeHashes();
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table.front().type, nullptr) << "the empty class sorts first";
    // Descriptor addresses may change between runs, so no fixed sequence is expected; the five
    // neighbouring pairs are compared instead. std::less is used because plain < gives no
    // guaranteed order for pointers to unrelated objects. Within one class the hashes must rise
    // strictly, here 10 before 20.
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_TRUE(std::less<const ClassDescriptor*>()(table[i - 1].type, table[i].type) ||
                    (table[i - 1].type == table[i].type && identifierLess(table[i - 1].hash, table[i].hash)))
            << i;
    }
}

TEST_F(BuildConfigurationTest, ScriptHashesKeepTheirStoredOrderAndCompareByLittleEndianHalves) {
    // Key a differs in byte 8 (the high half), key b in byte 7 (the top of the low half): a < b.
    Bytes16 a{};
    // The low half, bytes 0 to 7, decides first: it is 0 for a, 2^56 for b and 2^56 + 2 for c,
    // hence a < b < c. Starting with the high half would put a last, since only a has a byte set
    // there.
    a[8] = 1;
    Bytes16 b{};
    b[7] = 1;
    Bytes16 c{};
    c[0] = 2;
    c[7] = 1;
    StoredBuildConfiguration stored;
    stored.scriptHashes = {{a, bytes16(1)}, {b, bytes16(2)}, {c, bytes16(3)}};
    load(stored);
    EXPECT_EQ(config->lookupScriptTypeHash(toIdentifier(a)), toIdentifier(bytes16(1)));
    EXPECT_EQ(config->lookupScriptTypeHash(toIdentifier(b)), toIdentifier(bytes16(2)));
    EXPECT_EQ(config->lookupScriptTypeHash(toIdentifier(c)), toIdentifier(bytes16(3)));
    EXPECT_TRUE(config->lookupScriptTypeHash(toIdentifier(bytes16(9))).isZero());

    // Written out of order, the table is not sorted again: the stored order stays.
    stored.scriptHashes = {{c, bytes16(3)}, {a, bytes16(1)}};
    load(stored);
    ASSERT_EQ(config->scriptTypeHashes().size(), 2u);
    EXPECT_EQ(config->scriptTypeHashes()[0].key, toIdentifier(c));
    EXPECT_EQ(config->scriptTypeHashes()[1].key, toIdentifier(a));
}

TEST_F(BuildConfigurationTest, FinishingSetUpInstallsTheDeviceKindsAndDestructionRemovesThem) {
    StoredBuildConfiguration stored;
    stored.deviceKinds = {17, 2, 11};
    load(stored);
    ASSERT_EQ(getBuildConfigurationAccess(), config);
    BuildConfigurationAccess* access = getBuildConfigurationAccess();
    ASSERT_EQ(access->graphicsDeviceKindCount(), 3);
    EXPECT_EQ(access->graphicsDeviceKinds()[0], 17);
    EXPECT_EQ(access->graphicsDeviceKinds()[2], 11);

    // The manager slot is a second registration beside the accessor that finishSetup installed.
    // Destroying the object has to clear both, or one of them would keep returning a freed object.
    setGlobalManager(kBuildConfigurationSlot, config);
    EXPECT_EQ(getBuildConfigurationManager(), config);
    destroyObjectIgnoringFiles(config);
    config = nullptr;
    EXPECT_EQ(getBuildConfigurationAccess(), nullptr);
    EXPECT_EQ(getGlobalManager(kBuildConfigurationSlot), nullptr);
}

TEST_F(BuildConfigurationTest, FinishingSetUpInstallsTheScenePathCompletionForTheLoaders) {
    load(StoredBuildConfiguration{});
    BuildConfigurationQueries* access = getBuildConfigurationQueries();
    ASSERT_EQ(access, static_cast<BuildConfigurationQueries*>(config));
    // By the completion rules both sides are Content/maps/Forest.scene; the accessor must add
    // nothing of its own.
    EXPECT_EQ(access->completeScenePath("maps/Forest"), BuildConfiguration::scenePathFromName("maps/Forest"));
    destroyObjectIgnoringFiles(config);
    config = nullptr;
    EXPECT_EQ(getBuildConfigurationQueries(), nullptr);
}

TEST_F(BuildConfigurationTest, TheTypedGetterIgnoresAnObjectOfAnotherClass) {
    // The slot accepts an object of a different class, so the typed getter has to test the class;
    // an unchecked cast would hand out an input axis manager as a configuration.
    setGlobalManager(kBuildConfigurationSlot, make<ReflectedObject>(*findClassById(kClassIdInputAxisManager)));
    EXPECT_EQ(getBuildConfigurationManager(), nullptr);
}

// The stored version against the minimum 2.1.3f2 (major, minor, patch, release f, build).
class DataVersionTest : public BuildConfigurationTest {
protected:
    // The console goes to standard output; a death test sees standard error.
    static void consoleToStandardError() {
        // EXPECT_EXIT matches its pattern against standard error only, so without this hook the
        // version message would be missed even though the exit code was right.
        setPrintHook([](int32_t, const char* format, va_list arguments) {
            std::vfprintf(stderr, format, arguments);
            return false;
        });
    }
};

TEST_F(DataVersionTest, AVersionEqualToTheMinimumOrNewerIsAccepted) {
    // The first differing component decides. 2.1.3p0 passes although its build 0 is below 2,
    // because p ranks above f; 2.1.4a0 passes on its patch number; F2 equals f2 because letter
    // case is ignored.
    for (const char* version : {kMinimumDataVersion, "2.1.3f3", "2.1.3p0", "2.1.4a0", "3.0.0", "2.1.3F2"}) {
        StoredBuildConfiguration stored;
        stored.dataVersion = version;
        ReportCapture capture;
        load(stored);
        EXPECT_EQ(config->dataVersion(), version);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u) << version;
    }
}

TEST_F(DataVersionTest, AVersionLowerInAnyOneComponentEndsTheProcessWithCodeOne) {
    // The threadsafe style starts the test program anew for the child instead of only forking, so
    // the child does not inherit locks held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each lower in one component, the earlier ones equal; the last has later components higher.
    for (const char* version : {"1.1.3f2", "2.0.3f2", "2.1.2f2", "2.1.3b2", "2.1.3f1", "2.0.9x9"}) {
        StoredBuildConfiguration stored;
        stored.dataVersion = version;
        // The body runs in the child, so the print hook and the exit do not affect the parent's
        // next round.
        EXPECT_EXIT(
            {
                consoleToStandardError();
                load(stored);
            },
            ::testing::ExitedWithCode(1), "data version '.*' is older than")
            << version;
    }
}

TEST_F(DataVersionTest, TheSwappedAndConvertingReadsCheckTheVersionToo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StoredBuildConfiguration stored;
    stored.dataVersion = "2.1.3";  // release f, build 0: below f2
    // finishSetup is not called here, so the exit must come from the read itself.
    EXPECT_EXIT(
        {
            consoleToStandardError();
            readStreamed(config, stored.bytes(true), 0, true);
        },
        ::testing::ExitedWithCode(1), "'2.1.3' is older than");

    // A converting read takes the field layout from a schema tree. It is generated from the live
    // object, so it describes the same layout as the stored bytes.
    StoredObject old;
    generateSchemaForObject(config, &old.tree, 0);
    old.bytes = toByteArray(stored.bytes());
    EXPECT_EXIT(
        {
            consoleToStandardError();
            convertObject(old, config);
        },
        ::testing::ExitedWithCode(1), "'2.1.3' is older than");
}

}  // namespace
}  // namespace engine::test
