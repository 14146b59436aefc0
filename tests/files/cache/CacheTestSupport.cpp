/*
 * Creates one temporary home per process and rebuilds the state of each test inside it. The home
 * is set up by a global GoogleTest environment, and the fixture then installs its own file system,
 * identity and clock and takes them down again after the test. Its text helpers use the standard
 * library instead of the engine's file system, so what a test writes or reads back does not depend
 * on the code being tested.
 */
#include "CacheTestSupport.h"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/hash/Hash128.h"
#include "files/cache/FileCacheList.h"
#include "platform/Environment.h"

namespace engine::cache::test {

namespace {

// The fresh GUID in the name keeps test processes that run at the same time out of each other's
// folders.
std::string makeHome() {
    Hash128 id;
    id.generateGuid();
    const std::string home =
        std::filesystem::temp_directory_path().string() + "/engine_cache_home_" + hash128ToHexString(id.bytes).c_str();
    std::filesystem::create_directories(home);
    return home;
}

// Before the first test, so the once-per-process queries see the temporary home.
class TemporaryHome final : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string& home = testHome();
        platform::setEnvironment("HOME", home.c_str());
        platform::setEnvironment("XDG_CACHE_HOME", testCacheHome().c_str());
        platform::setEnvironment("XDG_DATA_HOME", testDataHome().c_str());
        platform::setEnvironment("XDG_CONFIG_HOME", testConfigHome().c_str());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(testHome(), ignored);
    }
};

// Registered during static initialization, and so before the tests are started. GoogleTest takes
// ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const gHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

}  // namespace

const std::string& testHome() {
    static const std::string home = makeHome();
    return home;
}
std::string testCacheHome() { return testHome() + "/cache"; }
std::string testDataHome() { return testHome() + "/data"; }
std::string testConfigHome() { return testHome() + "/config"; }

// Static because the clock callback captures nothing and so cannot reach a fixture object, and
// atomic so that another thread can read the time while a test changes it.
std::atomic<int64_t>& CacheTest::now() {
    static std::atomic<int64_t> seconds{kTestNow};
    return seconds;
}

void CacheTest::SetUp() {
    // Fails before anything is deleted if the engine took its folder from another environment.
    ASSERT_EQ(getLocalAppDataFolder(), StdString(testCacheHome().c_str()));
    fileSystem = vfs::createFileSystem();
    setApplicationIdentity(&identity);
    setNow(kTestNow);
    setFileCacheClock([] { return now().load(); });
    std::error_code ignored;
    for (const std::string& folder : {testCacheHome(), testDataHome(), testConfigHome()}) {
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder);
    }
}

void CacheTest::TearDown() {
    // The manager and the listed caches go first, while the clock, identity and file system are
    // still in place. The file system goes last.
    destroyFileCacheManager();
    clearCacheList();
    setFileCacheClock(nullptr);
    // The identity is a member of the fixture and dies with it, so the engine must not keep the
    // pointer.
    setApplicationIdentity(nullptr);
    fileSystem->setBaseFolder("");
    vfs::destroyFileSystem();
}

std::string CacheTest::root() {
    const std::string folder = cacheRootFolder().c_str();
    std::filesystem::create_directories(folder);
    return folder;
}

// For one file and a last use of 2300000000 the info text is "-1\n2300000000\n1\ndata.bin\n". An
// empty file list gives a count of 0 with no line after it, which the reader refuses when names
// are wanted. The folder on disk is all that is made; no cache object is told of it.
std::string CacheTest::makeEntry(const std::string& cache, const std::string& name, int64_t lastUsed,
                                 std::vector<std::string> files, size_t bytes) {
    const std::string folder = cacheFolder(cache) + "/" + name;
    std::filesystem::create_directories(folder);
    std::string info = "-1\n" + std::to_string(lastUsed) + "\n" + std::to_string(files.size()) + "\n";
    for (const std::string& file : files) {
        writeText(folder + "/" + file, std::string(bytes, 'x'));
        info += file + "\n";
    }
    if (lastUsed != kNoInfo) writeText(folder + "/__info", info);
    return folder;
}

void CacheTest::writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The marker text keeps a file that cannot be opened apart from an empty one, which gives an empty
// string.
std::string CacheTest::readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void CacheTest::waitForScan(FileCache& cache) {
    while (!cache.scanDone()) std::this_thread::yield();
    cache.stopScan();
}

}  // namespace engine::cache::test
