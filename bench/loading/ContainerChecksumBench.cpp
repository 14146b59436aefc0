// The container load operation's checksum check of a 256 MB container of
// 128 KB LZ4 blocks (32 KB reads through the reader, CRC-32 over them) beside
// decoding the same blocks with raw LZ4 from the same file and zlib's crc32
// over what they give.
#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/hash/Crc32.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/FileSystem.h"
#include "loading/ContainerLoadOperation.h"
#include "platform/File.h"

namespace engine {
namespace {

// Times two ways of checking the CRC-32 of one generated container. The first call to container()
// writes the file and records the CRC of its uncompressed content; both benchmarks make that call
// before their timed loop, so the write is not measured. One then asks a ContainerLoadOperation to
// verify itself against that CRC, while the other reads, decodes and hashes the blocks by hand.
// Both fail the run on a mismatch and count uncompressed bytes, which keeps their throughput
// figures comparable.
constexpr uint64_t kContentSize = 256ull << 20;
constexpr uint32_t kBlockSize = 128u << 10;

struct Container {
    std::string path;
    uint32_t crc = 0;
};

// Written once per run into the temporary folder.
const Container& container() {
    static const Container made = [] {
        vfs::createFileSystem();
        Container out;
        out.path = std::filesystem::temp_directory_path().string() + "/engine_checksum_bench_lz4.container";
        static const char* words[] = {"mesh ", "texture ", "shader ", "scene ", "entity ", "light ", "camera\n"};
        // The fixed seed gives the same word sequence, and so the same content and CRC, on every
        // run.
        std::mt19937 random(3);
        std::vector<uint8_t> chunk;
        containers::BlockCompressedWriter writer;
        writer.open(out.path.c_str(), true);
        writer.beginIndependentBlocks(kCompressionLz4, 1, kBlockSize);
        uint32_t crc = kCrcStart;
        // The step reads chunk.size() after the body has resized the chunk to 16 MB, so 16 passes
        // land exactly on the 256 MB of kContentSize.
        for (uint64_t at = 0; at < kContentSize; at += chunk.size()) {
            chunk.clear();
            while (chunk.size() < (16u << 20)) {
                const char* word = words[random() % 7];
                chunk.insert(chunk.end(), word, word + std::strlen(word));
            }
            // The last word can run up to 7 bytes past 16 MB; cutting it off keeps the total equal
            // to the size given to addFile.
            chunk.resize(16u << 20);
            writer.write(chunk.data(), chunk.size());
            crc = crcUpdate(crc, chunk.data(), chunk.size());
        }
        writer.addFile("all", containers::kEntryObjectFile, 0, kContentSize);
        writer.finish(nullptr);
        out.crc = crcFinalize(crc);
        return out;
    }();
    return made;
}

void BM_ContainerVerifyChecksum(benchmark::State& state) {
    const Container& made = container();
    auto* operation = createAsyncOperation<ContainerLoadOperation>(kMemFiles, made.path.c_str());
    operation->openContainer(made.path.c_str(), 0);
    operation->setExpectedChecksum(made.crc);
    for (auto _ : state) {
        if (!operation->verifyChecksum()) state.SkipWithError("the checksum did not match");
    }
    operation->release();
    operation->release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

void BM_Lz4DecodeAndZlibCrc32(benchmark::State& state) {
    const Container& made = container();
    containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
    reader->openPath(made.path.c_str(), 0);
    const uint64_t dataStart = containers::dataOffset(reader->header());
    // The table is copied because the reader that owns it is released before the timed loop, which
    // needs only the data offset and the block list.
    std::vector<containers::BlockEntry> blocks(reader->blockTable().blocks.begin(), reader->blockTable().blocks.end());
    reader->releaseFile();
    reader->release();
    // Room for the largest output LZ4 can make of one block: 131,072 bytes give a bound of
    // 131,602.
    std::vector<char> stored(LZ4_compressBound(kBlockSize));
    std::vector<char> decoded(kBlockSize);
    for (auto _ : state) {
        platform::FileHandle file;
        platform::openFile(made.path.c_str(), platform::FileMode::read, &file);
        uLong crc = crc32(0L, Z_NULL, 0);
        uint64_t at = dataStart;
        for (const containers::BlockEntry& block : blocks) {
            platform::readFileAt(file, at, stored.data(), block.storedSize);
            // Blocks lie back to back in the file, so each offset is the data start plus the
            // stored sizes before it. The step uses the stored size, not the uncompressed one.
            at += block.storedSize;
            const char* bytes = stored.data();
            int size = static_cast<int>(block.uncompressedSize);
            // A block stored without compression is hashed straight from the read buffer; the
            // others go through LZ4, whose return value becomes the length to hash.
            if (block.method() != kCompressionNone) {
                size = LZ4_decompress_safe(stored.data(), decoded.data(), static_cast<int>(block.storedSize),
                                           static_cast<int>(decoded.size()));
                bytes = decoded.data();
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size));
        }
        platform::closeFile(&file);
        if (static_cast<uint32_t>(crc) != made.crc) state.SkipWithError("the checksum did not match");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

// Wall-clock time is used so that waiting for file reads counts as well as processor time.
BENCHMARK(BM_ContainerVerifyChecksum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4DecodeAndZlibCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace engine
