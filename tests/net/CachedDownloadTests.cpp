// Cached downloads: the operation's steps over scripted requests in the
// factory slot, then end to end over loopback HTTP into the download cache.
#include "loading/CachedDownloadOperation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/hash/Crc32.h"
#include "core/hash/Hash128.h"
#include "files/archives/ArchiveMountBackend.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "loading/CollectionTestHelpers.h"
#include "loading/DeferredCallQueue.h"
#include "loading/FedContainerDecoder.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneUnloading.h"
#include "loading/StreamedContainerLoadOperation.h"
#include "net/HttpRequest.h"
#include "objects/model/ObjectRegistry.h"
#include "platform/Environment.h"
#include "support/LoopbackHttpServer.h"
#include "support/ReportCapture.h"
#include "support/TemporaryHome.h"

namespace engine::test {
namespace {

// A scripted request: what it answers is set by the test.
struct Script {
    // Lets the row tables write a script as a brace list in the order done, cached, error, repeat.
    // With no arguments it describes a request that has finished, uncached and without an error.
    Script(bool done_ = true, bool cached_ = false, std::string error_ = "", int32_t repeat_ = 0)
        : done(done_), cached(cached_), error(std::move(error_)), repeat(repeat_) {}
    bool done = true;
    bool cached = false;
    std::string error;
    int32_t repeat = 0;
    // Not a constructor parameter, so scripts keep 0.25, the value the plain-path test expects to
    // see passed through by the operation.
    float progress = 0.25f;
};

struct FakeRequest;
// Holds no ownership: a fake adds itself when built and erases itself when destroyed, so an empty
// list proves that the operation let go of its requests.
std::vector<FakeRequest*> gLiveFakes;
// One entry per factory call, kept after the fake is gone, so the size counts the requests made
// and the values show which flag each was given.
std::vector<bool> gFakeFlags;
// Answers for the coming requests, used up from the front. When it is empty the factory falls back
// to a default Script.
std::deque<Script> gScripts;

// Stands in for a real request without a thread or a connection. It keeps its own copy of the
// script, so a later change to gScripts does not alter a request already made.
struct FakeRequest final : DownloadOperation {
    explicit FakeRequest(bool flag, const Script& script) : DownloadOperation(flag, 0, 0, 0), script(script) {
        // The repeat mark has no virtual getter to override: it is written into the base class's
        // response, where the operation finds it next to the error.
        response_.repeatRequest = script.repeat;
        gLiveFakes.push_back(this);
    }
    ~FakeRequest() override { std::erase(gLiveFakes, this); }
    bool isDone() override { return script.done; }
    // This answer, not isDone() alone, decides the operation's next step: true without an error
    // sends it to the cache, true with an error makes the repeat mark count.
    bool decoderFlag() override { return script.cached; }
    // The text belongs to the fake and goes with it. The plain-path test reads the operation's
    // error after the request has been released, so the operation cannot rely on this pointer.
    const char* error() override { return script.error.empty() ? nullptr : script.error.c_str(); }
    float progress() override { return script.progress; }
    float uploadProgress() override { return 0.5f; }
    void abort() override { aborted = true; }

    Script script;
    bool aborted = false;
};

// Has the signature the factory slot wants but looks at the flag alone; address and version values
// are ignored. The new request belongs to the caller, which ends it through release().
DownloadOperation* makeFakeRequest(const char*, bool flag, uint64_t, uint64_t, int32_t) {
    gFakeFlags.push_back(flag);
    Script script;
    if (!gScripts.empty()) {
        script = gScripts.front();
        gScripts.pop_front();
    }
    return new FakeRequest(flag, script);
}

// The queue and the workers until the container operation has ended.
void driveContainer(CachedDownloadOperation* operation) {
    while (operation->containerOperation() != nullptr && !operation->containerOperation()->isDone()) {
        // The container's load goes through the preload queue, which is pumped from this thread;
        // waiting without these updates could go on for ever.
        getPreloadQueue()->update(0, kPreloadUnlimitedBudget);
        std::this_thread::yield();
    }
}

// Sets up the process-wide services a download touches and takes them down again for each test:
// file system, cache manager, queues and request factory. Derived fixtures pick the factory and
// call this SetUp first.
class DownloadFixture : public CollectionFixture {
protected:
    void SetUp() override {
        // Comes before anything that may ask for the cache folder, because the check below
        // compares that folder with this home and skips the test when it was settled earlier.
        home = temporaryHome("engine_download_home_");
        CollectionFixture::SetUp();
        installObjectFileManager(&files);
        fileSystem = vfs::createFileSystem();
        fileSystem->acquireMemoryBackend();
        // GTEST_SKIP leaves this function and keeps the test body from running, but TearDown still
        // runs and a derived SetUp carries on after the call.
        if (cache::getLocalAppDataFolder() != StdString(home.c_str())) GTEST_SKIP() << "the cache folder was asked before";
        // The cache must exist and then report ready before a test begins: the fallback from the
        // cache passes isReady() on as the request's flag, and the cache-path test expects true
        // there.
        ASSERT_NE(cache::getFileCacheManager()->cache(), nullptr);
        while (!cache::getFileCacheManager()->isReady()) std::this_thread::yield();
        // A process-wide switch, turned back on in TearDown so that later tests find it as it was.
        setDownloadCompatibilityCheck(false);
    }

    void TearDown() override {
        // Empties the slot, so no later test gets a request from this fixture's factory by
        // accident.
        setHttpRequestFactory(nullptr);
        setDownloadCompatibilityCheck(true);
        // The workers first: a cache step still running queues into the preload queue.
        destroyDeferredCallQueue();
        destroyPreloadQueue();
        // From here on the order runs from users to what they use. The memory backend is released
        // through fileSystem, so that has to happen before the file system itself is destroyed.
        archives::destroyArchiveMountBackend();
        cache::destroyFileCacheManager();
        fileSystem->releaseMemoryBackend();
        vfs::destroyFileSystem();
        CollectionFixture::TearDown();
    }

    // Call it before building an operation: the constructor already chooses between the container
    // in the cache and a plain request.
    static void useCache(bool enabled) { cache::getFileCacheManager()->setEnabledForTests(enabled); }

    std::string home;
    RecordingObjectFileManager files;
    vfs::FileSystem* fileSystem = nullptr;
};

// Runs the operation against fakes, so each step is taken by an explicit isDone() call and no
// network is involved.
class CachedDownloadStepsTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        // These are globals that outlive a test, so leftovers from an earlier one would upset the
        // counts.
        gLiveFakes.clear();
        gFakeFlags.clear();
        gScripts.clear();
        setHttpRequestFactory(&makeFakeRequest);
        // The two halves differ, so a swap between value1() and value2() would show.
        version.words64[0] = 0xABCDu;
        version.words64[1] = 0x1234u;
    }

    // The address is never contacted, because the factory builds fakes. The caller holds the one
    // reference and must release it. 77 sits where the end-to-end tests pass the container's CRC.
    CachedDownloadOperation* make() { return new CachedDownloadOperation("http://127.0.0.1:1/pack", version, 77); }

    Hash128 version;
};

TEST_F(CachedDownloadStepsTest, TheBaseStartsEmptyWithPriorityTwoAndOneReference) {
    useCache(false);
    CachedDownloadOperation* operation = make();
    EXPECT_EQ(operation->referenceCount(), 1);
    EXPECT_EQ(operation->priority(), kDownloadDefaultPriority);
    EXPECT_FALSE(operation->decoderFlagValue());
    EXPECT_EQ(operation->value1(), 0xABCDu);
    EXPECT_EQ(operation->value2(), 0x1234u);
    EXPECT_EQ(operation->value3(), 77);
    EXPECT_EQ(operation->resultKind(), kDownloadResultOfCachedDownload);
    EXPECT_STREQ(operation->url(), "http://127.0.0.1:1/pack");
    operation->addRef();
    operation->release();
    // addRef and release cancel out, leaving the count at 1, so the request made by the
    // constructor must still be alive here.
    EXPECT_EQ(gLiveFakes.size(), 1u);
    operation->release();
    EXPECT_TRUE(gLiveFakes.empty()) << "the last release destroys, and the request goes with it";
}

// The first isDone() acts on the request's answer. A clean finish gives true at once. An error
// without a repeat stores the text, drops the request and still gives false; the next call gives
// true. Row four, {true, true, "503 Busy", 1}, has cached, error and mark together, so the first
// request is replaced by a second and the error is not kept.
TEST_F(CachedDownloadStepsTest, ThePlainPathFollowsItsRequestsAnswers) {
    struct Row {
        const char* name;
        Script script;
        bool firstAnswer;
        // What the second isDone() gives, which differs from the first for the rows that end with
        // an error.
        bool doneAfter;
        const char* error;
        // Factory calls up to the end of the first isDone(), including the one made by the
        // constructor.
        size_t requestsMade;
        bool switched;
    } rows[] = {
        {"finished, not cached, no error", {true, false, "", 0}, true, true, nullptr, 1, false},
        {"finished with an error", {true, false, "500 Broken", 0}, false, true, "500 Broken", 1, false},
        {"cached without an error", {true, true, "", 0}, false, false, nullptr, 1, true},
        {"cached with an error and the repeat mark", {true, true, "503 Busy", 1}, false, false, nullptr, 2, false},
        {"cached with an error, no repeat mark", {true, true, "503 Busy", 0}, false, true, "503 Busy", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        useCache(false);
        gFakeFlags.clear();
        // The second script is not done, so a follow-up request stays pending and the checks see
        // the state right after the step. A row that makes no second request leaves it over, and
        // the next row overwrites the queue.
        gScripts = {row.script, Script{false}};
        CachedDownloadOperation* operation = make();
        ASSERT_EQ(gFakeFlags.size(), 1u);
        EXPECT_FALSE(gFakeFlags[0]) << "a plain start takes flag false";
        ASSERT_NE(operation->plainRequest(), nullptr);
        EXPECT_EQ(operation->isDone(), row.firstAnswer);
        EXPECT_EQ(gFakeFlags.size(), row.requestsMade);
        EXPECT_EQ(operation->switchedToCache(), row.switched);
        if (row.requestsMade == 2) {
            EXPECT_FALSE(gFakeFlags[1]);
        }
        if (row.error != nullptr) {
            EXPECT_STREQ(operation->error(), row.error);
            EXPECT_EQ(operation->plainRequest(), nullptr) << "released";
            // Starts after the steps, so the text it must contain comes from checkSucceeded() and
            // not from an earlier report.
            ReportCapture capture;
            EXPECT_FALSE(operation->checkSucceeded());
            EXPECT_TRUE(capture.contains(row.error));
        }
        EXPECT_EQ(operation->isDone(), row.doneAfter || row.firstAnswer) << "done answers true at once";
        if (row.switched) {
            EXPECT_EQ(operation->plainRequest(), nullptr);
            EXPECT_NE(operation->containerOperation(), nullptr);
            // The fake's 0.25 and 0.5 are gone with the request: after a switch the download
            // counts as complete, and no upload is shown.
            EXPECT_FLOAT_EQ(operation->progress(), 1.0f);
            EXPECT_FLOAT_EQ(operation->uploadProgress(), 0.0f);
            // No entry in the cache: back to a plain request, flag false after a switch.
            driveContainer(operation);
            // This call finds that the container operation has ended without a collection, drops
            // it and makes the second request, whose script is not done; hence false.
            EXPECT_FALSE(operation->isDone());
            ASSERT_EQ(gFakeFlags.size(), 2u);
            EXPECT_FALSE(gFakeFlags[1]);
            EXPECT_EQ(operation->containerOperation(), nullptr);
        } else if (row.firstAnswer) {
            EXPECT_FLOAT_EQ(operation->progress(), 0.25f) << "the request's";
            EXPECT_FLOAT_EQ(operation->uploadProgress(), 0.5f);
            EXPECT_TRUE(operation->checkSucceeded());
        }
        operation->release();
        // The single release must also destroy a follow-up request that is still pending.
        EXPECT_TRUE(gLiveFakes.empty());
    }
}

// With the cache enabled the operation starts on a container and makes no request. When the
// container fails, the error code decides: a row with ends set keeps the error and makes no
// request, the others, a plain miss included, forget the error and go to the network. Either way
// the isDone() that notices the failure answers false.
TEST_F(CachedDownloadStepsTest, TheCachePathEndsOnCodesSixAndSevenAndFallsBackOnOthers) {
    struct Row {
        int32_t code;  // -1: a miss, no code
        bool ends;
    } rows[] = {{-1, false}, {kContainerLoadIncompatible, true}, {7, true}, {kContainerLoadChecksumMismatch, false},
                {kContainerLoadExtractionFailed, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        useCache(true);
        gFakeFlags.clear();
        // A request that never finishes, so the fallback is still there for the priority and abort
        // checks below.
        gScripts = {Script{false}};
        CachedDownloadOperation* operation = make();
        ASSERT_NE(operation->containerOperation(), nullptr) << "an enabled cache is tried first";
        EXPECT_EQ(operation->plainRequest(), nullptr);
        // Nothing has been fetched yet, in contrast to the 1.0 shown when the container follows a
        // finished download.
        EXPECT_FLOAT_EQ(operation->progress(), 0.0f);
        ReportCapture capture;
        if (row.code > 0) {
            // The loading thread ends its background part first: an error set while the
            // operation still waits in the queue would only be a different race.
            while (operation->containerOperation()->getState() < kAsyncOperationBackgroundDone) std::this_thread::yield();
            // Replaces the outcome of the lookup. The -1 row skips this and keeps the natural
            // miss, since nothing was ever stored under this address.
            operation->containerOperation()->setError(row.code);
        }
        driveContainer(operation);
        EXPECT_FALSE(operation->isDone());
        EXPECT_EQ(operation->containerOperation(), nullptr) << "released and forgotten";
        if (row.ends) {
            EXPECT_TRUE(gFakeFlags.empty());
            ASSERT_NE(operation->error(), nullptr);
            EXPECT_EQ(operation->error(), ContainerLoadOperation::describeError(row.code, "http://127.0.0.1:1/pack"));
            EXPECT_TRUE(operation->isDone());
        } else {
            ASSERT_EQ(gFakeFlags.size(), 1u);
            // Differs from the return after a switch, where the plain-path test expects false.
            EXPECT_EQ(gFakeFlags[0], cache::getFileCacheManager()->isReady()) << "the cache's readiness before a switch";
            EXPECT_TRUE(gFakeFlags[0]);
            EXPECT_EQ(operation->error(), nullptr);
        }
        // Must be passed on to a running request, and must also work on the rows that ended and
        // have no request to pass it to.
        operation->setPriority(4);
        if (DownloadOperation* request = operation->plainRequest()) {
            EXPECT_EQ(request->priority(), 4);
        }
        // The fake's script still says not done, so the true that follows comes from the
        // operation's own state after the abort.
        operation->abort();
        EXPECT_TRUE(operation->isDone());
        if (!gLiveFakes.empty()) {
            EXPECT_TRUE(gLiveFakes[0]->aborted);
        }
        operation->release();
    }
}

// An empty factory slot gives the operation no request to wait for. It has to end at once with an
// error, and asking for the result must return null instead of blocking.
TEST_F(CachedDownloadStepsTest, WithoutNetworkingThePlainPathEndsWithAnError) {
    setHttpRequestFactory(nullptr);
    useCache(false);
    // Set before the operation is built, so reports raised by the constructor are caught as well.
    ReportCapture capture;
    CachedDownloadOperation* operation = make();
    EXPECT_TRUE(operation->isDone());
    EXPECT_NE(operation->error(), nullptr);
    EXPECT_EQ(operation->getResult(), nullptr);
    EXPECT_EQ(CachedDownloadOperation::getResultCollection(operation), nullptr);
    operation->release();
}

// This kind of operation yields a collection, not bytes. Each accessor answers null or zero, and
// four calls leave four reports.
TEST_F(CachedDownloadStepsTest, TheFourByteAccessorsAreRefusedWithOneMessage) {
    useCache(false);
    CachedDownloadOperation* operation = make();
    ReportCapture capture;
    EXPECT_EQ(operation->data(), nullptr);
    EXPECT_EQ(operation->dataNoWait(), nullptr);
    EXPECT_EQ(operation->size(), 0u);
    EXPECT_EQ(operation->sizeNoWait(), 0u);
    EXPECT_EQ(capture.count(), 4u);
    operation->release();
}

// End to end: a real container over loopback HTTP.
const std::vector<std::pair<std::string, uint32_t>> kPackFiles = {{"scene-pack-level1", containers::kEntryObjectFile},
                                                                  {"level1.resource", 0}};

// Builds a small container in the memory backend, reads its image back and serves it over
// loopback, so real requests and the real decoder run.
class CachedDownloadEndToEndTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        setHttpRequestFactory(&net::createPlainHttpRequest);
        const std::string path = std::string(vfs::kMemoryBackendRoot) + "/pack.container";
        std::vector<uint8_t> content;
        containers::BlockCompressedWriter writer;
        ASSERT_TRUE(writer.open(path.c_str(), true));
        // Stored blocks: the cache re-encodes them.
        ASSERT_TRUE(writer.beginIndependentBlocks(kCompressionNone, 1, 0x10000));
        // Files lie end to end in the uncompressed data: the first at 0, the second at 300000,
        // 600000 bytes in all.
        uint64_t offset = 0;
        // A new seed per file gives the two different contents, so mixing them up would change the
        // checksum.
        uint32_t seed = 1;
        for (const auto& [name, flags] : kPackFiles) {
            const std::vector<uint8_t> bytes = textBytes(300000, seed++);
            ASSERT_TRUE(writer.write(bytes.data(), bytes.size()));
            ASSERT_TRUE(writer.addFile(name.c_str(), flags, offset, bytes.size()));
            offset += bytes.size();
            content.insert(content.end(), bytes.begin(), bytes.end());
        }
        ASSERT_TRUE(writer.finish(nullptr));
        // Taken over the uncompressed bytes of both files in order, not over the container's own
        // bytes, so it does not depend on block size or compression.
        crc = crcFinalize(crcUpdate(kCrcStart, content.data(), content.size()));
        vfs::VfsFile file;
        ASSERT_TRUE(file.openPath(path.c_str(), vfs::kFileModeRead, 0));
        // Sized before the read, which fills the vector in place with the finished container,
        // header included.
        pack.resize(file.getSize());
        uint64_t done = 0;
        ASSERT_TRUE(file.read(pack.size(), pack.data(), &done));
        server.route("/pack", {200, "OK", pack, true, "", 65536, 0});
        // A fresh version for each test, so an entry stored by another test cannot count as a hit.
        Hash128 id;
        id.generateGuid();
        version = id;
    }

    // Looks an object up by id and gives null once it has been unloaded, which a kept pointer
    // could not tell. The cast is unchecked, so pass ids of collections only.
    static AssetCollection* live(InstanceId id) {
        ReflectedObject* object = id != 0 ? findLiveObject(id) : nullptr;
        return object != nullptr ? static_cast<AssetCollection*>(object) : nullptr;
    }

    LoopbackHttpServer server;
    std::vector<uint8_t> pack;
    uint32_t crc = 0;
    Hash128 version;
};

// The first operation misses, downloads the pack into the cache and loads it from there; the
// second finds the entry and needs no request. The two also differ in ownership: a collection
// fetched through getResult() survives abort(), one never fetched is unloaded by it.
TEST_F(CachedDownloadEndToEndTest, AMissIsDownloadedIntoTheCacheAndTheSecondRequestStaysLocal) {
    useCache(true);
    const std::string url = server.url("/pack");
    CachedDownloadOperation* first = new CachedDownloadOperation(url.c_str(), version, crc);
    // Waits for all the steps, so no polling loop is needed, and marks the collection as taken.
    AssetCollection* collection = first->getResult();
    EXPECT_EQ(first->error(), nullptr);
    ASSERT_NE(collection, nullptr);
    EXPECT_TRUE(first->switchedToCache()) << "the request's container went to the cache";
    EXPECT_FLOAT_EQ(first->progress(), 1.0f);
    EXPECT_TRUE(first->checkSucceeded());
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(collection->folderIsCached());
    ASSERT_TRUE(cache::getFileCacheManager()->isCachedVersionAvailable(url.c_str(), version));
    // Stored as LZ4 in 128 KiB blocks.
    {
        const std::string stored = std::string(collection->containerFolder().c_str()) + "/" + kExtractedContainerFileName;
        containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
        ASSERT_EQ(reader->openPath(stored.c_str(), 0), containers::kParseOk);
        ASSERT_FALSE(reader->blockTable().blocks.empty());
        // The served pack used stored blocks of 0x10000 bytes, 64 KiB, so 128 KiB blocks with LZ4
        // show that the cache wrote its own encoding.
        EXPECT_EQ(reader->blockTable().blocks[0].uncompressedSize, kExtractedContainerBlockSize);
        // The low six bits of the block flags hold the compression type; the mask drops the rest.
        EXPECT_EQ(reader->blockTable().blocks[0].flags & 0x3F, kCompressionLz4);
        reader->release();
    }
    // Read while the collection is alive; afterwards the id is the way to ask whether it still is.
    const InstanceId firstId = collection->getInstanceId();
    first->abort();
    EXPECT_NE(live(firstId), nullptr) << "a taken result is left alone";
    first->release();
    // Once taken, the collection is the caller's to unload; releasing the operation leaves it
    // loaded.
    unloadAssetCollection(collection, true);

    CachedDownloadOperation* second = new CachedDownloadOperation(url.c_str(), version, crc);
    // Polled on purpose: getResult() would take the collection, and the abort below is meant to
    // meet one that was not taken.
    while (!second->isDone()) {
        getPreloadQueue()->update(0, kPreloadUnlimitedBudget);
        std::this_thread::yield();
    }
    EXPECT_EQ(second->error(), nullptr);
    EXPECT_EQ(second->plainRequest(), nullptr);
    // False although the data comes from the cache: the mark stands for a move from a finished
    // request to the cache, and this operation began there.
    EXPECT_FALSE(second->switchedToCache());
    EXPECT_FLOAT_EQ(second->progress(), 1.0f);
    EXPECT_EQ(server.requestCount(), 1) << "no request reached the server";
    ASSERT_NE(second->containerOperation(), nullptr);
    const InstanceId secondId = second->containerOperation()->collection();
    ASSERT_NE(live(secondId), nullptr);
    second->abort();
    EXPECT_EQ(live(secondId), nullptr) << "never taken: unloaded with its objects";
    second->release();
}

// No container is looked up or stored here. The decoder inside the request builds the collection
// from the arriving bytes, and the rule about taken and untaken results has to hold on this path
// too.
TEST_F(CachedDownloadEndToEndTest, WithTheCacheDisabledTheDecodersContainerGivesTheCollection) {
    useCache(false);
    const std::string url = server.url("/pack");
    CachedDownloadOperation* taken = new CachedDownloadOperation(url.c_str(), version, crc);
    AssetCollection* collection = taken->getResult();
    ASSERT_NE(collection, nullptr) << (taken->error() != nullptr ? taken->error() : "");
    EXPECT_FALSE(taken->switchedToCache());
    // The decoder answers that its container is not in the cache, which is why the operation stays
    // with the request.
    EXPECT_FALSE(taken->plainRequest()->decoderFlag());
    EXPECT_FALSE(collection->folderIsCached());
    EXPECT_FALSE(cache::getFileCacheManager()->isCachedVersionAvailable(url.c_str(), version));
    const InstanceId id = collection->getInstanceId();
    taken->abort();
    EXPECT_NE(live(id), nullptr) << "after getResult, abort leaves the collection alone";
    taken->release();
    unloadAssetCollection(collection, true);

    CachedDownloadOperation* untaken = new CachedDownloadOperation(url.c_str(), version, crc);
    // Waits on the request alone, so the collection exists but has not been handed out by the
    // operation.
    untaken->plainRequest()->waitForCompletion();
    ContainerStreamDecoder* decoder = untaken->plainRequest()->containerDecoder();
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(decoder->collection(), nullptr);
    // Taken before the abort, after which the decoder and its collection may no longer be used.
    const InstanceId untakenId = decoder->collection()->getInstanceId();
    untaken->abort();
    EXPECT_EQ(live(untakenId), nullptr) << "never taken: abort unloads it";
    untaken->release();
    // Both operations had to download, since the first left nothing in the cache.
    EXPECT_EQ(server.requestCount(), 2);
}

}  // namespace
}  // namespace engine::test
