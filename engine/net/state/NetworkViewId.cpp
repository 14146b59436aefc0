/*
 * Packs a view id into a 16-bit or 32-bit wire form, unpacks it again, and manages the batches
 * that allocated numbers come from. The write side picks the smallest form whose limits hold both
 * values; the read side tells the form from the leading bits and takes the fields out of one
 * 64-bit window. The allocator turns batches into ranges of free numbers that are used up front to
 * back, and finds an owner by dividing a number by the batch size. Batch size and batch numbers
 * therefore have to mean the same on every peer.
 */
#include "net/state/NetworkViewId.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/log/Report.h"
#include "net/peer/BitStream.h"

namespace engine::net {

namespace {

// Each limit is the largest value of its field's width in write: 14 and 29 bits for allocated
// numbers, 10 and 14 for scene numbers, 4 and 15 for prefixes. A limit and its width have to
// change together.
constexpr uint32_t kMaxShortAllocated = 0x3FFFu;
constexpr uint32_t kMaxLongAllocated = 0x1FFFFFFFu;
constexpr uint32_t kMaxShortSceneNumber = 1023u;
constexpr uint32_t kMaxShortScenePrefix = 15u;
constexpr uint32_t kMaxLongSceneNumber = 0x3FFFu;
constexpr uint32_t kMaxLongScenePrefix = 0x7FFFu;

// The value's four little-endian bytes, whatever the host.
void writeNumber(BitStream& stream, uint32_t value, uint32_t bits) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // The final true takes a partial last byte from its low bits: 300 in 14 bits goes out as 0x2C,
    // then 000001.
    stream.WriteBits(bytes, bits, true);
}

// A number of `bits` bits that a window holds from bit `top` down (bit 63 is
// the first one read): whole bytes first, least significant first, then the
// rest in the low bits of the next byte, as writeNumber puts them.
template <uint32_t kBits>
int32_t numberAt(uint64_t window, uint32_t top) {
    // Undoes writeNumber. For 300 in 14 bits the field reads 00101100 000001, which is 2817; the
    // loop takes 2817 >> 6 = 44 as the low byte, and the remaining six bits, 1, are shifted up by
    // 8, giving 44 + 256 = 300.
    const uint64_t field = (window >> (top + 1u - kBits)) & ((uint64_t{1} << kBits) - 1u);
    uint32_t value = 0;
    uint32_t left = kBits;
    for (uint32_t shift = 0; left >= 8u; shift += 8u) {
        left -= 8u;
        value |= static_cast<uint32_t>((field >> left) & 0xFFu) << shift;
    }
    if constexpr (kBits % 8u != 0)
        value |= static_cast<uint32_t>(field & ((1u << (kBits % 8u)) - 1u)) << (kBits - kBits % 8u);
    return static_cast<int32_t>(value);
}

}  // namespace

EngineString NetworkViewId::toString() const {
    char text[128];
    if (kind != 0) std::snprintf(text, sizeof text, "scene id %d, level prefix %d", number, levelPrefix);
    else std::snprintf(text, sizeof text, "allocated id %d", number);
    return EngineString(text);
}

bool NetworkViewId::write(BitStream& stream) const {
    // As unsigned values, negative numbers and prefixes become huge, fail every limit below and
    // end in the report instead of being cut to fit.
    const uint32_t value = static_cast<uint32_t>(number);
    const uint32_t prefix = static_cast<uint32_t>(levelPrefix);
    if (kind == 0) {
        if (value <= kMaxShortAllocated) {
            stream.Write0();
            stream.Write1();
            writeNumber(stream, value, 14);
            return true;
        }
        if (value <= kMaxLongAllocated) {
            stream.Write1();
            stream.Write0();
            stream.Write1();
            writeNumber(stream, value, 29);
            return true;
        }
    } else {
        // Both values have to fit: prefix 15 with number 1023 takes 16 bits, while prefix 16 with
        // number 1 already needs the 32-bit form.
        if (value <= kMaxShortSceneNumber && prefix <= kMaxShortScenePrefix) {
            stream.Write0();
            stream.Write0();
            writeNumber(stream, prefix, 4);
            writeNumber(stream, value, 10);
            return true;
        }
        if (value <= kMaxLongSceneNumber && prefix <= kMaxLongScenePrefix) {
            stream.Write1();
            stream.Write0();
            stream.Write0();
            writeNumber(stream, prefix, 15);
            writeNumber(stream, value, 14);
            return true;
        }
    }
    const EngineString text = toString();
    char message[192];
    std::snprintf(message, sizeof message, "view id (%s) is too large for the wire; the message is not sent", text.c_str());
    reportError(message, 0, __FILE__, __LINE__, kReportError, 0);
    return false;
}

bool NetworkViewId::read(BitStream& stream) {
    *this = NetworkViewId{};
    const uint32_t unread = stream.GetNumberOfUnreadBits();
    if (unread < 16u) return false;
    // The bits of every form in one window: the widest that is read takes 32.
    const uint32_t offset = stream.GetReadOffset();
    const uint64_t window = stream.readView().windowAt(offset);
    uint32_t size = 16;
    if ((window >> 63) != 0) {
        size = ((window >> 62) & 1u) != 0 ? 64u : 32u;
        // Short of the form: the two size bits are read.
        if (unread - 2u < size - 2u) {
            stream.setReadOffsetUnchecked(offset + 2u);
            return false;
        }
    }
    // The kind bit follows the size bits, which are one bit in the short form and two in the
    // others.
    const bool allocated = ((window >> (size == 16 ? 62u : 61u)) & 1u) != 0;
    NetworkViewId id;
    id.kind = allocated ? 0 : 1;
    if (size == 16) {
        if (allocated) {
            id.number = numberAt<14>(window, 61);
        } else {
            id.levelPrefix = numberAt<4>(window, 61);
            id.number = numberAt<10>(window, 57);
        }
    } else if (size == 32) {
        if (allocated) {
            id.number = numberAt<29>(window, 60);
        } else {
            id.levelPrefix = numberAt<15>(window, 60);
            id.number = numberAt<14>(window, 45);
        }
    }
    // The reserved wide form ends after its kind bit.
    stream.setReadOffsetUnchecked(offset + (size == 64 ? 3u : size));
    *this = id;
    return true;
}

void NetworkViewIdAllocator::configure(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayerId,
                                       int32_t ownPlayerId) {
    batchSize_ = batchSize;
    minimumAvailable_ = minimumAvailable;
    serverPlayerId_ = serverPlayerId;
    ownPlayerId_ = ownPlayerId;
    // Batch numbers are positions in this list, so emptying it makes the next recorded batch
    // number 0 again.
    batchOwners_.clear();
    grantedBatches_.clear();
    freeRanges_.clear();
    pendingBatchRequests_ = 0;
}

int32_t NetworkViewIdAllocator::batchesNeeded() const {
    // Batches already asked for count as available, so repeated calls do not ask for them twice.
    int64_t available = static_cast<int64_t>(batchSize_) * pendingBatchRequests_;
    for (const Range& range : freeRanges_) available += range.count;
    if (batchSize_ <= 0 || available >= minimumAvailable_) return 0;
    // Rounds up. With batches of 50 and a minimum of 100, nothing at hand gives 99 / 50 + 1 = 2,
    // and 60 at hand gives 39 / 50 + 1 = 1.
    return static_cast<int32_t>((minimumAvailable_ - available - 1) / batchSize_ + 1);
}

NetworkViewId NetworkViewIdAllocator::allocate() {
    if (freeRanges_.empty()) return NetworkViewId{};
    Range& range = freeRanges_.front();
    const NetworkViewId id = NetworkViewId::makeAllocated(range.first);
    ++range.first;
    // The erase ends the life of the range reference, so the id is made before it.
    if (--range.count <= 0) freeRanges_.erase(freeRanges_.begin());
    return id;
}

int32_t NetworkViewIdAllocator::addBatchOwner(int32_t playerId) {
    batchOwners_.push_back(playerId);
    return static_cast<int32_t>(batchOwners_.size() - 1);
}

int32_t NetworkViewIdAllocator::batchCountOf(int32_t playerId) const {
    return static_cast<int32_t>(std::count(batchOwners_.begin(), batchOwners_.end(), playerId));
}

// Tested in 64 bits, so the test itself cannot overflow. With a size of 50 the last batch that
// passes is 42949671; callers can then multiply batch by size in 32 bits.
bool NetworkViewIdAllocator::batchInRange(int32_t batch, int32_t batchSize) {
    return batch >= 0 && batchSize > 0 &&
           (int64_t(batch) + 1) * int64_t(batchSize) <= int64_t(std::numeric_limits<int32_t>::max());
}

bool NetworkViewIdAllocator::addOwnBatch(int32_t batch) {
    if (!batchInRange(batch, batchSize_)) return false;
    // Allocated number 0 equals the zero id, which allocate uses to say that nothing is left. With
    // a size of 50, batch 0 gives 1 to 49 and batch 3 gives 150 to 199.
    if (batch == 0) freeRanges_.push_back({1, batchSize_ - 1});
    else freeRanges_.push_back({batch * batchSize_, batchSize_});
    return true;
}

bool NetworkViewIdAllocator::addGrantedBatch(int32_t batch) {
    if (!batchInRange(batch, batchSize_)) return false;
    grantedBatches_.push_back(batch);
    freeRanges_.push_back({batch * batchSize_, batchSize_});
    return true;
}

int32_t NetworkViewIdAllocator::ownerOf(const NetworkViewId& id) const {
    if (id.kind != 0) return serverPlayerId_;
    if (batchSize_ <= 0) return -1;
    const uint32_t batch = static_cast<uint32_t>(id.number) / static_cast<uint32_t>(batchSize_);
    // Without granted batches the recorded owners decide: number 120 with a size of 50 is in batch
    // 2. A negative number turns into a very high batch, normally past the list, and gives -1.
    if (grantedBatches_.empty()) return batch < batchOwners_.size() ? batchOwners_[batch] : -1;
    for (int32_t granted : grantedBatches_) {
        if (static_cast<uint32_t>(granted) == batch) return ownPlayerId_;
    }
    // With granted batches, a number outside them is put down to the server, since this side has
    // no record of which other player holds it.
    return serverPlayerId_;
}

}  // namespace engine::net
