// The container transcoder beside the raw work it does: a 256 MB text-like
// stored container pushed in 64 KB pieces and re-encoded, threaded, into
// 128 KB LZ4 blocks, beside raw LZ4 compression of the same content in 128 KB
// blocks written into a memory file as well; the plain copy of a 256 MB LZ4 container from file to
// file through the transcoder, beside a read/write loop of 64 KB pieces.
#include <benchmark/benchmark.h>

#include <lz4.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/containers/ContainerTranscoder.h"
#include "files/vfs/FileSystem.h"
#include "platform/File.h"

namespace engine::containers {
namespace {

constexpr uint64_t kContentSize = 256ull << 20;
constexpr uint32_t kBlockSize = 128u << 10;
constexpr uint64_t kPiece = 64u << 10;

// The local static runs its lambda once, on the first call, so later calls return the same file
// system. The memory backend is acquired here because the paths built by `memoryPath` need it
// before they can be opened.
vfs::FileSystem* fileSystem() {
    static vfs::FileSystem* fs = [] {
        vfs::FileSystem* created = vfs::createFileSystem();
        created->acquireMemoryBackend();
        return created;
    }();
    return fs;
}

std::string memoryPath(const char* name) { return std::string(vfs::kMemoryBackendRoot) + "/" + name; }
std::string tempPath(const char* name) { return std::filesystem::temp_directory_path().string() + "/" + name; }

// Appends whole words until `size` is reached, then cuts the last one. The longest word is 9
// bytes, so the buffer overshoots by at most 8, and the 16 spare bytes reserved keep the loop from
// reallocating. The engine's output is used directly with a modulo, so equal seeds give equal
// bytes.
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

// Built on first use and kept for the rest of the process, so both compression benchmarks work on
// the same bytes. Sixteen chunks of 16 MB are joined, seeded by their offset in MB (0, 16, 32, up
// to 240), so they differ from one another.
const std::vector<uint8_t>& content() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> all;
        all.reserve(kContentSize);
        std::vector<uint8_t> chunk;
        for (uint64_t at = 0; at < kContentSize; at += 16u << 20) {
            fillTextLike(&chunk, 16u << 20, static_cast<uint32_t>(at >> 20));
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        return all;
    }();
    return bytes;
}

// A container of the content written to `path`.
void writeContainer(const std::string& path, CompressionMethod method) {
    // The whole content goes in with a single write, and one entry then names the full range.
    // `finish` comes last, after the blocks and the entry have been handed over.
    BlockCompressedWriter writer;
    writer.open(path.c_str(), true);
    writer.beginIndependentBlocks(method, 1, kBlockSize);
    writer.write(content().data(), content().size());
    writer.addFile("all", kEntryObjectFile, 0, kContentSize);
    writer.finish(nullptr);
}

// The container is written to a memory file, copied into a plain vector and the file deleted. The
// transcoder benchmark can then feed it straight from memory, with no file read in its timing.
const std::vector<uint8_t>& storedContainer() {
    static const std::vector<uint8_t> bytes = [] {
        fileSystem();
        const std::string path = memoryPath("stored.container");
        writeContainer(path, kCompressionNone);
        vfs::VfsFile file;
        file.openPath(path.c_str(), vfs::kFileModeRead, 0);
        std::vector<uint8_t> all(file.getSize());
        uint64_t done = 0;
        file.read(all.size(), all.data(), &done);
        // The file is closed before its path is deleted; by then the vector holds its own copy of
        // the bytes.
        file.close();
        fileSystem()->deletePath(path.c_str(), false);
        return all;
    }();
    return bytes;
}

// The first call in a process writes the file anew, even if an earlier run left one. Both copy
// benchmarks take their source from here, so they copy identical bytes.
const std::string& lz4ContainerFile() {
    static const std::string path = [] {
        fileSystem();
        const std::string file = tempPath("engine_transcoder_bench_lz4.container");
        writeContainer(file, kCompressionLz4);
        return file;
    }();
    return path;
}

// Supplies the transcoder's output choice through its callbacks. One chooser serves all iterations
// of a benchmark, so each pass opens the same path again. The transcoder gets a raw pointer to it,
// so the chooser is declared outside the loop and outlives every transcoder.
class OutputChooser final : public ContainerTranscoderListener {
public:
    OutputChooser(std::string outputPath, CompressionMethod wanted) : path(std::move(outputPath)), method(wanted) {}
    bool onHeaderReady(ContainerTranscoder& transcoder, BlockCompressedReader&) override {
        // The output is opened inside the callback, and its result is passed back so that a failed
        // open reaches the transcoder.
        return transcoder.openOutput(path.c_str(), method, kBlockSize);
    }
    bool onDirectoryReady(ContainerTranscoder&, BlockCompressedReader&) override { return true; }
    std::string path;
    CompressionMethod method;
};

void BM_TranscoderThreadedToLz4(benchmark::State& state) {
    // Fetched before the loop, so generating the content and building the container stay out of
    // the timing.
    const std::vector<uint8_t>& source = storedContainer();
    OutputChooser chooser(memoryPath("out.container"), kCompressionLz4);
    for (auto _ : state) {
        ContainerTranscoder transcoder(&chooser, true);
        for (size_t at = 0; at < source.size(); at += kPiece) {
            // The container's size need not be a multiple of 64 KB, so the last piece is cut to
            // the bytes that remain.
            transcoder.onData(source.data() + at, std::min<size_t>(kPiece, source.size() - at));
        }
        // `finish` is inside the timed loop, so its share of the work is measured along with the
        // pushes.
        if (!transcoder.finish(nullptr)) state.SkipWithError("the transcoder failed");
    }
    fileSystem()->deletePath(chooser.path.c_str(), false);
    // Counts the content rather than the container's own size, so the rate compares directly with
    // `BM_Lz4RawCompressBlocks`.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

// The blocks go into a memory file as the transcoder's do, so both pay the same for their output.
void BM_Lz4RawCompressBlocks(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = content();
    const std::string path = memoryPath("raw.lz4");
    // `LZ4_compressBound` gives the worst-case output size, so even a block that does not shrink
    // fits and the compression cannot run out of room.
    std::vector<char> block(LZ4_compressBound(kBlockSize));
    for (auto _ : state) {
        vfs::VfsFile out;
        out.openPath(path.c_str(), vfs::kFileModeWrite, 0);
        // 256 MB is exactly 2048 blocks of 128 KB, so every call compresses a full block and none
        // reads past the end. The blocks are compressed one after another on this thread.
        for (uint64_t at = 0; at < kContentSize; at += kBlockSize) {
            const int written = LZ4_compress_default(reinterpret_cast<const char*>(bytes.data() + at), block.data(),
                                                     kBlockSize, static_cast<int>(block.size()));
            out.writeAll(static_cast<uint64_t>(written), block.data());
        }
        out.close();
    }
    fileSystem()->deletePath(path.c_str(), false);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}

// The chooser asks for LZ4 in 128 KB blocks, which is what the source already holds, and the
// transcoder is created with its second argument false, unlike the threaded benchmark.
void BM_TranscoderPlainCopy(benchmark::State& state) {
    const std::string& sourcePath = lz4ContainerFile();
    OutputChooser chooser(tempPath("engine_transcoder_bench_copy.container"), kCompressionLz4);
    std::vector<uint8_t> piece(kPiece);
    uint64_t total = 0;
    for (auto _ : state) {
        platform::FileHandle file;
        platform::openFile(sourcePath.c_str(), platform::FileMode::read, &file);
        ContainerTranscoder transcoder(&chooser, false);
        int64_t got = 0;
        // Reset on each pass, so after the loop it holds the size of one file, which is then
        // multiplied by the iteration count.
        total = 0;
        while ((got = platform::readFile(file, piece.data(), piece.size())) > 0) {
            transcoder.onData(piece.data(), static_cast<uint64_t>(got));
            total += static_cast<uint64_t>(got);
        }
        platform::closeFile(&file);
        if (!transcoder.finish(nullptr)) state.SkipWithError("the copy failed");
    }
    platform::deleteFile(chooser.path.c_str());
    // The rate counts bytes of the compressed file, not `kContentSize`, so it compares with the
    // read/write loop but not with the transcoding benchmarks above.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_ReadWriteLoopCopy(benchmark::State& state) {
    const std::string& sourcePath = lz4ContainerFile();
    const std::string target = tempPath("engine_transcoder_bench_loop.container");
    std::vector<uint8_t> piece(kPiece);
    uint64_t total = 0;
    for (auto _ : state) {
        platform::FileHandle in;
        platform::FileHandle out;
        platform::openFile(sourcePath.c_str(), platform::FileMode::read, &in);
        platform::openFile(target.c_str(), platform::FileMode::write, &out);
        int64_t got = 0;
        total = 0;
        // Zero ends the loop at the end of the file and a negative result ends it on failure. Only
        // `got` bytes are written, since the last piece can be shorter than the buffer.
        while ((got = platform::readFile(in, piece.data(), piece.size())) > 0) {
            platform::writeFile(out, piece.data(), static_cast<uint64_t>(got));
            total += static_cast<uint64_t>(got);
        }
        platform::closeFile(&in);
        platform::closeFile(&out);
    }
    platform::deleteFile(target.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

// Wall time is used because the transcoder's threads do work that the benchmark thread's own CPU
// time would leave out. The other three use it too, to stay comparable.
BENCHMARK(BM_TranscoderThreadedToLz4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4RawCompressBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TranscoderPlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWriteLoopCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace engine::containers
