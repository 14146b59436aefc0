#pragma once
// Carries a growing byte stream from one producer thread to one consumer thread
// in blocks of 32,768 bytes. The consumer reads it through a MemoryFileStream as
// a file that grows while it is read: a read waits until its bytes have been
// published, or until writing has finished (then it returns what exists), or
// until waits are switched off. The producer appends whatever the position, and
// waits for a free block while maxBlocks are out (unless unbounded); the consumer
// hands blocks back with releaseConsumed once it has passed them.
//
// Threads: one producer and one consumer. The first mutex guards the published
// blocks, the second the free ones; no code holds both.

#include <atomic>

#include "core/containers/DynamicArray.h"
#include "core/sync/Mutex.h"
#include "files/vfs/MemoryFileData.h"
#include "platform/Semaphore.h"

namespace engine::vfs {

class StreamPipe final : public MemoryFileData {
public:
    static constexpr uint32_t kBlockSize = 32768;

    explicit StreamPipe(MemoryLabel label);
    ~StreamPipe() override;

    // Appends; nothing after finishWriting. The position is ignored.
    uint64_t writeAt(uint64_t position, uint64_t count, const void* buffer) override;
    // Waits for the bytes; a position already handed back gives 0.
    uint64_t readAt(uint64_t position, uint64_t count, void* buffer) override;
    // The end of the published bytes.
    uint64_t getSize() override;

    // Not used with a pipe: they refuse.
    bool lockData(void** out) override;
    void unlockData(void* pointer) override;
    bool setSize(uint64_t size) override;
    MemoryFileData* clone() override;

    // Hands back every full block that ends at or before `position`.
    void releaseConsumed(uint64_t position);
    // Publishes the partial block and refuses later writes.
    void finishWriting();
    // Raises the block limit (never lowers it).
    void setMaxBlocks(uint32_t count);
    // false wakes every waiter and keeps later waits from sleeping; true allows waits again.
    void setSignals(bool enable);
    void setUnbounded(bool unbounded);
    // Before the first write: every write publishes its bytes at once, the block
    // being filled included (which readers then see grow), so a consumer on the
    // producer's own thread finds each piece as soon as it was written.
    void setPublishEachWrite(bool publish) { publishEachWrite_ = publish; }

    uint32_t allocatedBlockCount();

private:
    struct WaitGate {
        platform::Semaphore semaphore{0};
        std::atomic<bool> aborted{false};
        std::atomic<bool> keepAborted{false};
        void signal() {
            if (!aborted.load(std::memory_order_acquire)) semaphore.signal();
        }
    };

    uint8_t* takeFreeBlock();
    void publishWriteBlock();
    void publishWrittenBytes(uint64_t count);

    MemoryLabel label_;
    uint32_t maxBlocks_ = 4;
    uint32_t allocatedBlocks_ = 0;
    uint8_t* writeBlock_ = nullptr;  // producer only
    uint32_t writeFill_ = 0;
    bool publishEachWrite_ = false;
    bool writeBlockListed_ = false;  // writeBlock_ is already the last of fullBlocks_
    uint64_t consumedOffset_ = 0;
    uint64_t bufferedBytes_ = 0;
    DynamicArray<uint8_t*> fullBlocks_;
    DynamicArray<uint8_t*> freeBlocks_;
    std::atomic<bool> unbounded_{false};
    std::atomic<bool> writingFinished_{false};
    Mutex fullMutex_;
    Mutex freeMutex_;
    WaitGate space_;
    WaitGate data_;
};

}  // namespace engine::vfs
