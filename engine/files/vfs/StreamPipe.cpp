/*
 * Moves bytes between two threads through a cycle of blocks: the producer takes one from the free
 * list, fills it and publishes it on the full list, and the consumer copies from it and returns it
 * through releaseConsumed. Positions are counted from the start of the whole stream, with
 * consumedOffset_ marking where the first listed block begins. Two gates pair a semaphore with an
 * abort flag, one for free space and one for new data. A wake-up is only a hint, so both waiting
 * loops check their condition again.
 */
#include "files/vfs/StreamPipe.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine::vfs {

StreamPipe::StreamPipe(MemoryLabel label) : label_(label), fullBlocks_(label), freeBlocks_(label) {
    fullBlocks_.reserve(4);
    freeBlocks_.reserve(4);
}

StreamPipe::~StreamPipe() {
    for (WaitGate* gate : {&space_, &data_}) {
        gate->aborted.store(true, std::memory_order_release);
        gate->keepAborted.store(true, std::memory_order_release);
        gate->semaphore.signal();
    }
    // A listed write block is also in fullBlocks_, and freeing it here too would free it twice.
    if (!writeBlockListed_) memFree(writeBlock_, label_);
    for (uint8_t* block : fullBlocks_) memFree(block, label_);
    for (uint8_t* block : freeBlocks_) memFree(block, label_);
}

uint8_t* StreamPipe::takeFreeBlock() {
    freeMutex_.lock();
    for (;;) {
        if (!freeBlocks_.empty()) {
            uint8_t* block = freeBlocks_.back();
            freeBlocks_.pop_back();
            freeMutex_.unlock();
            return block;
        }
        // allocatedBlocks_ does not drop when a block is handed back, because blocks are reused
        // until destruction. With the default limit of 4, the producer can have 131,072 bytes
        // outstanding before it has to wait.
        if (unbounded_.load(std::memory_order_acquire) || allocatedBlocks_ < maxBlocks_) {
            ++allocatedBlocks_;
            freeMutex_.unlock();
            return static_cast<uint8_t*>(memAllocate(kBlockSize, 16, label_, 0, ENGINE_MEM_SITE));
        }
        if (space_.aborted.load(std::memory_order_acquire)) break;
        // The mutex must be released before sleeping, since releaseConsumed needs it to return the
        // block being waited for. A signal sent between the unlock and the wait is kept in the
        // semaphore's count.
        freeMutex_.unlock();
        space_.semaphore.wait();
        freeMutex_.lock();
        if (freeBlocks_.empty() && space_.aborted.load(std::memory_order_acquire)) break;
    }
    freeMutex_.unlock();
    return nullptr;
}

// Used for full blocks and for the last partial one. Only the final block may be partial, because
// readAt finds a block by dividing by kBlockSize.
void StreamPipe::publishWriteBlock() {
    {
        MutexLock hold(&fullMutex_);
        fullBlocks_.push_back(writeBlock_);
        bufferedBytes_ += writeFill_;
    }
    writeBlock_ = nullptr;
    writeFill_ = 0;
    data_.signal();
}

void StreamPipe::publishWrittenBytes(uint64_t count) {
    {
        // The bytes below the published end never change again, so readers
        // copy them outside the mutex while the producer fills the rest.
        MutexLock hold(&fullMutex_);
        if (!writeBlockListed_) fullBlocks_.push_back(writeBlock_);
        bufferedBytes_ += count;
    }
    // A block with room left stays both listed and current, so the next write extends it without
    // listing it again. Two writes of 20,000 bytes list the first block at 20,000, complete it
    // with 12,768, then list a second block holding 7,232.
    writeBlockListed_ = writeFill_ < kBlockSize;
    if (!writeBlockListed_) {
        writeBlock_ = nullptr;
        writeFill_ = 0;
    }
    data_.signal();
}

uint64_t StreamPipe::writeAt(uint64_t, uint64_t count, const void* buffer) {
    if (writingFinished_.load(std::memory_order_acquire)) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        if (!writeBlock_) {
            writeBlock_ = takeFreeBlock();
            // Null means waits are switched off and no block could be had; the caller gets the
            // shorter count of bytes already taken.
            if (!writeBlock_) break;
        }
        uint64_t step = kBlockSize - writeFill_;
        if (step > count - done) step = count - done;
        std::memcpy(writeBlock_ + writeFill_, in + done, step);
        writeFill_ += static_cast<uint32_t>(step);
        done += step;
        // Without publishEachWrite_, a write of 40,000 bytes into an empty pipe publishes 32,768
        // and keeps 7,232 invisible to the reader until the block fills or finishWriting runs.
        if (publishEachWrite_) {
            publishWrittenBytes(step);
        } else if (writeFill_ == kBlockSize) {
            publishWriteBlock();
        }
    }
    return done;
}

uint64_t StreamPipe::readAt(uint64_t position, uint64_t count, void* buffer) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        // Read before looking at the blocks: everything published before the finish is seen below.
        const bool finished = writingFinished_.load(std::memory_order_acquire);
        const uint8_t* block = nullptr;
        uint64_t step = 0;
        {
            MutexLock hold(&fullMutex_);
            const uint64_t at = position + done;
            if (at < consumedOffset_) break;
            // For position 70,000 with consumedOffset_ at 32,768, relative is 37,232, which gives
            // index 1 and offset 4,464. The copy then stops at the block's end, the published end
            // or the request's end, whichever comes first.
            const uint64_t relative = at - consumedOffset_;
            const uint64_t index = relative / kBlockSize;
            const uint64_t offset = relative % kBlockSize;
            if (relative < bufferedBytes_ && index < static_cast<uint64_t>(fullBlocks_.size())) {
                block = fullBlocks_[index] + offset;
                step = bufferedBytes_ - relative;
                if (step > kBlockSize - offset) step = kBlockSize - offset;
                if (step > count - done) step = count - done;
            }
        }
        if (block && step > 0) {
            // A published block does not change until the consumer hands it back.
            std::memcpy(out + done, block, step);
            done += step;
            continue;
        }
        // Reached only when nothing is readable at this position. Published bytes are therefore
        // still delivered after an abort or a finish, and the read ends short only once they run
        // out.
        if (finished || data_.aborted.load(std::memory_order_acquire)) break;
        data_.semaphore.wait();
    }
    return done;
}

uint64_t StreamPipe::getSize() {
    MutexLock hold(&fullMutex_);
    return consumedOffset_ + bufferedBytes_;
}

bool StreamPipe::lockData(void** out) {
    *out = nullptr;
    return false;
}

void StreamPipe::unlockData(void*) {}

bool StreamPipe::setSize(uint64_t) { return false; }

MemoryFileData* StreamPipe::clone() { return nullptr; }

void StreamPipe::releaseConsumed(uint64_t position) {
    DynamicArray<uint8_t*> taken(label_);
    {
        MutexLock hold(&fullMutex_);
        if (position < consumedOffset_ + kBlockSize) return;
        int32_t count = 0;
        // Requiring a whole block of buffered bytes keeps a partly filled last block in place, as
        // the producer may still be writing to it. With three full blocks from offset 0 and
        // position 70,000, two are taken and consumedOffset_ becomes 65,536.
        while (count < fullBlocks_.size() && bufferedBytes_ >= kBlockSize &&
               consumedOffset_ + kBlockSize <= position) {
            taken.push_back(fullBlocks_[count]);
            ++count;
            consumedOffset_ += kBlockSize;
            bufferedBytes_ -= kBlockSize;
        }
        fullBlocks_.erase(fullBlocks_.begin(), fullBlocks_.begin() + count);
    }
    if (taken.empty()) return;
    {
        // Taken only after fullMutex_ is released, so the two locks never nest and cannot
        // deadlock.
        MutexLock hold(&freeMutex_);
        for (uint8_t* block : taken) freeBlocks_.push_back(block);
    }
    space_.signal();
}

void StreamPipe::finishWriting() {
    // The bytes of a listed block are already counted in bufferedBytes_; publishing it again would
    // list the block twice.
    if (writeBlockListed_) {
        writeBlock_ = nullptr;
        writeFill_ = 0;
        writeBlockListed_ = false;
    } else if (writeBlock_ && writeFill_ > 0) {
        publishWriteBlock();
    } else if (writeBlock_) {
        MutexLock hold(&freeMutex_);
        freeBlocks_.push_back(writeBlock_);
        writeBlock_ = nullptr;
    }
    // Stored after the last publish, so a reader that sees the flag also sees the final bytes. The
    // signal follows even if nothing was published, to wake a reader waiting at the end.
    writingFinished_.store(true, std::memory_order_release);
    data_.signal();
}

void StreamPipe::setMaxBlocks(uint32_t count) {
    MutexLock hold(&freeMutex_);
    if (count > maxBlocks_) maxBlocks_ = count;
}

void StreamPipe::setSignals(bool enable) {
    for (WaitGate* gate : {&space_, &data_}) {
        if (!enable) {
            gate->aborted.store(true, std::memory_order_release);
            // The flag is set before this signal, so a thread about to sleep is woken and then
            // finds the flag.
            gate->semaphore.signal();
            continue;
        }
        // A fresh gate: no stale wake-ups left over.
        while (gate->semaphore.tryWait()) {
        }
        // The destructor sets keepAborted, after which enabling no longer reopens the gate.
        if (!gate->keepAborted.load(std::memory_order_acquire)) gate->aborted.store(false, std::memory_order_release);
    }
}

void StreamPipe::setUnbounded(bool unbounded) { unbounded_.store(unbounded, std::memory_order_release); }

uint32_t StreamPipe::allocatedBlockCount() {
    MutexLock hold(&freeMutex_);
    return allocatedBlocks_;
}

}  // namespace engine::vfs
