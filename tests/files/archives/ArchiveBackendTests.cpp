/*
 * Exercises the backend that serves container entries as read-only files, first on its own and
 * then mounted as the data folder's main archive. Containers are written to the memory backend or
 * to disk, opened as readers and added to the backend, which looks paths up in one key table
 * shared by its readers. Adding a reader takes no reference, so a test removes the reader from the
 * backend before it releases its own. The main data file tests go through the file system instead,
 * to show when an entry wins over a file on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ArchiveTestSupport.h"
#include "core/hash/Hash128.h"
#include "files/archives/ArchiveBackend.h"
#include "files/vfs/FileOperations.h"
#include "support/ReportCapture.h"

namespace engine::archives::test {
namespace {

using containers::BlockCompressedReader;

class ArchiveBackendTest : public ArchiveTest {
protected:
    // Lists a folder directly through the backend and returns the paths in the order given. The
    // call's own result goes to the member listed, so a test can tell an empty folder from a
    // refused path; the next call overwrites it.
    std::vector<std::string> list(const char* path, bool recursive) {
        vfs::FileHandle handle;
        std::strncpy(handle.path, path, vfs::kMaxPathLength);
        backend.attach(handle);
        vfs::FileList entries(kMemSmallArray);
        int32_t reserved = 0;
        listed = backend.enumerate(handle, &entries, recursive, &reserved, 0);
        std::vector<std::string> paths;
        for (const vfs::FileListEntry& entry : entries) paths.push_back(entry.path);
        handle.pathBackend = nullptr;
        return paths;
    }

    // A handle of this backend for a path, without the file system choosing.
    vfs::FileHandle handleFor(const char* path) {
        // The path is copied in by hand and attached to this backend, so the file system's choice
        // of backend plays no part in the result.
        vfs::FileHandle handle;
        std::strncpy(handle.path, path, vfs::kMaxPathLength);
        backend.attach(handle);
        return handle;
    }

    ArchiveBackend backend{"pack/"};
    bool listed = false;
};

TEST_F(ArchiveBackendTest, KeysAreThePathAfterThePrefixAndOneSlash) {
    writeArchive(memoryPath("a.container"), {{"level1", "one"}, {"tex/a", "tex-a"}});
    BlockCompressedReader* reader = openReader(memoryPath("a.container"));
    ASSERT_TRUE(backend.addReader(reader));
    EXPECT_STREQ(backend.prefix(), "pack") << "the trailing '/' goes";
    // Each spelling comes down to the key level1: the prefix is dropped if present, then one slash
    // if present. That is why packlevel1 is found as well.
    for (const char* path : {"pack/level1", "level1", "/level1", "packlevel1"}) {
        EXPECT_NE(backend.findEntry(path).entry, nullptr) << path;
    }
    // Only one slash is dropped, so pack//level1 looks for /level1. Case counts, a trailing slash
    // stays part of the key, and a foreign folder is not stripped.
    for (const char* path : {"pack//level1", "LEVEL1", "level1/", "other/level1"}) {
        EXPECT_EQ(backend.findEntry(path).entry, nullptr) << path;
    }
    // A prefix further inside the path is enough to claim it, while an own path has to begin with
    // the prefix.
    EXPECT_TRUE(backend.claimsPath("/data/pack/x"));
    EXPECT_FALSE(backend.isOwnPath("/data/pack/x"));
    EXPECT_TRUE(backend.isOwnPath("pack/x"));
    EngineString full;
    backend.toFullPath(&full, "level1");
    EXPECT_STREQ(full.c_str(), "pack/level1");
    backend.removeReader(reader);
    reader->release();
}

TEST_F(ArchiveBackendTest, ALaterContainerServesSharedKeysAndRemovalErasesOnlyItsOwn) {
    writeArchive(memoryPath("first"), {{"a.txt", "first"}, {"only-first", "1"}});
    writeArchive(memoryPath("second"), {{"a.txt", "second"}, {"only-second", "2"}});
    BlockCompressedReader* first = openReader(memoryPath("first"));
    BlockCompressedReader* second = openReader(memoryPath("second"));
    backend.addReader(first);
    backend.addReader(second);
    EXPECT_EQ(backend.findEntry("a.txt").reader, second) << "the one added last serves it";

    // Removing the earlier container leaves the later one's keys served.
    backend.removeReader(first);
    // The table keeps one reader per key. Removing first erases only keys that still point to it:
    // only-first goes, but a.txt already points to second and stays.
    EXPECT_EQ(backend.findEntry("a.txt").reader, second);
    EXPECT_EQ(backend.findEntry("only-first").entry, nullptr);
    EXPECT_NE(backend.findEntry("only-second").entry, nullptr);

    // Removing the container that serves a shared key makes it disappear, although the other held it.
    backend.removeReader(second);
    // The order matters: second has to come last to take a.txt over again, so that its removal
    // erases the key. The entry in first is not put back, though first is still added and still
    // serves only-first.
    backend.addReader(first);
    backend.addReader(second);
    backend.removeReader(second);
    EXPECT_EQ(backend.findEntry("a.txt").entry, nullptr);
    EXPECT_NE(backend.findEntry("only-first").entry, nullptr);
    EXPECT_TRUE(backend.hasReaders());
    backend.removeReader(first);
    EXPECT_FALSE(backend.hasReaders());
    EXPECT_TRUE(backend.removeReader(first)) << "a reader not in the list changes nothing";
    first->release();
    second->release();
}

TEST_F(ArchiveBackendTest, MountNamesPrefixTheKeys) {
    writeArchive(memoryPath("a"), {{"x", "1"}});
    // The mount name is put in front of the entry names as it stands, so it has to bring its own
    // slash: bundle/ and x give bundle/x.
    BlockCompressedReader* reader = openReader(memoryPath("a"), "bundle/");
    backend.addReader(reader);
    EXPECT_NE(backend.findEntry("bundle/x").entry, nullptr);
    EXPECT_EQ(backend.findEntry("x").entry, nullptr);
    backend.removeReader(reader);
    reader->release();
}

TEST_F(ArchiveBackendTest, ListingAFolderKeepsItsOwnKeys) {
    writeArchive(memoryPath("a"), {{"tex", "", containers::kEntryFolder},
                                   {"tex.png", "png"},
                                   {"tex/a", "a"},
                                   {"tex/sub", "", containers::kEntryFolder},
                                   {"tex/sub/b", "b"},
                                   {"texture/b", "b"},
                                   {"z", "z"}});
    BlockCompressedReader* reader = openReader(memoryPath("a"));
    backend.addReader(reader);
    // A key belongs to the folder if it starts with tex/, which leaves out tex.png and texture/b.
    // Without recursion nothing after that may hold another slash, so tex/sub is listed but
    // tex/sub/b is not.
    EXPECT_EQ(list("tex", false), (std::vector<std::string>{"tex/a", "tex/sub"}));
    EXPECT_TRUE(listed);
    EXPECT_EQ(list("tex/", true), (std::vector<std::string>{"tex/a", "tex/sub", "tex/sub/b"}));
    EXPECT_EQ(list("pack/tex", false), (std::vector<std::string>{"pack/tex/a", "pack/tex/sub"}))
        << "an own path lists own paths";
    // Only keys without a slash show up here. No folder is made up for texture/b, because texture
    // has no entry of its own.
    EXPECT_EQ(list("", false), (std::vector<std::string>{"tex", "tex.png", "z"})) << "the root holds every key";
    // A child key alone does not make a folder: texture/b exists, but without an entry for texture
    // the listing is refused.
    EXPECT_TRUE(list("texture", false).empty());
    EXPECT_FALSE(listed) << "texture is no entry";
    vfs::FileHandle sub = handleFor("tex/sub");
    EXPECT_TRUE(backend.isDirectory(sub));
    vfs::FileHandle file = handleFor("tex/a");
    EXPECT_FALSE(backend.isDirectory(file));
    EngineString parent;
    EXPECT_TRUE(backend.getParentFolder("tex/sub/b", &parent));
    EXPECT_STREQ(parent.c_str(), "tex/sub");
    // The parent's text is written even when the result is false; the result tells whether that
    // parent is an entry.
    EXPECT_FALSE(backend.getParentFolder("texture/b", &parent));
    EXPECT_STREQ(parent.c_str(), "texture");
    backend.removeReader(reader);
    reader->release();
}

TEST_F(ArchiveBackendTest, EntriesOpenReadOnly) {
    writeArchive(memoryPath("a"), {{"level1", std::string(10000, 'x')}});
    BlockCompressedReader* reader = openReader(memoryPath("a"));
    backend.addReader(reader);
    vfs::FileHandle handle = handleFor("level1");
    EXPECT_FALSE(backend.open(handle, vfs::kFileModeWrite, 0)) << "mode 1";
    EXPECT_EQ(backend.getSize(handle), 10000u) << "the entry's size while not open";
    EXPECT_TRUE(backend.exists(handle));
    // Starts at a value other than zero to show that the call writes 0 and does not leave the
    // variable alone.
    uint64_t time = 5;
    backend.getTime(&time, handle);
    EXPECT_EQ(time, 0u);
    EXPECT_FALSE(backend.createFile(handle));
    EXPECT_EQ(handle.lastError, vfs::kFileErrorNotProvided);
    vfs::FileHandle missing = handleFor("nothing");
    EXPECT_FALSE(backend.open(missing, vfs::kFileModeRead, 0));
    // A missing entry sets no error code, so a caller has to go by the returned false. An
    // operation the backend does not offer does set one, as createFile shows above.
    EXPECT_EQ(missing.lastError, vfs::kFileErrorNone);
    EXPECT_FALSE(backend.exists(missing));
    EXPECT_EQ(backend.getSize(missing), 0u);

    ASSERT_TRUE(backend.open(handle, vfs::kFileModeRead, 0));
    EXPECT_EQ(handle.fileBackend, &backend);
    // One reference is the test's and one the open stream's; the backend, which has the reader in
    // its list, adds none. Closing the handle brings the count back to 1.
    EXPECT_EQ(reader->referenceCount(), 2) << "the stream holds the reader";
    std::string bytes(10000, '\0');
    uint64_t done = 0;
    EXPECT_TRUE(backend.read(handle, 10000, bytes.data(), &done));
    EXPECT_EQ(bytes, std::string(10000, 'x'));
    EXPECT_TRUE(backend.close(handle));
    EXPECT_FALSE(backend.close(handle)) << "no stream left";
    EXPECT_EQ(reader->referenceCount(), 1);
    handle.pathBackend = nullptr;
    missing.pathBackend = nullptr;
    backend.removeReader(reader);
    reader->release();
}

TEST_F(ArchiveBackendTest, OpenContainerOpensEachPathOnce) {
    writeArchive(memoryPath("a"), {{"x", "1"}});
    // Its own readers go with the backend, before the file system does.
    ArchiveBackend opener("pack");
    EXPECT_TRUE(opener.openContainer(memoryPath("a").c_str(), nullptr));
    // The path is already open here, so the second call is refused and adds no second reader.
    EXPECT_FALSE(opener.openContainer(memoryPath("a").c_str(), nullptr));
    EXPECT_NE(opener.findEntry("x").entry, nullptr);
    engine::test::ReportCapture capture;
    vfs::VfsFile junk;
    ASSERT_TRUE(junk.openPath(memoryPath("junk").c_str(), vfs::kFileModeWrite, 0));
    ASSERT_TRUE(junk.writeAll(5, "junk!"));
    junk.close();
    // Five bytes that form no container are refused, and the report names the file.
    EXPECT_FALSE(opener.openContainer(memoryPath("junk").c_str(), nullptr));
    EXPECT_TRUE(capture.contains("junk"));
    EXPECT_FALSE(opener.openContainer(memoryPath("missing").c_str(), nullptr));
}

// The data folder's main container, mounted over a folder on disk.
class MainDataFileTest : public ArchiveTest {
protected:
    // A fresh GUID in the folder name keeps runs on the same machine out of each other's files.
    void SetUp() override {
        ArchiveTest::SetUp();
        Hash128 id;
        id.generateGuid();
        folder = std::filesystem::temp_directory_path().string() + "/engine_archive_" + hash128ToHexString(id).c_str();
        std::filesystem::create_directories(folder);
    }
    // The factory is process-wide, so it is cleared to keep later tests from getting an archive
    // backend. The folder goes last, and the error_code overload keeps a failed removal from
    // throwing.
    void TearDown() override {
        ArchiveTest::TearDown();
        vfs::setArchiveBackendFactory(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void writeDisk(const char* name, const char* text) { std::ofstream(folder + "/" + name) << text; }

    std::string folder;
};

TEST_F(MainDataFileTest, EntriesShadowFilesOfTheSameNameOnDisk) {
    writeArchive(folder + "/main.container", {{"level1", "from the container"}, {"tex/a", "texture"}});
    writeDisk("level1", "from the disk");
    writeDisk("only-on-disk", "disk only");
    // The factory has to be in place before the mount, which gets its archive backend from it.
    installArchiveBackendFactory();
    fileSystem->setBaseFolder(folder.c_str());
    fileSystem->mountMainDataFile(folder.c_str(), (folder + "/main.container").c_str());
    ASSERT_NE(fileSystem->mainArchive(), nullptr);
    // The full path under the base folder and the bare key reach the same entry, and both win over
    // the file on disk.
    EXPECT_EQ(readPath((folder + "/level1").c_str()), "from the container");
    EXPECT_EQ(readPath("level1"), "from the container") << "the same entry";
    EXPECT_EQ(readPath("tex/a"), "texture");
    // A path with no entry falls through to the disk, so the container hides only the names it
    // holds.
    EXPECT_EQ(readPath((folder + "/only-on-disk").c_str()), "disk only");
    vfs::FileHandle handle("level1");
    EXPECT_TRUE(handle.exists());
}

TEST_F(MainDataFileTest, AFileThatIsNoContainerLeavesTheDisk) {
    writeDisk("main.container", "not a container");
    writeDisk("level1", "from the disk");
    installArchiveBackendFactory();
    engine::test::ReportCapture capture;
    fileSystem->setBaseFolder(folder.c_str());
    fileSystem->mountMainDataFile(folder.c_str(), (folder + "/main.container").c_str());
    // A failed mount leaves no main archive behind, so level1 is read from the disk as if nothing
    // had been mounted.
    EXPECT_EQ(fileSystem->mainArchive(), nullptr);
    EXPECT_TRUE(capture.contains("main.container"));
    EXPECT_EQ(readPath((folder + "/level1").c_str()), "from the disk");
}

}  // namespace
}  // namespace engine::archives::test
