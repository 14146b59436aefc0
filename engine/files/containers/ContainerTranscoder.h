#pragma once
// Turns a container that arrives piece by piece (the body of a download) into
// a local container file while it arrives. The owner pushes the received bytes
// with onData; once the header and metadata are in, a BlockCompressedReader
// opens over them and the listener chooses the output (openOutput). The bytes
// are then copied unchanged to a plain file, or decoded and written again with
// a BlockCompressedWriter in another compression. finish completes the output.
//
// Either way the CRC handed out is 0 (the plain copy computes none, the writer
// is opened in its direct mode): an owner that expects a checksum reads the
// produced file again.
//
// Threads: onData, finish and the destructor on the owner's thread. Threaded,
// the work runs on a worker of its own, which starts with the first onData and
// reads the bytes through a pipe that makes it wait for data and, once the
// output re-encodes, makes onData wait for room; the listener is then called
// on the worker. Not threaded, everything runs inside onData and finish.
// progress may be read from any thread. finish and the destructor stop and
// join the worker before they touch the outputs.
// Failures: -1 or false to the owner; the reader, the writer and the plain
// output report what went wrong, the transcoder itself only a plain output
// that cannot be opened or closed.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/io/Compression.h"
#include "core/threads/Thread.h"
#include "files/containers/ContainerFormat.h"
#include "files/vfs/VfsFile.h"
#include "platform/Semaphore.h"

namespace engine::vfs {
class MemoryFileStream;
class StreamPipe;
}  // namespace engine::vfs

namespace engine::containers {

class BlockCompressedReader;
class BlockCompressedWriter;
class ContainerTranscoder;

class ContainerTranscoderListener {
public:
    // Once, after the reader opened: the place to call openOutput. False aborts.
    virtual bool onHeaderReady(ContainerTranscoder& transcoder, BlockCompressedReader& reader) = 0;
    // Once, when the reader's directory is loaded. False aborts.
    virtual bool onDirectoryReady(ContainerTranscoder& transcoder, BlockCompressedReader& reader) = 0;

protected:
    ~ContainerTranscoderListener() = default;
};

class ContainerTranscoder {
public:
    // Bytes needed before the header is looked at.
    static constexpr uint64_t kMinimumHeaderBytes = 13;
    // Bytes per transfer of the plain copy.
    static constexpr uint32_t kCopyBufferSize = 0x10000;

    // The listener may be null (then nothing opens an output and the work fails).
    ContainerTranscoder(ContainerTranscoderListener* listener, bool threaded);
    ~ContainerTranscoder();
    ContainerTranscoder(const ContainerTranscoder&) = delete;
    ContainerTranscoder& operator=(const ContainerTranscoder&) = delete;

    // -1 when the bytes could not all be taken; not threaded, what the work
    // gives (0 done or waiting, 1 the source ended early, -1 failure);
    // threaded, -1 once the worker ended on its own, else 0.
    int onData(const void* data, uint64_t length);
    // Only once, and only with the reader open (from onHeaderReady).
    bool openOutput(const char* path, CompressionMethod method, uint32_t chunkSize);
    bool needsRecompression(CompressionMethod method) const;
    // Ends the input and completes the output; false when anything failed or
    // the input ended before the content did.
    bool finish(uint32_t* crcOut);

    // The reader's directory once it is loaded, else null.
    const Directory* directory() const;
    uint64_t sourceTotalSize() const;
    // Once prepared: the bytes to pass plus the source's header, block table
    // and directory; else 0.
    uint64_t expectedLocalSize() const;
    float progress() const;
    void setWorkerPriority(ThreadPriority priority) { worker_.setPriority(priority); }
    uint64_t contentSize() const;

    bool isThreaded() const { return threaded_; }
    bool isPrepared() const { return prepared_.load(std::memory_order_acquire); }
    uint64_t receivedBytes() const { return received_; }
    // For tests: the pipe's blocks so far.
    uint32_t pipeBlockCount() const;

private:
    static uint32_t workerMain(void* transcoder);
    void runWorker();
    void endWorkerOnItsOwn();
    // Waits until the pipe holds more than `size` bytes; false once no more will come.
    bool waitForData(uint64_t size);
    void waitForStop();

    int prepare();
    int process();
    // The header and directory steps after prepare; false aborts.
    bool announceDirectory();
    int transferPlain();
    int transferEncoded();
    // The stored end (in source bytes) of block `block`, and its start.
    uint64_t blockSourceEnd(int32_t block) const;
    uint64_t blockSourceStart(int32_t block) const;
    bool blockNeedsWholeBytes(int32_t block) const;
    bool streamNeedsHeader(int32_t block) const;
    void releaseBehind(uint64_t position);
    uint64_t sourceSize() const;

    ContainerTranscoderListener* listener_;
    vfs::StreamPipe* pipe_ = nullptr;  // held through the source stream
    vfs::MemoryFileStream* source_ = nullptr;
    BlockCompressedReader* reader_ = nullptr;
    BlockCompressedWriter* writer_ = nullptr;
    vfs::VfsFile* plainOutput_ = nullptr;
    DynamicArray<uint8_t> buffer_ = DynamicArray<uint8_t>(kMemFiles);
    DynamicArray<uint64_t> storedEnds_ = DynamicArray<uint64_t>(kMemFiles);  // per block, from the data start
    uint64_t received_ = 0;
    uint64_t metadataEnd_ = 0;
    uint64_t dataStart_ = 0;
    std::atomic<uint64_t> contentDone_{0};
    std::atomic<uint64_t> contentTotal_{0};
    int32_t cursorBlock_ = 0;
    uint32_t chunkSize_ = 0;
    std::atomic<bool> prepared_{false};
    bool directoryReported_ = false;
    bool outputChosen_ = false;
    bool threaded_;
    bool workerStarted_ = false;
    std::atomic<bool> workerFinished_{false};
    Thread worker_;
    platform::Semaphore stopSignal_{0};
};

}  // namespace engine::containers
