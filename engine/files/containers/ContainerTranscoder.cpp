/*
 * Moves a container's bytes from a pipe to an output file in resumable steps. onData appends to
 * the pipe. Then process, or runWorker on the worker thread, calls prepare until the metadata is
 * in, announceDirectory for the listener's choices, and one of the two transfers. Each step leaves
 * its position in members such as metadataEnd_, contentDone_ and cursorBlock_, so a step that runs
 * short of bytes is simply called again. finish joins the worker first and then runs the same
 * steps on its own thread for whatever is left.
 */
#include "files/containers/ContainerTranscoder.h"

#include <cinttypes>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/containers/ContainerInput.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/MemoryFileStream.h"
#include "files/vfs/StreamHandleBackend.h"
#include "files/vfs/StreamPipe.h"

namespace engine::containers {

namespace {

// The worker detects failure by sign, so the parser results that prepare passes through unchanged
// must be negative to end it. Short means that the step can be repeated once more bytes are in.
constexpr int kWorkDone = 0;
constexpr int kWorkShort = 1;
constexpr int kWorkFailed = -1;
// The first 5 bytes of a gap container's data come before its 8-byte gap.
constexpr uint64_t kGapStart = 5;
constexpr uint64_t kGapSize = 8;

// Objects made here must go back through destroyInFiles, which frees under the same memory label.
template <typename T, typename... Args>
T* createInFiles(Args&&... args) {
    void* storage = memAllocate(sizeof(T), alignof(T), kMemFiles, 0, ENGINE_MEM_SITE);
    return new (storage) T(static_cast<Args&&>(args)...);
}

// Null is accepted, so the destructor can pass outputs that were not opened.
template <typename T>
void destroyInFiles(T* object) {
    if (object == nullptr) return;
    object->~T();
    memFree(object, kMemFiles);
}

void reportText(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

// The match works in one direction: blocks in kCompressionLz4Alt satisfy a wish for
// kCompressionLz4, but wanting kCompressionLz4Alt does not accept kCompressionLz4 blocks.
bool sameMethod(CompressionMethod have, CompressionMethod wanted) {
    if (wanted == kCompressionLz4 && have == kCompressionLz4Alt) return true;
    return have == wanted;
}

}  // namespace

ContainerTranscoder::ContainerTranscoder(ContainerTranscoderListener* listener, bool threaded)
    : listener_(listener), threaded_(threaded) {
    pipe_ = createInFiles<vfs::StreamPipe>(kMemFiles);
    // No limit applies at first, because prepare releases nothing while it collects the metadata.
    // A bounded pipe could fill up before the metadata is complete and stall the producer.
    pipe_->setUnbounded(true);
    if (!threaded_) {
        // Everything runs on the pushing thread: reads take what has arrived
        // and every piece is visible as soon as it was pushed.
        pipe_->setSignals(false);
        pipe_->setPublishEachWrite(true);
    }
    source_ = vfs::createMemoryFileStream(kMemFiles, pipe_, vfs::kFileModeRead);
    // This gives up the creator's reference. pipe_ stays usable through the one source_ holds, so
    // it must not be used after source_ is destroyed.
    pipe_->release(kMemFiles);
    worker_.setName("ContainerTranscoder");
}

// The order matters. Switching the pipe's waits off frees a worker blocked in waitForData, and the
// stop request with its signal frees one in waitForStop. Only after the join can the outputs and
// the reader go, since the worker uses them. After finish, workerStarted_ is false and the join is
// skipped.
ContainerTranscoder::~ContainerTranscoder() {
    pipe_->setSignals(false);
    if (workerStarted_) {
        worker_.requestStop();
        stopSignal_.signal();
        worker_.join(false);
    }
    if (plainOutput_ != nullptr) plainOutput_->close();
    destroyInFiles(plainOutput_);
    destroyInFiles(writer_);
    if (reader_ != nullptr) {
        reader_->releaseFile();
        reader_->release();
    }
    // The stream goes last because the reader's file handle was made over it.
    vfs::destroyStream(source_, kMemFiles);
}

uint32_t ContainerTranscoder::pipeBlockCount() const { return pipe_->allocatedBlockCount(); }

uint64_t ContainerTranscoder::sourceSize() const { return pipe_->getSize(); }

int ContainerTranscoder::onData(const void* data, uint64_t length) {
    // received_ is the write position, so pieces land back to back, and after a partial write it
    // advances by just the bytes taken.
    const uint64_t written = pipe_->writeAt(received_, length, data);
    received_ += written;
    if (written < length) return kWorkFailed;
    if (!threaded_) return process();
    // Checked after the write, because a write that waited for room may have been let go by a
    // worker that was ending.
    if (workerFinished_.load(std::memory_order_acquire)) return kWorkFailed;
    if (!workerStarted_) {
        if (!worker_.start(&ContainerTranscoder::workerMain, this)) return kWorkFailed;
        workerStarted_ = true;
    }
    return kWorkDone;
}

// Works in two stages. The first parses the header once to learn where the metadata ends and keeps
// that in metadataEnd_ across calls; the second waits for that many bytes and opens the reader.
// With 12 bytes received the first stage is skipped, metadataEnd_ is still 0 and the result is
// kWorkShort.
int ContainerTranscoder::prepare() {
    if (metadataEnd_ == 0 && sourceSize() >= kMinimumHeaderBytes) {
        if (!source_->seek(0, vfs::kSeekStart)) return kWorkFailed;
        vfs::FileHandle handle;
        vfs::makeStreamHandle(&handle, kMemScratch, source_, false);
        vfs::VfsFile file;
        if (!file.open(handle, vfs::kFileModeRead, 0)) return kWorkFailed;
        ContainerInput in(file, 0);
        ContainerHeader header;
        int result = readContainerSignature(in, &header);
        if (result == kParseOk) {
            if (header.kind == ContainerKind::legacyCompressed || header.kind == ContainerKind::legacyStored) {
                // This table is dropped, as the reader opened further down supplies the one that
                // is used.
                BlockTable discarded;
                result = readLegacyHeader(in, &header, &discarded);
            } else {
                // The indexed kind is refused here: it cannot be read as it arrives.
                result = readCurrentHeader(in, &header);
            }
        }
        file.close();
        if (result != kParseOk) return result;
        metadataEnd_ = metadataEnd(header);
    }
    if (metadataEnd_ == 0 || sourceSize() < metadataEnd_) return kWorkShort;
    if (!source_->seek(0, vfs::kSeekStart)) return kWorkFailed;
    BlockCompressedReader* reader = createBlockCompressedReader();
    vfs::FileHandle handle;
    vfs::makeStreamHandle(&handle, kMemFiles, source_, false);
    const int result = reader->open(handle, 0);
    if (result != kParseOk) {
        reader->release();
        return result;
    }
    // Stored only after a successful open, so a reader_ that is not null is an open one.
    reader_ = reader;
    const BlockTable& table = reader_->blockTable();
    // Running sums of the stored sizes: blocks of 100, 50 and 70 bytes give ends of 100, 150 and
    // 220. The gap is not included; blockSourceStart and blockSourceEnd add it.
    storedEnds_.resize(table.blocks.size());
    uint64_t end = 0;
    for (int32_t i = 0; i < table.blocks.size(); ++i) {
        end += table.blocks[i].storedSize;
        storedEnds_[i] = end;
    }
    dataStart_ = dataOffset(reader_->header());
    cursorBlock_ = 0;
    contentDone_.store(0, std::memory_order_relaxed);
    contentTotal_.store(reader_->contentSize(), std::memory_order_relaxed);
    // Must stay the last store. Its release pairs with the acquire in isPrepared, so a thread that
    // sees true also sees reader_ and the totals set above.
    prepared_.store(true, std::memory_order_release);
    return kWorkDone;
}

// Called before and after each transfer, because the directory may load only while content is
// read. Each flag is set before its callback, so neither callback is repeated, even after it
// returned false. If the directory is already loaded, both callbacks run in the same call.
bool ContainerTranscoder::announceDirectory() {
    if (!outputChosen_) {
        outputChosen_ = true;
        if (listener_ == nullptr || !listener_->onHeaderReady(*this, *reader_)) return false;
    }
    if (!directoryReported_ && reader_->directoryLoaded()) {
        directoryReported_ = true;
        if (listener_ != nullptr && !listener_->onDirectoryReady(*this, *reader_)) return false;
    }
    return true;
}

int ContainerTranscoder::process() {
    if (!prepared_.load(std::memory_order_relaxed)) {
        const int result = prepare();
        if (result != kWorkDone) return result;
    }
    if (!announceDirectory()) return kWorkFailed;
    // Stays a failure when the listener agreed to go on but opened no output.
    int result = kWorkFailed;
    if (plainOutput_ != nullptr) {
        result = transferPlain();
    } else if (writer_ != nullptr) {
        result = transferEncoded();
    }
    // A legacy directory loads from the first content bytes.
    if (result >= 0 && !announceDirectory()) return kWorkFailed;
    return result;
}

// One unsuitable block is enough to re-encode the whole container. If kCompressionLz4 is wanted, a
// single LZMA block among LZ4 ones gives true, and so does an LZ4 block that is streamed. An empty
// block table gives false, which leads to a plain copy.
bool ContainerTranscoder::needsRecompression(CompressionMethod method) const {
    if (reader_ == nullptr) return false;
    for (const BlockEntry& block : reader_->blockTable().blocks) {
        if (block.isStreamed() && block.method() != kCompressionNone) return true;
        if (!sameMethod(block.method(), method)) return true;
    }
    return false;
}

bool ContainerTranscoder::openOutput(const char* path, CompressionMethod method, uint32_t chunkSize) {
    if (plainOutput_ != nullptr || writer_ != nullptr || reader_ == nullptr) return false;
    if (needsRecompression(method)) {
        // With a chunk size of 0, transferEncoded would ask for 0 bytes each time and report
        // kWorkShort without end.
        if (chunkSize == 0) return false;
        chunkSize_ = chunkSize;
        auto* writer = createInFiles<BlockCompressedWriter>();
        const bool opened = writer->open(path, false) &&
                            (method != kCompressionNone ? writer->beginIndependentBlocks(method, 1, chunkSize)
                                                        : writer->beginStreamBlock(kCompressionNone, 1));
        if (!opened) {
            destroyInFiles(writer);
            return false;
        }
        writer_ = writer;
        if (threaded_) {
            // The download keeps only a few chunks ahead of the re-encoding.
            const uint64_t hint = uint64_t{reader_->readSizeHint()} * 3;
            const uint64_t larger = hint > chunkSize ? hint : chunkSize;
            const uint64_t blocks = 2 * larger / vfs::StreamPipe::kBlockSize + 2;
            pipe_->setMaxBlocks(blocks > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(blocks));
            pipe_->setUnbounded(false);
        }
        return true;
    }
    // A copy ends at the total size: one that would cut off metadata or
    // blocks gives a file nothing can open.
    const uint64_t blocksEnd = storedEnds_.empty() ? dataStart_ : blockSourceEnd(storedEnds_.size() - 1);
    // The larger end counts, wherever the metadata lies. With blocks ending at 5000 and metadata
    // at 300, a header claiming 4000 bytes is refused.
    const uint64_t needed = blocksEnd > metadataEnd_ ? blocksEnd : metadataEnd_;
    if (reader_->header().totalSize < needed) {
        reportText(formatString("The container '%s' claims %" PRIu64 " bytes in all but needs %" PRIu64
                                "; it is not copied",
                                reader_->path(), reader_->header().totalSize, needed));
        return false;
    }
    auto* file = createInFiles<vfs::VfsFile>();
    if (!file->openPath(path, vfs::kFileModeWrite, 0)) {
        reportText(formatString("The container copy '%s' cannot be opened for writing", path ? path : ""));
        destroyInFiles(file);
        return false;
    }
    plainOutput_ = file;
    // A plain copy counts source bytes, header included, where re-encoding counts uncompressed
    // content, so the total that progress divides by changes here.
    contentTotal_.store(reader_->header().totalSize, std::memory_order_relaxed);
    return true;
}

void ContainerTranscoder::releaseBehind(uint64_t position) { pipe_->releaseConsumed(position); }

// Turns stored sizes into a source position, adding the gap once 5 stored bytes lie before it.
// With data at 100 and stored ends of 3 and 20 in a gap container, block 0 starts at 100, block 1
// at 103, and block 1 ends at 100 + 20 + 8 = 128.
uint64_t ContainerTranscoder::blockSourceStart(int32_t block) const {
    const uint64_t stored = block > 0 ? storedEnds_[block - 1] : 0;
    return dataStart_ + stored + (reader_->hasGap() && stored >= kGapStart ? kGapSize : 0);
}

// An end at exactly 5 stored bytes already counts the gap, so it equals the start of the next
// block.
uint64_t ContainerTranscoder::blockSourceEnd(int32_t block) const {
    const uint64_t stored = storedEnds_[block];
    return dataStart_ + stored + (reader_->hasGap() && stored >= kGapStart ? kGapSize : 0);
}

bool ContainerTranscoder::blockNeedsWholeBytes(int32_t block) const {
    const BlockEntry& entry = reader_->blockTable().blocks[block];
    return !entry.isStreamed() && entry.method() != kCompressionNone;
}

bool ContainerTranscoder::streamNeedsHeader(int32_t block) const {
    const BlockEntry& entry = reader_->blockTable().blocks[block];
    return entry.isStreamed() && entry.method() == kCompressionLzma;
}

// contentDone_ is both the source position and the number of bytes written, so a repeated call
// goes on where the last one stopped, and one after the end returns kWorkDone at once. A total of
// 150000 moves as 65536, 65536 and 18928 bytes when the source has them ready.
int ContainerTranscoder::transferPlain() {
    if (buffer_.size() < static_cast<int32_t>(kCopyBufferSize)) buffer_.resize(kCopyBufferSize);
    const uint64_t total = contentTotal_.load(std::memory_order_relaxed);
    uint64_t done = contentDone_.load(std::memory_order_relaxed);
    while (done < total) {
        const uint64_t want = total - done < kCopyBufferSize ? total - done : kCopyBufferSize;
        uint64_t got = 0;
        if (!source_->readAt(done, want, buffer_.data(), &got)) return kWorkFailed;
        if (got == 0) return kWorkShort;
        if (!plainOutput_->writeAll(got, buffer_.data())) return kWorkFailed;
        done += got;
        // Stored after the write, so progress does not count bytes that have yet to reach the
        // output.
        contentDone_.store(done, std::memory_order_release);
        releaseBehind(done);
    }
    return kWorkDone;
}

// Here contentDone_ counts uncompressed bytes, while the checks on arrival use source positions.
// starts holds one entry more than there are blocks, its last being the end of the content, which
// makes the look at cursorBlock_ + 1 valid for the last block.
int ContainerTranscoder::transferEncoded() {
    if (buffer_.size() < static_cast<int32_t>(chunkSize_)) buffer_.resize(chunkSize_);
    const uint64_t total = contentTotal_.load(std::memory_order_relaxed);
    const DynamicArray<uint64_t>& starts = reader_->uncompressedOffsets();
    const int32_t blockCount = reader_->blockTable().blocks.size();
    uint64_t done = contentDone_.load(std::memory_order_relaxed);
    while (done < total) {
        while (cursorBlock_ < blockCount && starts[cursorBlock_ + 1] <= done) ++cursorBlock_;
        // A compressed block decodes only whole: the read stops before the
        // first one whose bytes have not all arrived, so nothing is read twice.
        uint64_t want = total - done < chunkSize_ ? total - done : chunkSize_;
        const uint64_t have = sourceSize();
        // Example: blocks start at 0, 80 and 160 and the chunk size is 100. From done 0 with block
        // 0 complete and block 1 not, want shrinks from 100 to 80. If block 0 is incomplete too,
        // want becomes 0 and the call returns kWorkShort.
        for (int32_t block = cursorBlock_; block < blockCount && starts[block] < done + want; ++block) {
            uint64_t needed = 0;
            if (blockNeedsWholeBytes(block)) {
                needed = blockSourceEnd(block);
            } else if (streamNeedsHeader(block) && done <= starts[block]) {
                // A stream decoder starts only with its properties and the
                // stream's first byte in hand (behind the gap of a gap container).
                const uint64_t gap = block == 0 && reader_->hasGap() ? kGapSize : 0;
                const uint64_t start = blockSourceStart(block) + kLzmaHeaderSize + gap + 1;
                // A stream shorter than that minimum needs no more than its own bytes; otherwise
                // the wait could go on past its end.
                needed = start < blockSourceEnd(block) ? start : blockSourceEnd(block);
            }
            // Blocks without a requirement keep needed at 0 and pass, since their bytes can be
            // taken as they arrive.
            if (needed <= have) continue;
            want = starts[block] > done ? starts[block] - done : 0;
            break;
        }
        if (want == 0) return kWorkShort;
        uint64_t got = 0;
        if (!reader_->read(done, want, buffer_.data(), &got)) return kWorkFailed;
        if (got == 0) return kWorkShort;
        if (!writer_->write(buffer_.data(), got)) return kWorkFailed;
        done += got;
        contentDone_.store(done, std::memory_order_release);
        while (cursorBlock_ < blockCount && starts[cursorBlock_ + 1] <= done) ++cursorBlock_;
        // A compressed block still being read stays in the pipe from its start.
        uint64_t behind = source_->tell();
        if (cursorBlock_ < blockCount && blockNeedsWholeBytes(cursorBlock_)) {
            const uint64_t start = blockSourceStart(cursorBlock_);
            if (start < behind) behind = start;
        }
        releaseBehind(behind);
    }
    return kWorkDone;
}

uint32_t ContainerTranscoder::workerMain(void* transcoder) {
    static_cast<ContainerTranscoder*>(transcoder)->runWorker();
    return 0;
}

// seen is the size taken before the work, so bytes that came in meanwhile return at once: seen
// 1000 and now 1200 needs no wait. Otherwise it blocks on the byte at offset now, and a read that
// yields nothing means the input is over or the waits are off.
bool ContainerTranscoder::waitForData(uint64_t seen) {
    const uint64_t now = sourceSize();
    if (now > seen) return true;
    // The pipe's read of the next byte waits until it is published, writing
    // ends, or the waits are switched off. The published end is never behind
    // what the pipe has handed back, so the read cannot miss.
    uint8_t next = 0;
    return pipe_->readAt(now, 1, &next) == 1;
}

// The loop goes back to waiting if the semaphore wakes it without a stop request. Callers request
// the stop before they signal, so the flag is visible after the wake-up.
void ContainerTranscoder::waitForStop() {
    while (!worker_.isStopRequested()) stopSignal_.wait();
}

void ContainerTranscoder::endWorkerOnItsOwn() {
    // Set before the pipe is opened up, so a producer released from its wait finds the flag in
    // onData and returns a failure.
    workerFinished_.store(true, std::memory_order_release);
    // The producer must never wait for room nobody will make.
    pipe_->setUnbounded(true);
    // The highest position counts everything received as consumed, as this worker reads no more.
    pipe_->releaseConsumed(~uint64_t{0});
}

void ContainerTranscoder::runWorker() {
    while (!worker_.isStopRequested()) {
        // Sampled before the work. Taken afterwards, it would include bytes that arrived during
        // the work, and waitForData could sleep although they are still unprocessed.
        const uint64_t before = sourceSize();
        if (!prepared_.load(std::memory_order_relaxed)) {
            const int result = prepare();
            if (result < 0) return endWorkerOnItsOwn();
            if (result == kWorkShort) {
                if (!waitForData(before)) waitForStop();
                continue;
            }
        }
        if (!announceDirectory()) return endWorkerOnItsOwn();
        int result = kWorkFailed;
        if (plainOutput_ != nullptr) {
            result = transferPlain();
        } else if (writer_ != nullptr) {
            result = transferEncoded();
        }
        if (result < 0 || !announceDirectory()) return endWorkerOnItsOwn();
        // Done, or no more bytes to come: only a stop is left to wait for.
        if (result == kWorkDone || !waitForData(before)) waitForStop();
    }
}

// Ending the input and switching the waits off lets a blocked worker return, so the join cannot
// hang on the pipe. The outputs are touched only after that.
bool ContainerTranscoder::finish(uint32_t* crcOut) {
    if (crcOut != nullptr) *crcOut = 0;
    pipe_->finishWriting();
    pipe_->setSignals(false);
    if (workerStarted_) {
        worker_.requestStop();
        stopSignal_.signal();
        worker_.join(false);
        workerStarted_ = false;
    }
    // Runs on the calling thread and takes up what the worker left. With no more input to come,
    // kWorkShort now means that the source ended early, so it fails like an error.
    if (process() != kWorkDone) return false;
    if (plainOutput_ != nullptr) {
        const bool closed = plainOutput_->close();
        // Copied because the messages and the check below need the path after the file object is
        // gone.
        StdString path(plainOutput_->handle.path);
        destroyInFiles(plainOutput_);
        // Cleared so that the destructor does not destroy the file a second time.
        plainOutput_ = nullptr;
        if (!closed) {
            reportText(formatString("The container copy '%s' could not be completed", path.c_str()));
            return false;
        }
        // The copy is taken as it came; it counts as finished only when it
        // opens as a container, so a source whose header passed but whose
        // metadata does not is a failed download, not a broken cache entry.
        BlockCompressedReader* check = createBlockCompressedReader();
        const bool opens = check->openPath(path.c_str(), 0) == kParseOk;
        check->releaseFile();
        check->release();
        if (!opens) {
            reportText(formatString("The container copy '%s' does not open as a container", path.c_str()));
            return false;
        }
        return true;
    }
    if (writer_ == nullptr || !reader_->directoryLoaded()) return false;
    // Offsets and sizes carry over unchanged, because the content was written in its original
    // order from offset 0.
    for (const DirectoryEntry& entry : reader_->directory()) {
        // The writer reports an entry it refuses; the rest are kept.
        writer_->addFile(entry.name.c_str(), entry.flags, entry.offset, entry.size);
    }
    return writer_->finish(crcOut);
}

// The pointer leads into the reader, so it must not be kept beyond the transcoder's lifetime.
const Directory* ContainerTranscoder::directory() const {
    if (reader_ == nullptr || !reader_->directoryLoaded()) return nullptr;
    return &reader_->directory();
}

uint64_t ContainerTranscoder::sourceTotalSize() const {
    return isPrepared() ? reader_->header().totalSize : 0;
}

// Until the directory is loaded an empty one is measured in its place, so the result can change
// between calls.
uint64_t ContainerTranscoder::expectedLocalSize() const {
    if (!isPrepared()) return 0;
    const Directory empty(kMemFiles);
    const Directory& entries = reader_->directoryLoaded() ? reader_->directory() : empty;
    return contentTotal_.load(std::memory_order_acquire) + containerHeaderSize(reader_->header()) +
           blockTableSize(reader_->blockTable()) + directorySize(entries);
}

// Divides as double, so large byte counts keep their precision until the final rounding: 65536 of
// 262144 gives 0.25. An empty total gives 0 instead of a division by zero.
float ContainerTranscoder::progress() const {
    if (!isPrepared()) return 0.0f;
    const uint64_t total = contentTotal_.load(std::memory_order_acquire);
    if (total == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(contentDone_.load(std::memory_order_acquire)) /
                              static_cast<double>(total));
}

// Taken from the reader, not from contentTotal_, so it stays the uncompressed size during a plain
// copy too.
uint64_t ContainerTranscoder::contentSize() const { return isPrepared() ? reader_->contentSize() : 0; }

}  // namespace engine::containers
