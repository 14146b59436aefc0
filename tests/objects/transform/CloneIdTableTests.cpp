#include <gtest/gtest.h>

#include "objects/transform/CloneIdTable.h"

namespace engine::test {
namespace {

TEST(CloneIdTable, LooksUpSourcesAfterSortingAndRemapsOnlyThem) {
    CloneIdTable table;
    table.reserve(CloneIdTable::kReservedPairs);
    // Appended in creation order (ids falling), as cloning appends them.
    const CloneIdPair pairs[] = {{-2, -102}, {-8, -104}, {40, -106}, {-4, -108}, {6, -110}};
    for (const CloneIdPair& pair : pairs) table.append(pair.source, pair.clone);
    table.sortBySource();
    for (int32_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].source, table[i].source);

    CloneIdRemapFunctor functor(table);
    for (const CloneIdPair& pair : pairs) {
        EXPECT_EQ(table.findClone(pair.source), pair.clone);
        EXPECT_EQ(functor(pair.source, 0), pair.clone);
    }
    // Ids outside the set, below, between and above the sources, and the null id.
    for (InstanceId outside : {-10, -6, 0, 5, 7, 42, -102}) {
        EXPECT_EQ(table.findClone(outside), 0) << outside;
        EXPECT_EQ(functor(outside, 0), outside) << outside;
    }
}

TEST(CloneIdTable, AnEmptyTableMapsEveryIdToItself) {
    CloneIdTable table;
    table.sortBySource();
    CloneIdRemapFunctor functor(table);
    EXPECT_EQ(functor(-2, 0), -2);
    EXPECT_EQ(table.findClone(-2), 0);
}

}  // namespace
}  // namespace engine::test
