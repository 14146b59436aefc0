/*
 * Checks a map from text to integer id that can fold case, chain entries by a secondary key and
 * serve readers during an insert. A caller first turns the text into a probe, and the same probe
 * then serves both the search and the making of a new entry. The helpers below wrap that sequence,
 * and the tests vary key length, letter case, threads and secondary keys.
 */
#include "core/containers/TextIdMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Returns the id already stored if the text is found, and otherwise inserts and returns the new
// one. A result that differs from `id` thus shows that the text matched an earlier key.
int32_t insertNew(TextIdMap& map, const char* text, int32_t id, uint32_t secondary = 0) {
    const TextIdMap::Probe probe = map.probe(text);
    int32_t found = -1;
    if (map.find(probe, &found)) return found;
    map.insertEntry(map.makeEntry(probe, id, secondary));
    return id;
}

bool lookup(const TextIdMap& map, const char* text, int32_t* id) { return map.find(map.probe(text), id); }

TEST(TextIdMapTest, FindsEveryKeyThroughGrowthAndKeepsKeyAddresses) {
    TextIdMap map(kMemDefault, false);
    std::vector<std::string> texts;
    // The tail of 0 to 22 letters varies the key lengths and makes some texts prefixes of others:
    // 1 gives "name1x", 23 gives "name23" with no tail.
    for (int i = 0; i < 2000; ++i) texts.push_back("name" + std::to_string(i) + std::string(i % 23, 'x'));
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(insertNew(map, texts[i].c_str(), i * 3), i * 3);
    // Taken after all inserts; the later comparison shows that lookups leave the stored key where
    // it is.
    const char* firstKey = map.entryAt(0).key;
    EXPECT_EQ(map.size(), 2000);
    for (int i = 0; i < 2000; ++i) {
        int32_t id = -1;
        ASSERT_TRUE(lookup(map, texts[i].c_str(), &id)) << texts[i];
        EXPECT_EQ(id, i * 3);
    }
    int32_t id = -1;
    EXPECT_FALSE(lookup(map, "name1", &id)) << "a prefix of the key \"name1x\"";
    EXPECT_FALSE(lookup(map, "", &id));
    EXPECT_FALSE(lookup(map, "name2000", &id));
    EXPECT_EQ(map.entryAt(0).key, firstKey);
    EXPECT_STREQ(firstKey, "name0");
}

TEST(TextIdMapTest, CaseFoldingTouchesOnlyTheLettersAToZ) {
    TextIdMap map(kMemDefault, true);
    insertNew(map, "Queue", 1);
    insertNew(map, "LongerThanEightBytes", 2);
    insertNew(map, "\xC4rger", 3);  // a byte of 0x80 and above is compared as it is
    struct Case {
        const char* text;
        int32_t id;  // -1: absent
    };
    const Case cases[] = {
        {"QUEUE", 1}, {"queue", 1}, {"qUeUe", 1}, {"longerthaneightbytes", 2}, {"LONGERTHANEIGHTBYTES", 2},
        {"Queue@", -1}, {"Q[eue", -1}, {"\xE4rger", -1}, {"\xC4RGER", 3}, {"Queu", -1},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        const bool found = lookup(map, c.text, &id);
        EXPECT_EQ(found ? id : -1, c.id) << c.text;
    }
    // Brackets and at-signs sit next to the letters in ASCII and must not fold.
    EXPECT_EQ(insertNew(map, "a@", 10), 10);
    // '@' is 0x40 and '`' is 0x60, one bit (0x20) apart like 'A' and 'a'. Folding by that bit
    // alone would match "a@" here and return 10. '[' and '{' form the same kind of pair.
    EXPECT_EQ(insertNew(map, "a`", 11), 11);
    EXPECT_EQ(insertNew(map, "a[", 12), 12);
    EXPECT_EQ(insertNew(map, "a{", 13), 13);
}

TEST(TextIdMapTest, ReadersFindPublishedKeysWhileOneThreadInserts) {
    TextIdMap map(kMemDefault, false);
    constexpr int kKeys = 5000;
    std::vector<std::string> texts;
    for (int i = 0; i < kKeys; ++i) texts.push_back("key" + std::to_string(i));
    std::atomic<int> published{0};
    std::vector<std::thread> readers;
    // Readers count mismatches here, and the main thread checks the total once they have finished.
    std::atomic<int> wrong{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (published.load(std::memory_order_acquire) < kKeys) {
                const int upTo = published.load(std::memory_order_acquire);
                // Rechecks up to 50 of the newest published keys, where a race with the insert
                // would show. The acquire load of `published` makes the inserts before it visible.
                for (int i = upTo > 50 ? upTo - 50 : 0; i < upTo; ++i) {
                    int32_t id = -1;
                    if (!lookup(map, texts[i].c_str(), &id) || id != i) wrong.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < kKeys; ++i) {
        // The insert must come before the release store, since a reader may look the key up as
        // soon as the count covers it.
        insertNew(map, texts[i].c_str(), i);
        published.store(i + 1, std::memory_order_release);
    }
    // The threads use the map and the counters by reference, so they must end before these go out
    // of scope.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TextIdMapTest, SecondaryKeysChainTheirEntriesInInsertionOrder) {
    TextIdMap map(kMemDefault, false, true);
    for (int i = 0; i < 300; ++i) insertNew(map, ("k" + std::to_string(i)).c_str(), i, static_cast<uint32_t>(i % 7));
    std::vector<int32_t> chain;
    for (const TextIdMap::Entry* e = map.firstWithSecondaryKey(3); e != nullptr; e = e->nextWithSecondaryKey) {
        chain.push_back(e->id);
    }
    // Ids 3, 10, 17 and so on up to 297 share key 3: (297 - 3) / 7 + 1 = 43. Keys run from 0 to 6,
    // so 7 has no chain.
    ASSERT_EQ(chain.size(), 43u);
    for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i], static_cast<int32_t>(3 + 7 * i));
    EXPECT_EQ(map.firstWithSecondaryKey(7), nullptr);
}

}  // namespace
}  // namespace engine
