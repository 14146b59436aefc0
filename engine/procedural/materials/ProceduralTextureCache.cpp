/*
 * Reads and writes a material's generated images as LZ4-compressed entries, so a later pass can
 * fill its results from disk. Before a pass, loadAll finds the folder through the resolver or the
 * file cache, reads entries through loadOutput and readEntry, and notes the keys it got in a set.
 * After the pass, storeAll takes that set and writes the rest through storeOutput and writeEntry.
 * Both keep the folder's info file in step with the entries and remove the folder when no listed
 * name is left at their end. pixelBytes ties the two directions together: the size it computes is
 * the one written and the one demanded on reading.
 */
#include "procedural/materials/ProceduralTextureCache.h"

#include <cstring>

#include "core/io/Compression.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheManager.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"
#include "gfx/textures/images/TextureSizes.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"

namespace engine {

namespace {

constexpr size_t kBlockAlignment = 16;

// The bytes are put together by hand, so the result does not depend on the machine's byte order:
// 10 27 00 00 reads as 0x2710, which is 10000.
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A read that succeeds but ends short counts as a failure, so callers do not go on with a partly
// filled buffer.
bool readExactly(vfs::VfsFile& file, uint64_t position, uint64_t count, void* buffer) {
    uint64_t done = 0;
    return file.readAt(position, count, buffer, &done) && done == count;
}

// Scratch blocks of the entry code (label 1), freed on every path.
struct ScratchBlock {
    // A size of 0 still asks for one byte, so a null pointer means a failed allocation and nothing
    // else.
    explicit ScratchBlock(size_t size)
        : bytes(static_cast<uint8_t*>(memAllocate(size == 0 ? 1 : size, kBlockAlignment, kMemScratch, kAllocQuiet,
                                                  ENGINE_MEM_SITE))) {}
    ~ScratchBlock() {
        if (bytes != nullptr) memFree(bytes, kMemScratch);
    }
    // A copy would free the same block twice.
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    uint8_t* bytes;
};

// Null means the file cache. While a resolver is set, folderOf does not ask the cache, storeOutput
// passes no cache to make room in, and recordFolderUse leaves the cache's own record of use alone.
ProceduralTextureCache::FolderResolver gFolderResolver = nullptr;

cache::FileCache* activeFileCache() {
    cache::FileCacheManager* manager = cache::getFileCacheManager();
    return manager != nullptr ? manager->cache() : nullptr;
}

// Empty when there is neither a resolver nor a cache; callers take an empty path as no cache and
// stop. The name comes from the contentHash alone, so materials with equal hashes share a folder.
StdString folderOf(const GenerationData& copy, bool create) {
    const StdString name = ProceduralTextureCache::folderName(copy.contentHash);
    if (gFolderResolver != nullptr) return gFolderResolver(name.c_str(), create);
    cache::FileCache* fileCache = activeFileCache();
    return fileCache != nullptr ? fileCache->folderPath(name.c_str(), create) : StdString();
}

// Asked by loadAll and storeAll alike: once the edited flag is set, a material neither reads nor
// writes entries, whatever its mode.
bool usesDiskCache(const GenerationData& copy) {
    return (copy.generationMode == kGenerationModeEdited || copy.generationMode == kGenerationModeEditedLazy) &&
           (copy.flags & kGenerationInputsEdited) == 0;
}

// Drops the first match only, which is enough because storeAll adds a name only after hasName
// found it absent.
void removeName(cache::CacheFileNames& names, const StdString& path) {
    for (int32_t i = 0; i < names.size(); ++i) {
        if (path == names[i].c_str()) {
            names.erase(names.begin() + i);
            return;
        }
    }
}

bool hasName(const cache::CacheFileNames& names, const StdString& path) {
    for (const EngineString& name : names) {
        if (path == name.c_str()) return true;
    }
    return false;
}

void deleteFile(const StdString& path) {
    vfs::FileHandle file(path.c_str());
    file.remove(false);
}

// The folder's info file with the names and the time; the cache told of the use.
void recordFolderUse(const StdString& folder, const cache::CacheFileNames& names) {
    // One time value goes to both the info file and the cache, so the two agree on the last use.
    const int64_t now = cache::fileCacheCurrentTime();
    cache::writeCacheInfoFile(folder.c_str(), names, now);
    if (gFolderResolver != nullptr) return;
    if (cache::FileCache* fileCache = activeFileCache()) fileCache->touchEntry(folder.c_str(), now);
}

}  // namespace

void ProceduralTextureCache::setFolderResolver(FolderResolver resolver) { gFolderResolver = resolver; }

StdString ProceduralTextureCache::folderName(const Identifier16& hash) {
    static const char kDigits[] = "0123456789abcdef";
    StdString name;
    // Two digits per byte, high half first: 0xA3 gives a3. Another form would leave the folders
    // already on disk unfound.
    for (uint8_t byte : hash.bytes) {
        name.push_back(kDigits[byte >> 4]);
        name.push_back(kDigits[byte & 0xF]);
    }
    return name;
}

StdString ProceduralTextureCache::entryName(uint32_t key) { return formatString("%u", key); }

// With null results only the header and the length are checked; with results the pixels are
// decompressed as well. The path is handed out before the file is opened, so loadAll can delete
// and unlist an entry that did not even open.
bool ProceduralTextureCache::loadOutput(const StdString& folder, const OutputRecord& output, GenerationResults* results,
                                        StdString* outPath) {
    const StdString path = folder + "/" + entryName(output.key());
    if (outPath != nullptr) *outPath = path;
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return false;
    bool valid = isValidFile(file);
    if (results != nullptr && valid) {
        // Indexing creates the element before the read, and readEntry fills in header fields even
        // when it fails later. The erase below keeps an image without pixels out of the results.
        GeneratedImage& image = (*results)[output.textureId];
        valid = readEntry(file, image);
        if (!valid) results->erase(output.textureId);
    }
    file.close();
    return valid;
}

bool ProceduralTextureCache::storeOutput(const StdString& folder, const OutputRecord& output, const GeneratedImage& image,
                                         StdString* outPath) {
    const StdString path = folder + "/" + entryName(output.key());
    if (outPath != nullptr) *outPath = path;
    // An entry that is there already for a texture showing pixels is kept.
    vfs::FileHandle existing(path.c_str());
    // Returning true makes storeAll list the file as if it had just been written. In the other
    // output states an existing file is opened for writing again.
    if (existing.exists() && (output.state == kOutputStateStoredPixels || output.state == kOutputStateGenerated))
        return true;
    // The entry holds what the upload reads: the chain of the image's own format.
    const uint32_t u = pixelBytes(image);
    if (u == 0) return false;
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeWrite, 0)) return false;
    const bool written = writeEntry(image, u, file, gFolderResolver != nullptr ? nullptr : activeFileCache());
    file.close();
    return written;
}

bool ProceduralTextureCache::loadAll(GenerationData& copy, GenerationResults& results, OutputKeySet& loaded) {
    if (!usesDiskCache(copy)) return false;
    const StdString folder = folderOf(copy, false);
    if (folder.empty()) return false;
    cache::CacheFileNames names(kMemProcedural);
    int64_t lastUsed = 0;
    // The returns up to here leave the caller's results as they were.
    if (!cache::readCacheInfoFile(folder.c_str(), &lastUsed, &names) || names.empty()) return false;
    bool result = true;
    // Entries are gathered apart and replace the caller's results only after the loop.
    GenerationResults fresh;
    for (const OutputRecord& output : copy.outputs) {
        if (output.textureId == 0) continue;
        StdString path;
        if (loadOutput(folder, output, &fresh, &path)) {
            loaded.insert(output.key());
        } else {
            // One bad entry does not end the loop. The others are still read, and their keys in
            // the loaded set spare storeAll from writing them again.
            result = false;
            deleteFile(path);
            removeName(names, path);
        }
    }
    // The images hold their pixels as plain pointers, so the old blocks must be freed before the
    // assignment drops them.
    for (auto& [texture, image] : results) memFree(image.pixels, kMemProcedural);
    results = std::move(fresh);
    if (!names.empty()) {
        recordFolderUse(folder, names);
        return result;
    }
    // Names are dropped only when an output failed, so an empty list here means that at least one
    // is missing and the answer is false.
    vfs::FileHandle whole(folder.c_str());
    whole.remove(true);
    return false;
}

void ProceduralTextureCache::storeAll(GenerationData& copy, const GenerationResults& results, const OutputKeySet& loaded) {
    if (!usesDiskCache(copy) || (copy.flags & kGenerationStored) != 0) return;
    const StdString folder = folderOf(copy, true);
    if (folder.empty()) return;
    cache::CacheFileNames names(kMemProcedural);
    int64_t lastUsed = 0;
    // A failure is no reason to stop here: a folder made just now has no info file yet, and its
    // names are gathered below.
    cache::readCacheInfoFile(folder.c_str(), &lastUsed, &names);
    for (const auto& [texture, image] : results) {
        const OutputRecord* output = nullptr;
        for (const OutputRecord& each : copy.outputs) {
            if (each.textureId == texture) {
                output = &each;
                break;
            }
        }
        // Entries that loadAll read are on disk already, so they are not compressed again. A
        // result that no output record claims has no key to be stored under.
        if (output == nullptr || loaded.count(output->key()) != 0) continue;
        StdString path;
        if (!storeOutput(folder, *output, image, &path)) {
            // writeEntry can fail after the file was opened, which may leave a partial entry
            // behind; it is deleted and unlisted.
            deleteFile(path);
            removeName(names, path);
        } else if (!hasName(names, path)) {
            names.push_back(EngineString(path.c_str()));
        }
    }
    if (names.empty()) {
        vfs::FileHandle whole(folder.c_str());
        whole.remove(true);
        return;
    }
    recordFolderUse(folder, names);
    // Reached only with at least one name listed. A run that left nothing on disk returned above
    // without the flag, so the next pass tries again; a single failed output does not hold the
    // flag back.
    copy.flags |= kGenerationStored;
}

// Looks at headers and lengths without decompressing, so whether the data itself unpacks shows
// only in loadAll. It deletes nothing and does not count as a use of the folder.
bool ProceduralTextureCache::hasAllOutputs(const GenerationData& copy) {
    const StdString folder = folderOf(copy, false);
    if (folder.empty()) return false;
    cache::CacheFileNames names(kMemProcedural);
    int64_t lastUsed = 0;
    if (!cache::readCacheInfoFile(folder.c_str(), &lastUsed, &names) || names.empty()) return false;
    for (const OutputRecord& output : copy.outputs) {
        if (output.textureId != 0 && !loadOutput(folder, output, nullptr, nullptr)) return false;
    }
    return true;
}

// 0 means refused: storeOutput then writes nothing, and readEntry rejects the entry because its u
// is known to be non-zero by then.
uint32_t ProceduralTextureCache::pixelBytes(const GeneratedImage& image) {
    const int32_t format = textureFormatOfLibraryCode(image.format);
    if (format < 0) return 0;
    // Sides from an entry are anything: beyond 2^26 pixels (8192 x 8192) no
    // image of the library's is, and a larger chain would not fit the sizes.
    if (image.width <= 0 || image.height <= 0 || uint64_t(image.width) * uint64_t(image.height) > (uint64_t(1) << 26))
        return 0;
    // More levels than the sides allow: a damaged entry.
    const int32_t fullChain = mipLevelCount(image.width, image.height, 1);
    if (image.mipCount > fullChain) return 0;
    // A count of 0 and the full count spelled out give the same size.
    const int32_t mips = image.mipCount != 0 ? image.mipCount : fullChain;
    const int32_t bytes = mipChainSize(image.width, image.height, format, mips);
    return bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
}

// Reads only as far as c; u is left to readEntry. With c = 1000 the file must be 1020 bytes long.
// The sum is made in 64 bits, so a c close to 2^32 cannot wrap round to a small size.
bool ProceduralTextureCache::isValidFile(vfs::VfsFile& file) {
    uint8_t head[16];
    if (!readExactly(file, 0, sizeof head, head)) return false;
    if (readU32(head) != kCacheEntryMagic) return false;
    const uint64_t size = file.getSize();
    return size < (uint64_t(1) << 32) && size == uint64_t(readU32(head + 12)) + kCacheEntryHeaderSize;
}

// Relies on isValidFile having passed, as in loadOutput: the magic and the file length are not
// looked at again here.
bool ProceduralTextureCache::readEntry(vfs::VfsFile& file, GeneratedImage& image) {
    uint8_t head[kCacheEntryHeaderSize];
    if (!readExactly(file, 0, sizeof head, head)) return false;
    image.width = readU16(head + 4);
    image.height = readU16(head + 6);
    image.format = head[8];
    image.reserved0 = head[9];
    image.mipCount = head[10];
    // The layout and the writer have u before the data.
    const uint32_t c = readU32(head + 12);
    const uint32_t u = readU32(head + 16);
    if (c == 0 || u == 0 || u >= kLz4SizeLimit) return false;
    // The upload reads the whole chain: an entry holding any other size, or
    // more data than u can compress to, is damaged.
    if (u != pixelBytes(image)) return false;
    // This compressor exists only to give its bound. Limiting c before the scratch block is
    // allocated keeps a damaged size from asking for far more memory than u could need.
    Compressor* sizing = createCompressor(kCompressionLz4, kMemScratch);
    if (sizing == nullptr) return false;
    const uint32_t bound = sizing->getBound(u);
    destroyCodec(sizing, kMemScratch);
    if (c > bound) return false;
    ScratchBlock packed(c);
    if (packed.bytes == nullptr || !readExactly(file, kCacheEntryHeaderSize, c, packed.bytes)) return false;
    auto* pixels = static_cast<uint8_t*>(memAllocate(u, kBlockAlignment, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE));
    if (pixels == nullptr) return false;
    Decompressor* codec = createDecompressor(kCompressionLz4, kMemScratch);
    uint32_t consumed = c;
    // Compared with u afterwards: a block that unpacks to fewer bytes would leave the end of the
    // pixels unwritten.
    uint32_t produced = u;
    const bool ok = codec != nullptr && codec->decompress(packed.bytes, &consumed, pixels, &produced) && produced == u;
    if (codec != nullptr) destroyCodec(codec, kMemScratch);
    if (!ok) {
        memFree(pixels, kMemProcedural);
        return false;
    }
    // The image gets the block only now, so a failed read leaves its pixels pointer as it was and
    // gives the caller nothing to free.
    image.pixels = pixels;
    return true;
}

bool ProceduralTextureCache::writeEntry(const GeneratedImage& image, uint32_t u, vfs::VfsFile& file,
                                        cache::FileCache* room) {
    Compressor* codec = createCompressor(kCompressionLz4, kMemScratch);
    if (codec == nullptr) return false;
    // A bound of 0 marks a size LZ4 cannot take. readEntry refuses the same sizes, so such an
    // entry could not be read back anyway.
    const uint32_t bound = u != 0 && u < kLz4SizeLimit ? codec->getBound(u) : 0;
    ScratchBlock packed(bound);
    if (bound == 0 || packed.bytes == nullptr) {
        destroyCodec(codec, kMemScratch);
        const StdString text = formatString("No memory to compress a generated image of %u bytes for the cache", u);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    uint32_t c = bound;
    const bool compressed = image.pixels != nullptr && codec->compress(image.pixels, u, packed.bytes, &c, 0) && c != 0;
    destroyCodec(codec, kMemScratch);
    if (!compressed) {
        const StdString text = formatString("A generated image of %u bytes did not compress for the cache", u);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Asked only after compressing, because c is not known earlier: c = 1000 asks for 1020 bytes.
    if (room != nullptr && !room->makeRoom(uint64_t(c) + kCacheEntryHeaderSize)) return false;
    uint8_t head[kCacheEntryHeaderSize];
    // The offsets mirror those in readEntry and isValidFile; a change here needs the same change
    // there.
    putU32(head, kCacheEntryMagic);
    putU16(head + 4, image.width);
    putU16(head + 6, image.height);
    head[8] = image.format;
    head[9] = image.reserved0;
    head[10] = image.mipCount;
    head[11] = 0;
    putU32(head + 12, c);
    putU32(head + 16, u);
    return file.writeAll(sizeof head, head) && file.writeAll(c, packed.bytes);
}

}  // namespace engine
