/*
 * Moves bytes between a writer and a reader through one buffer, with waiting, growth and framing
 * built on the same region request. A side first asks for a region, which may move it to the next
 * lap, then copies its bytes and commits. The commit stores a running total that the other side
 * compares with its own lap base to see how far it may go. In mode 0 a side that runs out of spins
 * sleeps on its semaphore, and the waiting flags decide who signals it. The framed write and read
 * repeat these steps for each piece.
 */
#include "core/threads/BlockingByteRing.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/LockFreeStack.h"
#include "core/text/Format.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"

namespace engine {
namespace {

// A negative limit means the other side has not yet reached this lap, so nothing in it is
// available. With a size of 100, a reader whose base is 100 while the writer has committed 90 gets
// -10, which becomes 0.
uint32_t clampLimit(int32_t limit, uint32_t size) {
    if (limit < 0) return 0;
    return static_cast<uint32_t>(limit) > size ? size : static_cast<uint32_t>(limit);
}

// In 64 bits: a 32-bit sum near the top would wrap and give a region that is empty or moved backwards.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

void reportFramingRefused() {
    reportError("A byte ring transfer's pieces cannot fit the ring with their framing; it is refused", 0, __FILE__,
                __LINE__, kReportError, 0);
}

platform::Semaphore* createSemaphore() {
    void* record = memAllocate(sizeof(platform::Semaphore), alignof(platform::Semaphore), kMemByteRing, 0,
                               ENGINE_MEM_SITE);
    return record ? new (record) platform::Semaphore(0) : nullptr;
}

// Clears the caller's pointer, so release can run repeatedly, and publish sees null and signals
// nobody.
void destroySemaphore(platform::Semaphore*& semaphore) {
    if (!semaphore) return;
    semaphore->~Semaphore();
    memFree(semaphore, kMemByteRing);
    semaphore = nullptr;
}

double secondsSince(int64_t start) {
    return double(platform::performanceCounter() - start) / double(platform::performanceFrequency());
}

}  // namespace

BlockingByteRing::BlockingByteRing(int32_t mode, uint32_t capacity) { init(mode, capacity); }

BlockingByteRing::~BlockingByteRing() { release(); }

void BlockingByteRing::init(int32_t mode, uint32_t capacity) {
    // This also clears the hooks and restores the default spin limit, so they have to be set after
    // init, not before.
    release();
    mode_ = mode;
    if (capacity != 0) {
        data_ = static_cast<uint8_t*>(memAllocate(capacity, 64, kMemByteRing, 0, ENGINE_MEM_SITE));
        // After a failed allocation the size is 0: requests for a non-empty region are then
        // refused, except that a mode 2 writer tries to grow again.
        size_ = data_ ? capacity : 0;
        ownsData_ = data_ != nullptr;
    }
    readerCommitted_.value.store(0, std::memory_order_relaxed);
    writerCommitted_.value.store(0, std::memory_order_relaxed);
    reader_ = Lap{};
    writer_ = Lap{};
    writer_.limit = size_;
    if (mode_ == 0) {
        writerSemaphore_ = createSemaphore();
        readerSemaphore_ = createSemaphore();
    }
}

void BlockingByteRing::attachBuffer(void* buffer, uint32_t size) {
    release();
    mode_ = 1;
    data_ = static_cast<uint8_t*>(buffer);
    size_ = size;
    // The reader's limit is this total minus its base of 0, so the whole buffer is readable at
    // once without any commit.
    writerCommitted_.value.store(size, std::memory_order_relaxed);
    reader_.limit = size;
}

// After attachBuffer this lets the reader go through the same bytes again, since the written total
// still covers the whole buffer.
void BlockingByteRing::resetPositions() {
    reader_ = Lap{};
    writer_ = Lap{};
    writer_.limit = size_;
}

void BlockingByteRing::release() {
    // Whatever the mode: a mode-1 ring made with a capacity owns that buffer too.
    if (ownsData_) memFree(data_, kMemByteRing);
    ownsData_ = false;
    destroySemaphore(writerSemaphore_);
    destroySemaphore(readerSemaphore_);
    // Without semaphores the ring must not stay in mode 0, where a side would go on to sleep on
    // one. With size 0, requests for a non-empty region are refused.
    mode_ = 1;
    data_ = nullptr;
    size_ = 0;
    growStep_ = 8192;
    spinLimit_ = 10000;
    writerWaiting_.store(0, std::memory_order_relaxed);
    readerWaiting_.store(0, std::memory_order_relaxed);
    readerWaitTime_ = 0.0;
    writerWaitTime_ = 0.0;
    readerCommitted_.value.store(0, std::memory_order_relaxed);
    writerCommitted_.value.store(0, std::memory_order_relaxed);
    reader_ = Lap{};
    writer_ = Lap{};
    readerWaitHook_ = nullptr;
    writerWaitHook_ = nullptr;
    readerSpinHook_ = nullptr;
}

uint32_t BlockingByteRing::usedOrCapacity() const { return mode_ == 2 ? writer_.position : size_; }

// With the step at 8192, an empty buffer asked for 4 bytes grows to 8192, and a full one of 8192
// to 16384; a request up to 50000 then gets exactly 50000, as doubling gives only 32768. The
// buffer may move, so pointers taken from data() do not outlast a growth. On failure the fields
// keep their values.
bool BlockingByteRing::growFor(uint32_t end) {
    // Geometric growth (at least doubling, at least the step), so writing n bytes
    // in small pieces copies O(n) bytes in all rather than O(n^2).
    uint64_t capacity = uint64_t(size_) + (size_ > growStep_ ? size_ : growStep_);
    if (capacity < end) capacity = end;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    void* grown = memReallocate(data_, static_cast<size_t>(capacity), 16, kMemByteRing, 0, ENGINE_MEM_SITE);
    if (!grown) return false;
    data_ = static_cast<uint8_t*>(grown);
    ownsData_ = true;
    size_ = static_cast<uint32_t>(capacity);
    writer_.limit = capacity;
    return true;
}

// Grants [start, end) to one side, or moves the region to the next lap and waits for it there.
// Both values are updated in place, so callers must use them as they are after the call. The
// side's position advances only here; the other side learns of it at the next commit.
bool BlockingByteRing::waitForRegion(bool reader, uint32_t& start, uint32_t& end) {
    Lap& side = reader ? reader_ : writer_;
    // Also catches a caller's `start + 4` that wrapped past 32 bits.
    if (end < start) {
        reportError("A byte ring region ends before it starts; it is refused", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    if (mode_ == 2 && !reader) {
        // The single-thread buffer grows instead of wrapping: nobody reads behind the writer.
        if (end > writer_.limit && !growFor(end)) return false;
        side.position = end;
        return true;
    }
    if (end - start > size_) {
        reportError("A byte ring request is larger than the ring and can never be granted; it is refused", 0,
                    __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // The region would cross the buffer end, so it starts the next lap instead. With a size of
    // 100, a request for [90, 110) becomes [0, 20) and the base rises by 100. The 10 skipped bytes
    // thus count in the total, which keeps both sides' totals comparable.
    if (end > size_) {
        end -= start;
        start = 0;
        side.base += size_;
        side.position = 0;
    }
    const CommittedTotal& other = reader ? writerCommitted_ : readerCommitted_;
    uint32_t spins = 0;
    for (;;) {
        // The acquire pairs with the store in publish: the reader sees the bytes behind the total,
        // and the writer reuses space only after the reader has finished with it.
        uint32_t seen = other.value.load(std::memory_order_acquire);
        // The unsigned subtraction stays right when the running totals wrap past 32 bits; the cast
        // then lets a side that is ahead see a negative distance.
        int32_t limit = static_cast<int32_t>(seen - side.base);
        // The writer may go one ring length beyond what the reader has committed. With size 100,
        // writer base 100 and 10 bytes read, the limit is 10 - 100 + 100 = 10, so [0, 20) has to
        // wait until 20 are read.
        if (!reader) limit += static_cast<int32_t>(size_);
        side.limit = clampLimit(limit, size_);
        if (end <= side.limit) {
            side.position = end;
            return true;
        }
        if (spins < spinLimit_) {
            // The hook runs on each spin of the reader, and while it returns true the reader
            // neither sleeps nor gives up.
            if (reader && readerSpinHook_ && readerSpinHook_()) {
                spins = 0;
            } else {
                ++spins;
                spinPause();
            }
            continue;
        }
        if (mode_ != 0) {
            reportError(reader ? "A byte ring without a writer thread was asked for bytes that were never written"
                               : "A byte ring without a reader thread has no space left for the request",
                        0, __FILE__, __LINE__, kReportError, 0);
            return false;
        }
        // A wake-up is no grant: the loop checks the total again. The spin count stays at its
        // limit, so a commit that was too small leads straight back to sleep.
        block(reader, seen);
    }
}

// Sleeps until signalled. A waiting flag of 1 means that a signal is owed, and whoever swaps it
// from 1 to 0 must send it. As only one swap can succeed, each wait gets one signal and none is
// left over to end a later wait early.
void BlockingByteRing::block(bool reader, uint32_t otherCommittedSeen) {
    std::atomic<int32_t>& myWaiting = reader ? readerWaiting_ : writerWaiting_;
    std::atomic<int32_t>& otherWaiting = reader ? writerWaiting_ : readerWaiting_;
    platform::Semaphore* mine = reader ? readerSemaphore_ : writerSemaphore_;
    platform::Semaphore* theirs = reader ? writerSemaphore_ : readerSemaphore_;
    const CommittedTotal& other = reader ? writerCommitted_ : readerCommitted_;

    myWaiting.fetch_add(1, std::memory_order_seq_cst);
    // Compares with the total on which the failed check was based. A commit between that check and
    // the flag increment found the flag at 0 and signalled nobody, so sleeping now could miss it.
    if (other.value.load(std::memory_order_seq_cst) != otherCommittedSeen) {
        // The other side committed while this one announced itself: make the
        // coming wait return at once, unless that side already signalled.
        int32_t expected = 1;
        if (myWaiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) mine->signal();
    }
    int32_t expected = 1;
    // Before sleeping, a waiting other side is woken to check its own region again, under the same
    // swap rule.
    if (otherWaiting.load(std::memory_order_seq_cst) == 1 &&
        otherWaiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) {
        theirs->signal();
    }
    WaitHook hook = reader ? readerWaitHook_ : writerWaitHook_;
    if (hook) hook(1);
    int64_t start = platform::performanceCounter();
    mine->wait();
    (reader ? readerWaitTime_ : writerWaitTime_) += secondsSince(start);
    if (hook) hook(0);
}

bool BlockingByteRing::waitForData(uint32_t& start, uint32_t& end) { return waitForRegion(true, start, end); }

bool BlockingByteRing::waitForSpace(uint32_t& start, uint32_t& end) { return waitForRegion(false, start, end); }

// The total is the lap base plus the position: at size 100, a side at position 20 of its second
// lap publishes 120. Regions granted since the last commit become visible together.
void BlockingByteRing::publish(bool reader) {
    Lap& side = reader ? reader_ : writer_;
    CommittedTotal& mine = reader ? readerCommitted_ : writerCommitted_;
    std::atomic<int32_t>& otherWaiting = reader ? writerWaiting_ : readerWaiting_;
    platform::Semaphore* theirs = reader ? writerSemaphore_ : readerSemaphore_;

    // The seq_cst store publishes the bytes (release) and, paired with the
    // seq_cst load of the other side's flag below and the other side's seq_cst
    // flag increment and load of this total in block(), makes sure that either
    // this side sees the waiter's flag or the waiter sees the new total.
    mine.value.store(side.base + side.position, std::memory_order_seq_cst);
    // In modes 1 and 2 there is no semaphore, so a commit only stores the total.
    int32_t expected = 1;
    if (theirs && otherWaiting.load(std::memory_order_seq_cst) == 1 &&
        otherWaiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) {
        theirs->signal();
    }
}

void BlockingByteRing::commitRead() { publish(true); }

void BlockingByteRing::commitWrite() { publish(false); }

// Makes a sleeping reader check again without new data; if its region is still not available, it
// goes back to sleep. When the reader is not waiting this does nothing, and the call is not
// remembered.
void BlockingByteRing::wakeReader() {
    int32_t expected = 1;
    if (readerSemaphore_ && readerWaiting_.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) {
        readerSemaphore_->signal();
    }
}

// Places one piece after the side's position without moving the side. From position 20, a length
// of 10 with alignment 16 gives [32, 48), and with alignment 4 it gives [20, 32). The sums are in
// 64 bits so that an end beyond 32 bits is refused instead of wrapping. A later move to the next
// lap keeps the alignment, since offset 0 suits any.
bool BlockingByteRing::pieceRegion(bool reader, uint32_t length, uint32_t alignment, uint32_t& start,
                                   uint32_t& end) const {
    const uint64_t unit = alignment > 4 ? alignment : 4;
    const uint32_t position = reader ? reader_.position : writer_.position;
    const uint64_t first = alignment > 4 ? roundUp(position, alignment) : position;
    const uint64_t last = first + roundUp(length, unit);
    if (last > UINT32_MAX) {
        reportFramingRefused();
        return false;
    }
    start = static_cast<uint32_t>(first);
    end = static_cast<uint32_t>(last);
    return true;
}

bool BlockingByteRing::checkFraming(bool reader, uint32_t total, uint32_t alignment, uint32_t pieceSize) const {
    if (pieceSize == 0 && total != 0) {
        reportError("A byte ring transfer needs a piece size above 0", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Up to 4 the pieces are only padded to 4 bytes; above, the alignment must be
    // one the ring can hold at all.
    if (alignment > 4 && ((alignment & (alignment - 1)) != 0 || alignment > size_)) {
        StdString text = formatString(
            "A byte ring transfer's alignment %u is not a power of two within the ring's %u bytes; it is refused",
            alignment, size_);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Nothing is committed before the total, the first piece and its marker are
    // through, so together they must fit, or the side would wait for itself. A
    // growing writer makes room instead.
    if (total == 0 || (mode_ == 2 && !reader)) return true;
    const uint64_t unit = alignment > 4 ? alignment : 4;
    const uint32_t firstPiece = total < pieceSize ? total : pieceSize;
    // The 8 bytes are the total and the marker; the padding before an aligned piece is at most
    // alignment - 4, because positions in the stream are multiples of 4. For a first piece of 32
    // bytes at alignment 16 this gives 8 + 12 + 32 = 52: the total at 0, the piece at 16 and the
    // marker at 48.
    const uint64_t needed = 8ull + (alignment > 4 ? alignment - 4 : 0) + roundUp(firstPiece, unit);
    if (needed > size_) {
        reportFramingRefused();
        return false;
    }
    return true;
}

// From position 0, 10 bytes with alignment 4 and piece size 8 take the total at 0, 8 bytes at 4, a
// marker at 12 and a commit of 16, then 2 bytes padded to 4 at 16, a marker at 20 and a commit of
// 24. If a later piece is refused, the earlier ones stay committed.
bool BlockingByteRing::write(const void* source, uint32_t total, uint32_t alignment, uint32_t pieceSize) {
    if (!checkFraming(false, total, alignment, pieceSize)) return false;
    uint32_t start = writer_.position, end = start + 4;
    if (!waitForSpace(start, end)) return false;
    std::memcpy(data_ + start, &total, 4);
    const auto* bytes = static_cast<const uint8_t*>(source);
    for (uint32_t done = 0; done < total;) {
        uint32_t length = total - done < pieceSize ? total - done : pieceSize;
        if (!pieceRegion(false, length, alignment, start, end) || !waitForSpace(start, end)) return false;
        // data_ is read only after the wait, which may have replaced the buffer by growing it.
        std::memcpy(data_ + start, bytes + done, length);
        done += length;
        start = writer_.position;
        end = start + 4;
        if (!waitForSpace(start, end)) return false;
        std::memcpy(data_ + start, &kFrameMarker, 4);
        commitWrite();
    }
    // Matters for a total of 0, where the loop never runs and the 4 bytes of the total would stay
    // unpublished.
    commitWrite();
    return true;
}

// Repeats the region requests of write, so total, alignment and piece size must be those the
// writer used. The loop runs on the caller's total; the stored total and the markers are only
// stepped over.
bool BlockingByteRing::read(void* destination, uint32_t total, uint32_t alignment, uint32_t pieceSize) {
    if (!checkFraming(true, total, alignment, pieceSize)) return false;
    uint32_t start = reader_.position, end = start + 4;
    if (!waitForData(start, end)) return false;
    auto* bytes = static_cast<uint8_t*>(destination);
    for (uint32_t done = 0; done < total;) {
        uint32_t length = total - done < pieceSize ? total - done : pieceSize;
        if (!pieceRegion(true, length, alignment, start, end) || !waitForData(start, end)) return false;
        if (bytes) std::memcpy(bytes + done, data_ + start, length);
        done += length;
        start = reader_.position;
        end = start + 4;
        if (!waitForData(start, end)) return false;
        // Frees the piece's space for the writer at once, which lets a transfer be larger than the
        // ring.
        commitRead();
    }
    commitRead();
    return true;
}

}  // namespace engine
