#pragma once
// Generated output images kept on disk, one file per output, so that a
// material of generation mode 4 or 5 can skip the library on later runs.
//
// An entry file, little-endian, exactly 20 + c bytes long:
//   0  u32 magic 0xF0000D01 (bytes 01 0D 00 F0)
//   4  u16 width, u16 height
//   8  u8 library format code, u8 the image's first reserved byte (copied),
//      u8 mip count as in the image (0: the full chain), u8 0 (ignored)
//  12  u32 c, the compressed size (not 0)
//  16  u32 u, the pixels' size (not 0): the mip chain of the size, format and mips
//  20  c bytes: every mip level as one LZ4 block
// A reader refuses an entry whose u is not the chain the upload will read,
// or whose c exceeds the LZ4 bound of u, so a damaged file is recomputed
// instead of handing out short pixels.
//
// Each material has one folder in the engine's file cache, named by the 32
// hex digits of its contentHash; each output one entry file in it, named by
// its key in decimal. The folder's info file lists the entry files by path.
//
// Threads: the generation pass's thread (the procedural worker), and
// hasAllOutputs on its caller's.

#include <cstdint>

#include "core/text/StringUtils.h"
#include "procedural/materials/GenerationPass.h"

namespace engine {

namespace vfs {
class VfsFile;
}
namespace cache {
class FileCache;
}
class GenerationData;
struct OutputRecord;
struct Identifier16;

constexpr uint32_t kCacheEntryMagic = 0xF0000D01u;
constexpr uint32_t kCacheEntryHeaderSize = 20;

class ProceduralTextureCache {
public:
    // The magic, a readable c, and a file of exactly 20 + c bytes.
    static bool isValidFile(vfs::VfsFile& file);
    // The header into the image, the pixels decompressed into a block from the
    // generator's allocator (kMemProcedural); false, with nothing kept, for a
    // short read, a damaged header or data that does not decompress to u bytes.
    static bool readEntry(vfs::VfsFile& file, GeneratedImage& image);
    // u bytes of the image's pixels; with a cache, room for the entry is made
    // first (false, unreported, when there is none).
    static bool writeEntry(const GeneratedImage& image, uint32_t u, vfs::VfsFile& file, cache::FileCache* room);
    // The bytes an entry of that image holds: the chain of its size, its
    // format and its mips (0: the full chain); 0 for an unknown format.
    static uint32_t pixelBytes(const GeneratedImage& image);

    // Before a pass of a material of mode 4 or 5 whose inputs were not
    // edited: the results := every entry that reads (their keys into
    // `loaded`); damaged entries are deleted. True when every output with a
    // texture was read.
    static bool loadAll(GenerationData& copy, GenerationResults& results, OutputKeySet& loaded);
    // After a computed pass: every result not loaded is written; the copy is
    // then marked stored (kGenerationStored) and stores nothing again.
    static void storeAll(GenerationData& copy, const GenerationResults& results, const OutputKeySet& loaded);
    // Every output with a texture has a valid entry.
    static bool hasAllOutputs(const GenerationData& copy);

    static StdString folderName(const Identifier16& hash);
    static StdString entryName(uint32_t key);
    static bool loadOutput(const StdString& folder, const OutputRecord& output, GenerationResults* results,
                           StdString* outPath);
    static bool storeOutput(const StdString& folder, const OutputRecord& output, const GeneratedImage& image,
                            StdString* outPath);

    // Where a folder of that name lives: the file cache's by default (made
    // when `create`; empty without a cache). Tests point it elsewhere; null
    // puts the file cache back.
    using FolderResolver = StdString (*)(const char* name, bool create);
    static void setFolderResolver(FolderResolver resolver);
};

}  // namespace engine
