// Cached downloads beside the same work done directly:
// - a 64 MiB container over loopback HTTP into an empty download cache, until
//   its collection is loaded from the cache, beside a bare libcurl download of
//   the same bytes into memory (items/s = downloads; bytes/s = throughput);
// - the second request of the same address and version, answered from the
//   cache, beside the same cached container opened and mounted directly by a
//   cache load operation.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <string>
#include <thread>
#include <filesystem>
#include <vector>

#include "core/hash/Crc32.h"
#include "core/hash/Hash128.h"
#include "core/io/FileHelpers.h"
#include "core/memory/GlobalAllocator.h"
#include "core/text/StringUtils.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "loading/AssetCollection.h"
#include "loading/CachedDownloadOperation.h"
#include "loading/FedContainerDecoder.h"
#include "loading/LoadingClasses.h"
#include "loading/PathRegistry.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneUnloading.h"
#include "loading/StreamedContainerLoadOperation.h"
#include "net/HttpRequest.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EngineClasses.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/Environment.h"
#include "support/LoopbackHttpServer.h"

namespace engine {
namespace {

// Four benchmarks share one DownloadWorld, which starts the engine's loading parts, builds a
// container in a temporary home and serves its bytes from a loopback server. Two of them fetch it
// over HTTP, through the engine's cache or with bare libcurl. The other two load a version that
// cachedVersion has downloaded beforehand, through the download operation or through the container
// load operation. Collections are unloaded within the iteration that loaded them.
constexpr size_t kPackSize = 64u << 20;

std::vector<uint8_t> textBytes(size_t size, uint32_t seed) {
    static const char* words[] = {"stone ", "river ", "lantern ", "gate ", "ember ", "north ", "salt ", "wheel "};
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        // Unsigned wraparound is intended. The low bits of such a generator repeat after a few
        // steps, so the word is chosen from bit 16 upwards.
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % 8];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    // The last word may run past the end; cutting it gives exactly the requested size.
    out.resize(size);
    return out;
}

struct DownloadWorld {
    DownloadWorld() : server(1 << 20, 1 << 20) {
        const std::string home = std::string(textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_download_bench_home";
        // Emptying the folder removes what an earlier run left there. The variables are set before
        // the engine parts start, so paths they derive from them fall inside this folder.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        for (const char* variable : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            platform::setEnvironment(variable, home.c_str());
        }
        GlobalAllocator::instance();
        addLoadingClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        if (!vfs::hasFileSystem()) vfs::createFileSystem();
        createPathRegistry();
        files = createObjectFileManager();
        setHttpRequestFactory(&net::createPlainHttpRequest);
        setDownloadCompatibilityCheck(false);
        while (!cache::getFileCacheManager()->isReady()) std::this_thread::yield();

        // One object file and 64 MiB of resources, in LZ4 blocks of 128 KiB.
        tools::ObjectFileWriter objects;
        tools::addRootEntities(objects, 16);
        const tools::Bytes objectBytes = objects.build();
        // The resources fill what the object file leaves, so the uncompressed content is exactly
        // 64 MiB.
        const std::vector<uint8_t> resources = textBytes(kPackSize - objectBytes.size(), 7);
        const std::string path = home + "/pack.container";
        containers::BlockCompressedWriter writer;
        writer.open(path.c_str(), true);
        writer.beginIndependentBlocks(kCompressionLz4, 1, kExtractedContainerBlockSize);
        writer.write(objectBytes.data(), objectBytes.size());
        writer.addFile("scene-pack-bench", containers::kEntryObjectFile, 0, objectBytes.size());
        writer.write(resources.data(), resources.size());
        // Entry offsets count uncompressed bytes: the resource starts where the object file ends,
        // so the order of the two writes must match the offsets.
        writer.addFile("bench.resource", 0, objectBytes.size(), resources.size());
        writer.finish(nullptr);
        std::vector<uint8_t> content(objectBytes.begin(), objectBytes.end());
        content.insert(content.end(), resources.begin(), resources.end());
        // The checksum covers the uncompressed content in the order it was written, not the bytes
        // of the container file. Changing what is written above means changing this copy too.
        crc = crcFinalize(crcUpdate(kCrcStart, content.data(), content.size()));
        vfs::VfsFile file;
        file.openPath(path.c_str(), vfs::kFileModeRead, 0);
        // The compressed file is read back whole; its size, not 64 MiB, is what the throughput
        // figures count.
        pack.resize(file.getSize());
        uint64_t done = 0;
        file.read(pack.size(), pack.data(), &done);
        file.close();
        server.route("/pack", test::HttpRoute(200, "OK", pack));
        url = server.url("/pack");
    }

    test::LoopbackHttpServer server;
    ObjectFileRegistry* files = nullptr;
    std::vector<uint8_t> pack;
    uint32_t crc = 0;
    std::string url;
};

DownloadWorld& world() {
    static DownloadWorld instance;
    return instance;
}

// A new GUID per call gives a version the cache has not seen, so a download misses without the
// cache being cleared between iterations.
Hash128 freshVersion() {
    Hash128 version;
    version.generateGuid();
    return version;
}

// Until the operation's collection is there; then it is unloaded.
bool runCachedDownload(const char* url, const Hash128& version, uint32_t crc) {
    auto* operation = new CachedDownloadOperation(url, version, crc);
    AssetCollection* collection = operation->getResult();
    // The operation is released before the null test, so the failure path gives it back too.
    operation->release();
    if (collection == nullptr) return false;
    unloadAssetCollection(collection, true);
    return true;
}

void BM_CachedDownloadIntoEmptyCache(benchmark::State& state) {
    DownloadWorld& w = world();
    cache::getFileCacheManager()->setEnabledForTests(true);
    for (auto _ : state) {
        if (!runCachedDownload(w.url.c_str(), freshVersion(), w.crc)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("no collection");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(w.pack.size()));
}
// Real time is used because the waiting and the work on other threads would not show in this
// thread's CPU time.
BENCHMARK(BM_CachedDownloadIntoEmptyCache)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t appendToVector(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), data, data + size * count);
    // libcurl treats any count other than the one it passed in as a write error and aborts the
    // transfer.
    return size * count;
}

void BM_BareLibcurlDownloadIntoMemory(benchmark::State& state) {
    DownloadWorld& w = world();
    for (auto _ : state) {
        std::vector<uint8_t> body;
        // A new handle per iteration also means a new connection, since an easy handle keeps its
        // own connections.
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, w.url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToVector);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        const CURLcode result = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        // An HTTP error status still returns CURLE_OK with these options, so the body size is
        // compared as well.
        if (result != CURLE_OK || body.size() != w.pack.size()) {
            state.SkipWithError("download failed");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(w.pack.size()));
}
BENCHMARK(BM_BareLibcurlDownloadIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// One version downloaded once; every iteration answers from the cache.
const Hash128& cachedVersion() {
    // The download runs once, on the first call from either cache benchmark, so each also works
    // when run alone.
    static const Hash128 version = [] {
        Hash128 fresh = freshVersion();
        cache::getFileCacheManager()->setEnabledForTests(true);
        runCachedDownload(world().url.c_str(), fresh, world().crc);
        return fresh;
    }();
    return version;
}

void BM_CachedDownloadFromCache(benchmark::State& state) {
    DownloadWorld& w = world();
    const Hash128& version = cachedVersion();
    // Read after cachedVersion, whose download may itself reach the server; any later increase
    // means that an iteration missed the cache.
    const int before = w.server.requestCount();
    for (auto _ : state) {
        if (!runCachedDownload(w.url.c_str(), version, w.crc)) {
            state.SkipWithError("no collection");
            break;
        }
    }
    if (w.server.requestCount() != before) state.SkipWithError("a request reached the server");
}
BENCHMARK(BM_CachedDownloadFromCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CachedContainerOpenedDirectly(benchmark::State& state) {
    DownloadWorld& w = world();
    const Hash128& version = cachedVersion();
    for (auto _ : state) {
        auto* operation = createAsyncOperation<CachedContainerLoadOperation>(kMemFiles, w.url.c_str(), version);
        // The same checksum as in the download path, set before start along with the compatibility
        // setting.
        operation->setExpectedChecksum(w.crc);
        operation->setCheckCompatibility(false);
        operation->start();
        while (!operation->isDone()) {
            // Integration is driven from this thread between checks. The second isDone test avoids
            // a sleep when that step has just finished the load.
            getPreloadQueue()->integrateWithinBudget();
            if (!operation->isDone()) sleepFor(CachedDownloadOperation::kWaitInterval);
        }
        // The operation hands out a reference that has to be looked up, so this happens before the
        // release; null means that no live collection came out of the load.
        ReflectedObject* object = findLiveObject(operation->collection());
        operation->release();
        if (object == nullptr) {
            state.SkipWithError("no collection");
            break;
        }
        unloadAssetCollection(static_cast<AssetCollection*>(object), true);
    }
}
BENCHMARK(BM_CachedContainerOpenedDirectly)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace engine
