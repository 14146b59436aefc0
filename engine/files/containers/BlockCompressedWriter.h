#pragma once
// Writes a container of the current kind from content written in order and a
// list of the files in it. In block mode the content is cut into blocks of the
// block size, each compressed on its own when that makes it smaller (else
// stored); in stream mode everything written until the next beginBlocks or
// finish is one block pushed through the compressor's stream interface (with
// method none: one stored block).
//
// Two ways to the file: with a temporary file, the blocks go to the target's
// path with kTemporaryFileSuffix first and finish writes header, metadata,
// blocks, handing out the CRC-32 of the content; directly, the blocks follow
// room left for the header, the metadata follows them (kHeaderMetadataAtEnd)
// and the CRC handed out is 0. Either way the header is written last and the
// final size is checked.
//
// Use: open, beginIndependentBlocks or beginStreamBlock, any number of write
// and addFile, finish, destroy. Every failure reports an error naming the
// container and returns false; after one the writer is only destroyed and the
// caller removes what was left behind. One thread at a time.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "files/containers/ContainerFormat.h"
#include "files/vfs/VfsFile.h"

namespace engine::containers {

class BlockCompressedWriter {
public:
    BlockCompressedWriter();
    ~BlockCompressedWriter();
    BlockCompressedWriter(const BlockCompressedWriter&) = delete;
    BlockCompressedWriter& operator=(const BlockCompressedWriter&) = delete;

    bool open(const char* path, bool useTemporaryFile);
    // Ends the current block first when blocks were begun before.
    bool beginBlocks(bool streamed, CompressionMethod method, int32_t level, uint32_t blockSize);
    bool beginIndependentBlocks(CompressionMethod method, int32_t level, uint32_t blockSize) {
        return beginBlocks(false, method, level, blockSize);
    }
    bool beginStreamBlock(CompressionMethod method, int32_t level) {
        return beginBlocks(true, method, level, 0xFFFFFFFFu);
    }
    // A whole block that arrives in one write is compressed from the caller's
    // memory; stream-mode writes are never copied. One stream block holds less
    // than 4 GiB: a write past that is refused.
    bool write(const void* data, uint64_t length);
    // Names must be unique and ranges of the content may touch but not overlap.
    bool addFile(const char* name, uint32_t flags, uint64_t offset, uint64_t size);
    // `crcOut` may be null.
    bool finish(uint32_t* crcOut);

    const ContainerHeader& header() const { return header_; }
    const BlockTable& blockTable() const { return blockTable_; }
    const Directory& directory() const { return directory_; }
    // For tests: whether the last block was compressed straight from the caller's memory.
    bool lastBlockBorrowed() const { return lastBlockBorrowed_; }

private:
    bool requireOpen();
    bool endBlock(bool final);
    bool flushBlock(const uint8_t* bytes, uint32_t length);
    // Pushes input through the stream (none at the end) and writes what comes out.
    bool pushStream(const uint8_t* bytes, uint64_t length, bool endOfStream);
    bool writeOutput(const void* bytes, uint64_t length);
    bool writeMetadata();
    bool copyTemporaryFile();
    void endStreamState();
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    using NameIndex = std::map<EngineString, int32_t, EngineString::Less,
                               LabelAllocator<std::pair<const EngineString, int32_t>, kMemFiles>>;

    EngineString path_{kMemFiles};
    EngineString outputPath_{kMemFiles};
    vfs::VfsFile output_;
    NameIndex names_;
    ContainerHeader header_;
    BlockTable blockTable_;
    Directory directory_ = Directory(kMemFiles);
    uint64_t uncompressedTotal_ = 0;
    uint64_t storedTotal_ = 0;
    uint32_t crc_ = 0;
    int32_t level_ = 5;
    uint32_t blockSize_ = 0;
    Compressor* compressor_ = nullptr;
    void* streamState_ = nullptr;
    DynamicArray<uint8_t> input_ = DynamicArray<uint8_t>(kMemSmallArray);
    DynamicArray<uint8_t> outputBuffer_ = DynamicArray<uint8_t>(kMemSmallArray);
    BlockEntry current_{0, 0, 0};
    bool open_ = false;
    bool useTemporaryFile_ = false;
    bool lastBlockBorrowed_ = false;
};

}  // namespace engine::containers
