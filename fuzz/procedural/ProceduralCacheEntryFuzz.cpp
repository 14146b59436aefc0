// Reads arbitrary bytes as a procedural disk-cache entry file: the validity
// test, then the entry reader. Whatever the bytes, neither may crash or read
// out of bounds, and an entry that reads must give exactly the pixels of the
// chain its header names.
//
// Input: the file's bytes.
// Seeds: writeEntry's files of one level, of a full chain (mip byte 0) and of
// a block-compressed format.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/hash/Hash128.h"
#include "core/memory/Memory.h"
#include "core/text/StringUtils.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "platform/Environment.h"
#include "procedural/materials/ProceduralTextureCache.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

const std::string& entryPath() {
    static const std::string path = [] {
        vfs::createFileSystem();
        Hash128 id;
        id.generateGuid();
        return std::string(textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_proc_cache_fuzz_" +
               hash128ToHexString(id).c_str();
    }();
    return path;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void addEntrySeed(const char* name, uint16_t width, uint16_t height, uint8_t format, uint8_t mips) {
    GeneratedImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.mipCount = mips;
    const uint32_t u = ProceduralTextureCache::pixelBytes(image);
    std::vector<uint8_t> pixels(u);
    for (uint32_t i = 0; i < u; ++i) pixels[i] = static_cast<uint8_t>((i / 3) * 7);
    image.pixels = pixels.data();
    {
        vfs::VfsFile file;
        if (!file.openPath(entryPath().c_str(), vfs::kFileModeWrite, 0)) return;
        if (!ProceduralTextureCache::writeEntry(image, u, file, nullptr)) return;
    }
    const std::vector<uint8_t> bytes = readFile(entryPath());
    fuzz::addSeed(name, bytes.data(), bytes.size());
}

}  // namespace

void writeFuzzSeeds() {
    addEntrySeed("entry-one-level", 8, 4, 0, 1);
    addEntrySeed("entry-full-chain", 16, 16, 0, 0);
    addEntrySeed("entry-dxt5", 8, 8, 17, 0);
    std::remove(entryPath().c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = entryPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    if (size != 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return 0;
    GeneratedImage image;
    if (ProceduralTextureCache::isValidFile(file) && ProceduralTextureCache::readEntry(file, image)) {
        const uint32_t u = ProceduralTextureCache::pixelBytes(image);
        ENGINE_FUZZ_CHECK(u != 0 && image.pixels != nullptr);
        // Every byte of the chain is there to read.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < u; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(image.pixels)[i]);
        memFree(image.pixels, kMemProcedural);
    }
    return 0;
}
