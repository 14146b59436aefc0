#include "net/state/NetworkViewId.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/log/Report.h"
#include "net/peer/BitStream.h"

namespace engine::net {

namespace {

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
    stream.WriteBits(bytes, bits, true);
}

bool readNumber(BitStream& stream, uint32_t bits, int32_t* value) {
    uint8_t bytes[4] = {};
    if (!stream.ReadBits(bytes, bits, true)) return false;
    *value = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

}  // namespace

EngineString NetworkViewId::toString() const {
    char text[128];
    if (kind != 0) std::snprintf(text, sizeof text, "scene id %d, level prefix %d", number, levelPrefix);
    else std::snprintf(text, sizeof text, "allocated id %d", number);
    return EngineString(text);
}

bool NetworkViewId::write(BitStream& stream) const {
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
    if (stream.GetNumberOfUnreadBits() < 16u) return false;
    bool bit = false;
    stream.ReadBit(&bit);
    uint32_t size = 16;
    if (bit) {
        stream.ReadBit(&bit);
        size = bit ? 64u : 32u;
        if (stream.GetNumberOfUnreadBits() < size - 2u) return false;
    }
    bool allocated = false;
    stream.ReadBit(&allocated);
    NetworkViewId id;
    id.kind = allocated ? 0 : 1;
    bool ok = true;
    if (size == 16) {
        if (allocated) {
            ok = readNumber(stream, 14, &id.number);
        } else {
            ok = readNumber(stream, 4, &id.levelPrefix) && readNumber(stream, 10, &id.number);
        }
    } else if (size == 32) {
        if (allocated) {
            ok = readNumber(stream, 29, &id.number);
        } else {
            ok = readNumber(stream, 15, &id.levelPrefix) && readNumber(stream, 14, &id.number);
        }
    }
    if (!ok) return false;
    *this = id;
    return true;
}

void NetworkViewIdAllocator::configure(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayerId,
                                       int32_t ownPlayerId) {
    batchSize_ = batchSize;
    minimumAvailable_ = minimumAvailable;
    serverPlayerId_ = serverPlayerId;
    ownPlayerId_ = ownPlayerId;
    batchOwners_.clear();
    grantedBatches_.clear();
    freeRanges_.clear();
    pendingBatchRequests_ = 0;
}

int32_t NetworkViewIdAllocator::batchesNeeded() const {
    int64_t available = static_cast<int64_t>(batchSize_) * pendingBatchRequests_;
    for (const Range& range : freeRanges_) available += range.count;
    if (batchSize_ <= 0 || available >= minimumAvailable_) return 0;
    return static_cast<int32_t>((minimumAvailable_ - available - 1) / batchSize_ + 1);
}

NetworkViewId NetworkViewIdAllocator::allocate() {
    if (freeRanges_.empty()) return NetworkViewId{};
    Range& range = freeRanges_.front();
    const NetworkViewId id = NetworkViewId::makeAllocated(range.first);
    ++range.first;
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

bool NetworkViewIdAllocator::batchInRange(int32_t batch, int32_t batchSize) {
    return batch >= 0 && batchSize > 0 &&
           (int64_t(batch) + 1) * int64_t(batchSize) <= int64_t(std::numeric_limits<int32_t>::max());
}

bool NetworkViewIdAllocator::addOwnBatch(int32_t batch) {
    if (!batchInRange(batch, batchSize_)) return false;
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
    if (grantedBatches_.empty()) return batch < batchOwners_.size() ? batchOwners_[batch] : -1;
    for (int32_t granted : grantedBatches_) {
        if (static_cast<uint32_t>(granted) == batch) return ownPlayerId_;
    }
    return serverPlayerId_;
}

}  // namespace engine::net
