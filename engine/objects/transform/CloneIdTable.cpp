/*
 * Maps source ids to clone ids by a binary search that holds only while the pairs are sorted, so
 * sortBySource must run after the last append; a miss is 0, which the functor turns into the
 * unchanged id.
 */
#include "objects/transform/CloneIdTable.h"

#include <algorithm>

namespace engine {

void CloneIdTable::sortBySource() {
    std::sort(pairs_.begin(), pairs_.end(),
              [](const CloneIdPair& a, const CloneIdPair& b) { return a.source < b.source; });
}

InstanceId CloneIdTable::findClone(InstanceId source) const {
    const CloneIdPair* at = std::lower_bound(
        pairs_.begin(), pairs_.end(), source, [](const CloneIdPair& pair, InstanceId id) { return pair.source < id; });
    return at != pairs_.end() && at->source == source ? at->clone : 0;
}

InstanceId CloneIdRemapFunctor::operator()(InstanceId id, uint32_t) {
    const InstanceId clone = table_.findClone(id);
    return clone != 0 ? clone : id;
}

}  // namespace engine
