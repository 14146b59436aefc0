// One procedural disk-cache entry of a 2048 x 2048 RGBA output with its full
// mip chain (22.4 MB of pixels), written and read back:
//
//   EntryWrite         ProceduralTextureCache::writeEntry into a file
//                      opened for writing (LZ4 through the compression
//                      wrappers, the 20-byte header, the data); no file
//                      cache, so no room is asked for
//   BareLz4Write       LZ4_compress_default into a buffer of the bound,
//                      then the same 20-byte header and the data with
//                      plain writes to the same path
//   EntryRead          isValidFile and readEntry of that file (the header,
//                      the checks, LZ4 through the wrappers into a fresh
//                      pixel block)
//   BareLz4Read        the header and the data with plain reads, then
//                      LZ4_decompress_safe into a fresh block of u bytes
//   FileCacheMakeRoom  the file cache's bookkeeping alone: makeRoom for
//                      one entry's bytes in a cache of 100 entries
//
// The pixels are a tiled gradient, so the block compresses as a generated
// texture does (about 6:1). The files live under the temporary folder.

#include <benchmark/benchmark.h>

#include <lz4.h>

#include <memory>
#include <string>
#include <vector>

#include "core/hash/Hash128.h"
#include "core/memory/Memory.h"
#include "core/text/StringUtils.h"
#include "files/cache/FileCache.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "gfx/textures/images/TextureSizes.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "procedural/materials/ProceduralTextureCache.h"

using namespace engine;

namespace {

constexpr uint16_t kSide = 2048;

struct CacheBenchData {
    CacheBenchData() {
        vfs::createFileSystem();
        Hash128 id;
        id.generateGuid();
        folder = std::string(textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_proc_cache_bench_" +
                 hash128ToHexString(id).c_str();
        platform::createFolder(folder.c_str());
        image.width = kSide;
        image.height = kSide;
        image.format = 0;
        image.mipCount = 0;
        u = ProceduralTextureCache::pixelBytes(image);
        pixels.resize(u);
        for (uint32_t i = 0; i < u; ++i) {
            const uint32_t texel = i / 4;
            pixels[i] = static_cast<uint8_t>(((texel % kSide) / 8 + (texel / kSide) / 8) * (i % 4 + 1));
        }
        image.pixels = pixels.data();
    }
    ~CacheBenchData() { getFileSystem()->deletePath(folder.c_str(), true); }
    std::string path(const char* name) const { return folder + "/" + name; }

    std::string folder;
    GeneratedImage image;
    uint32_t u = 0;
    std::vector<uint8_t> pixels;
};

CacheBenchData& data() {
    static CacheBenchData shared;
    return shared;
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void writeWithEntry(const std::string& path) {
    vfs::VfsFile file;
    file.openPath(path.c_str(), vfs::kFileModeWrite, 0);
    if (!ProceduralTextureCache::writeEntry(data().image, data().u, file, nullptr)) std::abort();
}

void EntryWrite(benchmark::State& state) {
    const std::string path = data().path("entry");
    for (auto _ : state) writeWithEntry(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().u);
}

void BareLz4Write(benchmark::State& state) {
    const std::string path = data().path("bare");
    const CacheBenchData& d = data();
    for (auto _ : state) {
        const int bound = LZ4_compressBound(static_cast<int>(d.u));
        // Not zero-filled, as the entry writer's block is not.
        std::unique_ptr<char[]> packed(new char[static_cast<size_t>(bound)]);
        const int c = LZ4_compress_default(reinterpret_cast<const char*>(d.pixels.data()), packed.get(),
                                           static_cast<int>(d.u), bound);
        uint8_t head[20] = {0x01, 0x0D, 0x00, 0xF0, 0x00, 0x08, 0x00, 0x08, 0, 0, 0, 0};
        putU32(head + 12, static_cast<uint32_t>(c));
        putU32(head + 16, d.u);
        platform::FileHandle file{};
        platform::openFile(path.c_str(), platform::FileMode::write, &file);
        platform::writeFile(file, head, sizeof head);
        platform::writeFile(file, packed.get(), static_cast<uint64_t>(c));
        platform::closeFile(&file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.u);
}

void EntryRead(benchmark::State& state) {
    const std::string path = data().path("entry-read");
    writeWithEntry(path);
    for (auto _ : state) {
        vfs::VfsFile file;
        file.openPath(path.c_str(), vfs::kFileModeRead, 0);
        GeneratedImage image;
        if (!ProceduralTextureCache::isValidFile(file) || !ProceduralTextureCache::readEntry(file, image)) std::abort();
        benchmark::DoNotOptimize(image.pixels);
        memFree(image.pixels, kMemProcedural);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().u);
}

void BareLz4Read(benchmark::State& state) {
    const std::string path = data().path("bare-read");
    writeWithEntry(path);
    for (auto _ : state) {
        platform::FileHandle file{};
        platform::openFile(path.c_str(), platform::FileMode::read, &file);
        uint8_t head[20];
        platform::readFile(file, head, sizeof head);
        const uint32_t c = head[12] | head[13] << 8 | head[14] << 16 | uint32_t(head[15]) << 24;
        const uint32_t u = head[16] | head[17] << 8 | head[18] << 16 | uint32_t(head[19]) << 24;
        std::unique_ptr<char[]> packed(new char[c]);
        platform::readFile(file, packed.get(), c);
        platform::closeFile(&file);
        auto* pixels = static_cast<char*>(memAllocate(u, 16, kMemProcedural, 0, ENGINE_MEM_SITE));
        if (LZ4_decompress_safe(packed.get(), pixels, static_cast<int>(c), static_cast<int>(u)) != static_cast<int>(u))
            std::abort();
        benchmark::DoNotOptimize(pixels);
        memFree(pixels, kMemProcedural);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().u);
}

void FileCacheMakeRoom(benchmark::State& state) {
    cache::FileCache fileCache(uint64_t(1) << 40, uint64_t(1) << 40);
    fileCache.open("engine_proc_cache_bench", false);
    for (int i = 0; i < 100; ++i) {
        std::string name = data().path("e");
        name += std::to_string(i);
        fileCache.addEntry(name.c_str(), 1 << 20);
    }
    for (auto _ : state) benchmark::DoNotOptimize(fileCache.makeRoom(uint64_t(4) << 20));
}

BENCHMARK(EntryWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLz4Write)->Unit(benchmark::kMillisecond);
BENCHMARK(EntryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLz4Read)->Unit(benchmark::kMillisecond);
BENCHMARK(FileCacheMakeRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
