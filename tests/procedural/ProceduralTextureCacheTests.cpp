// Disk-cache entries against hand-written bytes and damaged files: the
// header's layout, the exact length rule, u read before the data, and every
// header byte damaged in turn.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/hash/Hash128.h"
#include "core/io/Compression.h"
#include "core/memory/Memory.h"
#include "core/text/StringUtils.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "gfx/textures/images/TextureSizes.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "files/cache/CacheInfoFiles.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"
#include "procedural/materials/ProceduralTextureCache.h"

namespace engine::test {
namespace {

// Checks the cache's entry format and its folder handling by comparing them with bytes built here
// rather than by the cache's own writer. handWrittenEntry packs pixels through lz4 and puts the
// header in front; load writes such bytes to disk, asks isValidFile first and calls readEntry when
// that passes. The folder tests build on the same temporary root and go through storeAll, loadAll
// and generate, with copy and results supplying matching keys and pixels. The folder resolver,
// gCacheRoot and the file system are shared state that exists between SetUp and TearDown.
std::vector<uint8_t> lz4(const std::vector<uint8_t>& bytes) {
    Compressor* codec = createCompressor(kCompressionLz4, kMemDefault);
    std::vector<uint8_t> out(codec->getBound(static_cast<uint32_t>(bytes.size())));
    uint32_t size = static_cast<uint32_t>(out.size());
    EXPECT_TRUE(codec->compress(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data(), &size, 0));
    destroyCodec(codec, kMemDefault);
    out.resize(size);
    return out;
}

// An entry as the layout has it.
std::vector<uint8_t> handWrittenEntry(uint16_t width, uint16_t height, uint8_t format, uint8_t reserved, uint8_t mips,
                                      const std::vector<uint8_t>& pixels) {
    // The packed size goes into the header ahead of the data, so the pixels are compressed before
    // the first header byte is laid down.
    const std::vector<uint8_t> packed = lz4(pixels);
    std::vector<uint8_t> b{0x01, 0x0D, 0x00, 0xF0};
    // Values are written low byte first whatever the host's byte order: a width of 16 becomes 16,
    // 0 at bytes 4 and 5.
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    // The low half goes first, so the whole word is little-endian too: 2000 (0x7D0) becomes D0 07
    // 00 00.
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The four tag bytes are in place, so width starts at byte 4, height at 6, format at 8, the
    // reserved byte at 9, the mip count at 10 and a zero at 11. The damage tests address header
    // bytes by these offsets.
    u16(width);
    u16(height);
    b.push_back(format);
    b.push_back(reserved);
    b.push_back(mips);
    b.push_back(0);
    // The packed size c sits at bytes 12 to 15 and the unpacked size u at 16 to 19. Both come from
    // the vectors, so a caller makes u disagree with the sides simply by passing too few or too
    // many pixels.
    u32(static_cast<uint32_t>(packed.size()));
    u32(static_cast<uint32_t>(pixels.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// Gives runs of five equal bytes, 0 0 0 0 0 3 3 3 3 3 6 and so on, wrapping at 256. The data is
// repetitive enough to give LZ4 matches, while the changing values reveal misplaced bytes.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i / 5) * 3);
    return bytes;
}

// Gives each test its own folder on disk and the helpers to write, read back and load one entry in
// it.
class CacheEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(vfs::createFileSystem(), nullptr);
        Hash128 id;
        ASSERT_EQ(id.generateGuid(), 0);
        // The random id keeps tests that run at the same time in separate folders, so one test's
        // TearDown cannot delete another's files.
        root = std::string(textFromPlatformCall(&platform::temporaryFolder).c_str()) + "/engine_proc_cache_" +
               hash128ToHexString(id).c_str();
        ASSERT_TRUE(platform::createFolder(root.c_str()));
    }
    void TearDown() override {
        // The folder is deleted through the file system, so this has to come before the file
        // system is destroyed.
        getFileSystem()->deletePath(root.c_str(), true);
        vfs::destroyFileSystem();
    }
    // The path is the same on each call, so a later write replaces the earlier bytes. The folder
    // tests depend on this name when they move the file over a stored entry.
    std::string write(const std::vector<uint8_t>& bytes) {
        const std::string path = root + "/entry";
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        // An empty vector may have a null data pointer, which must not reach fwrite; the file is
        // then simply left empty.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
    std::vector<uint8_t> readBack(const std::string& path) {
        std::vector<uint8_t> bytes;
        FILE* file = std::fopen(path.c_str(), "rb");
        // The character is held in an int so that a 0xFF byte stays distinct from EOF and does not
        // end the loop early.
        for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
        return bytes;
    }
    // isValidFile, then readEntry; the pixels are kept in `pixels`.
    bool load(const std::vector<uint8_t>& bytes, GeneratedImage& image, bool* valid = nullptr) {
        vfs::VfsFile file;
        EXPECT_TRUE(file.openPath(write(bytes).c_str(), vfs::kFileModeRead, 0));
        const bool isValid = ProceduralTextureCache::isValidFile(file);
        // Set before the early return, so a caller can tell an entry refused by the length rule
        // from one that readEntry refused later.
        if (valid != nullptr) *valid = isValid;
        if (!isValid) return false;
        const bool read = ProceduralTextureCache::readEntry(file, image);
        if (read) {
            // The byte count is worked out again from the image's own fields, so a wrong size or
            // mip count read from the header shows up as a wrong number of pixels.
            const uint32_t u = ProceduralTextureCache::pixelBytes(image);
            const auto* p = static_cast<const uint8_t*>(image.pixels);
            pixels.assign(p, p + u);
            // A successful read hands the caller a block under the kMemProcedural label. It is
            // freed here after the copy, and the pointer is cleared so that the image does not
            // keep a dangling address. After a failed load, pixels still holds what an earlier
            // load left.
            memFree(image.pixels, kMemProcedural);
            image.pixels = nullptr;
        }
        return read;
    }
    std::string root;
    std::vector<uint8_t> pixels;
};

TEST_F(CacheEntryTest, TheWriterLaysTheHeaderOutAndTheFileIsExactlyTwentyPlusC) {
    // A 16 by 8 image has five levels of 128, 32, 8, 2 and 1 pixels, which is 171 pixels or 684
    // bytes at four bytes each.
    std::vector<uint8_t> source = pattern(static_cast<size_t>(mipChainSize(16, 8, 4, 5)));
    GeneratedImage image;
    image.pixels = source.data();
    image.width = 16;
    image.height = 8;
    image.format = 0;
    image.reserved0 = 0x5A;
    image.mipCount = 0;
    const uint32_t u = ProceduralTextureCache::pixelBytes(image);
    ASSERT_EQ(u, source.size()) << "mip count 0 is the full chain";
    const std::string path = root + "/written";
    {
        // The inner scope ends the writer's file object before the bytes are read back through
        // stdio.
        vfs::VfsFile file;
        ASSERT_TRUE(file.openPath(path.c_str(), vfs::kFileModeWrite, 0));
        ASSERT_TRUE(ProceduralTextureCache::writeEntry(image, u, file, nullptr));
    }
    const std::vector<uint8_t> bytes = readBack(path);
    ASSERT_GE(bytes.size(), 20u);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 12);
    // Tag, width 16, height 8, format 0, reserved 0x5A, mip count 0 and the zero byte. The nonzero
    // reserved value proves that the byte is carried through and not cleared.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x01, 0x0D, 0x00, 0xF0, 16, 0, 8, 0, 0, 0x5A, 0, 0}));
    // The top byte is widened to unsigned before its shift, because a value of 128 or more would
    // otherwise reach the sign bit of an int.
    const uint32_t c = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t(bytes[15]) << 24;
    const uint32_t storedU = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | uint32_t(bytes[19]) << 24;
    EXPECT_EQ(storedU, u);
    EXPECT_EQ(bytes.size(), 20u + c);
    GeneratedImage read;
    ASSERT_TRUE(load(bytes, read));
    EXPECT_EQ(pixels, source);
    EXPECT_EQ(read.reserved0, 0x5A);
    // The zero that stands for a full chain is not replaced by the real count of five.
    EXPECT_EQ(read.mipCount, 0) << "kept as stored";
}

TEST_F(CacheEntryTest, AHandWrittenEntryReadsWithUBeforeTheData) {
    const std::vector<uint8_t> source = pattern(4 * 4 * 4);
    GeneratedImage image;
    ASSERT_TRUE(load(handWrittenEntry(4, 4, 0, 7, 1, source), image));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.format, 0);
    EXPECT_EQ(image.reserved0, 7);
    EXPECT_EQ(image.mipCount, 1);
    EXPECT_EQ(pixels, source);
}

TEST_F(CacheEntryTest, ALengthOtherThanTwentyPlusCIsInvalid) {
    const std::vector<uint8_t> entry = handWrittenEntry(4, 4, 0, 0, 1, pattern(64));
    // With c packed bytes the two files are 19 + c and 21 + c long, one on either side of the
    // exact length.
    for (int32_t delta : {-1, 1}) {
        SCOPED_TRACE(delta);
        std::vector<uint8_t> bytes = entry;
        if (delta < 0) bytes.pop_back(); else bytes.push_back(0);
        GeneratedImage image;
        // Starts as true, so the later check for false proves that isValidFile gave the answer.
        bool valid = true;
        EXPECT_FALSE(load(bytes, image, &valid));
        EXPECT_FALSE(valid);
    }
    GeneratedImage image;
    bool valid = true;
    EXPECT_FALSE(load({0x01, 0x0D, 0x00}, image, &valid)) << "shorter than a header";
    EXPECT_FALSE(valid);
}

TEST_F(CacheEntryTest, SizesThatDisagreeWithTheChainOrTheBoundAreRefused) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint8_t format, mips;
        size_t pixelBytes;
    };
    // A single 4 by 4 level takes 64 bytes and its full chain 84 (64 + 16 + 4), so 63, 65 and
    // "mips 0 with 64" each miss the expected size. The last case needs about 17 billion bytes,
    // more than a 32-bit u can hold.
    const Case cases[] = {
        {"u one short of the chain", 4, 4, 0, 1, 63},
        {"u one beyond the chain", 4, 4, 0, 1, 65},
        {"mips 0 but one level stored", 4, 4, 0, 0, 64},
        {"an unknown format", 4, 4, 3, 1, 64},
        {"more levels than the sides allow", 4, 4, 0, 40, 84},
        {"sides beyond any image of the library", 65535, 65535, 0, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedImage image;
        bool valid = false;
        EXPECT_FALSE(load(handWrittenEntry(c.width, c.height, c.format, 0, c.mips, pattern(c.pixelBytes)), image, &valid));
        // The stored c matches the file in each case, so the refusal has to come from readEntry
        // and not from the length check.
        EXPECT_TRUE(valid) << "the length rule alone passes";
        EXPECT_EQ(image.pixels, nullptr);
    }
    // c beyond the LZ4 bound of u, the file still 20 + c long.
    std::vector<uint8_t> padded = handWrittenEntry(4, 4, 0, 0, 1, pattern(64));
    // LZ4 can need at most 80 bytes for 64 bytes of input, so 2000 is impossible for this u. The
    // file is padded to 2020 bytes and c is rewritten to match, which keeps the length rule
    // satisfied.
    const uint32_t c = 2000;
    padded.resize(20 + c, 0);
    for (int i = 0; i < 4; ++i) padded[12 + i] = static_cast<uint8_t>(c >> (8 * i));
    GeneratedImage image;
    bool valid = false;
    EXPECT_FALSE(load(padded, image, &valid));
    EXPECT_TRUE(valid);
}

TEST_F(CacheEntryTest, EveryHeaderByteDamagedInTurn) {
    // Mip count 0 on 8 by 8 means four levels, 85 pixels or 340 bytes. A stored count of 0 turns
    // into 255 when its byte is flipped.
    const std::vector<uint8_t> entry = handWrittenEntry(8, 8, 0, 0, 0, pattern(static_cast<size_t>(mipChainSize(8, 8, 4, 4))));
    for (size_t at = 0; at < 20; ++at) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bytes = entry;
        // Flipping all eight bits guarantees a different value whatever the byte held. Damage to
        // bytes 12 to 15 breaks the length rule, while damage to 16 to 19 leaves the length right
        // and makes u disagree with the chain.
        bytes[at] ^= 0xFF;
        GeneratedImage image;
        // The reserved byte is copied and byte 11 ignored; the rest make the entry invalid.
        const bool harmless = at == 9 || at == 11;
        EXPECT_EQ(load(bytes, image), harmless);
        if (!harmless) {
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
    std::vector<uint8_t> data = entry;
    // Byte 25 lies five bytes into the packed data, past the header, so the header checks still
    // pass and the decompressor has to cope with the damage. Either outcome is accepted, because
    // LZ4 data carries no checksum here.
    data[25] ^= 0x55;
    data.back() ^= 0xFF;
    GeneratedImage image;
    if (load(data, image)) {
        EXPECT_EQ(pixels.size(), static_cast<size_t>(mipChainSize(8, 8, 4, 4)))
            << "damaged data either fails or gives exactly u bytes";
    }
}

// ---- Folders of materials ----

std::string* gCacheRoot = nullptr;

// A free function cannot see the fixture, so it finds the root through gCacheRoot and works only
// while a CacheFolderTest is set up. The folder is created only on request, which lets a lookup
// leave the disk untouched.
StdString folderUnderRoot(const char* name, bool create) {
    const std::string path = *gCacheRoot + "/" + name;
    if (create) platform::createFolder(path.c_str());
    return StdString(path.c_str());
}

// Stands in for the generation pass's host. A count of zero activations is how a test shows that
// the cache answered without any instance being prepared.
class CountingHost final : public GenerationPassHost {
public:
    void activateInstance(GeneratorInstance*) override { ++activations; }
    void reportPassError(InstanceId, int32_t, const char*) override { ++errors; }
    std::map<uint32_t, OutputRecord>& outputsInFlight() override { return inFlight; }
    const genlib::LibraryImage* imageInputRecord(InstanceId, uint32_t) override { return nullptr; }
    int32_t activations = 0;
    int32_t errors = 0;
    std::map<uint32_t, OutputRecord> inFlight;
};

// Adds the folder resolver and a matching pair of inputs: copy describes the outputs, and results
// holds the images for the same texture ids.
class CacheFolderTest : public CacheEntryTest {
protected:
    void SetUp() override {
        CacheEntryTest::SetUp();
        gCacheRoot = &root;
        // The base SetUp has to run first, since it fills in the root that the resolver reads.
        ProceduralTextureCache::setFolderResolver(&folderUnderRoot);
        // The full chain of a 4 by 4 image is 21 pixels, or 84 bytes.
        source = pattern(static_cast<size_t>(mipChainSize(4, 4, 4, 3)));
    }
    void TearDown() override {
        // Images that came from the cache are owned by the test. Those made by results point into
        // source and must not be freed this way.
        for (auto& [texture, image] : loadedResults) memFree(image.pixels, kMemProcedural);
        ProceduralTextureCache::setFolderResolver(nullptr);
        gCacheRoot = nullptr;
        CacheEntryTest::TearDown();
    }
    GenerationData copy(int32_t mode = kGenerationModeEdited, uint32_t flags = 0) const {
        GenerationData data;
        data.generationMode = mode;
        data.flags = flags;
        // This one byte decides the folder name, which therefore starts with "ab" and goes on with
        // zeros.
        data.contentHash.bytes[0] = 0xAB;
        // Key 9 belongs to texture 5 and key 10 to texture 6, the ids that results uses. The key
        // is also the entry's file name inside the folder.
        for (uint32_t key : {9u, 10u}) {
            OutputRecord output;
            output.textureId = static_cast<InstanceId>(key - 4);
            output.uid = OutputRecord::withHighWord(key * 100, key);
            data.outputs.push_back(output);
        }
        // Output 11 is given no texture. It gets no entry, and hasAllOutputs must not wait for
        // one.
        OutputRecord textureless;
        textureless.uid = OutputRecord::withHighWord(0, 11);
        data.outputs.push_back(textureless);
        return data;
    }
    GenerationResults results(uint8_t salt = 0) {
        // The salt is added to source in place, so it builds up over several calls and changes
        // what later comparisons with source expect.
        for (uint8_t& byte : source) byte = static_cast<uint8_t>(byte + salt);
        GenerationResults map;
        for (InstanceId texture : {5, 6}) {
            GeneratedImage& image = map[texture];
            // Both images share the one buffer and own nothing, so source must outlive the map.
            image.pixels = source.data();
            image.width = 4;
            image.height = 4;
            image.format = 0;
            image.mipCount = 0;
        }
        return map;
    }
    // Built from the content hash alone, so copies with another mode or other flags still lead to
    // the same folder.
    std::string folder() const { return root + "/" + std::string(ProceduralTextureCache::folderName(copy().contentHash).c_str()); }
    std::vector<uint8_t> source;
    GenerationResults loadedResults;
};

TEST_F(CacheFolderTest, StoredOutputsLoadOnTheNextRunAndNoLibraryCallIsMade) {
    GenerationData first = copy();
    ProceduralTextureCache::storeAll(first, results(), {});
    EXPECT_NE(first.flags & kGenerationStored, 0u);
    EXPECT_EQ(folder(), root + "/ab000000000000000000000000000000");
    int64_t lastUsed = 0;
    cache::CacheFileNames names(kMemDefault);
    ASSERT_TRUE(cache::readCacheInfoFile(folder().c_str(), &lastUsed, &names));
    // Three outputs went in and two names come out, because the output without a texture is left
    // out.
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(std::string(names[0].c_str()), folder() + "/9");
    EXPECT_TRUE(ProceduralTextureCache::hasAllOutputs(first));

    // Regenerate-all and a dirty input would normally force a computation. Setting both shows that
    // a complete cache hit takes precedence, and that the hit also clears them.
    GenerationData next = copy(kGenerationModeEditedLazy, kGenerationStored | kGenerationRegenerateAll);
    next.inputs.push_back(InputRecord{});
    next.inputs[0].flags = kInputDirty;
    CountingHost host;
    EXPECT_TRUE(next.generate(host, loadedResults));
    EXPECT_EQ(host.activations, 0) << "no library call";
    EXPECT_NE(next.flags & kGenerationStored, 0u) << "kept";
    EXPECT_EQ(next.flags & kGenerationRegenerateAll, 0u);
    EXPECT_EQ(next.inputs[0].flags & kInputDirty, 0u);
    ASSERT_EQ(loadedResults.size(), 2u);
    // Texture 6 is the image of entry 10, the second one stored.
    const auto* pixels = static_cast<const uint8_t*>(loadedResults[6].pixels);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + source.size()), source);
}

TEST_F(CacheFolderTest, OnlyEditableMaterialsWithUneditedInputsUseTheCache) {
    struct Case {
        int32_t mode;
        uint32_t flags;
    };
    // Two modes that do not use the cache, then a mode that does but with edited inputs. Neither
    // storing nor loading may leave a folder behind.
    for (const Case& c : {Case{kGenerationModeOnLoad, 0}, Case{kGenerationModeStored, 0},
                          Case{kGenerationModeEdited, kGenerationInputsEdited}}) {
        SCOPED_TRACE(c.mode);
        GenerationData data = copy(c.mode, c.flags);
        ProceduralTextureCache::storeAll(data, results(), {});
        EXPECT_EQ(data.flags & kGenerationStored, 0u);
        OutputKeySet loaded;
        EXPECT_FALSE(ProceduralTextureCache::loadAll(data, loadedResults, loaded));
        EXPECT_FALSE(platform::folderExists(folder().c_str()));
    }
}

TEST_F(CacheFolderTest, AFolderWhoseEntriesAllFailIsRemovedAndAPartialOneKeepsTheGoodEntry) {
    GenerationData first = copy();
    ProceduralTextureCache::storeAll(first, results(), {});
    // Entry 10 damaged: the folder stays with entry 9.
    write(std::vector<uint8_t>{1, 2, 3});
    std::rename((root + "/entry").c_str(), (folder() + "/10").c_str());
    GenerationData second = copy();
    OutputKeySet loaded;
    // The result is false because one output is still missing, yet the good image is handed over
    // and its key reported, so that only entry 10 needs computing.
    EXPECT_FALSE(ProceduralTextureCache::loadAll(second, loadedResults, loaded));
    EXPECT_EQ(loaded, (OutputKeySet{9}));
    EXPECT_EQ(loadedResults.size(), 1u);
    EXPECT_FALSE(platform::fileExists((folder() + "/10").c_str())) << "the damaged entry is deleted";
    cache::CacheFileNames names(kMemDefault);
    int64_t lastUsed = 0;
    ASSERT_TRUE(cache::readCacheInfoFile(folder().c_str(), &lastUsed, &names));
    // The info file is rewritten along with the deletion; otherwise it would go on naming an entry
    // that is gone.
    EXPECT_EQ(names.size(), 1);
    // Now entry 9 fails too: nothing is left, and the folder goes.
    write(std::vector<uint8_t>{9});
    std::rename((root + "/entry").c_str(), (folder() + "/9").c_str());
    GenerationData third = copy();
    loaded.clear();
    EXPECT_FALSE(ProceduralTextureCache::loadAll(third, loadedResults, loaded));
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(platform::folderExists(folder().c_str()));
}

TEST_F(CacheFolderTest, AnOutputLoadedFromTheCacheIsNotWrittenAgain) {
    GenerationData first = copy();
    ProceduralTextureCache::storeAll(first, results(), {});
    const std::vector<uint8_t> before9 = readBack(folder() + "/9");
    const std::vector<uint8_t> before10 = readBack(folder() + "/10");
    GenerationData second = copy();
    // The salt makes the new pixels differ from the stored ones, so a rewritten entry is visible
    // as changed bytes. Key 9 is passed as already loaded and key 10 is not.
    ProceduralTextureCache::storeAll(second, results(1), OutputKeySet{9});
    EXPECT_EQ(readBack(folder() + "/9"), before9);
    EXPECT_NE(readBack(folder() + "/10"), before10) << "an output not loaded is written";
    EXPECT_NE(second.flags & kGenerationStored, 0u);
}

TEST_F(CacheFolderTest, AnEntryOfATextureShowingPixelsIsKept) {
    GenerationData first = copy();
    ProceduralTextureCache::storeAll(first, results(), {});
    const std::vector<uint8_t> before = readBack(folder() + "/9");
    // The placeholder state has to come last: it rewrites entry 9, after which no later state
    // could match the bytes saved in before.
    for (int32_t state : {kOutputStateGenerated, kOutputStateStoredPixels, kOutputStatePlaceholder}) {
        SCOPED_TRACE(state);
        GenerationData again = copy();
        again.outputs[0].state = state;
        // Each round shifts the pixels by one more, so even the second and third rounds would
        // write bytes different from the first entry.
        ProceduralTextureCache::storeAll(again, results(1), {});
        EXPECT_EQ(readBack(folder() + "/9") == before, state != kOutputStatePlaceholder);
    }
}

}  // namespace
}  // namespace engine::test
