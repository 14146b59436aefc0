/*
 * Checks the table that maps the names and classes of built-in resources to instance ids and loads
 * the objects on request. Registration asks the object-file manager for one id per entry, sorts
 * the entries and loads nothing; a later find loads the object through the same manager. The
 * recording manager keeps the ids it gave out and the loads it was asked for, so the tests can
 * tell a lookup from a load. Misses are checked through captured error reports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "loading/LoadingTestHelpers.h"
#include "objects/files/ObjectFileConstants.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Creates the table empty for each test. Registration is left to the test, because some tests look
// at the state before it or must prepare stored objects first.
class BuiltinResourceTableTest : public LoadingObjectsFixture {
protected:
    void SetUp() override {
        LoadingObjectsFixture::SetUp();
        // The manager is installed before the table exists, since registering the entries reserves
        // their ids through it.
        installObjectFileManager(&files);
        createBuiltinResourceTable();
        table = getBuiltinResourceTable();
    }

    void TearDown() override {
        // The table goes first, while the objects and the manager it refers to are still in place.
        destroyBuiltinResourceTable();
        LoadingObjectsFixture::TearDown();
    }

    // Registers, then lets the stand-in manager load the entry's object as `type`.
    InstanceId storeAs(int64_t localId, const ClassDescriptor* type) {
        // The same file name and local id give the same instance id again. A test can therefore
        // call this before registration and expect the table to end up with this very id.
        const InstanceId id = files.instanceIdForFileObject(kBuiltinResourceFileName, localId);
        files.classes[id] = type;
        return id;
    }

    RecordingObjectFileManager files;
    BuiltinResourceTable* table = nullptr;
};

TEST_F(BuiltinResourceTableTest, RegistrationReservesAnIdPerEntryAndSortsByNameThenClass) {
    EXPECT_FALSE(builtinResourcesRegistered());
    registerAllBuiltinResources();
    EXPECT_TRUE(builtinResourcesRegistered());
    EXPECT_TRUE(table->isReady());
    EXPECT_STREQ(table->builtinResourcePath(), kBuiltinResourceFileName);
    const DynamicArray<BuiltinResourceEntry>& entries = table->entries();
    ASSERT_EQ(entries.size(), 62);
    // A set drops duplicates, so its size equals the entry count only if no local id occurs twice.
    std::set<int64_t> localIds;
    for (int32_t i = 0; i < entries.size(); ++i) {
        localIds.insert(entries[i].localId);
        EXPECT_EQ(entries[i].instanceId, files.instanceIdForFileObject(kBuiltinResourceFileName, entries[i].localId));
        if (i > 0) {
            // Asks that no entry sorts before its predecessor. Put this way, two neighbours that
            // compare as equal would pass too.
            EXPECT_FALSE(lessByNameThenOrder(entries[i], entries[i - 1])) << i;
        }
    }
    EXPECT_EQ(localIds.size(), 62u);
    EXPECT_EQ(localIds.count(10102), 0u) << "the entry of a class this engine lacks is left out";
    // Reserved in registration order: 17 first, 12001 last.
    EXPECT_EQ(files.fileIds.size(), 62u);
    EXPECT_EQ(files.instanceIdForFileObject(kBuiltinResourceFileName, 17), 1000);
    // Ids start at 1000 and go up by 2. The 62nd and last entry is 61 steps on, so its id is 1000
    // + 122 = 1122.
    EXPECT_EQ(files.instanceIdForFileObject(kBuiltinResourceFileName, 12001), 1000 + 61 * 2);
}

TEST_F(BuiltinResourceTableTest, ClassesNotRegisteredYetTakePlaceholders) {
    registerAllBuiltinResources();
    for (const BuiltinResourceEntry& entry : table->entries()) {
        ASSERT_NE(entry.type, nullptr);
        // The fixture has registered the texture class, so this entry must carry the real
        // descriptor. The shader class is not registered, and its entry gets a placeholder with
        // the right class id and an object size of -1.
        if (entry.localId == 10001) {
            EXPECT_EQ(entry.type, &gTestFlatTextureDescriptor) << "a registered class is used";
        } else if (entry.localId == 17) {
            EXPECT_EQ(entry.type->classId, kClassIdShaderAsset);
            EXPECT_EQ(entry.type->objectSize, -1);
        }
    }
    // Asking for the unknown class of the same id leads to the entry, so a placeholder works as a
    // search key.
    EXPECT_NE(table->findInstanceId(getUnknownClassDescriptor(kClassIdShaderAsset), kBuiltinFallbackShaderName), 0);
}

// A texture and a material share one name here. The class has to match exactly: a base class of
// the stored one finds nothing either.
TEST_F(BuiltinResourceTableTest, EqualNamesAreFoundEachUnderItsOwnClassOnly) {
    registerAllBuiltinResources();
    const ClassDescriptor* material = getUnknownClassDescriptor(kClassIdMaterialAsset);
    const InstanceId texture = table->findInstanceId(&gTestFlatTextureDescriptor, kBuiltinDefaultSurfaceName);
    EXPECT_EQ(texture, files.instanceIdForFileObject(kBuiltinResourceFileName, 10103));
    EXPECT_EQ(table->findInstanceId(material, kBuiltinDefaultSurfaceName),
              files.instanceIdForFileObject(kBuiltinResourceFileName, 10100));
    // findInstanceId answers a miss with 0, while find returns null and reports an error.
    EXPECT_EQ(table->findInstanceId(&gTestMeshDescriptor, kBuiltinDefaultSurfaceName), 0);
    // Under a base class or a third class: nothing, reported.
    ReportCapture capture;
    EXPECT_EQ(table->find(&gTestTextureBaseDescriptor, kBuiltinEnvironmentTextureName), nullptr);
    EXPECT_EQ(table->find(&gTestMeshDescriptor, kBuiltinDefaultSurfaceName), nullptr);
    // The capture opens after the findInstanceId calls, so the two errors belong to the two calls
    // of find.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    EXPECT_TRUE(capture.contains(kBuiltinDefaultSurfaceName));
    EXPECT_TRUE(files.loads.empty());
}

TEST_F(BuiltinResourceTableTest, AnEntryWithoutAClassSortsBeforeEveryTypedEntryOfItsName) {
    // 21 is below 28, so low must sort before high when the names are equal.
    const ClassDescriptor* low = getUnknownClassDescriptor(21);
    const ClassDescriptor* high = getUnknownClassDescriptor(28);
    struct Case {
        BuiltinResourceEntry a;
        BuiltinResourceEntry b;
        bool less;
    };
    // The rows go from name to class: the name decides first, then a missing class comes before a
    // present one, then the class order counts. Two equal entries must not be less than each
    // other, or sorting with this comparison would be undefined. In the last row the byte 0xe9 is
    // 233 when read as unsigned and sorts after "z" at 122; read as signed it would be -23 and
    // sort before it.
    const Case cases[] = {
        {{"a", high, 0, 0, 0}, {"b", low, 0, 0, 0}, true},
        {{"b", nullptr, 0, 0, 0}, {"a", low, 0, 0, 0}, false},
        {{"a", nullptr, 0, 0, 0}, {"a", low, 0, 0, 0}, true},
        {{"a", low, 0, 0, 0}, {"a", nullptr, 0, 0, 0}, false},
        {{"a", nullptr, 0, 0, 0}, {"a", nullptr, 0, 0, 0}, false},
        {{"a", low, 0, 0, 0}, {"a", high, 0, 0, 0}, true},
        {{"a", high, 0, 0, 0}, {"a", low, 0, 0, 0}, false},
        {{"\xe9", low, 0, 0, 0}, {"z", low, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lessByNameThenOrder(c.a, c.b), c.less) << c.a.name << " " << c.b.name;
    }
}

// An empty table would turn early requests into errors. Before registration, find therefore
// returns null silently, with the environment texture as the exception.
TEST_F(BuiltinResourceTableTest, BeforeRegistrationOnlyTheEnvironmentTextureIsLookedUp) {
    ReportCapture capture;
    EXPECT_EQ(table->find(&gTestMeshDescriptor, kBuiltinPrimitiveMeshNames[0]), nullptr);
    EXPECT_EQ(table->find(&gTestFlatTextureDescriptor, "lighttexture"), nullptr);
    EXPECT_EQ(capture.count(), 0u) << "nothing written to the log";
    // The environment texture goes through the lookup and is missing from the empty table.
    EXPECT_EQ(table->find(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST_F(BuiltinResourceTableTest, ObjectsLoadLazilyOnceAndTheIdStaysTheSame) {
    // Stored before registration, so the check below also shows that registering keeps an id
    // reserved earlier.
    const InstanceId id = storeAs(10001, &gTestFlatTextureDescriptor);
    registerAllBuiltinResources();
    EXPECT_TRUE(files.loads.empty()) << "registration loads nothing";
    EXPECT_EQ(table->findInstanceId(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName), id);

    ReflectedObject* first = table->find(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getInstanceId(), id);
    // The second request returns the same object, and the load count stays at 1.
    EXPECT_EQ(table->find(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName), first);
    EXPECT_EQ(files.loads.size(), 1u);
    EXPECT_EQ(table->findInstanceId(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName), id);

    // Destroyed by something else: loaded again on the next request.
    destroyObject(first);
    ReflectedObject* again = table->find(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName);
    ASSERT_NE(again, nullptr);
    // A new object may land at the old address, so the load count, not the pointer, proves the
    // second load.
    EXPECT_EQ(files.loads.size(), 2u);
}

TEST_F(BuiltinResourceTableTest, ALoadedObjectOutsideTheClassIsReportedAndNotHandedOut) {
    storeAs(10207, &gTestFlatTextureDescriptor);  // the sphere mesh's data holds a texture
    registerAllBuiltinResources();
    ReportCapture capture;
    EXPECT_EQ(table->find(&gTestMeshDescriptor, kBuiltinPrimitiveMeshNames[0]), nullptr);
    // The capture spans both lookups, so its count goes from 1 to 2.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains(kBuiltinPrimitiveMeshNames[0]));
    // Unloadable: reported the same way.
    EXPECT_EQ(table->find(&gTestMeshDescriptor, kBuiltinPrimitiveMeshNames[1]), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
}

TEST_F(BuiltinResourceTableTest, ReleaseAllDestroysLoadedBuiltinsAndEmptiesTheTable) {
    const InstanceId id = storeAs(10001, &gTestFlatTextureDescriptor);
    registerAllBuiltinResources();
    ASSERT_NE(table->find(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName), nullptr);
    // An object from outside the table, which must survive the release.
    ReflectedObject* unrelated = make<TestMesh>(&gTestMeshDescriptor);
    table->releaseAll();
    // Looked up by id, since a pointer to the destroyed object could no longer be used.
    EXPECT_EQ(findLiveObject(id), nullptr);
    EXPECT_NE(findLiveObject(unrelated->getInstanceId()), nullptr);
    EXPECT_EQ(table->entries().size(), 0);
    EXPECT_EQ(table->findInstanceId(&gTestFlatTextureDescriptor, kBuiltinEnvironmentTextureName), 0);
    // Ready does not mean filled: after a release the table keeps its flag and path but finds
    // nothing.
    EXPECT_TRUE(table->isReady());
    EXPECT_STREQ(table->builtinResourcePath(), kBuiltinResourceFileName);

    // TearDown calls this again, so destroying must also work when there is no table.
    destroyBuiltinResourceTable();
    EXPECT_EQ(getBuiltinResourceTable(), nullptr);
    EXPECT_FALSE(builtinResourcesRegistered());
}

}  // namespace
}  // namespace engine::test
