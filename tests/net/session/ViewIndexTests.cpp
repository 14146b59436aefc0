#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "net/session/ViewIndex.h"

namespace engine::test {
namespace {

using namespace engine::net;

// The index only hands the pointers back, so stand-ins do.
NetView* viewAt(size_t i) {
    static char storage[4096];
    return reinterpret_cast<NetView*>(&storage[i]);
}

// What the index has to answer: the first listed view with the id, as a walk of the lists would.
NetView* firstWith(const std::vector<NetworkViewId>& ids, const NetworkViewId& id) {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return viewAt(i);
    return nullptr;
}

void fill(ViewIndex& index, const std::vector<NetworkViewId>& ids) {
    index.rebuild([&](auto&& add) {
        for (size_t i = 0; i < ids.size(); ++i)
            add(ids[i], viewAt(i));
    });
}

std::string text(const NetworkViewId& id) {
    return "{" + std::to_string(id.levelPrefix) + ", " + std::to_string(id.number) + ", " + std::to_string(id.kind) +
           "}";
}

// a + step, wrapping at the ends of the range.
int32_t plus(int32_t a, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(step));
}

// Every listed id, and every id next to one in any of its three fields.
void expectFirstMatches(const ViewIndex& index, const std::vector<NetworkViewId>& ids, const std::string& row) {
    std::vector<NetworkViewId> queries = ids;
    for (const NetworkViewId& id : ids) {
        for (int32_t step : {-1, 1}) {
            queries.push_back({plus(id.levelPrefix, step), id.number, id.kind});
            queries.push_back({id.levelPrefix, plus(id.number, step), id.kind});
            queries.push_back({id.levelPrefix, id.number, plus(id.kind, step)});
        }
    }
    queries.push_back(NetworkViewId{});
    for (const NetworkViewId& query : queries)
        EXPECT_EQ(index.find(query), firstWith(ids, query)) << row << ": id " << text(query);
}

NetworkViewId scene(int32_t prefix, int32_t number) { return {prefix, number, 1}; }
NetworkViewId allocated(int32_t number) { return {0, number, 0}; }

std::vector<NetworkViewId> sceneRun(int32_t first, int32_t count) {
    std::vector<NetworkViewId> ids;
    for (int32_t n = first; n < first + count; ++n)
        ids.push_back(scene(0, n));
    return ids;
}

struct ListedIds {
    const char* name;
    std::vector<NetworkViewId> ids;
};

TEST(SessionViewIndexTest, AnswersTheFirstViewWithEachId) {
    std::vector<NetworkViewId> batches;
    for (int32_t n = 2000; n < 2100; ++n)
        batches.push_back(allocated(n));
    batches.push_back(allocated(1));  // the numbered run starts here, so the batch is looked up by hash
    std::vector<NetworkViewId> gaps = sceneRun(1, 40);
    gaps.push_back(scene(0, 100000));
    gaps.push_back(allocated(INT32_MAX));
    gaps.push_back(allocated(INT32_MIN));
    gaps.push_back(scene(0, -5));
    const ListedIds rows[] = {
        {"no views", {}},
        {"a run of scene ids", sceneRun(1, 300)},
        {"both kinds with the same numbers", {scene(0, 1), allocated(1), scene(0, 2), allocated(2), allocated(3)}},
        {"an id twice", {scene(0, 4), scene(0, 5), scene(0, 4), scene(0, 5)}},
        {"one number under several prefixes",
         {scene(0, 7), scene(3, 7), scene(0, 7), scene(3, 7), scene(9, 7), scene(0, 8), scene(9, 7), scene(3, 8)}},
        {"allocated batches far from 0, and one low id", batches},
        {"numbers far outside the run, negative and extreme", gaps},
        {"kinds other than scene and allocated", {{0, 3, 2}, {0, 3, -1}, {0, 3, 1}, {0, 3, 2}, {5, 3, 7}, {0, 3, 0}}},
        {"the zero id", {NetworkViewId{}, scene(0, 1), NetworkViewId{}}},
    };
    for (const ListedIds& row : rows) {
        ViewIndex index;
        fill(index, row.ids);
        expectFirstMatches(index, row.ids, row.name);
    }
}

// Many views over few numbers, prefixes and kinds, so every kind of collision
// occurs, some after a number's slot already holds views.
TEST(SessionViewIndexTest, CrowdedIdsKeepTheFirstMatch) {
    std::vector<NetworkViewId> ids;
    uint32_t state = 12345;
    auto next = [&](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int32_t>((state >> 16) % range);
    };
    for (int i = 0; i < 2000; ++i)
        ids.push_back({next(4), next(600), next(3)});
    ViewIndex index;
    fill(index, ids);
    expectFirstMatches(index, ids, "crowded");
}

TEST(SessionViewIndexTest, ARebuildForgetsWhatWasThere) {
    ViewIndex index;
    fill(index, {scene(0, 1), scene(2, 1), {0, 9, 5}, allocated(70000)});
    const std::vector<NetworkViewId> after = {scene(0, 3), allocated(1), {0, 9, 6}, scene(1, 3)};
    fill(index, after);
    expectFirstMatches(index, after, "after the rebuild");
    EXPECT_EQ(index.find(scene(2, 1)), nullptr);
    EXPECT_EQ(index.find({0, 9, 5}), nullptr);
    index.clear();
    EXPECT_EQ(index.find(scene(0, 3)), nullptr);
}

}  // namespace
}  // namespace engine::test
