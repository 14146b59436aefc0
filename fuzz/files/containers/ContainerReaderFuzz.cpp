// The container reader on arbitrary bytes held as a memory file: open, load
// the directory (a legacy compressed one by reading the content from its
// start), read every entry through an entry stream in pieces, seek to its last
// byte, and read a few ranges of the content directly.
//
// Input: the container's bytes.
//
// Claims are refused by quiet allocations that fail cleanly, but the fuzzer
// counts any allocation above its limit as a finding: containers whose
// compressed metadata, LZMA blocks or LZMA dictionaries claim more than a few
// megabytes are opened (where possible) and not read.
//
// Seeds: containers from the engine's writer in both modes with stored, LZ4
// and stored stream blocks; by hand, a current container with an LZMA block,
// a legacy compressed container with its gap, a legacy stored one and an
// indexed one.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "core/io/Compression.h"
#include "files/archives/ArchiveEntryStream.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/containers/ContainerFormat.h"
#include "files/containers/ContainerInput.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "support/ContainerClaims.h"
#include "support/FuzzSeeds.h"
#include "support/LzmaSeeds.h"

using namespace engine;
using namespace engine::containers;

namespace {

// Bounds both the bytes read from one entry and the search for a legacy directory. The entry loop
// tests it before each read, so 32 full pieces of 8192 bytes reach it exactly, and short reads can
// pass it by less than one piece.
constexpr uint64_t kReadLimit = 256u << 10;
// Caps the work for one input, since a small directory can name many entries over the same
// content.
constexpr int32_t kEntryLimit = 32;

std::string memoryPath(const char* name) { return std::string(vfs::kMemoryBackendRoot) + "/" + name; }

// Made on the first call and kept for the whole run, so every input shares one memory backend.
// Both entry points call this before they touch a path from memoryPath, which needs that backend.
vfs::FileSystem* fileSystem() {
    static vfs::FileSystem* created = [] {
        vfs::FileSystem* fs = vfs::createFileSystem();
        fs->acquireMemoryBackend();
        return fs;
    }();
    return created;
}

// A failed open here is a fault of the harness and not of the input, so it stops the run instead
// of skipping the input.
void putFile(const std::string& path, const void* bytes, size_t size) {
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeWrite, 0)) fuzz::failCheck("memory file", __FILE__, __LINE__);
    file.writeAll(size, bytes);
    file.close();
}

std::string getFile(const std::string& path) {
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return {};
    std::string bytes(file.getSize(), '\0');
    uint64_t done = 0;
    if (!bytes.empty()) file.read(bytes.size(), bytes.data(), &done);
    // Cuts the buffer to what was really read, so a short read does not leave zero bytes that look
    // like file content.
    bytes.resize(done);
    return bytes;
}

// Compressed metadata that claims more than the fuzzer lets one allocation have.
bool metadataClaimTooLarge(const uint8_t* data, size_t size) {
    // Works on the raw bytes, so it can run before any reader exists. A signature or header that
    // does not parse, or another container kind, gives false: such input goes on to the reader,
    // which has to cope with it itself.
    ContainerInput in(data, size);
    ContainerHeader header;
    if (readContainerSignature(in, &header) != kParseOk || header.kind != ContainerKind::current) return false;
    if (readCurrentHeader(in, &header) != kParseOk) return false;
    // Only compressed metadata counts here. Metadata stored as it is passes this test whatever
    // size it claims.
    return (header.flags & kHeaderMethodMask) != kCompressionNone && header.metadataSize > fuzz::kLargestClaim;
}

// Needs a reader that has opened successfully, since the block table and header come from it. The
// data must be the same bytes the reader's file holds, because the blocks are looked up in them at
// the container's data offset.
bool blockClaimsTooLarge(const BlockCompressedReader& reader, const uint8_t* data, size_t size) {
    return fuzz::blocksClaimTooMuch(reader.blockTable(), dataOffset(reader.header()), data, size);
}

// Reads the entry from its start, then tests seeking. The seek checks run even when the reading
// stopped on a failure or at the limit, so they do not depend on the blocks being readable.
void readEntry(BlockCompressedReader* reader, const DirectoryEntry& entry) {
    archives::ArchiveEntryStream stream(reader, entry);
    std::vector<uint8_t> piece(8192);
    uint64_t total = 0;
    uint64_t done = 0;
    // A successful read of zero bytes must end the loop too, or total would never grow and the
    // loop would not stop.
    while (total < kReadLimit && stream.read(piece.size(), piece.data(), &done) && done > 0) {
        ENGINE_FUZZ_CHECK(done <= piece.size());
        total += done;
    }
    // The size test keeps entry.size - 1 from wrapping to a huge offset for an empty entry.
    if (entry.size > 0 && stream.seek(entry.size - 1, vfs::kSeekStart)) {
        ENGINE_FUZZ_CHECK(stream.tell() == entry.size - 1);
        stream.read(1, piece.data(), &done);
        ENGINE_FUZZ_CHECK(done <= 1);
    }
    // The end itself is not a valid position: an entry of 10 bytes accepts offsets 0 to 9 and
    // refuses 10. For an empty entry this means that even a seek to 0 is refused.
    ENGINE_FUZZ_CHECK(!stream.seek(entry.size, vfs::kSeekStart));
}

// ---- seeds ----

struct SeedFile {
    const char* name;
    std::string bytes;
};

// The words come from a small generator driven only by the seed argument, so the same call gives
// the same text in every run. Whole words are added until the size is reached, then the surplus is
// cut off.
std::string textLike(size_t size, unsigned seed) {
    static const char* words[] = {"mesh ", "texture ", "shader ", "scene ", "light\n"};
    std::string text;
    while (text.size() < size) text += words[(seed = seed * 1103515245u + 12345u) >> 16 & 3];
    text.resize(size);
    return text;
}

std::string encodeLzma(std::string_view plain) { return fuzz::encodeLzmaSeed(plain); }

std::string toString(const DynamicArray<uint8_t>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
}

// Runs the engine's writer into a memory file and takes the seed from that file. blockSize is used
// only for independent blocks, which is why the streamed call can pass 0.
void seedFromWriter(const char* name, const std::vector<SeedFile>& files, bool temporary, bool streamed,
                    CompressionMethod method, uint32_t blockSize) {
    const std::string path = memoryPath("seed.container");
    BlockCompressedWriter writer;
    // Each later step is joined with &&, so the first failure skips all remaining writer calls and
    // ends in failCheck below.
    bool ok = writer.open(path.c_str(), temporary);
    ok = ok && (streamed ? writer.beginStreamBlock(method, 0) : writer.beginIndependentBlocks(method, 5, blockSize));
    // An entry's offset counts uncompressed content bytes, not positions in the container. Files
    // of 9000, 3500, 0 and 700 bytes get offsets 0, 9000, 12500 and 12500.
    uint64_t offset = 0;
    for (const SeedFile& file : files) {
        ok = ok && writer.write(file.bytes.data(), file.bytes.size()) &&
             writer.addFile(file.name, kEntryObjectFile, offset, file.bytes.size());
        offset += file.bytes.size();
    }
    if (!ok || !writer.finish(nullptr)) fuzz::failCheck("the container writer failed on a seed", __FILE__, __LINE__);
    fuzz::addSeed(name, getFile(path));
}

// A current container whose one independent block is LZMA.
std::string currentWithLzmaBlock(const std::vector<SeedFile>& files) {
    // Puts the container together by hand from the format's own append functions: header,
    // metadata, then the single block. The directory describes the content before compression.
    std::string content;
    Directory directory;
    for (const SeedFile& file : files) {
        DirectoryEntry& entry = directory.emplace_back();
        entry.offset = content.size();
        entry.size = file.bytes.size();
        entry.name = file.name;
        content += file.bytes;
    }
    const std::string block = encodeLzma(content);
    BlockTable table;
    table.blocks.push_back({static_cast<uint32_t>(content.size()), static_cast<uint32_t>(block.size()),
                            static_cast<uint16_t>(kCompressionLzma)});
    DynamicArray<uint8_t> metadata(kMemFiles);
    // The block table goes first and the directory follows it in the same metadata buffer.
    appendBlockTable(&metadata, table);
    appendDirectory(&metadata, directory);
    ContainerHeader header;
    header.signature = kCurrentSignature;
    header.kind = ContainerKind::current;
    header.version = kCurrentVersion;
    header.versionText = kContainerVersionText;
    header.producerText = kEngineVersionText;
    header.flags = kHeaderHasDirectory;
    // Both sizes are equal because the metadata is appended uncompressed; only the content block
    // is LZMA.
    header.metadataStoredSize = header.metadataSize = static_cast<uint32_t>(metadata.size());
    // Computed after the other header fields are filled in, because containerHeaderSize works from
    // the header, whose texts vary in length.
    header.totalSize = containerHeaderSize(header) + metadata.size() + block.size();
    DynamicArray<uint8_t> out(kMemFiles);
    appendContainerHeader(&out, header);
    appendBytes(&out, metadata.data(), static_cast<size_t>(metadata.size()));
    appendBytes(&out, block.data(), block.size());
    return toString(out);
}

// The legacy content: the legacy directory, then the files.
std::string legacyContent(const std::vector<SeedFile>& files) {
    // Four bytes for the file count, then for each file its name plus 9: the terminator, a 4-byte
    // offset and a 4-byte size. For the four seed files that is 4 + 15 + 18 + 14 + 18 = 69.
    uint32_t directorySize = 4;
    for (const SeedFile& file : files) directorySize += static_cast<uint32_t>(std::strlen(file.name)) + 9;
    DynamicArray<uint8_t> out(kMemFiles);
    appendU32BE(&out, static_cast<uint32_t>(files.size()));
    // Offsets count from the start of the content, directory included, so the first file begins
    // right after the directory: 69, then 9069 for the second with the seed files.
    uint32_t offset = directorySize;
    for (const SeedFile& file : files) {
        appendCString(&out, file.name, static_cast<uint32_t>(std::strlen(file.name)));
        appendU32BE(&out, offset);
        appendU32BE(&out, static_cast<uint32_t>(file.bytes.size()));
        offset += static_cast<uint32_t>(file.bytes.size());
    }
    std::string content = toString(out);
    for (const SeedFile& file : files) content += file.bytes;
    return content;
}

// hugeDictionary: the LZMA properties claim a 4 GiB dictionary (a regression
// case: the stream decoder must not allocate what the bytes claim).
std::string legacyContainer(bool compressed, const std::vector<SeedFile>& files, bool hugeDictionary = false) {
    const std::string content = legacyContent(files);
    std::string stored = compressed ? encodeLzma(content) : content;
    // The LZMA properties are one byte followed by a 4-byte dictionary size, so bytes 1 to 4 are
    // the size to overwrite.
    if (compressed && hugeDictionary) stored.replace(1, 4, 4, '\xFF');
    if (compressed) stored.insert(5, 8, '\0');  // the gap after the properties
    const char* signature = compressed ? kLegacyCompressedSignature : kLegacyStoredSignature;
    // Everything before the data offset field: the signature with its terminator, a 4-byte
    // version, "5.x.x" and "0.9.9f9" with terminators (6 and 8), 16 zero bytes and two 4-byte
    // fields. A field added or removed below must be changed here as well.
    const uint32_t prefix = static_cast<uint32_t>(std::strlen(signature) + 1 + 4 + 6 + 8 + 16 + 4 + 4);
    // Adds the seven 4-byte fields that end the header, 28 bytes in all, so the offset points to
    // the first byte after them.
    const uint32_t dataOffset = prefix + 4 + 4 + 4 + 8 + 4 + 4;
    DynamicArray<uint8_t> out(kMemFiles);
    appendCString(&out, signature, static_cast<uint32_t>(std::strlen(signature)));
    appendU32BE(&out, 5);
    appendCString(&out, "5.x.x", 5);
    appendCString(&out, "0.9.9f9", 7);
    const uint8_t zeros[16] = {};
    appendBytes(&out, zeros, 16);
    appendU32BE(&out, 0);
    appendU32BE(&out, 0);
    appendU32BE(&out, dataOffset);
    appendU32BE(&out, 1);
    appendU32BE(&out, 1);
    // The stored size is taken after the gap went in and so includes it. The next field is the
    // size of the content before compression.
    appendU32BE(&out, static_cast<uint32_t>(stored.size()));
    appendU32BE(&out, static_cast<uint32_t>(content.size()));
    appendU32BE(&out, dataOffset + static_cast<uint32_t>(stored.size()));
    appendU32BE(&out, 0);
    return toString(out) + stored;
}

// The index comes last in this form: signature, 8-byte position of the index, content, index. It
// is built in a buffer of its own because one of its fields refers to its own length.
std::string indexedContainer(const std::vector<SeedFile>& files, uint32_t blockSize) {
    std::string content;
    for (const SeedFile& file : files) content += file.bytes;
    const uint64_t dataStart = std::strlen(kIndexedSignature) + 1 + 8;
    DynamicArray<uint8_t> out(kMemFiles);
    appendCString(&out, kIndexedSignature, static_cast<uint32_t>(std::strlen(kIndexedSignature)));
    appendU64BE(&out, dataStart + content.size());
    appendBytes(&out, content.data(), content.size());
    const uint8_t zeros[16] = {};
    DynamicArray<uint8_t> index(kMemFiles);
    appendU32BE(&index, kIndexedVersion);
    appendCString(&index, "5.x.x", 5);
    appendCString(&index, "0.9.9f9", 7);
    appendBytes(&index, zeros, 16);
    appendU32BE(&index, 0);
    appendU32BE(&index, 0);
    // The size is read before this field is appended, so the 4 accounts for the field itself and
    // the value is the offset just past it within the index: 42 + 4 = 46.
    appendU32BE(&index, static_cast<uint32_t>(index.size() + 4));
    appendU32BE(&index, static_cast<uint32_t>(dataStart));
    appendU32BE(&index, static_cast<uint32_t>(files.size()));
    uint64_t offset = 0;
    for (const SeedFile& file : files) {
        appendU64BE(&index, offset);
        appendU64BE(&index, file.bytes.size());
        appendU32BE(&index, 0);
        appendCString(&index, file.name, static_cast<uint32_t>(std::strlen(file.name)));
        offset += file.bytes.size();
    }
    // Rounds up, so 13200 bytes in blocks of 3000 make 5 blocks. Empty content makes 0 blocks, and
    // both tables below are then left out.
    const uint32_t blocks = static_cast<uint32_t>((content.size() + blockSize - 1) / blockSize);
    appendU32BE(&index, blocks);
    // Writes boundaries, one more than there are blocks: 0, 3000, 6000, 9000, 12000 and 13200. The
    // minimum cuts the last one to the content's real end.
    for (uint32_t i = 0; blocks > 0 && i <= blocks; ++i) appendU64BE(&index, std::min<uint64_t>(uint64_t{i} * blockSize, content.size()));
    for (uint32_t i = 0; blocks > 0 && i <= blocks; ++i) {
        // The blocks are stored uncompressed, so these boundaries equal those of the first table.
        appendU64BE(&index, std::min<uint64_t>(uint64_t{i} * blockSize, content.size()));
        appendU32BE(&index, kCompressionNone);
        // Alternates so that both 0 and 1 occur in the seed.
        appendU32BE(&index, i % 2);
    }
    appendBytes(&out, index.data(), static_cast<size_t>(index.size()));
    return toString(out);
}

}  // namespace

void writeFuzzSeeds() {
    fileSystem();
    // The sizes make entries cross block borders: with blocks of 4096 bytes the first file covers
    // two whole blocks and part of a third, where the second file starts. The empty file exercises
    // the zero-size paths of readEntry.
    const std::vector<SeedFile> files = {
        {"level1", textLike(9000, 1)}, {"tex/a.png", std::string(3000, '\x7f') + textLike(500, 2)}, {"empty", ""},
        {"notes.txt", textLike(700, 3)}};
    seedFromWriter("lz4-temporary", files, true, false, kCompressionLz4, 4096);
    seedFromWriter("lz4-direct", files, false, false, kCompressionLz4, 4096);
    seedFromWriter("stored-blocks", files, true, false, kCompressionNone, 2048);
    seedFromWriter("stored-stream", files, false, true, kCompressionNone, 0);
    seedFromWriter("empty", {}, true, false, kCompressionLz4, 4096);
    fuzz::addSeed("lzma-block", currentWithLzmaBlock(files));
    fuzz::addSeed("legacy-compressed-gap", legacyContainer(true, files));
    fuzz::addSeed("legacy-compressed-huge-dictionary", legacyContainer(true, files, true));
    fuzz::addSeed("legacy-stored", legacyContainer(false, files));
    fuzz::addSeed("indexed", indexedContainer(files, 3000));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fileSystem();
    if (metadataClaimTooLarge(data, size)) return 0;
    const std::string path = memoryPath("fuzz.container");
    // Every input is written to the same path, so the reader of one input must have let go of the
    // file before the next one starts.
    putFile(path, data, size);
    BlockCompressedReader* reader = createBlockCompressedReader();
    if (reader->openPath(path.c_str(), 0) != kParseOk) {
        // After a failed open only the reader is released; releaseFile is called on the path where
        // the open succeeded.
        reader->release();
        return 0;
    }
    // A container with too large a claim skips all reading but still goes through the release
    // calls below.
    if (!blockClaimsTooLarge(*reader, data, size)) {
        std::vector<uint8_t> piece(4096);
        uint64_t done = 0;
        // A legacy compressed directory loads from the content's first bytes.
        for (uint64_t at = 0; !reader->directoryLoaded() && at < kReadLimit; at += done) {
            // Stops on zero bytes as well as on failure, since the position advances by done and
            // would otherwise stay where it is for ever.
            if (!reader->read(at, piece.size(), piece.data(), &done) || done == 0) break;
        }
        if (reader->directoryLoaded()) {
            const Directory& directory = reader->directory();
            for (int32_t i = 0; i < directory.size() && i < kEntryLimit; ++i) {
                // A directory the reader has accepted may only name ranges inside the content,
                // whatever the bytes claimed.
                ENGINE_FUZZ_CHECK(directory[i].offset + directory[i].size <= reader->contentSize());
                readEntry(reader, directory[i]);
            }
        }
        const uint64_t content = reader->contentSize();
        // The start, a point inside, the last byte and the end: 0, 4400, 13199 and 13200 for 13200
        // bytes. With no content all four are 0, and each read must then fail.
        const uint64_t offsets[] = {0, content / 3, content > 0 ? content - 1 : 0, content};
        // Larger than the whole content of a small container, so a read from offset 0 also asks
        // for bytes past the end and can span many blocks.
        std::vector<uint8_t> range(70000);
        for (uint64_t offset : offsets) {
            const bool read = reader->read(offset, range.size(), range.data(), &done);
            ENGINE_FUZZ_CHECK(!read || done <= range.size());
            // Reading at the end must fail instead of succeeding with zero bytes. A read inside
            // the content may fail too, as its blocks can be damaged.
            ENGINE_FUZZ_CHECK(offset < content || !read);
        }
    }
    // The entry streams that used the reader are local to readEntry and already gone here. The
    // file is released first, while the reader still exists.
    reader->releaseFile();
    reader->release();
    return 0;
}
