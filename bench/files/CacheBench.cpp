// The download cache beside the same work done with the public libraries:
// summing a folder tree's file sizes beside nftw, and opening a cache of 1,000
// entries until its scan is done beside the same walk and parse written with
// std::filesystem (read the cache info, list the entries by name, add up each
// entry's files, read each entry's last-use time, keep the entries by that
// time, write the cache info).
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/cache/ApplicationIdentity.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/FileCache.h"
#include "files/vfs/FileSystem.h"
#include "platform/Environment.h"

namespace engine::cache {
namespace {

namespace fs = std::filesystem;

// Runs its setup once. The environment variable is set before the file system is created, and both
// other setup functions come through here before they touch any path.
const std::string& benchHome() {
    static const std::string home = [] {
        std::string folder = fs::temp_directory_path().string() + "/engine_cache_bench_home";
        fs::create_directories(folder);
        platform::setEnvironment("XDG_CACHE_HOME", folder.c_str());
        vfs::createFileSystem();
        return folder;
    }();
    return home;
}

// Replaces any earlier content. The parent folder must exist, since opening a stream does not
// create it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// 1,000 folders in 100 groups of 10, ten files of 100 bytes each.
const std::string& sizedTree() {
    static const std::string top = [] {
        std::string folder = benchHome() + "/tree";
        // The marker is written last, so a tree without it may be half built and is deleted and
        // made again. A finished tree is reused by later runs.
        if (!fs::exists(folder + "/done")) {
            fs::remove_all(folder);
            for (int group = 0; group < 100; ++group) {
                for (int i = 0; i < 10; ++i) {
                    const std::string leaf = folder + "/g" + std::to_string(group) + "/f" + std::to_string(i);
                    fs::create_directories(leaf);
                    for (int file = 0; file < 10; ++file) writeFile(leaf + "/" + std::to_string(file), std::string(100, 'x'));
                }
            }
            // The marker is empty and adds nothing to the total, which stays 1,000 * 10 * 100 =
            // 1,000,000 bytes.
            writeFile(folder + "/done", "");
        }
        return folder;
    }();
    return top;
}

constexpr char kBenchCacheName[] = "bench";
constexpr uint64_t kUnlimited = 0x7FFFFFFFFFFFFFFFull;

// A cache of 1,000 entries, each with a data file and its info file.
const std::string& cacheOfEntries() {
    static const std::string folder = [] {
        benchHome();
        std::string cache = std::string(cacheFolderPath(kBenchCacheName, true).c_str());
        // Used recently, so that no scan deletes them as expired.
        const int64_t now = fileCacheCurrentTime();
        // Entries are written in order with the info file last, so the info file of the last entry
        // shows that the loop got to the end.
        if (!fs::exists(cache + "/e0999/__info")) {
            for (int i = 0; i < 1000; ++i) {
                char name[8];
                std::snprintf(name, sizeof name, "e%04d", i);
                const std::string entry = cache + "/" + name;
                fs::create_directories(entry);
                writeFile(entry + "/data.bin", std::string(1000, 'd'));
                // The offsets (i * 7919) % 1000 are 0, 919, 838 and so on, all different over the
                // 1,000 entries. The order by time therefore differs from the order by name, and
                // keeping entries sorted by time takes real work.
                writeFile(entry + "/__info", "-1\n" + std::to_string(now - (i * 7919) % 1000) + "\n1\ndata.bin\n");
            }
        }
        return cache;
    }();
    return folder;
}

// A global because the nftw callback has no parameter for user data. It must be zeroed before each
// walk.
uint64_t gTreeTotal = 0;
// Returning 0 tells nftw to go on; any other value would end the walk early.
int sumRegularFile(const char*, const struct stat* status, int kind, struct FTW*) {
    if (kind == FTW_F) gTreeTotal += static_cast<uint64_t>(status->st_size);
    return 0;
}

void BM_FolderSize(benchmark::State& state) {
    const std::string& top = sizedTree();
    for (auto _ : state) benchmark::DoNotOptimize(folderSize(top.c_str()));
}
BENCHMARK(BM_FolderSize)->Unit(benchmark::kMillisecond);

void BM_FolderSizeNftw(benchmark::State& state) {
    const std::string& top = sizedTree();
    for (auto _ : state) {
        gTreeTotal = 0;
        // Keeps at most 64 directories open at once and does not follow symbolic links.
        nftw(top.c_str(), sumRegularFile, 64, FTW_PHYS);
        benchmark::DoNotOptimize(gTreeTotal);
    }
}
BENCHMARK(BM_FolderSizeNftw)->Unit(benchmark::kMillisecond);

void BM_OpenCacheUntilScanned(benchmark::State& state) {
    cacheOfEntries();
    for (auto _ : state) {
        // A new cache object per iteration, so each one opens and scans from the beginning. Its
        // destruction is timed too.
        FileCache cache(kUnlimited, kUnlimited);
        cache.open(kBenchCacheName, true);
        while (!cache.scanDone()) std::this_thread::yield();
        benchmark::DoNotOptimize(cache.usedBytes());
    }
}
BENCHMARK(BM_OpenCacheUntilScanned)->Unit(benchmark::kMillisecond);

void BM_OpenCacheUntilScannedStdFilesystem(benchmark::State& state) {
    const std::string& cache = cacheOfEntries();
    for (auto _ : state) {
        int64_t expiry = 0;
        {
            std::ifstream info(cache + "/__info");
            // If the file is missing or unreadable, expiry stays 0.
            info >> expiry;
        }
        std::vector<fs::path> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(cache)) names.push_back(entry.path());
        // Directory iteration has no defined order, so listing by name needs the sort.
        std::sort(names.begin(), names.end());
        // A multimap keeps entries that share a last-use time, and its first element is the one
        // used longest ago.
        std::multimap<int64_t, std::pair<std::string, uint64_t>> entries;
        uint64_t used = 0;
        for (const fs::path& path : names) {
            // Skips plain files beside the entries, such as the cache's own info file.
            if (!fs::is_directory(path)) continue;
            uint64_t size = 0;
            for (const fs::directory_entry& file : fs::recursive_directory_iterator(path)) {
                if (file.is_regular_file()) size += file.file_size();
            }
            int64_t lastUsed = 0;
            std::ifstream info(path / "__info");
            std::string marker, time, count;
            // The time counts only if all three lines are there and the first is negative, as the
            // -1 written above is. Otherwise lastUsed stays 0 and the entry sorts as the oldest.
            if (std::getline(info, marker) && std::getline(info, time) && std::getline(info, count) &&
                std::strtoll(marker.c_str(), nullptr, 10) < 0) {
                lastUsed = std::strtoll(time.c_str(), nullptr, 10);
            }
            used += size;
            entries.emplace(lastUsed, std::make_pair(path.string(), size));
        }
        std::ofstream out(cache + "/__info", std::ios::trunc);
        // The expiry goes back first, where the next iteration reads it, followed by the oldest
        // last-use time, or 0 for an empty cache.
        out << expiry << "\n1\n" << (entries.empty() ? 0 : entries.begin()->first) << "\n";
        benchmark::DoNotOptimize(used);
    }
}
BENCHMARK(BM_OpenCacheUntilScannedStdFilesystem)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine::cache
