/*
 * Exercises the manager that maps paths to file indices, opens object files on demand and ties
 * their objects to instance ids. A load asks for the id of a path and path id, then resolves that
 * id, which opens the file and reads the object if it is not in memory. Ids belong to the manager
 * rather than to the open file, so closing a file keeps them; destroying or forgetting objects is
 * what ends them. Calls that work with file indices are made between lock and unlock.
 */
#include <gtest/gtest.h>

#include "ObjectFileTestHelpers.h"

namespace engine::test {
namespace {

using tools::ObjectFileWriter;

class ObjectFileManagerTest : public ObjectFilesFixture {
protected:
    // Getting an id does not need the file to exist; it is the resolve step that returns null when
    // the file or the object is missing. The cast relies on the test files holding FileNode
    // objects.
    FileNode* load(const char* path, int64_t pathId) {
        const InstanceId id = manager->instanceIdForFileObject(path, pathId);
        return static_cast<FileNode*>(resolveInstanceId(id));
    }
};

TEST_F(ObjectFileManagerTest, PathsAreCaseFoldedAndKeepTheirFirstSpelling) {
    manager->lock();
    // With true an unknown path gets a new index; with false the call only looks, and gives -1 for
    // a path not seen before.
    const int32_t index = manager->fileIndexForPath("Data/Level.OBJ", true);
    EXPECT_EQ(manager->fileIndexForPath("data/level.obj", true), index);
    EXPECT_EQ(manager->fileIndexForPath("DATA/LEVEL.obj", false), index);
    EXPECT_EQ(manager->fileIndexForPath("other", false), -1);
    EXPECT_STREQ(manager->pathForFileIndex(index), "Data/Level.OBJ");
    EXPECT_STREQ(manager->externalRecordForFileIndex(index).path.c_str(), "Data/Level.OBJ");
    manager->unlock();
    EXPECT_EQ(manager->instanceIdForFileObject("data/LEVEL.obj", 3), manager->instanceIdForFileObject("Data/Level.OBJ", 3));
}

TEST_F(ObjectFileManagerTest, TheFirstAliasWins) {
    ObjectFileWriter first = nodeFile(17, false);
    ObjectFileWriter second = nodeFile(17, false);
    second.objects[0].bytes = nodeBytes(-1);
    addFile("real/one", first);
    addFile("real/two", second);
    manager->setPathAlias("Alias", "real/one");
    manager->setPathAlias("ALIAS", "real/two");
    // The second file's object 1 holds -1, so the value 10 shows that the later alias, equal
    // except for case, was ignored.
    EXPECT_EQ(load("alias", 1)->value, 10);
    manager->setPathAlias("alias", "");
    // The file opened through the alias is closed as well, so the next load has to find it by name
    // again. Object 2 is requested because object 1 is already in memory.
    manager->closeFile("alias", true);
    EXPECT_EQ(load("alias", 2), nullptr);  // no file of that name without the alias
}

TEST_F(ObjectFileManagerTest, ReferencesResolveThroughTheFilesExternalTable) {
    for (const char* path : {"a", "c"}) {
        ObjectFileWriter writer = nodeFile(17, false, 2);
        writer.externals.push_back({"", {0, 0, 0, 0}, 0, "shared/B"});
        // File id 1 means the first entry of the external table, and 0 the file itself. The
        // reference {1, 7} is therefore object 7 of "shared/B", a file that is never added: an id
        // can be assigned without opening it.
        writer.objects[0].bytes = nodeBytes(1, {1, 7});
        addFile(path, writer);
    }
    FileNode* fromA = load("a", 1);
    FileNode* fromC = load("c", 1);
    ASSERT_NE(fromA, nullptr);
    ASSERT_NE(fromC, nullptr);
    const InstanceId inB = manager->instanceIdForFileObject("Shared/b", 7);
    EXPECT_EQ(fromA->next.instanceId, inB);
    EXPECT_EQ(fromC->next.instanceId, inB);  // both files name one external file

    manager->lock();
    const int32_t a = manager->fileIndexForPath("a", false);
    EXPECT_EQ(manager->resolveReference(a, {1, 0}), 0);
    // Path id 0 is the null reference whatever the file id, even for an external file that is not
    // in the table.
    EXPECT_EQ(manager->resolveReference(a, {5, 0}), 0);
    EXPECT_EQ(manager->resolveReference(a, {0, 7}), manager->instanceIdForFileObject("a", 7));
    EXPECT_EQ(manager->resolveReference(a, {1, 7}), inB);
    EXPECT_EQ(manager->resolveReference(a, {5, 7}), 0);  // no such external file
    manager->unlock();
    EXPECT_EQ(load("a", 2)->next.instanceId, 0);
}

TEST_F(ObjectFileManagerTest, IdsSurviveClosingAndReopening) {
    addFile("level", nodeFile(17, false));
    FileNode* node = load("level", 2);
    ASSERT_NE(node, nullptr);
    const InstanceId id = node->getInstanceId();
    EXPECT_TRUE(manager->isFileOpen("level"));
    manager->closeFile("level", true);
    EXPECT_FALSE(manager->isFileOpen("level"));
    // Destroys the object without touching its stored data, unlike destroyObject. It must be gone
    // before the resolve below, which would otherwise return the live object and leave the file
    // closed.
    destroyObjectIgnoringFiles(node);
    FileNode* again = static_cast<FileNode*>(resolveInstanceId(id));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getInstanceId(), id);
    EXPECT_EQ(again->value, 20);
    EXPECT_TRUE(manager->isFileOpen("level"));
}

TEST_F(ObjectFileManagerTest, DestroyingAPersistentObjectExcludesItFromItsFile) {
    addFile("level", nodeFile(17, false));
    FileNode* node = load("level", 2);
    ASSERT_NE(node, nullptr);
    const InstanceId id = node->getInstanceId();
    EXPECT_TRUE(manager->hasStoredData(id));
    // Because the object is persistent, destroying it also drops its id and excludes path id 2
    // from the file.
    destroyObject(node);
    EXPECT_FALSE(manager->hasStoredData(id));
    DynamicArray<int64_t> listed;
    manager->listLoadableObjects("level", listed);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0], 1);
    EXPECT_EQ(listed[1], 3);
    // The same place gets a new id, but the exclusion holds: there is no stored data behind it and
    // resolving gives null.
    const InstanceId fresh = manager->instanceIdForFileObject("level", 2);
    EXPECT_NE(fresh, id);
    EXPECT_FALSE(manager->hasStoredData(fresh));
    EXPECT_EQ(resolveInstanceId(fresh), nullptr);
    // Files that exclude objects stay open.
    manager->closeUnusedFiles();
    EXPECT_TRUE(manager->isFileOpen("level"));

    // Mode 0 only drops the mapping; a live object that is not persistent is left alone.
    FileNode* other = load("level", 3);
    const InstanceId otherId = other->getInstanceId();
    other->setPersistent(false);
    manager->forgetInstance(otherId, 0);
    int32_t file;
    int64_t pathId;
    EXPECT_TRUE(manager->fileAndLocalIdForInstance(otherId, &file, &pathId));
    other->setPersistent(true);
    // Now the mapping goes and the persistent flag is cleared, while the object itself stays
    // alive.
    manager->forgetInstance(otherId, 0);
    EXPECT_FALSE(manager->fileAndLocalIdForInstance(otherId, &file, &pathId));
    EXPECT_FALSE(other->isPersistent());
}

TEST_F(ObjectFileManagerTest, OpenFailuresAreDescribed) {
    ObjectFileWriter tooNew = nodeFile(17, false);
    // 17 is still accepted, as the good file shows, so 18 is the lowest version that counts as too
    // new.
    tooNew.headerVersion = 18;
    addFile("new", tooNew);
    ObjectFileWriter broken = nodeFile(17, false);
    broken.endianFlag = 3;
    addFile("broken", broken);
    addFile("good", nodeFile(17, false));
    manager->lock();
    EXPECT_TRUE(manager->describeOpenFailure("good").empty());
    EXPECT_NE(std::string(manager->describeOpenFailure("new").c_str()).find("'new' was written in a newer format"),
              std::string::npos);
    EXPECT_EQ(manager->fileEntry(manager->fileIndexForPath("new", false))->openResult, kObjectFileTooNew);
    EXPECT_NE(std::string(manager->describeOpenFailure("broken").c_str()).find("could not be opened"),
              std::string::npos);
    EXPECT_NE(std::string(manager->describeOpenFailure("missing").c_str()).find("'missing' was not found"),
              std::string::npos);
    // A missing source is not recorded in openResult, which still reads kObjectFileOpen, so that
    // field alone does not tell whether a file was opened.
    EXPECT_EQ(manager->fileEntry(manager->fileIndexForPath("missing", false))->openResult, kObjectFileOpen);
    manager->unlock();
}

TEST_F(ObjectFileManagerTest, FilesOpenedAtARangeStayOpenUntilClosed) {
    // The object file sits between 16 bytes of filler and 40 more. It can be read only if the
    // offset and the size given to openFileAt are both respected.
    std::vector<uint8_t> container(16, 0xee);
    const std::vector<uint8_t> file = toBytes(nodeFile(17, false).build());
    container.insert(container.end(), file.begin(), file.end());
    container.resize(container.size() + 40, 0xee);
    files.addFile("container.bin", container);
    EXPECT_TRUE(manager->openFileAt("embedded", "container.bin", 0, 16, static_cast<uint32_t>(file.size())));
    EXPECT_TRUE(manager->hasNameEntry("embedded"));
    FileNode* node = load("embedded", 3);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, 30);
    {
        ReportCapture capture;
        // Names are compared without case here too, so this counts as opening the same name twice
        // and is refused with a report.
        EXPECT_FALSE(manager->openFileAt("EMBEDDED", "container.bin", 0, 16, static_cast<uint32_t>(file.size())));
        EXPECT_TRUE(capture.contains("is open already"));
    }
    EXPECT_FALSE(manager->openFileAt("elsewhere", "absent.bin", 0, 0, kObjectFileWholeSource));
    manager->closeUnusedFiles();
    EXPECT_TRUE(manager->isFileOpen("embedded"));
    manager->closeFile("embedded", true);
    EXPECT_FALSE(manager->hasNameEntry("embedded"));
}

TEST_F(ObjectFileManagerTest, ReferencesAreExpressedForTheTargetFile) {
    addFile("target", nodeFile(17, false));
    const InstanceId inTarget = manager->instanceIdForFileObject("target", 2);
    const InstanceId elsewhere = manager->instanceIdForFileObject("elsewhere", 9);
    manager->lock();
    {
        ReportCapture capture;
        // With no target file there is nothing to express the reference against: the result is the
        // null reference {0, 0} plus an error.
        const StoredObjectReference none = manager->referenceForInstance(inTarget);
        EXPECT_EQ(none.fileId, 0);
        EXPECT_EQ(none.pathId, 0);
        EXPECT_TRUE(capture.contains("no target file is set"));
    }
    const int32_t target = manager->fileIndexForPath("target", false);
    // The file has to be open before it becomes the target, since new external entries go into its
    // reader's table.
    ASSERT_NE(manager->openFile(target)->reader, nullptr);
    manager->setCurrentTargetFile(target);
    const StoredObjectReference own = manager->referenceForInstance(inTarget);
    EXPECT_EQ(own.fileId, 0);
    EXPECT_EQ(own.pathId, 2);
    // The first reference to another file adds it to the target's table as file id 1. Asking again
    // finds that entry, so the count stays at 1.
    const StoredObjectReference external = manager->referenceForInstance(elsewhere);
    EXPECT_EQ(external.fileId, 1);
    EXPECT_EQ(external.pathId, 9);
    EXPECT_EQ(manager->referenceForInstance(elsewhere).fileId, 1);
    EXPECT_EQ(manager->openFile(target)->reader->externalCount(), 1);
    // Closes the circle: resolving {1, 9} against the target gives back the id it was made from.
    EXPECT_EQ(manager->resolveReference(target, {1, 9}), elsewhere);
    EXPECT_EQ(manager->referenceForInstance(0).pathId, 0);
    // An id that was never assigned is written as a null reference, just like id 0.
    EXPECT_EQ(manager->referenceForInstance(12345).pathId, 0);
    manager->setCurrentTargetFile(-1);
    manager->unlock();
}

TEST_F(ObjectFileManagerTest, CompanionsAreReadWholeOrNotAtAll) {
    addFile("level", nodeFile(17, false));
    files.addFile(std::string("level") + kCompanionSeparator + kCompanionSuffixes[0], std::vector<uint8_t>(64, 1));
    EXPECT_TRUE(load("level", 1)->sawCompanion);

    addFile("broken", nodeFile(17, false));
    const std::string companion = std::string("broken") + kCompanionSeparator + kCompanionSuffixes[0];
    files.addFile(companion, std::vector<uint8_t>(8, 1));
    // The source claims 64 bytes but holds 8. The partial companion is discarded whole and
    // reported, yet the object still loads, without it.
    files.claimSize(companion, 64);  // the read comes up short
    ReportCapture capture;
    FileNode* node = load("broken", 1);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->sawCompanion);
    EXPECT_TRUE(capture.contains("could not be read"));
}

TEST_F(ObjectFileManagerTest, FileIdsAreCollectedAndForgotten) {
    addFile("level", nodeFile(17, false));
    FileNode* one = load("level", 1);
    const InstanceId two = manager->instanceIdForFileObject("level", 2);
    InstanceIdSet alive;
    manager->collectFileIds("level", alive);
    // Object 2 has an id but was never loaded, so it is not collected; only objects in memory
    // count.
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(*alive.begin(), one->getInstanceId());
    // An unknown file adds nothing, and the ids already in the set are kept.
    manager->collectFileIds("unknown", alive);
    EXPECT_EQ(alive.size(), 1u);
    EXPECT_FALSE(manager->forgetFileIds("unknown"));
    EXPECT_TRUE(manager->forgetFileIds("level"));
    int32_t file;
    int64_t pathId;
    EXPECT_FALSE(manager->fileAndLocalIdForInstance(two, &file, &pathId));
    // Forgetting ids leaves the file's own contents readable by path and path id. Asking by
    // instance id fails, because that mapping is gone.
    EXPECT_EQ(manager->classOfStoredObject("level", 3), &gFileNodeDescriptor);
    EXPECT_EQ(manager->classOfStoredInstance(two), nullptr);
    DynamicArray<int64_t> ids;
    DynamicArray<const ClassDescriptor*> classes;
    // The two arrays run in parallel: the class at index 2 belongs to the path id at index 2.
    manager->listObjectsWithClasses("level", ids, classes);
    ASSERT_EQ(classes.size(), 3);
    EXPECT_EQ(classes[2], &gFileNodeDescriptor);
}

}  // namespace
}  // namespace engine::test
