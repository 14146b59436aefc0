#pragma once
// The id that names a synchronised component on every peer: scene ids carry
// the level prefix of their level, allocated ids come from batches the server
// hands out. On the wire an id takes its compact form, 16 bits for small
// numbers and 32 for larger ones; the first one or two bits give the size.

#include <cstdint>
#include <vector>

#include "core/containers/EngineString.h"

namespace engine::net {

class BitStream;

struct NetworkViewId {
    int32_t levelPrefix = 0;
    int32_t number = 0;
    // 0 allocated, 1 scene.
    int32_t kind = 0;

    static NetworkViewId makeScene(int32_t number) { return {0, number, 1}; }
    static NetworkViewId makeAllocated(int32_t number) { return {0, number, 0}; }
    void setLevelPrefix(int32_t prefix) { levelPrefix = prefix; }
    bool isZero() const { return levelPrefix == 0 && number == 0 && kind == 0; }

    bool operator==(const NetworkViewId& other) const {
        return levelPrefix == other.levelPrefix && number == other.number && kind == other.kind;
    }
    bool operator!=(const NetworkViewId& other) const { return !(*this == other); }

    EngineString toString() const;

    // The stored form: number then kind; the prefix is not stored.
    static constexpr const char* kTypeName = "NetworkViewId";
    template <typename Kind>
    void transferFields(Kind& archive) {
        archive.field("number", number);
        archive.field("kind", kind);
    }

    // The compact form. An id too large for the largest form of its kind writes
    // nothing, is reported and answers false: the caller must not send the message.
    bool write(BitStream& stream) const;
    // False, and the zero id, when the stream holds too few bits for the form.
    bool read(BitStream& stream);
};

// Hands out allocated numbers from batches and answers who owns an id. The
// server records one owner per batch; a client knows the batches granted to it.
class NetworkViewIdAllocator {
public:
    struct Range {
        int32_t first = 0;
        int32_t count = 0;
    };

    NetworkViewIdAllocator() { configure(50, 100, 0, -1); }

    // Stores the four values and empties the batches and ranges.
    void configure(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayerId, int32_t ownPlayerId);
    // Whole batches to ask for so that at least minimumAvailable numbers are at hand.
    int32_t batchesNeeded() const;
    // The next free number as an allocated id; the zero id when none is left.
    NetworkViewId allocate();
    // Server: records the owner of the next batch; returns its batch number.
    int32_t addBatchOwner(int32_t playerId);
    // Server: the batches recorded for the player.
    int32_t batchCountOf(int32_t playerId) const;
    // Whether every number of the batch fits an id number (a batch from the
    // wire can be anything).
    static bool batchInRange(int32_t batch, int32_t batchSize);
    // Server: adds one of its own batches to the free ranges (batch 0 leaves
    // out number 0). False, and nothing added, for a batch out of range.
    bool addOwnBatch(int32_t batch);
    // Client: a batch the server granted; false, and nothing added, for a
    // batch out of range.
    bool addGrantedBatch(int32_t batch);
    // The owning player, or -1 (server, a batch beyond the recorded ones).
    int32_t ownerOf(const NetworkViewId& id) const;

    int32_t pendingBatchRequests() const { return pendingBatchRequests_; }
    void setPendingBatchRequests(int32_t count) { pendingBatchRequests_ = count; }
    int32_t batchSize() const { return batchSize_; }
    int32_t minimumAvailable() const { return minimumAvailable_; }
    int32_t ownPlayerId() const { return ownPlayerId_; }
    int32_t serverPlayerId() const { return serverPlayerId_; }
    const std::vector<Range>& freeRanges() const { return freeRanges_; }

private:
    std::vector<int32_t> batchOwners_;
    std::vector<int32_t> grantedBatches_;
    std::vector<Range> freeRanges_;
    int32_t batchSize_ = 50;
    int32_t minimumAvailable_ = 100;
    int32_t pendingBatchRequests_ = 0;
    int32_t ownPlayerId_ = -1;
    int32_t serverPlayerId_ = 0;
};

}  // namespace engine::net
