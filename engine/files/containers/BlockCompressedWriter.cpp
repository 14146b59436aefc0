/*
 * Turns content into stored blocks as it arrives and completes the container around them at the
 * end. write splits content by mode: independent blocks go through flushBlock, streamed bytes
 * through pushStream, and both send their output to writeOutput and add to the same running
 * totals. beginBlocks closes the block in progress before it changes method, level or block size,
 * so earlier bytes keep their old settings. finish closes the last block, lays down the metadata,
 * copies the blocks in when they sit in a temporary file, then goes back to fill in the header.
 * The stored total gathered on the way is what the copy and the final size are checked against.
 */
#include "files/containers/BlockCompressedWriter.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "core/hash/Crc32.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/FileSystem.h"

namespace engine::containers {

namespace {

// Room offered to the compressor for each compressStream call: 128 KB. Larger output comes out
// over several passes of the loop in pushStream.
constexpr uint32_t kStreamOutputSize = 0x20000;
constexpr uint32_t kCopyChunkSize = 0x8000;
// The most content bytes one stream block may count, 2^32 - 1, and also the most input offered to
// a single compressStream call, whose length is 32 bits wide.
constexpr uint64_t kLargestBlock = 0xFFFFFFFFu;

}  // namespace

// These fields are in place before open, which measures the header with containerHeaderSize to
// reserve its room.
BlockCompressedWriter::BlockCompressedWriter() {
    header_.signature = kCurrentSignature;
    header_.kind = ContainerKind::current;
    header_.version = kCurrentVersion;
    header_.versionText = kContainerVersionText;
    header_.producerText = kEngineVersionText;
}

// The stream state goes first because endStream is called on the compressor that made it.
BlockCompressedWriter::~BlockCompressedWriter() {
    endStreamState();
    destroyCodec(compressor_, kMemFiles);
}

// Only reports; each caller returns false itself.
void BlockCompressedWriter::fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const StdString text = formatStringV(format, arguments);
    va_end(arguments);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

void BlockCompressedWriter::endStreamState() {
    if (streamState_ && compressor_) compressor_->endStream(streamState_);
    streamState_ = nullptr;
}

bool BlockCompressedWriter::open(const char* path, bool useTemporaryFile) {
    path_ = path ? path : "";
    names_.clear();
    std::memset(blockTable_.contentHash, 0, kContentHashSize);
    blockTable_.blocks.clear();
    directory_.clear();
    uncompressedTotal_ = 0;
    storedTotal_ = 0;
    useTemporaryFile_ = useTemporaryFile;
    // kHeaderMetadataAtEnd doubles as the mode switch: flushBlock and pushStream update the CRC
    // only while it is clear, so in direct mode crc_ keeps the 0 set below.
    header_.flags = useTemporaryFile ? header_.flags & ~kHeaderMetadataAtEnd : header_.flags | kHeaderMetadataAtEnd;
    crc_ = useTemporaryFile ? kCrcStart : 0;
    outputPath_ = path_;
    if (useTemporaryFile) outputPath_ = EngineString::concat(path_, vfs::kTemporaryFileSuffix);
    if (!output_.openPath(outputPath_.c_str(), vfs::kFileModeWrite, 0)) {
        fail("Container '%s': the file '%s' cannot be opened for writing", path_.c_str(), outputPath_.c_str());
        return false;
    }
    if (!useTemporaryFile) {
        // Seeking to the end puts the first block right behind the reserved header.
        if (!output_.setSize(containerHeaderSize(header_)) || !output_.seek(0, vfs::kSeekFromEnd)) {
            fail("Container '%s': no room can be left for its header", path_.c_str());
            return false;
        }
    }
    return true;
}

// Keeps a compressor of the same method and replaces one of another. Method none leaves
// compressor_ null, which the other methods take to mean that bytes are stored as they are.
bool BlockCompressedWriter::beginBlocks(bool streamed, CompressionMethod method, int32_t level,
                                        uint32_t blockSize) {
    // Must come before any setting changes: the buffered remainder or open stream still needs the
    // old compressor, level and current_.
    if (open_ && !endBlock(true)) return false;
    // With a block size of 0 the loop in write would find no room and never advance.
    if (!streamed && blockSize == 0) {
        fail("Container '%s': blocks of 0 bytes cannot hold content", path_.c_str());
        return false;
    }
    const bool sameMethod = compressor_ && compressor_->getMethod() == method;
    bool restartFailed = false;
    if (sameMethod && streamed) {
        endStreamState();
        restartFailed = !compressor_->beginStream(&streamState_, level);
    }
    // Runs before the compressor is destroyed, which endStream still needs. After a failed restart
    // it also nulls the state, so beginStream below is tried once more.
    if (restartFailed || !sameMethod || !streamed) endStreamState();
    if (compressor_ && !sameMethod) {
        destroyCodec(compressor_, kMemFiles);
        compressor_ = nullptr;
    }
    blockSize_ = blockSize;
    level_ = level;
    if (!compressor_ && method != kCompressionNone) {
        compressor_ = createCompressor(method, kMemFiles);
        if (!compressor_) return false;
    }
    if (streamed && compressor_ && !streamState_ && !compressor_->beginStream(&streamState_, level)) {
        fail("Container '%s': compression method %u cannot compress a stream", path_.c_str(), method);
        return false;
    }
    // For independent blocks this is a template that flushBlock copies for each table entry; for a
    // stream it is the entry itself, its sizes growing with every push.
    current_ = BlockEntry{0, 0, static_cast<uint16_t>((method & kBlockMethodMask) | (streamed ? kBlockStreamed : 0))};
    open_ = true;
    return true;
}

bool BlockCompressedWriter::requireOpen() {
    if (open_) return true;
    fail("Container '%s': content was written before its blocks were begun", path_.c_str());
    return false;
}

// Callers add to the totals only after this succeeds, so storedTotal_ counts bytes that were
// written.
bool BlockCompressedWriter::writeOutput(const void* bytes, uint64_t length) {
    if (output_.writeAll(length, bytes)) return true;
    fail("Container '%s': writing %" PRIu64 " bytes of blocks failed", path_.c_str(), length);
    return false;
}

bool BlockCompressedWriter::write(const void* data, uint64_t length) {
    if (!requireOpen()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (current_.isStreamed()) {
        if (!input_.empty()) {
            fail("Container '%s': a stream write began with bytes still buffered", path_.c_str());
            return false;
        }
        // Subtracting from the limit avoids overflow in the sum. With 4294967000 bytes already in
        // the block, 295 more fit and 296 are refused.
        if (length > kLargestBlock - current_.uncompressedSize) {
            fail("Container '%s': a stream block holds less than 4 GiB; begin a new block first", path_.c_str());
            return false;
        }
        return pushStream(bytes, length, false);
    }
    uint64_t position = 0;
    while (position < length) {
        // input_ holds less than one block between calls, so room is at least 1. With a block size
        // of 100 and 30 bytes buffered, a write of 250 takes 70 to fill the buffer, 100 straight
        // from the caller, and leaves 80 buffered.
        const uint64_t room = blockSize_ - static_cast<uint32_t>(input_.size());
        const uint32_t take = static_cast<uint32_t>(length - position < room ? length - position : room);
        if (input_.empty() && take == blockSize_) {
            // A whole block in the caller's memory is compressed from there.
            lastBlockBorrowed_ = true;
            if (!flushBlock(bytes + position, take)) return false;
        } else {
            appendBytes(&input_, bytes + position, take);
            if (static_cast<uint32_t>(input_.size()) == blockSize_) {
                lastBlockBorrowed_ = false;
                if (!flushBlock(input_.data(), static_cast<uint32_t>(input_.size()))) return false;
            }
        }
        position += take;
    }
    return true;
}

// Writes one independent block and records it. Zero bytes succeed without an entry, so ending a
// block with nothing buffered is harmless.
bool BlockCompressedWriter::flushBlock(const uint8_t* bytes, uint32_t length) {
    if (length == 0) return true;
    CompressionMethod method = current_.method();
    // Taken over the bytes before compression, so the CRC does not depend on method or level.
    if (!(header_.flags & kHeaderMetadataAtEnd)) crc_ = crcUpdate(crc_, bytes, length);
    const void* chosen = bytes;
    uint32_t stored = length;
    if (compressor_) {
        if (static_cast<uint32_t>(outputBuffer_.size()) < length) outputBuffer_.resize(static_cast<int32_t>(length));
        // The compressor gets no more room than the input takes. A block of 65536 bytes that
        // shrinks to 40000 is stored as 40000; one that fails or reaches 65536 is written
        // unchanged and marked with method none.
        uint32_t room = length;
        if (compressor_->compress(bytes, length, outputBuffer_.data(), &room, level_) && room < length) {
            chosen = outputBuffer_.data();
            stored = room;
        } else {
            method = kCompressionNone;
        }
    }
    if (!writeOutput(chosen, stored)) return false;
    uncompressedTotal_ += length;
    storedTotal_ += stored;
    BlockEntry block = current_;
    block.uncompressedSize = length;
    block.storedSize = stored;
    // Only the method bits are replaced, so blocks of one run can differ in method.
    block.flags = static_cast<uint16_t>((block.flags & ~kBlockMethodMask) | method);
    blockTable_.blocks.push_back(block);
    // Comes last because `bytes` may point into input_.
    input_.clear();
    return true;
}

bool BlockCompressedWriter::pushStream(const uint8_t* bytes, uint64_t length, bool endOfStream) {
    // Done once for the whole input, outside the loop, which may take it in several pieces.
    if (length > 0 && !(header_.flags & kHeaderMetadataAtEnd)) crc_ = crcUpdate(crc_, bytes, length);
    uint64_t consumed = 0;
    // The body runs at least once because the closing call brings no input. If a pass uses 200000
    // of 300000 bytes, the next starts at byte 200000 with 100000 left.
    do {
        const uint64_t left = length - consumed;
        uint32_t used = 0;
        uint32_t produced = 0;
        const void* chunk = bytes + consumed;
        if (compressor_) {
            if (static_cast<uint32_t>(outputBuffer_.size()) < kStreamOutputSize) {
                outputBuffer_.resize(static_cast<int32_t>(kStreamOutputSize));
            }
            used = static_cast<uint32_t>(left < kLargestBlock ? left : kLargestBlock);
            produced = kStreamOutputSize;
            if (!compressor_->compressStream(streamState_, bytes + consumed, &used, outputBuffer_.data(), &produced,
                                             endOfStream)) {
                fail("Container '%s': stream compression failed", path_.c_str());
                return false;
            }
            chunk = outputBuffer_.data();
        } else {
            used = static_cast<uint32_t>(left);
            produced = used;
        }
        if (produced > 0 && !writeOutput(chunk, produced)) return false;
        consumed += used;
        uncompressedTotal_ += used;
        storedTotal_ += produced;
        current_.uncompressedSize += used;
        current_.storedSize += produced;
        // Ends the closing call: with endOfStream and a compressor the loop condition stays true,
        // so passes go on until one yields nothing.
        if (used == 0 && produced == 0) break;
    } while (consumed < length || (endOfStream && compressor_));
    return true;
}

// For independent blocks this flushes the short remainder, such as 80 bytes under a block size of
// 100, and `final` has no effect.
bool BlockCompressedWriter::endBlock(bool final) {
    if (!requireOpen()) return false;
    if (!current_.isStreamed()) return flushBlock(input_.data(), static_cast<uint32_t>(input_.size()));
    // The entry is recorded only after this, since the bytes the compressor still holds add to its
    // stored size.
    if (!pushStream(nullptr, 0, true)) return false;
    if (final && current_.uncompressedSize > 0) {
        blockTable_.blocks.push_back(current_);
        current_.uncompressedSize = 0;
        current_.storedSize = 0;
    }
    return true;
}

bool BlockCompressedWriter::addFile(const char* name, uint32_t flags, uint64_t offset, uint64_t size) {
    const EngineString key(name ? name : "", name ? std::strlen(name) : 0, kMemFiles);
    // The map takes the name and its coming directory index in one step; a failed insertion means
    // the name is there already.
    if (!names_.emplace(key, directory_.size()).second) {
        fail("Container '%s': the file '%s' was added already", path_.c_str(), key.c_str());
        return false;
    }
    // Unsigned addition wraps, so a sum below `offset` means the range passes 2^64. The overlap
    // test below relies on ends that have not wrapped.
    if (offset + size < offset) {
        fail("Container '%s': the range of '%s' runs past the end of any content", path_.c_str(), key.c_str());
        return false;
    }
    const uint64_t end = offset + size;
    for (const DirectoryEntry& entry : directory_) {
        // Ranges are half open. Beside an entry covering 0 to 100, a file at 100 passes because
        // 100 < 100 is false, while one at 99 with size 1 is refused.
        if (entry.offset < end && offset < entry.offset + entry.size) {
            fail("Container '%s': the file '%s' overlaps '%s'", path_.c_str(), key.c_str(), entry.name.c_str());
            return false;
        }
    }
    DirectoryEntry& entry = directory_.emplace_back();
    entry.offset = offset;
    entry.size = size;
    entry.flags = flags;
    entry.name = key;
    return true;
}

// Writes at the current position: behind the reserved header with a temporary file, behind the
// blocks without. It also completes the header fields, so it must run before the header is
// written.
bool BlockCompressedWriter::writeMetadata() {
    DynamicArray<uint8_t> metadata(kMemScratch);
    metadata.reserve(static_cast<uint32_t>(blockTableSize(blockTable_) + directorySize(directory_)));
    appendBlockTable(&metadata, blockTable_);
    appendDirectory(&metadata, directory_);
    const uint32_t size = static_cast<uint32_t>(metadata.size());
    const bool written = output_.writeAll(size, metadata.data());
    // The metadata is written as it is, so the method bits are cleared and both sizes below are
    // equal.
    header_.flags = (header_.flags & ~(kHeaderMethodMask | kHeaderHasDirectory)) | kHeaderHasDirectory;
    header_.metadataStoredSize = size;
    header_.metadataSize = size;
    header_.totalSize = containerHeaderSize(header_) + size + storedTotal_;
    return written;
}

bool BlockCompressedWriter::copyTemporaryFile() {
    vfs::VfsFile temporary;
    if (!temporary.openPath(outputPath_.c_str(), vfs::kFileModeRead, 0)) {
        fail("Container '%s': its temporary file '%s' cannot be reopened", path_.c_str(), outputPath_.c_str());
        return false;
    }
    DynamicArray<uint8_t> chunk(kMemSmallArray);
    chunk.resize(static_cast<int32_t>(kCopyChunkSize));
    uint64_t copied = 0;
    for (;;) {
        uint64_t done = 0;
        // End of file, a failed read and a failed write all just leave the loop; the comparison
        // with storedTotal_ tells a full copy from a broken one.
        if (!temporary.read(kCopyChunkSize, chunk.data(), &done) || done == 0) break;
        if (!output_.writeAll(done, chunk.data())) break;
        copied += done;
    }
    temporary.close();
    if (copied != storedTotal_) {
        fail("Container '%s': %" PRIu64 " bytes of blocks were copied where %" PRIu64 " were written", path_.c_str(),
             copied, storedTotal_);
        return false;
    }
    // Reached only after a complete copy, so a failed one leaves the temporary file in place.
    if (vfs::FileSystem* fileSystem = vfs::getFileSystem()) fileSystem->removePath(outputPath_.c_str(), false);
    return true;
}

bool BlockCompressedWriter::finish(uint32_t* crcOut) {
    // A container without any blocks begun is empty, not an error.
    if (open_ && !endBlock(true)) {
        fail("Container '%s': its last block could not be finished", path_.c_str());
        return false;
    }
    const uint64_t headerSize = containerHeaderSize(header_);
    if (useTemporaryFile_) {
        // output_ serves both files in turn: the temporary one is closed here before the same
        // object opens the target.
        if (!output_.close()) {
            fail("Container '%s': its temporary file could not be closed", path_.c_str());
            return false;
        }
        if (!output_.openPath(path_.c_str(), vfs::kFileModeWrite, 0)) {
            fail("Container '%s': the file cannot be opened for writing", path_.c_str());
            return false;
        }
        if (!output_.setSize(headerSize) || !output_.seek(0, vfs::kSeekFromEnd)) {
            fail("Container '%s': no room can be left for its header", path_.c_str());
            return false;
        }
        // Only this mode started from kCrcStart; the direct mode's 0 is handed out untouched.
        crc_ = crcFinalize(crc_);
    }
    if (!writeMetadata()) {
        fail("Container '%s': its metadata could not be written", path_.c_str());
        return false;
    }
    if (useTemporaryFile_ && !copyTemporaryFile()) return false;
    // The header fills the room reserved earlier. It has to wait until now because writeMetadata
    // sets its flags and sizes.
    if (!output_.seek(0, vfs::kSeekStart)) {
        fail("Container '%s': the position cannot be set back to its header", path_.c_str());
        return false;
    }
    if (!writeContainerHeader(output_, header_)) {
        fail("Container '%s': its header could not be written", path_.c_str());
        return false;
    }
    // Catches a header that did not match its reserved room as well as lost or surplus bytes. A
    // header of 60, metadata of 140 and blocks of 1000 must give a file of 1200.
    const uint64_t expected = headerSize + header_.metadataStoredSize + storedTotal_;
    const uint64_t actual = output_.getSize();
    if (expected != actual) {
        fail("Container '%s' holds %" PRIu64 " bytes where %" PRIu64 " were expected", path_.c_str(), actual, expected);
        return false;
    }
    if (!output_.close()) {
        fail("Container '%s': the file could not be closed", path_.c_str());
        return false;
    }
    if (crcOut) *crcOut = crc_;
    return true;
}

}  // namespace engine::containers
