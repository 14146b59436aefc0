/*
 * These tests query a table that links names to ids, and ids to entries holding a 16-byte
 * identifier and dependency ids. A dependency query turns its name into an id, follows the ids
 * through the entries, then turns them back into names sorted as text. Looking up an id that has
 * no name or entry inserts an empty element at its sorted place, so even a query can change the
 * table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loading/IdentifierTableAsset.h"
#include "loading/LoadingTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// SetUp builds a new table for every test, so a test may rename, mark or add elements without
// affecting the others.
class IdentifierTableAssetTest : public LoadingObjectsFixture {
protected:
    void SetUp() override {
        LoadingObjectsFixture::SetUp();
        table = make<IdentifierTableAsset>();
        // Sorted by id as stored data is. 1 -> 2 -> 3 -> 1 is a cycle; 4 lists 5 twice.
        addName(1, "levels/one");
        addName(2, "levels/two");
        addName(3, "levels/three");
        addName(4, "Shared/Upper");
        addName(5, "common");
        addEntry(1, {2}, 0x11);
        addEntry(2, {3}, 0x22);
        addEntry(3, {1, 5}, 0x33);
        // Name 5 gets no entry of its own, which the missing-entry test relies on.
        addEntry(4, {5, 1, 5}, 0x44);
        table->markedIds().push_back(5);
        table->markedIds().push_back(2);
    }

    // Appends without sorting, so calls have to come in ascending id order; the same holds for
    // addEntry.
    void addName(int32_t id, const char* name) {
        IdentifierTableNameById& element = table->namesById().emplace_back();
        element.id = id;
        element.name.assignText(name, kMemString);
    }

    void addEntry(int32_t id, std::vector<int32_t> dependencies, uint8_t fill) {
        IdentifierTableEntryById& element = table->entriesById().emplace_back();
        element.id = id;
        // With all bytes equal, checking any single one identifies the entry, as bytes[7] == 0x22
        // does for entry 2.
        for (uint8_t& byte : element.entry.identifier.bytes) byte = fill;
        for (int32_t dependency : dependencies) element.entry.dependencyIds.push_back(dependency);
    }

    static std::vector<std::string> strings(const StringList& list) {
        return std::vector<std::string>(list.begin(), list.end());
    }

    IdentifierTableAsset* table = nullptr;
};

TEST_F(IdentifierTableAssetTest, NamesMatchAfterLowerCasingAndTurningBackslashesIntoSlashes) {
    struct Case {
        const char* query;
        int32_t id;
    };
    // Only the query is converted: "LEVELS\\ONE" becomes "levels/one" and matches id 1. A result
    // of -1 means not found, and "levels/thre" shows that a prefix is not enough.
    const Case cases[] = {
        {"levels/one", 1}, {"LEVELS\\ONE", 1}, {"Levels/Two", 2}, {"levels/thre", -1}, {"", -1},
        // A stored name with capitals is never found.
        {"Shared/Upper", -1}, {"shared/upper", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(table->findIdByName(c.query), c.id) << c.query;
}

TEST_F(IdentifierTableAssetTest, AllDependenciesOfACycleListEveryOtherMemberOnceAndNeverTheQueriedOne) {
    StringList out;
    // The query must replace what the list already holds, not append to it.
    out.emplace_back("left over");
    table->getAllDependencies("levels/one", out);
    // The walk goes 1 -> 2 -> 3 -> {1, 5}. Id 1 is the queried one and is left out, and 5 leads
    // nowhere, leaving 2, 3 and 5, sorted by name rather than by id.
    EXPECT_EQ(strings(out), (std::vector<std::string>{"common", "levels/three", "levels/two"}));
    table->getAllDependencies("LEVELS/THREE", out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"common", "levels/one", "levels/two"}));
    table->getAllDependencies("Shared/Upper", out);
    EXPECT_TRUE(out.empty()) << "an unknown name gives nothing";
}

TEST_F(IdentifierTableAssetTest, AMillionLinkChainIsWalkedWithoutRecursion) {
    // A table of its own: 10 -> 11 -> ... -> 1,000,009, every entry named.
    IdentifierTableAsset* chain = make<IdentifierTableAsset>();
    constexpr int32_t kFirst = 10;
    constexpr int32_t kLinks = 1000000;
    chain->namesById().reserve(kLinks);
    chain->entriesById().reserve(kLinks);
    for (int32_t id = kFirst; id < kFirst + kLinks; ++id) {
        IdentifierTableNameById& name = chain->namesById().emplace_back();
        name.id = id;
        // All the later elements share one name, so the expected count holds only if duplicates
        // are removed by id and not by text.
        name.name.assignText(id == kFirst ? "start" : "link", kMemString);
        IdentifierTableEntryById& entry = chain->entriesById().emplace_back();
        entry.id = id;
        // The last entry lists nothing; a link to 1,000,010 would name an id absent from the
        // table.
        if (id + 1 < kFirst + kLinks) entry.entry.dependencyIds.push_back(id + 1);
    }
    StringList out;
    chain->getAllDependencies("start", out);
    EXPECT_EQ(out.size(), size_t(kLinks - 1));
}

TEST_F(IdentifierTableAssetTest, DirectDependenciesKeepDuplicatesSorted) {
    // Entry 4 is reached through an id, its name being stored in capitals.
    IdentifierTableNameById& upper = table->namesById()[3];
    upper.name.assignText("shared/upper", kMemString);
    StringList out;
    table->getDirectDependencies("shared/upper", out);
    // The stored list is {5, 1, 5}, so "common" appears twice here, while the full walk below
    // lists it once.
    EXPECT_EQ(strings(out), (std::vector<std::string>{"common", "common", "levels/one"}));
    table->getAllDependencies("shared/upper", out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"common", "levels/one", "levels/three", "levels/two"}));
}

TEST_F(IdentifierTableAssetTest, AllAndMarkedNamesComeBackSorted) {
    StringList out;
    table->getAllNames(out);
    // Capitals sort first because the comparison is by character code: 'S' is 0x53 and 'c' is
    // 0x63.
    EXPECT_EQ(strings(out), (std::vector<std::string>{"Shared/Upper", "common", "levels/one", "levels/three",
                                                      "levels/two"}));
    table->getMarkedNames(out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"common", "levels/two"}));
}

TEST_F(IdentifierTableAssetTest, AnUnknownNameReportsAndGivesZeroBytes) {
    ReportCapture capture;
    const Identifier16 id = table->getIdentifier("nowhere");
    EXPECT_TRUE(id.isZero());
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("nowhere"));
    EXPECT_EQ(table->getIdentifier("levels/two").bytes[7], 0x22);
    // The successful lookup above adds no report, so the total stays at one.
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(IdentifierTableAssetTest, AKnownNameWithoutAnEntryGivesZerosAndLeavesAnEmptyEntryInPlace) {
    ReportCapture capture;
    EXPECT_TRUE(table->getIdentifier("common").isZero());
    EXPECT_EQ(capture.count(), 0u);
    // SetUp made four entries; the lookup of id 5 added the fifth.
    ASSERT_EQ(table->entriesById().size(), 5);
    EXPECT_EQ(table->entriesById()[4].id, 5) << "inserted at its sorted place";
    EXPECT_TRUE(table->entriesById()[4].entry.dependencyIds.empty());
}

TEST_F(IdentifierTableAssetTest, AnIdWithoutANameGivesTheEmptyTextAndGetsAnEmptyName) {
    // Neither 0 nor 7 has a name. Looking them up grows the names from five to seven, with 0
    // placed before id 1 and 7 after id 5.
    table->markedIds().push_back(0);
    table->entriesById()[0].entry.dependencyIds.push_back(7);
    StringList out;
    table->getMarkedNames(out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"", "common", "levels/two"}));
    table->getDirectDependencies("levels/one", out);
    EXPECT_EQ(strings(out), (std::vector<std::string>{"", "levels/two"}));
    ASSERT_EQ(table->namesById().size(), 7);
    EXPECT_EQ(table->namesById()[0].id, 0);
    EXPECT_EQ(table->namesById()[6].id, 7);
}

TEST_F(IdentifierTableAssetTest, TheConstructorSetsTheLoadedAssetFlags) {
    const uint32_t flags = table->getFlags();
    // Bits count from 0, so the required ones together make 0x7A000. Bit 14 lies inside that range
    // but must stay clear, and bits not listed in either loop are left unchecked.
    for (uint32_t bit : {13u, 15u, 16u, 17u, 18u}) EXPECT_TRUE(flags & (1u << bit)) << bit;
    for (uint32_t bit : {14u, 19u}) EXPECT_FALSE(flags & (1u << bit)) << bit;
}

}  // namespace
}  // namespace engine::test
