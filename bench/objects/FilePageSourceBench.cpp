// The file page source over a warm 256 MiB file, page by page (7168 bytes),
// beside a loop of positioned reads of the same pages; with and without fixed
// work per page, and the work alone, to see how far reading and work overlap.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/containers/EngineString.h"
#include "files/AsyncFileRequest.h"
#include "core/text/StringUtils.h"
#include "files/vfs/FileSystem.h"
#include "objects/serialize/FilePageSource.h"
#include "objects/serialize/PagedStream.h"
#include "platform/Environment.h"
#include "platform/File.h"

namespace {

using namespace engine;

// 256 MiB is not a whole number of pages: 37449 full pages cover 268434432 bytes, and a last one
// of 1024 bytes makes 37450 steps per pass.
constexpr uint32_t kPage = 7168;
constexpr uint32_t kFileSize = 256u << 20;

// The static's initializer runs on the first call only, so the file is written and the request
// thread started once however many benchmarks ask for the path. Both reading benchmarks call it
// ahead of their timed loop, which keeps that cost out of the results.
const char* benchFile() {
    static std::string path = [] {
        std::string name = std::string(engine::textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_page_bench.bin";
        platform::FileHandle file;
        platform::openFile(name.c_str(), platform::FileMode::write, &file);
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
        for (uint32_t at = 0; at < kFileSize; at += block.size()) platform::writeFile(file, block.data(), block.size());
        platform::closeFile(&file);
        vfs::createFileSystem();
        startFileRequestThread();
        // Registered while `path` is still being initialized, this handler runs after the string
        // is destroyed at exit. So it builds the name again and captures nothing, which
        // std::atexit's plain function pointer needs anyway.
        std::atexit([] {
            stopFileRequestThread();
            platform::deleteFile((std::string(engine::textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_page_bench.bin").c_str());
        });
        return name;
    }();
    return path.c_str();
}

// Fixed work per page: a multiply-add over every byte.
__attribute__((noinline)) uint32_t pageWork(const uint8_t* bytes, uint32_t size) {
    // Each step takes the hash of the one before, so the bytes must be worked through in order;
    // the product wraps modulo 2^32.
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

void preadPages(benchmark::State& state) {
    const bool work = state.range(0) != 0;
    platform::FileHandle file;
    platform::openFile(benchFile(), platform::FileMode::read, &file);
    std::vector<uint8_t> page(kPage);
    for (auto _ : state) {
        uint32_t hash = 0;
        for (uint64_t at = 0; at < kFileSize; at += kPage) {
            // The last request starts 1024 bytes before the end of the file yet still asks for
            // 7168, so the work below goes by the returned count and not by kPage.
            int64_t n = platform::readFileAt(file, at, page.data(), kPage);
            if (work) hash += pageWork(page.data(), static_cast<uint32_t>(n));
        }
        // Without this use the hash would be dead, and the compiler could drop the work with it.
        benchmark::DoNotOptimize(hash);
    }
    platform::closeFile(&file);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void filePageSourcePages(benchmark::State& state) {
    const bool work = state.range(0) != 0;
    const char* path = benchFile();
    std::vector<uint8_t> page(kPage);
    for (auto _ : state) {
        // Source and stream are made anew each iteration, so their setup and teardown count in the
        // time, while preadPages opens its file once outside the loop. The source is declared
        // first and therefore outlives the stream attached to it.
        FilePageSource source(path, kPage);
        PagedStream stream;
        stream.attach(&source, 0, kFileSize);
        uint32_t hash = 0;
        for (uint32_t at = 0; at < kFileSize; at += kPage) {
            // The stream is attached to exactly kFileSize bytes, so the last read is cut to what
            // is left: 268435456 - 268434432 = 1024.
            const uint32_t n = kFileSize - at < kPage ? kFileSize - at : kPage;
            stream.read(page.data(), n);
            if (work) hash += pageWork(page.data(), n);
        }
        benchmark::DoNotOptimize(hash);
        stream.detach();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void pageWorkOnly(benchmark::State& state) {
    std::vector<uint8_t> page(kPage, 7);
    // Volatile, so the compiler must load the size for each call and can't build the loop around a
    // known 7168.
    volatile uint32_t pageSize = kPage;
    for (auto _ : state) {
        uint32_t hash = 0;
        for (uint32_t at = 0; at < kFileSize; at += kPage) {
            page[at % kPage] = static_cast<uint8_t>(at);  // a new page each time, as a reader sees
            hash += pageWork(page.data(), pageSize);
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

// Argument 0 only reads, 1 also hashes each page. Where reading and work overlap, the time for 1
// is less than the time for 0 plus that of pageWorkOnly.
BENCHMARK(preadPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(filePageSourcePages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pageWorkOnly)->Unit(benchmark::kMillisecond);

}  // namespace
