#pragma once
// A byte stream between one writer thread and one reader thread through a ring.
//
// Each side moves through the buffer in laps and asks for a region [start, end)
// of its current lap. A region that passes the buffer end moves to the start of
// the next lap (the bytes left at the end of the old lap are skipped); both
// sides apply the same rule, so the reader must request exactly the sizes the
// writer requested, in the same order. A granted region becomes the side's
// position (position = end); the side's commit publishes everything up to it.
//
// Modes: 0 owns its buffer and blocks: a side that cannot be granted spins
// (up to the spin limit), then sleeps on its semaphore until the other side
// commits. 1 works over a caller's buffer without semaphores (the state after
// construction) and 2 is a growable buffer for a single thread whose writer
// never waits. In modes 1 and 2 nobody can wake a waiting side, so a region
// that the spin limit did not grant is reported and refused (false).
// A single region larger than the capacity can never be granted: it is reported
// and refused in every mode (the framed transfers split their data into pieces).
//
// Threads: exactly one reader thread and one writer thread in mode 0; one
// thread in modes 1 and 2. init, attachBuffer, resetPositions and release only
// while neither side is working. Memory: own buffers under label 70.

#include <atomic>
#include <cstdint>

namespace platform {
class Semaphore;
}

namespace engine {

class BlockingByteRing {
public:
    using WaitHook = void (*)(int blocking);  // 1 before a side blocks, 0 after
    using SpinHook = bool (*)();              // true restarts the reader's spin count

    static constexpr uint32_t kFrameMarker = 1234;

    BlockingByteRing(int32_t mode, uint32_t capacity);
    ~BlockingByteRing();
    BlockingByteRing(const BlockingByteRing&) = delete;
    BlockingByteRing& operator=(const BlockingByteRing&) = delete;

    // Releases what the ring holds, then sets it up anew.
    void init(int32_t mode, uint32_t capacity);
    // Mode 1 over a caller's buffer whose whole content counts as written.
    void attachBuffer(void* buffer, uint32_t size);
    // Back to the start of the buffer; the committed totals stay.
    void resetPositions();
    void release();

    // The side operations. On true the region (possibly moved to the next lap)
    // is granted: its bytes are at data() + start. False only for a region that
    // can never be granted (see above), after a report.
    bool waitForData(uint32_t& start, uint32_t& end);
    bool waitForSpace(uint32_t& start, uint32_t& end);
    void commitRead();
    void commitWrite();
    void wakeReader();

    // Bytes written so far in mode 2, the capacity otherwise.
    uint32_t usedOrCapacity() const;

    // The stream format: a 32-bit total, then pieces of at most `pieceSize`
    // bytes, each starting at its alignment (when above 4), padded to
    // max(alignment, 4) and followed by the marker 1234 and a commit. read
    // copies nothing when the destination is null. An alignment above 4 must be
    // a power of two no larger than the capacity. False after a report when the
    // alignment is refused, the pieces cannot fit the ring with their framing
    // (a growing writer makes room instead) or the piece size is 0.
    bool write(const void* source, uint32_t total, uint32_t alignment, uint32_t pieceSize);
    bool read(void* destination, uint32_t total, uint32_t alignment, uint32_t pieceSize);

    uint8_t* data() const { return data_; }
    uint32_t capacity() const { return size_; }
    int32_t mode() const { return mode_; }
    uint32_t readerPosition() const { return reader_.position; }
    uint32_t writerPosition() const { return writer_.position; }
    uint32_t readerCommitted() const { return readerCommitted_.value.load(std::memory_order_acquire); }
    uint32_t writerCommitted() const { return writerCommitted_.value.load(std::memory_order_acquire); }
    double readerWaitTime() const { return readerWaitTime_; }
    double writerWaitTime() const { return writerWaitTime_; }

    void setSpinLimit(uint32_t limit) { spinLimit_ = limit; }
    void setReaderWaitHook(WaitHook hook) { readerWaitHook_ = hook; }
    void setWriterWaitHook(WaitHook hook) { writerWaitHook_ = hook; }
    void setReaderSpinHook(SpinHook hook) { readerSpinHook_ = hook; }

private:
    struct alignas(64) CommittedTotal {
        std::atomic<uint32_t> value{0};
    };
    struct alignas(64) Lap {
        uint32_t position = 0;
        uint32_t limit = 0;
        uint32_t base = 0;
    };

    bool waitForRegion(bool reader, uint32_t& start, uint32_t& end);
    void block(bool reader, uint32_t otherCommittedSeen);
    void publish(bool reader);
    bool growFor(uint32_t end);
    bool pieceRegion(bool reader, uint32_t length, uint32_t alignment, uint32_t& start, uint32_t& end) const;
    bool checkFraming(bool reader, uint32_t total, uint32_t alignment, uint32_t pieceSize) const;

    int32_t mode_ = 1;
    uint8_t* data_ = nullptr;
    bool ownsData_ = false;  // false for an attached buffer
    uint32_t size_ = 0;
    uint32_t growStep_ = 8192;
    uint32_t spinLimit_ = 10000;
    platform::Semaphore* writerSemaphore_ = nullptr;
    platform::Semaphore* readerSemaphore_ = nullptr;
    std::atomic<int32_t> writerWaiting_{0};
    std::atomic<int32_t> readerWaiting_{0};
    double readerWaitTime_ = 0.0;
    double writerWaitTime_ = 0.0;
    CommittedTotal readerCommitted_;
    CommittedTotal writerCommitted_;
    Lap reader_;
    Lap writer_;
    WaitHook readerWaitHook_ = nullptr;
    WaitHook writerWaitHook_ = nullptr;
    SpinHook readerSpinHook_ = nullptr;
};

}  // namespace engine
