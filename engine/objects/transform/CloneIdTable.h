#pragma once
// The pairs {source id, clone id} of one cloning: appended while the
// structure is copied, then sorted by source id so that every later look-up
// is a binary search. The remap functor answers a source id of the set with
// its clone's id and every other id with itself, so references into the
// cloned set move to the clones and references out of it stay.
//
// Lives on the stack of one cloning, storage under the scratch label. One thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/model/InstanceId.h"
#include "objects/serialize/ReferenceRemapper.h"

namespace engine {

struct CloneIdPair {
    InstanceId source;
    InstanceId clone;
};
static_assert(sizeof(CloneIdPair) == 8, "a clone pair is two ids");

class CloneIdTable {
public:
    static constexpr uint32_t kReservedPairs = 64;

    CloneIdTable() : pairs_(kMemScratch) {}

    void reserve(uint32_t n) { pairs_.reserve(n); }
    void append(InstanceId source, InstanceId clone) { pairs_.push_back(CloneIdPair{source, clone}); }
    void sortBySource();
    // The clone of a source id after sortBySource; 0 when the id is not in the table.
    InstanceId findClone(InstanceId source) const;

    int32_t size() const { return pairs_.size(); }
    const CloneIdPair& operator[](int32_t index) const { return pairs_[index]; }
    const CloneIdPair* begin() const { return pairs_.begin(); }
    const CloneIdPair* end() const { return pairs_.end(); }
    // Forgets the pairs from index on (a cloning that failed half-way).
    void truncate(int32_t size) { pairs_.resize(size); }

private:
    DynamicArray<CloneIdPair> pairs_;
};

class CloneIdRemapFunctor final : public ReferenceFunctor {
public:
    explicit CloneIdRemapFunctor(const CloneIdTable& table) : table_(table) {}
    InstanceId operator()(InstanceId id, uint32_t flags) override;

private:
    const CloneIdTable& table_;
};

}  // namespace engine
