// The container transcoder on arbitrary bytes pushed in arbitrary pieces,
// threaded or not, copying or re-encoding into a memory file; whatever it
// produced and called a success must open as a container.
//
// Input: one byte of settings (bit 0 threaded, bit 1 wanted method LZ4
// rather than stored), four bytes that seed the piece sizes, then the
// container's bytes.
//
// Containers whose compressed metadata, LZMA blocks or dictionaries claim
// more than a few megabytes are skipped, as the reader's target does: the
// fuzzer counts any allocation above its limit as a finding.
//
// Seeds: containers from the engine's writer (LZ4 and stored blocks, a stored
// stream, the metadata at the end), in each setting.

#include <cstring>
#include <string_view>
#include <string>
#include <vector>

#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/containers/ContainerFormat.h"
#include "files/containers/ContainerInput.h"
#include "files/containers/ContainerTranscoder.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "support/ContainerClaims.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using namespace engine::containers;

namespace {

constexpr size_t kSettingsSize = 5;

std::string memoryPath(const char* name) { return std::string(vfs::kMemoryBackendRoot) + "/" + name; }

vfs::FileSystem* fileSystem() {
    static vfs::FileSystem* created = [] {
        vfs::FileSystem* fs = vfs::createFileSystem();
        fs->acquireMemoryBackend();
        return fs;
    }();
    return created;
}

std::string getFile(const std::string& path) {
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return {};
    std::string bytes(file.getSize(), '\0');
    uint64_t done = 0;
    if (!bytes.empty()) file.read(bytes.size(), bytes.data(), &done);
    bytes.resize(done);
    return bytes;
}

class OutputListener final : public ContainerTranscoderListener {
public:
    bool onHeaderReady(ContainerTranscoder& transcoder, BlockCompressedReader&) override {
        return transcoder.openOutput(path.c_str(), method, 0x20000);
    }
    bool onDirectoryReady(ContainerTranscoder& transcoder, BlockCompressedReader&) override {
        ENGINE_FUZZ_CHECK(transcoder.directory() != nullptr);
        return true;
    }
    std::string path;
    CompressionMethod method = kCompressionNone;
};

void seedFromWriter(const char* name, bool temporary, bool streamed, CompressionMethod method) {
    const std::string path = memoryPath("seed.container");
    std::string text;
    for (unsigned seed = 7; text.size() < 150000;) text += (seed = seed * 1103515245u + 12345u) >> 20 & 1 ? "scene " : "mesh\n";
    BlockCompressedWriter writer;
    bool ok = writer.open(path.c_str(), temporary);
    ok = ok && (streamed ? writer.beginStreamBlock(method, 0) : writer.beginIndependentBlocks(method, 5, 0x8000));
    ok = ok && writer.write(text.data(), 100000) && writer.addFile("first", kEntryObjectFile, 0, 100000) &&
         writer.write(text.data() + 100000, 50000) && writer.addFile("second", 0, 100000, 50000);
    if (!ok || !writer.finish(nullptr)) fuzz::failCheck("the container writer failed on a seed", __FILE__, __LINE__);
    const std::string bytes = getFile(path);
    for (uint8_t settings : {0, 1, 2, 3}) {
        std::string seed(1, static_cast<char>(settings));
        seed += std::string("\x11\x22\x33\x44", 4);
        fuzz::addSeed((std::string(name) + "-" + std::to_string(settings)).c_str(), seed + bytes);
    }
}

}  // namespace

void writeFuzzSeeds() {
    fileSystem();
    seedFromWriter("lz4-blocks", true, false, kCompressionLz4);
    seedFromWriter("stored-blocks", true, false, kCompressionNone);
    seedFromWriter("stored-stream", true, true, kCompressionNone);
    seedFromWriter("metadata-at-end", false, false, kCompressionLz4);
    // Regression: a total size of 0 below the metadata once gave an empty copy.
    static const char kTotalBelowMetadata[] = "\x03\x11\x22\x33\x44\x42\x6c\x6f\x63\x6b\x43\x6f\x6e\x74\x61\x69\x6e\x65\x72\x00\x00\x00\x00\x06\x35\x2e\x78\x2e\x78\x00\x31\x2e\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x74\xcc\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x97\xff\xff\x00\x3f\x69\x6e\x65\x72\x00\x00\x00\x00\x00";
    fuzz::addSeed("total-below-metadata", std::string_view(kTotalBelowMetadata, sizeof(kTotalBelowMetadata) - 1));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSettingsSize) return 0;
    fileSystem();
    const uint8_t settings = data[0];
    uint32_t random = 0;
    std::memcpy(&random, data + 1, 4);
    const uint8_t* bytes = data + kSettingsSize;
    const size_t length = size - kSettingsSize;
    if (fuzz::claimsTooMuch(bytes, length)) return 0;
    OutputListener listener;
    listener.path = memoryPath("out.container");
    listener.method = (settings & 2) != 0 ? kCompressionLz4 : kCompressionNone;
    bool finished = false;
    {
        ContainerTranscoder transcoder(&listener, (settings & 1) != 0);
        size_t at = 0;
        while (at < length) {
            random = random * 1103515245u + 12345u;
            size_t piece = 1 + (random >> 16) % 5000;
            if (piece > length - at) piece = length - at;
            if (transcoder.onData(bytes + at, piece) < 0) break;
            at += piece;
        }
        uint32_t crc = 1;
        finished = transcoder.finish(&crc);
        ENGINE_FUZZ_CHECK(crc == 0);
        const float progress = transcoder.progress();
        ENGINE_FUZZ_CHECK(progress >= 0.0f && progress <= 1.0f);
    }
    if (finished) {
        BlockCompressedReader* reader = createBlockCompressedReader();
        ENGINE_FUZZ_CHECK(reader->openPath(listener.path.c_str(), 0) == kParseOk);
        reader->releaseFile();
        reader->release();
    }
    fileSystem()->deletePath(listener.path.c_str(), false);
    return 0;
}
