/*
 * Follows a container from its file to a mounted asset collection, and checks what stays behind on
 * success, failure and cancellation. Test containers come in two layouts: independent LZ4 blocks,
 * which are opened in place, and one LZMA stream, which has to be extracted into a folder first.
 * Sources lie in the memory file system, while extracted folders are on disk below a temporary
 * home. Operations run directly on the test's thread or through the preload queue, which the test
 * keeps updating until they complete. Unloading the collection then decides what happens to its
 * folder.
 */
#include "loading/ContainerLoadOperation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/hash/Crc32.h"
#include "core/hash/Hash128.h"
#include "files/archives/ArchiveMountBackend.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "loading/ArchiveFolders.h"
#include "loading/CollectionTestHelpers.h"
#include "loading/DeferredCallQueue.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneUnloading.h"
#include "loading/StreamedContainerLoadOperation.h"
#include "platform/Environment.h"
#include "support/LzmaBlocks.h"
#include "support/ReportCapture.h"
#include "support/TemporaryHome.h"

namespace engine::test {
namespace {

// One file to be packed. Its place in the container follows from its position in the list, since
// the contents are laid end to end.
struct FileRow {
    std::string name;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};

enum class Layout { lz4Blocks, lzmaStream };

// A failed ASSERT leaves just this helper, not the test that called it. Closing is checked as
// well, because a write may fail as late as that.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    vfs::VfsFile file;
    ASSERT_TRUE(file.openPath(path.c_str(), vfs::kFileModeWrite, 0));
    ASSERT_TRUE(file.writeAll(bytes.size(), bytes.data()));
    ASSERT_TRUE(file.close());
}

// One LZMA stream block, laid out by hand (the engine writes no LZMA): a
// container that cannot be read in place.
void writeLzmaStreamContainer(const std::string& path, const std::vector<FileRow>& files,
                              const std::vector<uint8_t>& content) {
    const std::vector<uint8_t> stored = encodeLzma(content);
    containers::BlockTable table;
    // The whole content is one block, described by its size before and after compression. The
    // streamed flag beside the LZMA code is what keeps it from being read in place.
    table.blocks.push_back(containers::BlockEntry{static_cast<uint32_t>(content.size()),
                                                  static_cast<uint32_t>(stored.size()),
                                                  static_cast<uint16_t>(kCompressionLzma | containers::kBlockStreamed)});
    containers::Directory directory(kMemFiles);
    // Offsets count in the uncompressed content. With kSceneFiles, the first file starts at 0 and
    // the second at 90000.
    uint64_t offset = 0;
    for (const FileRow& file : files) {
        containers::DirectoryEntry entry;
        entry.offset = offset;
        entry.size = file.bytes.size();
        entry.flags = file.flags;
        entry.name = file.name.c_str();
        directory.push_back(entry);
        offset += file.bytes.size();
    }
    // The block table comes first and the directory right after it, both uncompressed.
    DynamicArray<uint8_t> metadata(kMemFiles);
    containers::appendBlockTable(&metadata, table);
    containers::appendDirectory(&metadata, directory);
    containers::ContainerHeader header;
    header.signature = containers::kCurrentSignature;
    header.kind = containers::ContainerKind::current;
    header.version = containers::kCurrentVersion;
    header.versionText = containers::kContainerVersionText;
    header.producerText = containers::kEngineVersionText;
    header.flags = containers::kHeaderHasDirectory;
    // Stored size and real size are equal because the metadata is not compressed.
    header.metadataStoredSize = header.metadataSize = static_cast<uint32_t>(metadata.size());
    // Computed after the text fields are set, since the header's own size is worked out from the
    // header.
    header.totalSize = containers::containerHeaderSize(header) + metadata.size() + stored.size();
    DynamicArray<uint8_t> out(kMemFiles);
    // The order in the file is header, metadata, data; the total size above adds up the same three
    // parts.
    containers::appendContainerHeader(&out, header);
    containers::appendBytes(&out, metadata.data(), static_cast<size_t>(metadata.size()));
    containers::appendBytes(&out, stored.data(), stored.size());
    writeBytes(path, std::vector<uint8_t>(out.begin(), out.end()));
}

// A container of the files; the content's CRC-32 comes back.
uint32_t writeContainer(const std::string& path, const std::vector<FileRow>& files, Layout layout) {
    std::vector<uint8_t> content;
    for (const FileRow& file : files) content.insert(content.end(), file.bytes.begin(), file.bytes.end());
    // The checksum covers the uncompressed content, not the file's bytes, so it is the same for
    // both layouts.
    const uint32_t crc = crcFinalize(crcUpdate(kCrcStart, content.data(), content.size()));
    if (layout == Layout::lzmaStream) {
        writeLzmaStreamContainer(path, files, content);
        return crc;
    }
    containers::BlockCompressedWriter writer;
    // EXPECT and not ASSERT, because gtest's ASSERT macros do not compile in a function that
    // returns a value.
    EXPECT_TRUE(writer.open(path.c_str(), true));
    EXPECT_TRUE(writer.beginIndependentBlocks(kCompressionLz4, 1, 0x10000));
    uint64_t offset = 0;
    for (const FileRow& file : files) {
        EXPECT_TRUE(writer.write(file.bytes.data(), file.bytes.size()));
        // The directory entry is added after the file's bytes, with the offset at which those
        // bytes began.
        EXPECT_TRUE(writer.addFile(file.name.c_str(), file.flags, offset, file.bytes.size()));
        offset += file.bytes.size();
    }
    EXPECT_TRUE(writer.finish(nullptr));
    return crc;
}

// A file that cannot be opened gives an empty vector. Comparing with a non-empty original
// therefore also shows that the file still exists.
std::vector<uint8_t> readFile(const std::string& path) {
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return {};
    std::vector<uint8_t> bytes(file.getSize());
    uint64_t done = 0;
    file.read(bytes.size(), bytes.data(), &done);
    // Cuts the buffer to what was really read, so a short read shows up as a difference and not as
    // trailing zeros.
    bytes.resize(done);
    return bytes;
}

// Asks the virtual file system, so it sees mounted container entries as well as ordinary files.
bool fileExists(const std::string& path) {
    vfs::FileHandle handle(path.c_str());
    return handle.exists();
}

// An object file and a plain resource, 140000 bytes together. The flag on the first entry marks it
// as an object file, and a container without such an entry is refused.
const std::vector<FileRow> kSceneFiles = {{"scene-pack-level1", containers::kEntryObjectFile, textBytes(90000, 1)},
                                          {"level1.resource", 0, textBytes(50000, 2)}};

// Gives each test an empty memory file system and a manager that accepts registrations. It does
// not touch the download cache's folders, which the extraction fixture below takes care of.
class ContainerLoadOperationTest : public CollectionFixture {
protected:
    void SetUp() override {
        CollectionFixture::SetUp();
        // Takes the place of the fixture's plain manager, which registers nothing and would make
        // each mount fail.
        installObjectFileManager(&files);
        fileSystem = vfs::createFileSystem();
        // The memory backend has to be there before a path below its root can be written.
        fileSystem->acquireMemoryBackend();
        sourcePath = std::string(vfs::kMemoryBackendRoot) + "/game.container";
    }

    void TearDown() override {
        // The queue goes first, so that no operation is still at work when the mounts, the cache
        // and finally the file system are taken away beneath it.
        destroyPreloadQueue();
        destroyDeferredCallQueue();
        archives::destroyArchiveMountBackend();
        cache::destroyFileCacheManager();
        fileSystem->releaseMemoryBackend();
        vfs::destroyFileSystem();
        CollectionFixture::TearDown();
    }

    // Runs the preload queue until the operation has completed.
    // Until complete and the worker that queued it has let go of its
    // reference, so that the test's release is the last one.
    void completeThroughQueue(ContainerLoadOperation* operation) {
        // Part of an operation's work runs inside update on this thread, so the loop does not just
        // wait, it drives the operation forward.
        while (operation->getState() != kAsyncOperationComplete) {
            getPreloadQueue()->update(0, kPreloadUnlimitedBudget);
            std::this_thread::yield();
        }
        while (operation->referenceCount() > 1) std::this_thread::yield();
    }

    // Goes through the instance id and not a pointer, so it gives null when the operation ended
    // without a collection.
    AssetCollection* attached(const ContainerLoadOperation* operation) {
        return static_cast<AssetCollection*>(findLiveObject(operation->collection()));
    }

    RecordingObjectFileManager files;
    vfs::FileSystem* fileSystem = nullptr;
    std::string sourcePath;
};

TEST_F(ContainerLoadOperationTest, TheFirstErrorCountsAndEveryCodeHasItsText) {
    // Neither operation in this test is started, so errors are set and read without a file or a
    // thread.
    auto* operation = createAsyncOperation<ContainerLoadOperation>(kMemFiles, "downloads/level.container");
    EXPECT_EQ(operation->referenceCount(), 2) << "the creator's and its own";
    EXPECT_FALSE(operation->isDone());
    // 42 is not a known code, yet its text must name the source too.
    for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 42}) {
        const StdString text = ContainerLoadOperation::describeError(code, "downloads/level.container");
        EXPECT_NE(text.find("downloads/level.container"), StdString::npos) << code;
    }
    EXPECT_NE(ContainerLoadOperation::describeError(4, "x"), ContainerLoadOperation::describeError(5, "x"));
    operation->setError(kContainerLoadNoObjectFiles);
    // The second error comes too late: code and text stay those of the first, and the word "later"
    // is dropped.
    operation->setError(kContainerLoadIncompatible, "later");
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(operation->errorCode(), kContainerLoadNoObjectFiles);
    EXPECT_EQ(operation->getErrorText(), ContainerLoadOperation::describeError(5, "downloads/level.container"));
    {
        // The capture lives in its own block, so it sees this one report and not those of the
        // steps after it.
        ReportCapture capture;
        operation->reportError();
        EXPECT_TRUE(capture.contains("holds no object files"));
    }
    auto* cancelled = createAsyncOperation<ContainerLoadOperation>(kMemFiles, "x");
    cancelled->cancel();
    {
        ReportCapture capture;
        cancelled->reportError();
        EXPECT_EQ(capture.count(), 0u) << "a cancellation is silent";
    }
    // An operation that never ran still holds its own reference, so the test has to release that
    // one as well as its own.
    for (ContainerLoadOperation* op : {operation, cancelled}) {
        op->release();
        op->release();
    }
}

TEST_F(ContainerLoadOperationTest, OpeningVerifiesInPlaceAndSendsStreamsToExtraction) {
    const uint32_t crc = writeContainer(sourcePath, kSceneFiles, Layout::lz4Blocks);
    const std::string streamPath = std::string(vfs::kMemoryBackendRoot) + "/stream.container";
    writeContainer(streamPath, kSceneFiles, Layout::lzmaStream);
    // The expected checksum goes in; the open result and the error code come out. They are
    // separate, because opening can fail without setting a code.
    struct Row {
        const char* name;
        const std::string* path;
        uint32_t expected;
        int result;
        int32_t code;
    };
    const std::string missing = std::string(vfs::kMemoryBackendRoot) + "/missing.container";
    // An expected checksum of 0 means that none is checked. crc ^ 1 flips the lowest bit and so is
    // sure to differ. A missing file sets no code at this stage; the completion names the error
    // later.
    const std::vector<Row> rows = {
        {"no checksum", &sourcePath, 0, kContainerOpened, kContainerLoadNoError},
        {"the right checksum", &sourcePath, crc, kContainerOpened, kContainerLoadNoError},
        {"a wrong checksum", &sourcePath, crc ^ 1, kContainerOpenFailed, kContainerLoadChecksumMismatch},
        {"a compressed stream", &streamPath, 0, kContainerNeedsExtraction, kContainerLoadNoError},
        {"no file", &missing, 0, kContainerOpenFailed, kContainerLoadNoError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        auto* operation = createAsyncOperation<ContainerLoadOperation>(kMemFiles, "level.container");
        operation->setExpectedChecksum(row.expected);
        EXPECT_EQ(operation->openContainer(row.path->c_str(), 0), row.result);
        EXPECT_EQ(operation->errorCode(), row.code);
        // A reader is kept only when the container can be used in place. Both a failure and a
        // needed extraction leave it null.
        EXPECT_EQ(operation->reader() != nullptr, row.result == kContainerOpened);
        if (row.result == kContainerOpened && row.expected == 0) {
            EXPECT_EQ(operation->reader()->storedBytesRead(), 0u) << "no checksum, no reads";
        }
        if (row.code == kContainerLoadChecksumMismatch) {
            const StdString text = operation->getErrorText();
            char expected[16];
            // Prints the expected value as eight hexadecimal digits with leading zeros, the form
            // in which the message must contain it.
            std::snprintf(expected, sizeof(expected), "%08x", crc ^ 1);
            EXPECT_NE(text.find(expected), StdString::npos) << text;
            EXPECT_NE(text.find("level.container"), StdString::npos);
        }
        // Released twice, since opening the container alone does not make the operation give up
        // its own reference.
        operation->release();
        operation->release();
    }
}

TEST_F(ContainerLoadOperationTest, AFileOpenedInPlaceIsMountedAndNeverDeleted) {
    writeContainer(sourcePath, kSceneFiles, Layout::lz4Blocks);
    const std::vector<uint8_t> original = readFile(sourcePath);
    // Both passes use the same file, so the second one also shows that the first left the
    // container intact and free to be mounted again.
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "on the workers");
        auto* operation = createAsyncOperation<FileContainerLoadOperation>(kMemFiles, sourcePath.c_str(), 0, 0);
        // The files hold plain test text, which the compatibility check would refuse.
        operation->setCheckCompatibility(false);
        if (synchronous) {
            operation->runSynchronously();
        } else {
            operation->start();
            completeThroughQueue(operation);
        }
        EXPECT_EQ(operation->errorCode(), kContainerLoadNoError) << operation->getErrorText();
        AssetCollection* collection = attached(operation);
        ASSERT_NE(collection, nullptr);
        EXPECT_FLOAT_EQ(operation->getProgress(), 1.0f);
        EXPECT_TRUE(collection->containerFolder().empty()) << "no folder of its own to delete or hand back";
        EXPECT_FALSE(collection->folderIsTemporary());
        // The resource is found below the name of the container's object file, not below the
        // container's path.
        const std::string mounted = archiveEntryPath("scene-pack-level1", "level1.resource").c_str();
        EXPECT_TRUE(fileExists(mounted)) << "the files are mounted at " << mounted;
        // The operation is released first: the mounted collection has to live on without it.
        operation->release();
        unloadAssetCollection(collection, true);
        EXPECT_EQ(readFile(sourcePath), original) << "the game's own container stays";
    }
}

TEST_F(ContainerLoadOperationTest, AFailedMountLeavesTheGamesContainerAlone) {
    struct Row {
        const char* name;
        std::vector<FileRow> files;
        bool compatibility;
        bool registers;
        int32_t code;
    };
    // Each row gets one step further: no object file to register, then a registration that is
    // refused, then a check that fails after registration. The last two share an error code.
    const std::vector<Row> rows = {
        {"no object file", {{"a.resource", 0, textBytes(1000, 1)}}, false, true, kContainerLoadNoObjectFiles},
        {"a refused registration", kSceneFiles, false, false, kContainerLoadIncompatible},
        {"a failed compatibility check", kSceneFiles, true, true, kContainerLoadIncompatible},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew in each pass, because the rows differ in their content.
        writeContainer(sourcePath, row.files, Layout::lz4Blocks);
        const std::vector<uint8_t> original = readFile(sourcePath);
        if (!row.registers) installObjectFileManager(&manager);  // the fixture's manager registers nothing
        ReportCapture capture;
        auto* operation = createAsyncOperation<FileContainerLoadOperation>(kMemFiles, sourcePath.c_str(), 0, 0);
        operation->setCheckCompatibility(row.compatibility);
        operation->runSynchronously();
        EXPECT_EQ(operation->errorCode(), row.code);
        // No half-built collection may be left for a caller to find.
        EXPECT_EQ(operation->collection(), 0);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "the completion reports it";
        EXPECT_FALSE(archives::getArchiveMountBackend()->isMounted()) << "nothing stays mounted";
        // One release is enough here, as a completed run has already dropped the operation's own
        // reference.
        operation->release();
        EXPECT_EQ(readFile(sourcePath), original);
        // Puts the recording manager back, so the next row can register its files again.
        installObjectFileManager(&files);
    }
}

TEST_F(ContainerLoadOperationTest, ACompletionWithoutAContainerIsAnErrorNamingTheSource) {
    const std::string missing = std::string(vfs::kMemoryBackendRoot) + "/missing.container";
    ReportCapture capture;
    auto* operation = createAsyncOperation<FileContainerLoadOperation>(kMemFiles, missing.c_str(), 0, 0);
    operation->start();
    completeThroughQueue(operation);
    // Opening a missing file sets no code of its own. The completion finds neither a reader nor an
    // error and turns that into this one.
    EXPECT_EQ(operation->errorCode(), kContainerLoadExtractionFailed);
    EXPECT_NE(operation->getErrorText().find("missing.container"), StdString::npos);
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(operation->collection(), 0);
    operation->release();
}

TEST_F(ContainerLoadOperationTest, ACancelledOperationSkipsItsStepsAndReportsNothing) {
    writeContainer(sourcePath, kSceneFiles, Layout::lz4Blocks);
    ReportCapture capture;
    auto* operation = createAsyncOperation<FileContainerLoadOperation>(kMemFiles, sourcePath.c_str(), 0, 0);
    // Cancelled before the start, yet started all the same: the operation still has to pass
    // through the queue to complete and drop its own reference.
    operation->cancel();
    operation->start();
    completeThroughQueue(operation);
    // Cancelling counts as an error code, which is how the later steps know to do nothing, but it
    // is not reported.
    EXPECT_EQ(operation->errorCode(), kContainerLoadCancelled);
    EXPECT_EQ(operation->reader(), nullptr) << "the open step did not run";
    EXPECT_EQ(operation->collection(), 0);
    EXPECT_EQ(capture.count(), 0u);
    operation->release();
}

// Extraction needs the download cache's folders, below a home of the test's own.
class ContainerExtractionTest : public ContainerLoadOperationTest {
protected:
    void SetUp() override {
        // The home must be set up before the base SetUp, because the cache folder is derived from
        // it when first asked for.
        home = temporaryHome("engine_container_home_");
        ContainerLoadOperationTest::SetUp();
        // The folder is worked out once per process. If an earlier test has asked already, it
        // points elsewhere, and the test is skipped so that it does not write there.
        if (cache::getLocalAppDataFolder() != StdString(home.c_str())) GTEST_SKIP() << "the cache folder was asked before";
        ASSERT_NE(cache::getFileCacheManager()->cache(), nullptr);
    }

    // Looks at the real disk, because extracted folders lie there even when the source is in the
    // memory file system.
    static bool locked(const StdString& folder) {
        return std::filesystem::exists(std::string(folder.c_str()) + "/" + cache::kCacheLockFileName);
    }

    std::string home;
};

TEST_F(ContainerExtractionTest, AStreamedFileIsExtractedIntoALockedTemporaryFolder) {
    writeContainer(sourcePath, kSceneFiles, Layout::lzmaStream);
    auto* operation = createAsyncOperation<FileContainerLoadOperation>(kMemFiles, sourcePath.c_str(), 0, 0);
    operation->setCheckCompatibility(false);
    operation->start();
    completeThroughQueue(operation);
    ASSERT_EQ(operation->errorCode(), kContainerLoadNoError) << operation->getErrorText();
    AssetCollection* collection = attached(operation);
    ASSERT_NE(collection, nullptr);
    // Kept as a copy, since the collection is gone by the time the folder is checked for the last
    // time.
    const StdString folder = collection->containerFolder();
    EXPECT_TRUE(collection->folderIsTemporary());
    EXPECT_NE(folder.find(cache::kTemporaryDownloadFolderName), StdString::npos) << folder;
    EXPECT_TRUE(locked(folder)) << "no other process's clean-up takes it while it is used";
    operation->release();
    // Ownership has passed on: the folder outlives the operation and is deleted when the
    // collection is unloaded.
    EXPECT_TRUE(std::filesystem::is_directory(folder.c_str())) << "the collection holds it";
    unloadAssetCollection(collection, true);
    EXPECT_FALSE(std::filesystem::exists(folder.c_str()));
    // The in-use mark has to go together with the folder, or the cache would go on listing a path
    // that no longer exists.
    EXPECT_FALSE(cache::getFileCacheManager()->cache()->isMarkedInUse(folder.c_str()));
}

TEST_F(ContainerExtractionTest, FedPiecesAreCheckedForObjectFilesAndChecksums) {
    // A valid container whose single entry lacks the object-file flag, so unpacking succeeds and
    // the content is what gets refused.
    const std::vector<FileRow> noObjects = {{"a.resource", 0, textBytes(70000, 4)}};
    struct Row {
        const char* name;
        const std::vector<FileRow>* files;
        bool corruptChecksum;
        bool threaded;
        int32_t code;
    };
    // The good stream and the one without an object file run both with and without a thread, and
    // the outcome must be the same.
    const std::vector<Row> rows = {
        {"a good stream", &kSceneFiles, false, false, kContainerLoadNoError},
        {"a good stream, threaded", &kSceneFiles, false, true, kContainerLoadNoError},
        {"a wrong checksum", &kSceneFiles, true, false, kContainerLoadChecksumMismatch},
        {"no object file entry", &noObjects, false, false, kContainerLoadNoObjectFileEntry},
        {"no object file entry, threaded", &noObjects, false, true, kContainerLoadNoObjectFileEntry},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t crc = writeContainer(sourcePath, *row.files, Layout::lzmaStream);
        const std::vector<uint8_t> bytes = readFile(sourcePath);
        ReportCapture capture;
        auto* operation = createAsyncOperation<StreamedContainerLoadOperation>(kMemFiles, row.threaded);
        EXPECT_STREQ(operation->sourcePath().c_str(), kFedContainerSourceName);
        operation->setCheckCompatibility(false);
        operation->setExpectedChecksum(row.corruptChecksum ? crc + 1 : crc);
        // Feeds pieces of 5000 bytes, with a shorter last one. feed returns false once an error is
        // known, and the rest of the stream is then not sent.
        for (size_t at = 0; at < bytes.size(); at += 5000) {
            if (!operation->feed(bytes.data() + at, std::min<size_t>(5000, bytes.size() - at))) break;
        }
        // Posted after a broken-off feed as well, since the operation completes, and reports its
        // error, through this call.
        operation->postFinish();
        completeThroughQueue(operation);
        EXPECT_EQ(operation->errorCode(), row.code) << operation->getErrorText();
        EXPECT_EQ(operation->collection() != 0, row.code == kContainerLoadNoError);
        EXPECT_FALSE(operation->feed(bytes.data(), 1)) << "nothing after a container or an error";
        // Unloading removes the folder of a good row, so the check after the loop covers good and
        // failed downloads alike.
        if (AssetCollection* collection = attached(operation)) unloadAssetCollection(collection, true);
        operation->release();
    }
    // Nothing of the failed downloads stays behind.
    EXPECT_TRUE(cache::listFolderSorted(cache::temporaryDownloadRoot().c_str()).empty());
}

TEST_F(ContainerExtractionTest, AStoredDownloadIsFoundAgainInTheCache) {
    writeContainer(sourcePath, kSceneFiles, Layout::lzmaStream);
    const std::vector<uint8_t> bytes = readFile(sourcePath);
    Hash128 version;
    version.words64[0] = 0x1234;
    version.words64[1] = 0x5678;
    const char* url = "https://example.invalid/level1.container";
    {
        auto* operation = createAsyncOperation<StreamedContainerLoadOperation>(kMemFiles, false);
        operation->setCheckCompatibility(false);
        // Set before the first piece, because it decides whether the data goes into a cache entry
        // or a temporary folder.
        operation->setUseCache(url, version);
        ASSERT_TRUE(operation->feed(bytes.data(), bytes.size()));
        // Finishes on the test's own thread, so no queue has to be driven here.
        operation->finishAndMount();
        ASSERT_EQ(operation->errorCode(), kContainerLoadNoError) << operation->getErrorText();
        AssetCollection* collection = attached(operation);
        ASSERT_NE(collection, nullptr);
        EXPECT_TRUE(collection->folderIsCached());
        EXPECT_TRUE(locked(collection->containerFolder()));
        operation->release();
        // Takes away the in-use mark but leaves the entry, which the lookup that follows depends
        // on.
        unloadAssetCollection(collection, true);
    }
    ASSERT_TRUE(cache::getFileCacheManager()->isCachedVersionAvailable(url, version));
    // The same address and version form the key, so this operation needs no data and no source
    // file.
    auto* cached = createAsyncOperation<CachedContainerLoadOperation>(kMemFiles, url, version);
    cached->setCheckCompatibility(false);
    cached->start();
    completeThroughQueue(cached);
    EXPECT_EQ(cached->errorCode(), kContainerLoadNoError) << cached->getErrorText();
    AssetCollection* collection = attached(cached);
    ASSERT_NE(collection, nullptr);
    const StdString folder = collection->containerFolder();
    EXPECT_TRUE(collection->folderIsCached());
    EXPECT_TRUE(locked(folder)) << "marked in use while its collection is loaded";
    cached->release();
    unloadAssetCollection(collection, true);
    // Unlike a temporary folder, a cached one loses just its lock when the collection is unloaded.
    EXPECT_FALSE(locked(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder.c_str())) << "a cache entry is never deleted";

    // A miss completes without a collection and without an error.
    Hash128 other;
    // Same address, different version: both parts of the key have to match.
    other.words64[0] = 99;
    ReportCapture capture;
    auto* miss = createAsyncOperation<CachedContainerLoadOperation>(kMemFiles, url, other);
    miss->start();
    completeThroughQueue(miss);
    // Unlike a missing container file, a miss in the cache is a normal answer, so callers must
    // look at the collection id and not just at the error code.
    EXPECT_EQ(miss->errorCode(), kContainerLoadNoError);
    EXPECT_EQ(miss->collection(), 0);
    EXPECT_EQ(capture.count(), 0u);
    miss->release();
}

}  // namespace
}  // namespace engine::test
