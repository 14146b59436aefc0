// Block-compressed containers beside the raw operations they wrap. Both sides
// start from the container file on disk (in the page cache after the first
// run): sequential 64 KB reads of a 256 MB container of 128 KB LZ4 blocks
// beside reading each stored block with one positioned read and LZ4 safe
// decoding it; eight threads reading random ranges of one shared reader beside
// eight threads doing the same positioned reads and decodes privately on one
// shared descriptor. Decoding the blocks from memory, without any file read,
// is kept as the bound of the decoding alone. Stored blocks beside positioned
// reads of the same bytes; the writer beside raw LZ4 compression.
#include <benchmark/benchmark.h>

#include <lz4.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/FileSystem.h"
#include "platform/File.h"

namespace engine::containers {
namespace {

constexpr uint64_t kContentSize = 256ull << 20;
constexpr uint32_t kBlockSize = 128u << 10;
constexpr uint64_t kPiece = 64u << 10;
constexpr uint64_t kWriterContent = 64ull << 20;

vfs::FileSystem* fileSystem() {
    static vfs::FileSystem* fs = [] {
        vfs::FileSystem* created = vfs::createFileSystem();
        created->acquireMemoryBackend();
        return created;
    }();
    return fs;
}

// Text-like bytes that LZ4 packs about three to one.
void fillTextLike(std::vector<uint8_t>* out, size_t size, uint32_t seed) {
    static const char* words[] = {"mesh ", "texture ", "shader ", "scene ", "entity ", "light ", "camera\n",
                                  "material ", "0.25 ", "1024 "};
    std::mt19937 random(seed);
    out->clear();
    out->reserve(size + 16);
    while (out->size() < size) {
        const char* word = words[random() % 10];
        out->insert(out->end(), word, word + std::strlen(word));
    }
    out->resize(size);
}

// The container's path; written once, later runs find it on disk.
const std::string& containerPath(CompressionMethod method) {
    static std::string paths[kCompressionLz4 + 1];
    std::string& path = paths[method];
    if (!path.empty()) return path;
    fileSystem();
    path = std::filesystem::temp_directory_path().string() +
           (method == kCompressionLz4 ? "/engine_container_bench_lz4.container"
                                      : "/engine_container_bench_stored.container");
    BlockCompressedReader* reader = createBlockCompressedReader();
    const bool present = std::filesystem::exists(path) && reader->openPath(path.c_str(), 0) == kParseOk &&
                         reader->contentSize() == kContentSize;
    if (present) reader->releaseFile();
    reader->release();
    if (present) return path;
    BlockCompressedWriter writer;
    writer.open(path.c_str(), false);
    writer.beginIndependentBlocks(method, 5, kBlockSize);
    std::vector<uint8_t> chunk;
    for (uint64_t at = 0; at < kContentSize; at += 16u << 20) {
        fillTextLike(&chunk, 16u << 20, static_cast<uint32_t>(at >> 20));
        writer.write(chunk.data(), chunk.size());
    }
    writer.addFile("all", 0, 0, kContentSize);
    writer.finish(nullptr);
    return path;
}

struct OpenContainer {
    explicit OpenContainer(CompressionMethod method) : reader(createBlockCompressedReader()) {
        reader->openPath(containerPath(method).c_str(), 0);
    }
    ~OpenContainer() {
        reader->releaseFile();
        reader->release();
    }
    BlockCompressedReader* reader;
};

// The container's LZ4 blocks as stored, in memory, for the raw peers.
struct RawBlocks {
    std::vector<std::vector<char>> blocks;

    static const RawBlocks& get() {
        static const RawBlocks raw = [] {
            RawBlocks loaded;
            OpenContainer open(kCompressionLz4);
            platform::FileHandle file;
            platform::openFile(containerPath(kCompressionLz4).c_str(), platform::FileMode::read, &file);
            uint64_t at = dataOffset(open.reader->header());
            for (const BlockEntry& block : open.reader->blockTable().blocks) {
                std::vector<char> stored(block.storedSize);
                platform::readFileAt(file, at, stored.data(), stored.size());
                loaded.blocks.push_back(std::move(stored));
                at += block.storedSize;
            }
            platform::closeFile(&file);
            return loaded;
        }();
        return raw;
    }
};

// Where each stored LZ4 block lies in the container file, and the file open
// for positioned reads: what a caller decoding the blocks itself would read.
struct StoredBlocks {
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    platform::FileHandle file;

    static const StoredBlocks& get() {
        static const StoredBlocks stored = [] {
            StoredBlocks found;
            OpenContainer open(kCompressionLz4);
            uint64_t at = dataOffset(open.reader->header());
            for (const BlockEntry& block : open.reader->blockTable().blocks) {
                found.offsets.push_back(at);
                found.sizes.push_back(block.storedSize);
                at += block.storedSize;
            }
            platform::openFile(containerPath(kCompressionLz4).c_str(), platform::FileMode::read, &found.file);
            return found;
        }();
        return stored;
    }

    // Reads block `index` into `input` and decodes it into `out`.
    int readAndDecode(size_t index, std::vector<char>* input, char* out) const {
        platform::readFileAt(file, offsets[index], input->data(), sizes[index]);
        return LZ4_decompress_safe(input->data(), out, static_cast<int>(sizes[index]), static_cast<int>(kBlockSize));
    }
};

// The whole content in 64 KB pieces, in order.
void readSequentially(benchmark::State& state, CompressionMethod method) {
    OpenContainer open(method);
    std::vector<uint8_t> piece(kPiece);
    for (auto _ : state) {
        uint64_t done = 0;
        for (uint64_t at = 0; at < kContentSize; at += done) {
            if (!open.reader->read(at, kPiece, piece.data(), &done) || done == 0) break;
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

void BM_ContainerSequentialRead(benchmark::State& state) { readSequentially(state, kCompressionLz4); }

void BM_Lz4PreadAndDecodeSequential(benchmark::State& state) {
    const StoredBlocks& stored = StoredBlocks::get();
    std::vector<char> input(kBlockSize);
    std::vector<char> out(kBlockSize);
    for (auto _ : state) {
        for (size_t block = 0; block < stored.offsets.size(); ++block) {
            benchmark::DoNotOptimize(stored.readAndDecode(block, &input, out.data()));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

void BM_Lz4DecodeFromMemorySequential(benchmark::State& state) {
    const RawBlocks& raw = RawBlocks::get();
    std::vector<char> out(kBlockSize);
    for (auto _ : state) {
        for (const std::vector<char>& block : raw.blocks) {
            benchmark::DoNotOptimize(LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()),
                                                         static_cast<int>(kBlockSize)));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

// Random 64 KB ranges of one reader from every thread: decoded blocks are shared.
void BM_ContainerSharedRandomReads(benchmark::State& state) {
    static OpenContainer* open = nullptr;
    if (state.thread_index() == 0) open = new OpenContainer(kCompressionLz4);
    std::mt19937_64 random(static_cast<uint64_t>(state.thread_index()) + 1);
    std::vector<uint8_t> piece(kPiece);
    for (auto _ : state) {
        const uint64_t at = random() % (kContentSize - kPiece);
        uint64_t done = 0;
        open->reader->read(at, kPiece, piece.data(), &done);
        benchmark::DoNotOptimize(done);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece));
    if (state.thread_index() == 0) {
        delete open;
        open = nullptr;
    }
}

// Random 64 KB ranges on each thread, every block they touch decoded whole by
// `decode(block, out)` and the range's part of it copied out, as a caller
// holding no cache of its own would.
template <typename Decode>
void decodeRandomRanges(benchmark::State& state, Decode decode) {
    std::mt19937_64 random(static_cast<uint64_t>(state.thread_index()) + 1);
    std::vector<char> out(kBlockSize);
    std::vector<char> piece(kPiece);
    for (auto _ : state) {
        const uint64_t at = random() % (kContentSize - kPiece);
        uint64_t copied = 0;
        for (uint64_t position = at; copied < kPiece;) {
            const size_t block = static_cast<size_t>(position / kBlockSize);
            const uint64_t inBlock = position % kBlockSize;
            decode(block, out.data());
            const uint64_t take = std::min<uint64_t>(kBlockSize - inBlock, kPiece - copied);
            std::memcpy(piece.data() + copied, out.data() + inBlock, take);
            copied += take;
            position += take;
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece));
}

// The same ranges read and decoded by each thread on its own, every block with
// one positioned read of the shared descriptor.
void BM_Lz4PreadAndDecodeRandom(benchmark::State& state) {
    const StoredBlocks& stored = StoredBlocks::get();
    std::vector<char> input(kBlockSize);
    decodeRandomRanges(state, [&](size_t block, char* out) { stored.readAndDecode(block, &input, out); });
}

// The same ranges decoded by each thread on its own from the blocks in memory.
void BM_Lz4DecodeFromMemoryRandom(benchmark::State& state) {
    const RawBlocks& raw = RawBlocks::get();
    decodeRandomRanges(state, [&](size_t block, char* out) {
        LZ4_decompress_safe(raw.blocks[block].data(), out, static_cast<int>(raw.blocks[block].size()),
                            static_cast<int>(kBlockSize));
    });
}

void BM_ContainerStoredRead(benchmark::State& state) { readSequentially(state, kCompressionNone); }

void BM_PreadStoredBytes(benchmark::State& state) {
    uint64_t dataStart = 0;
    {
        OpenContainer open(kCompressionNone);
        dataStart = dataOffset(open.reader->header());
    }
    platform::FileHandle file;
    platform::openFile(containerPath(kCompressionNone).c_str(), platform::FileMode::read, &file);
    std::vector<uint8_t> piece(kPiece);
    for (auto _ : state) {
        for (uint64_t at = 0; at < kContentSize; at += kPiece) {
            benchmark::DoNotOptimize(platform::readFileAt(file, dataStart + at, piece.data(), kPiece));
        }
    }
    platform::closeFile(&file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

const std::vector<uint8_t>& writerContent() {
    static const std::vector<uint8_t> content = [] {
        std::vector<uint8_t> bytes;
        fillTextLike(&bytes, kWriterContent, 77);
        return bytes;
    }();
    return content;
}

// Whole blocks per write into a memory file: the writer compresses from the caller's memory.
void BM_ContainerWriterLz4(benchmark::State& state) {
    fileSystem();
    const std::vector<uint8_t>& content = writerContent();
    const std::string path = std::string(vfs::kMemoryBackendRoot) + "/bench.container";
    for (auto _ : state) {
        BlockCompressedWriter writer;
        writer.open(path.c_str(), false);
        writer.beginIndependentBlocks(kCompressionLz4, 5, kBlockSize);
        for (uint64_t at = 0; at < kWriterContent; at += kBlockSize) writer.write(content.data() + at, kBlockSize);
        writer.addFile("all", 0, 0, kWriterContent);
        benchmark::DoNotOptimize(writer.finish(nullptr));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWriterContent));
}

void BM_Lz4RawCompress(benchmark::State& state) {
    const std::vector<uint8_t>& content = writerContent();
    std::vector<char> out(LZ4_compressBound(kBlockSize));
    for (auto _ : state) {
        for (uint64_t at = 0; at < kWriterContent; at += kBlockSize) {
            benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(content.data() + at),
                                                          out.data(), kBlockSize, static_cast<int>(out.size())));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWriterContent));
}

BENCHMARK(BM_ContainerSequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4PreadAndDecodeSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4DecodeFromMemorySequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerSharedRandomReads)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Lz4PreadAndDecodeRandom)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Lz4DecodeFromMemoryRandom)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ContainerStoredRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadStoredBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerWriterLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4RawCompress)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine::containers
