/*
 * Builds container images and file contents in memory for the container tests, and moves them to
 * and from the test's file system. The legacy and indexed builders lay out bytes by hand through
 * Bytes, writing placeholder words first and patching offsets once the sizes are known. The
 * current layout instead goes through the engine's own append functions, or through
 * BlockCompressedWriter when a real writer's output is wanted. In each layout, files lie end to
 * end in the order given, so a file's offset is the sum of the sizes before it, plus the directory
 * size in the legacy content.
 */
#include "ContainerTestSupport.h"

#include <random>

#include "files/containers/BlockCompressedWriter.h"
#include "files/vfs/VfsFile.h"
#include "support/LzmaBlocks.h"

namespace engine::containers::test {

// Strings together words picked by a seeded generator, so the same size and seed give the same
// bytes. The loop may overshoot, since it appends whole words, and the final resize trims the last
// one.
std::vector<uint8_t> textLikeBytes(size_t size, uint32_t seed) {
    static const char* words[] = {"mesh ", "texture ", "shader ", "scene ", "entity ", "light ", "camera\n"};
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    // The longest word has 8 characters and is appended only while fewer than size bytes are
    // present, so the buffer peaks at size + 7 and never reallocates.
    bytes.reserve(size + 8);
    while (bytes.size() < size) {
        const char* word = words[random() % 7];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    // Keeps the low byte of each draw, which gives content that compression cannot usefully
    // shrink.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> encodeLzma(const std::vector<uint8_t>& input) { return engine::test::encodeLzma(input); }

std::vector<uint8_t> legacyContent(const std::vector<TestFile>& files) {
    // The directory is measured before anything is written, because each entry needs its file's
    // final offset. An entry takes the name, its NUL and two 4-byte words. For files "first" and
    // "second" that is 4 + 14 + 15 = 33, so the first file's bytes start at offset 33 of the
    // content.
    uint32_t directoryBytes = 4;
    for (const TestFile& file : files) directoryBytes += static_cast<uint32_t>(file.name.size()) + 1 + 8;
    Bytes content;
    content.u32(static_cast<uint32_t>(files.size()));
    uint32_t offset = directoryBytes;
    for (const TestFile& file : files) {
        content.text(file.name.c_str()).u32(offset).u32(static_cast<uint32_t>(file.bytes.size()));
        offset += static_cast<uint32_t>(file.bytes.size());
    }
    for (const TestFile& file : files) content.raw(file.bytes);
    return content.data;
}

std::vector<uint8_t> legacyContainer(bool compressed, const std::vector<TestFile>& files, bool withGap) {
    const std::vector<uint8_t> content = legacyContent(files);
    std::vector<uint8_t> stored = compressed ? encodeLzma(content) : content;
    // The gap goes right behind the 5 property bytes and counts towards the stored size written
    // below. The stored kind has no properties, so withGap has no effect there.
    if (compressed && withGap) stored.insert(stored.begin() + 5, 8, 0xAB);
    Bytes header;
    header.text(compressed ? kLegacyCompressedSignature : kLegacyStoredSignature)
        .u32(5)
        .text("5.x.x")
        .text("0.9.9f9")
        .zeros(16)
        .u32(0)
        .u32(0);  // ignored
    // Remembers where the data offset word goes; its value is the length of the whole header,
    // known only once the remaining words are appended.
    const size_t dataOffsetAt = header.size();
    header.u32(0).u32(1).u32(1).u32(static_cast<uint32_t>(stored.size())).u32(static_cast<uint32_t>(content.size()));
    header.u32(0).u32(0);  // total size (patched below) and the ignored word
    const uint32_t dataOffset = static_cast<uint32_t>(header.size());
    for (int i = 0; i < 4; ++i) header.data[dataOffsetAt + i] = static_cast<uint8_t>(dataOffset >> (24 - 8 * i));
    const uint32_t total = dataOffset + static_cast<uint32_t>(stored.size());
    // The total size and the ignored word are the last two words of the header, so the total
    // starts 8 bytes before the data. Both patches write the high byte first, as Bytes does.
    for (int i = 0; i < 4; ++i) header.data[dataOffset - 8 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    header.raw(stored);
    return header.data;
}

std::vector<uint8_t> indexedContainer(const std::vector<TestFile>& files, uint32_t blockSize) {
    std::vector<uint8_t> content;
    Bytes index;
    index.u32(0);  // the data offset, patched below
    index.u32(static_cast<uint32_t>(files.size()));
    for (const TestFile& file : files) {
        index.u64(content.size()).u64(file.bytes.size()).u32(0).text(file.name.c_str());
        content.insert(content.end(), file.bytes.begin(), file.bytes.end());
    }
    // Rounds up so that a short last block counts: 220009 bytes in blocks of 32768 give 7.
    const uint32_t blocks = static_cast<uint32_t>((content.size() + blockSize - 1) / blockSize);
    index.u32(blocks);
    // Empty content writes a block count of 0 and no tables at all.
    if (blocks > 0) {
        // One more boundary than there are blocks, the last being the end of the content. With 7
        // blocks of 32768 the eighth value would be 229376 and is capped to 220009. Both tables
        // hold the same boundaries because the blocks are stored unchanged.
        for (uint32_t i = 0; i <= blocks; ++i) index.u64(std::min<uint64_t>(uint64_t{i} * blockSize, content.size()));
        for (uint32_t i = 0; i <= blocks; ++i) {
            index.u64(std::min<uint64_t>(uint64_t{i} * blockSize, content.size())).u32(kCompressionNone).u32(0);
        }
    }
    // signature, P, data, then at P the index header and at P + Q the tables.
    Bytes out;
    out.text(kIndexedSignature);
    // The 8 bytes are the position word written next, which lies between the signature and the
    // data.
    const uint64_t dataStart = out.size() + 8;
    out.u64(dataStart + content.size());
    out.raw(content);
    Bytes indexHeader;
    indexHeader.u32(kIndexedVersion).text("5.x.x").text("0.9.9f9").zeros(16).u32(0).u32(0);
    // The 4 extra bytes are this word itself, so the value is the full length of the index header
    // and points at the tables behind it.
    indexHeader.u32(static_cast<uint32_t>(indexHeader.size() + 4));
    for (int i = 0; i < 4; ++i) index.data[i] = static_cast<uint8_t>(dataStart >> (24 - 8 * i));
    out.raw(indexHeader.data).raw(index.data);
    return out.data;
}

std::vector<uint8_t> currentContainer(const BlockTable& table, const Directory& directory,
                                      const std::vector<uint8_t>& data, uint32_t flags) {
    DynamicArray<uint8_t> metadata(kMemFiles);
    appendBlockTable(&metadata, table);
    // Without the flag the directory argument is ignored and the metadata is the block table
    // alone.
    if (flags & kHeaderHasDirectory) appendDirectory(&metadata, directory);
    ContainerHeader header;
    header.signature = kCurrentSignature;
    header.kind = ContainerKind::current;
    header.version = kCurrentVersion;
    header.versionText = kContainerVersionText;
    header.producerText = kEngineVersionText;
    header.flags = flags;
    // Equal sizes, as the metadata is written uncompressed.
    header.metadataStoredSize = header.metadataSize = static_cast<uint32_t>(metadata.size());
    header.totalSize = containerHeaderSize(header) + metadata.size() + data.size();
    DynamicArray<uint8_t> out(kMemFiles);
    appendContainerHeader(&out, header);
    appendBytes(&out, metadata.data(), static_cast<size_t>(metadata.size()));
    appendBytes(&out, data.data(), data.size());
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A failed assertion leaves only this helper, not the calling test, which goes on with the file
// missing or incomplete.
void ContainerFileTest::putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    vfs::VfsFile file;
    ASSERT_TRUE(file.openPath(path.c_str(), vfs::kFileModeWrite, 0)) << path;
    ASSERT_TRUE(file.writeAll(bytes.size(), bytes.data())) << path;
    ASSERT_TRUE(file.close());
}

// An open or read failure gives an empty vector, just as an empty file does, so callers comparing
// against real content see a mismatch.
std::vector<uint8_t> ContainerFileTest::fileBytes(const std::string& path) {
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return {};
    std::vector<uint8_t> bytes(file.getSize());
    uint64_t done = 0;
    if (!bytes.empty() && !file.read(bytes.size(), bytes.data(), &done)) return {};
    bytes.resize(done);
    return bytes;
}

}  // namespace engine::containers::test


namespace engine::containers::test {

std::vector<uint8_t> concatenate(const std::vector<TestFile>& files) {
    std::vector<uint8_t> content;
    for (const TestFile& file : files) content.insert(content.end(), file.bytes.begin(), file.bytes.end());
    return content;
}

std::vector<uint8_t> writeContainer(const std::string& path, const std::vector<TestFile>& files,
                                    CompressionMethod method, uint32_t blockSize, bool useTemporaryFile,
                                    bool streamed) {
    BlockCompressedWriter writer;
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // return value.
    EXPECT_TRUE(writer.open(path.c_str(), useTemporaryFile));
    // A stream block takes no block size, so callers asking for one pass 0 as blockSize.
    EXPECT_TRUE(streamed ? writer.beginStreamBlock(method, 0) : writer.beginIndependentBlocks(method, 5, blockSize));
    // Counts uncompressed bytes, so directory offsets refer to the content and not to positions in
    // the written file.
    uint64_t offset = 0;
    for (const TestFile& file : files) {
        EXPECT_TRUE(writer.write(file.bytes.data(), file.bytes.size()));
        EXPECT_TRUE(writer.addFile(file.name.c_str(), 0, offset, file.bytes.size()));
        offset += file.bytes.size();
    }
    EXPECT_TRUE(writer.finish(nullptr));
    return concatenate(files);
}

}  // namespace engine::containers::test
