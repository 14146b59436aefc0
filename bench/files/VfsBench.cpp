// The virtual file system beside the plain operations it wraps: sequential file
// reads through VfsFile beside the platform's read loop, choosing a backend
// beside a bare std::shared_mutex read section, memory-stream reads and a
// two-thread pipe transfer beside memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/vfs/ChunkedMemoryData.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/MemoryBackend.h"
#include "files/vfs/MemoryFileStream.h"
#include "files/vfs/StreamPipe.h"
#include "files/vfs/VfsFile.h"
#include "platform/File.h"

namespace engine::vfs {
namespace {

constexpr uint64_t kFileSize = 256ull << 20;

// A file from an earlier run is reused only if its size is exactly 256 MB; a missing or partly
// written one is created again from 256 blocks of 1 MB. The stream closes at the end of the `if`,
// so the data has been handed to the system before the path is returned.
const std::string& bigFile() {
    static const std::string path = [] {
        std::string file = std::filesystem::temp_directory_path().string() + "/engine_vfs_bench_256m.bin";
        if (!std::filesystem::exists(file) || std::filesystem::file_size(file) != kFileSize) {
            std::ofstream out(file, std::ios::binary);
            std::vector<char> block(1 << 20, 'v');
            for (uint64_t i = 0; i < kFileSize / block.size(); ++i) out.write(block.data(), block.size());
        }
        return file;
    }();
    return path;
}

FileSystem* fileSystem() {
    static FileSystem* fs = createFileSystem();
    return fs;
}

void BM_VfsFileSequentialRead(benchmark::State& state) {
    // Both calls are made for their side effects: the file system must exist before a `VfsFile`
    // opens a path, and creating the big file must not fall inside the timing.
    fileSystem();
    bigFile();
    const uint64_t chunk = static_cast<uint64_t>(state.range(0));
    std::vector<char> buffer(chunk);
    for (auto _ : state) {
        // Opened anew in each iteration, so a pass starts at the beginning of the file and
        // includes the cost of the open, as the raw loop does.
        VfsFile file;
        file.openPath(bigFile().c_str(), kFileModeRead, 0);
        uint64_t total = 0;
        uint64_t done = 0;
        while (file.read(chunk, buffer.data(), &done) && done > 0) total += done;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_VfsFileSequentialRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_RawReadSequential(benchmark::State& state) {
    bigFile();
    const uint64_t chunk = static_cast<uint64_t>(state.range(0));
    std::vector<char> buffer(chunk);
    for (auto _ : state) {
        platform::FileHandle file;
        platform::openFile(bigFile().c_str(), platform::FileMode::read, &file);
        uint64_t total = 0;
        // Signed, so that a negative result from `readFile` ends the loop just as zero does,
        // instead of turning into a huge count.
        int64_t done = 0;
        while ((done = platform::readFile(file, buffer.data(), chunk)) > 0) total += static_cast<uint64_t>(done);
        platform::closeFile(&file);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_RawReadSequential)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// Three mounted backends that do not claim the path: the whole walk runs.
struct ThreeMounts {
    // Each backend gets its own prefix, and the benchmarks' path starts with none of them. The
    // mounts hold pointers to the members, so this object must stay alive as long as they are
    // mounted.
    ThreeMounts() : a("one::"), b("two::"), c("three::") {
        fileSystem()->mount(&a);
        fileSystem()->mount(&b);
        fileSystem()->mount(&c);
    }
    // The destructor's body runs before the members are destroyed, so the file system lets go of
    // each backend while it still exists. They are unmounted in the reverse order of mounting.
    ~ThreeMounts() {
        fileSystem()->unmount(&c);
        fileSystem()->unmount(&b);
        fileSystem()->unmount(&a);
    }
    MemoryBackend a;
    MemoryBackend b;
    MemoryBackend c;
};

void BM_FindBackendThreeMounts(benchmark::State& state) {
    ThreeMounts mounts;
    const char* path = "data/level1/textures/ground.tex";
    for (auto _ : state) benchmark::DoNotOptimize(fileSystem()->findBackend(path));
}
BENCHMARK(BM_FindBackendThreeMounts);

// Does by hand what a backend lookup needs: a shared lock, a walk over the backends and a
// fallback. The mutex is local and no other thread takes it, so this measures the uncontended
// cost.
void BM_SharedMutexReadSectionThreeBackends(benchmark::State& state) {
    ThreeMounts mounts;
    std::shared_mutex lock;
    FileSystemBackend* backends[] = {&mounts.a, &mounts.b, &mounts.c};
    const char* path = "data/level1/textures/ground.tex";
    for (auto _ : state) {
        FileSystemBackend* found = nullptr;
        {
            std::shared_lock<std::shared_mutex> hold(lock);
            // Walks from the last mounted backend to the first: `c`, `b`, then `a`. None claims
            // the path, so `claimsPath` runs three times and `found` stays null.
            for (int i = 2; i >= 0 && !found; --i) {
                if (backends[i]->claimsPath(path)) found = backends[i];
            }
        }
        // With `found` null the native backend is the result, fetched after the shared lock has
        // been dropped.
        benchmark::DoNotOptimize(found ? found : fileSystem()->nativeBackend());
    }
}
BENCHMARK(BM_SharedMutexReadSectionThreeBackends);

constexpr uint64_t kMemorySize = 64ull << 20;

void BM_MemoryFileStreamRead(benchmark::State& state) {
    const uint64_t chunk = static_cast<uint64_t>(state.range(0));
    // Built by placement new in memory from the engine's allocator, so it is given up with
    // `release` under the same `kMemFiles` tag and never with `delete`.
    auto* data = new (memAllocate(sizeof(ChunkedMemoryData), 16, kMemFiles, 0, ENGINE_MEM_SITE))
        ChunkedMemoryData(kMemFiles, kMemoryFileChunkSize);
    std::vector<char> fill(1 << 20, 'm');
    // Fills 64 MB in 64 writes of 1 MB before the timing starts.
    for (uint64_t at = 0; at < kMemorySize; at += fill.size()) data->writeAt(at, fill.size(), fill.data());
    std::vector<char> buffer(chunk);
    for (auto _ : state) {
        // A new stream for each pass, so none begins at the end position the previous one reached.
        // It goes out of scope before `data` is released below.
        MemoryFileStream stream(kMemFiles, data, kFileModeRead);
        uint64_t done = 0;
        while (stream.read(chunk, buffer.data(), &done) && done > 0) benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMemorySize));
    data->release(kMemFiles);
}
BENCHMARK(BM_MemoryFileStreamRead)->Arg(4096)->Arg(65536);

void BM_MemcpyRead(benchmark::State& state) {
    const uint64_t chunk = static_cast<uint64_t>(state.range(0));
    std::vector<char> source(kMemorySize, 'm');
    std::vector<char> buffer(chunk);
    for (auto _ : state) {
        // Both chunk sizes divide 64 MB evenly (16384 copies of 4 KB or 1024 of 64 KB), so the
        // last copy ends exactly at the end of `source`.
        for (uint64_t at = 0; at < kMemorySize; at += chunk) {
            std::memcpy(buffer.data(), source.data() + at, chunk);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMemorySize));
}
BENCHMARK(BM_MemcpyRead)->Arg(4096)->Arg(65536);

constexpr uint64_t kPipeBytes = 256ull << 20;
constexpr uint64_t kPipePiece = 65536;

void BM_StreamPipeTwoThreads(benchmark::State& state) {
    std::vector<char> source(kPipePiece, 'p');
    // Reads below ask for `StreamPipe::kBlockSize` bytes at a time, so that constant must not
    // exceed the 64 KB held here.
    std::vector<char> sink(kPipePiece);
    for (auto _ : state) {
        StreamPipe pipe(kMemFiles);
        // The benchmark's argument, 4 or 64, sets the block limit, which shows how the transfer
        // depends on the room between the two threads.
        pipe.setMaxBlocks(static_cast<uint32_t>(state.range(0)));
        std::thread producer([&] {
            for (uint64_t at = 0; at < kPipeBytes; at += kPipePiece) pipe.writeAt(0, kPipePiece, source.data());
            // Called once all 4096 pieces are written, to mark the end of the data for the reading
            // side.
            pipe.finishWriting();
        });
        uint64_t total = 0;
        while (total < kPipeBytes) {
            // The consumer reads block by block and hands each back at once.
            const uint64_t got = pipe.readAt(total, StreamPipe::kBlockSize, sink.data());
            // A read that returns nothing leaves `total` unchanged, so without this exit the loop
            // could repeat forever.
            if (got == 0) break;
            total += got;
            // Takes the running total, not the size of the last read: everything before that
            // position has been consumed.
            pipe.releaseConsumed(total);
        }
        // The producer uses `pipe` by reference, so it must end before the pipe goes out of scope;
        // destroying a thread that is still joinable would also terminate the program.
        producer.join();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPipeBytes));
}
BENCHMARK(BM_StreamPipeTwoThreads)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The source spans the full 256 MB, so each of the 4096 copies reads new memory, while the 64 KB
// sink is reused as in the pipe benchmark.
void BM_MemcpyTransfer(benchmark::State& state) {
    std::vector<char> source(kPipeBytes, 'p');
    std::vector<char> sink(kPipePiece);
    for (auto _ : state) {
        for (uint64_t at = 0; at < kPipeBytes; at += kPipePiece) {
            std::memcpy(sink.data(), source.data() + at, kPipePiece);
            benchmark::DoNotOptimize(sink.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPipeBytes));
}
BENCHMARK(BM_MemcpyTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace engine::vfs
