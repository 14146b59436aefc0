/*
 * Exercises the registry that holds drawables in a packed array, with bounds and a visibility
 * state per entry. A typical test adds drawables, reports visible indices through notifyVisible,
 * closes the frame with endFrameVisibility, and reads back the entries and the calls the drawables
 * counted. Removal fills the hole with the last entry, so an index may be stale after any removal;
 * while the registry is iterated, removals wait for processPendingRemovals. Later tests cover the
 * transient group, whose entries are draw infos or requests resolved on first read, and the single
 * registry shared by the process.
 */
#include "drawing/nodes/RendererRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A drawable that counts the registry's calls.
class CountingDrawInfo : public RendererDrawInfo {
public:
    // The position on the x axis doubles as the drawable's identity: the centre of a box shows
    // whose bounds an entry holds. The drawable asks for the per-frame prepare pass, which a test
    // can switch off through preparesEachFrame.
    explicit CountingDrawInfo(float x) : RendererDrawInfo(kRendererKindRigidMesh) {
        place(x);
        preparesEachFrame = 1;
    }

    // Changes only the drawable. The registry keeps its old box until the entry is marked dirty
    // and updateDirtyBounds runs.
    void place(float x) {
        position = x;
        transformDirty = 1;
    }
    void updateBounds() override { renderData.worldBounds = AABB{Vector3{position, 0, 0}, Vector3{1, 1, 1}}; }
    // The count goes up before the hook runs, so a hook that removes the drawable still leaves the
    // notice counted. The hook runs while the registry is sending its notices.
    void onBecameVisible() override {
        ++visibleCalls;
        if (onVisible) onVisible();
    }
    void onBecameInvisible() override { ++invisibleCalls; }
    void prepareForCulling() override { ++prepareCalls; }
    // The registry calls this when it moves an entry; the removal tests rely on it to find a
    // drawable's current index.
    void setRegistryIndex(int32_t index) override { registryIndex = index; }

    float position = 0;
    int32_t visibleCalls = 0;
    int32_t invisibleCalls = 0;
    int32_t prepareCalls = 0;
    int32_t registryIndex = -1;
    std::function<void()> onVisible;
};

struct RegistryFixture : ::testing::Test {
    // `count` drawables at x = 0, 1, 2, ...; drawables[i] at entry i.
    void fill(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // Each drawable is allocated on its own because the registry holds raw pointers, which
            // must stay valid when the vector grows.
            drawables.push_back(std::make_unique<CountingDrawInfo>(static_cast<float>(i)));
            drawables.back()->registryIndex = registry.add(drawables.back().get());
            ASSERT_EQ(drawables.back()->registryIndex, i);
        }
    }
    // Reports these dynamic entries as seen by one camera. The lists only point into the
    // parameter, which lives until this call returns.
    void see(std::vector<int32_t> dynamicIndices) {
        VisibleEntryLists lists;
        lists.dynamicIndices = dynamicIndices.data();
        lists.dynamicCount = static_cast<int32_t>(dynamicIndices.size());
        registry.notifyVisible(lists);
    }
    // Every entry's drawable knows its index, and its bounds are its own.
    void expectConsistent() {
        for (int32_t i = 0; i < registry.rendererCount(); ++i) {
            auto* drawable = static_cast<CountingDrawInfo*>(registry.entry(i).drawInfo);
            if (drawable == nullptr) continue;
            EXPECT_EQ(drawable->registryIndex, i);
            EXPECT_EQ(registry.bounds(i).center.x, drawable->position) << "entry " << i;
        }
    }

    RendererRegistry registry;
    std::vector<std::unique_ptr<CountingDrawInfo>> drawables;
};

TEST_F(RegistryFixture, AddTakesTheBoundsAndPreparesTheDrawable) {
    fill(2);
    EXPECT_EQ(registry.getStaticCount(), 0);
    EXPECT_EQ(registry.getDynamicCount(), 2);
    // Adding a drawable prepares it once, so later counts start from 1, not 0.
    EXPECT_EQ(drawables[1]->prepareCalls, 1);
    EXPECT_EQ(registry.getDynamicBounds()[1].center.x, 1.0f);
    EXPECT_EQ(registry.visibilityState(1), 0);
    EXPECT_EQ(registry.entry(1).layer, 0);
    expectConsistent();
}

TEST_F(RegistryFixture, RemovalMovesTheLastEntryWithItsBoundsAndState) {
    struct Case {
        const char* name;
        int32_t count;
        int32_t removed;
        int32_t movedFrom;  // -1: nothing moves
    };
    // Removal swaps in the last entry. Removing 1 of 4 puts entry 3 at index 1 with its centre of
    // 3 and leaves three entries; removing the last, or the only one, moves nothing.
    const Case cases[] = {
        {"last", 4, 3, -1},
        {"middle", 4, 1, 3},
        {"first", 4, 0, 3},
        {"only", 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RendererRegistry fresh;
        std::vector<std::unique_ptr<CountingDrawInfo>> own;
        for (int32_t i = 0; i < c.count; ++i) {
            own.push_back(std::make_unique<CountingDrawInfo>(static_cast<float>(i)));
            own.back()->registryIndex = fresh.add(own.back().get());
        }
        // The last entry is visible, so its state byte must travel with it.
        const int32_t last = c.count - 1;
        VisibleEntryLists lists;
        lists.dynamicIndices = &last;
        lists.dynamicCount = 1;
        fresh.notifyVisible(lists);
        const uint8_t lastState = fresh.visibilityState(last);

        EXPECT_EQ(fresh.remove(c.removed), own[c.removed].get());
        ASSERT_EQ(fresh.rendererCount(), c.count - 1);
        if (c.movedFrom >= 0) {
            EXPECT_EQ(fresh.entry(c.removed).drawInfo, own[c.movedFrom].get());
            EXPECT_EQ(own[c.movedFrom]->registryIndex, c.removed);
            EXPECT_EQ(fresh.bounds(c.removed).center.x, static_cast<float>(c.movedFrom));
            EXPECT_EQ(fresh.visibilityState(c.removed), lastState);
        }
        for (int32_t i = 0; i < fresh.rendererCount(); ++i) {
            if (i != c.removed) {
                EXPECT_EQ(fresh.entry(i).drawInfo, own[i].get());
            }
        }
    }
}

TEST_F(RegistryFixture, ChurnAcrossGrowthKeepsEntriesBoundsAndStatesTogether) {
    // Past several doublings of the arrays, with visible entries and a dirty
    // one in the list while scattered removals move entries about.
    fill(300);
    // Three scattered entries get the visible state. 7 and 299 survive the removals below and
    // carry it to whatever index they end at; 150 is removed.
    see({7, 150, 299});
    // 12 stays and must be refreshed; 120 goes while listed.
    for (int32_t dirty : {12, 120}) {
        // Marking only lists the entry; the new position is read when updateDirtyBounds runs, so
        // it may change after the mark.
        registry.markEntryDirty(dirty);
        drawables[dirty]->place(1000.0f + static_cast<float>(dirty));
    }
    std::vector<int32_t> removedOrder;
    // 37 and 300 share no factor, so the 200 values are all different. 120 comes up at i = 60
    // (2220 % 300), while 12 would need i = 276 and therefore stays.
    for (int32_t i = 0; i < 200; ++i) removedOrder.push_back((i * 37) % 300);
    for (int32_t which : removedOrder) {
        // The index is looked up each time, as an earlier removal may have moved this drawable.
        ASSERT_EQ(registry.remove(drawables[which]->registryIndex), drawables[which].get());
        drawables[which]->registryIndex = -1;
    }
    ASSERT_EQ(registry.rendererCount(), 100);
    // The list must follow moves and drop removed entries; a leftover index past the end would
    // make the refresh below work on an entry that no longer exists.
    for (int32_t index : registry.dirtyList()) EXPECT_LT(index, registry.rendererCount());
    registry.updateDirtyBounds();
    expectConsistent();
    for (int32_t i = 0; i < registry.rendererCount(); ++i) {
        const float x = static_cast<CountingDrawInfo*>(registry.entry(i).drawInfo)->position;
        const bool seen = x == 7.0f || x == 150.0f || x == 299.0f;
        EXPECT_EQ(registry.visibilityState(i), seen ? (kVisibleThisFrame | kVisibilityNotified) : 0) << "x " << x;
    }
    // The drawables still registered are exactly those never removed.
    int32_t registered = 0;
    for (const auto& drawable : drawables) registered += drawable->registryIndex >= 0 ? 1 : 0;
    EXPECT_EQ(registered, 100);
}

TEST_F(RegistryFixture, AnEmptyLastEntryIsDroppedNotMoved) {
    fill(2);
    registry.appendNode(nullptr, 0, AABB{});
    // Three entries become two because the empty one at the end is popped. Index 0 keeps its
    // drawable although remove has returned it, and entry 1 does not shift.
    EXPECT_EQ(registry.remove(0), drawables[0].get());
    // The hole stays until examined again; the empty entry went.
    ASSERT_EQ(registry.rendererCount(), 2);
    EXPECT_EQ(registry.entry(0).drawInfo, drawables[0].get());
    EXPECT_EQ(registry.entry(1).drawInfo, drawables[1].get());
}

TEST_F(RegistryFixture, AnIndexOutOfRangeIsReportedAndChangesNothing) {
    fill(2);
    // -1 lies below the range, and 2 equals the count, so it is the first index past the end. The
    // capture is new for each index, so the count of 1 belongs to that call alone.
    for (int32_t index : {-1, 2, 100}) {
        ReportCapture capture;
        EXPECT_EQ(registry.remove(index), nullptr);
        EXPECT_EQ(capture.count(), 1u) << index;
    }
    EXPECT_EQ(registry.rendererCount(), 2);
    expectConsistent();
}

TEST_F(RegistryFixture, WhileIteratedAddsAreRefusedAndRemovalsWaitInOrder) {
    fill(6);
    CountingDrawInfo late(9);
    // From here to setIterating(false) the array must not change shape: an add is refused with -1
    // and a report, and a removal only marks its entry and returns the drawable.
    registry.setIterating(true);
    {
        ReportCapture capture;
        EXPECT_EQ(registry.add(&late), -1);
        EXPECT_TRUE(capture.contains("no entity"));
    }
    // Out of order and twice: each goes once, highest first.
    for (int32_t index : {4, 1, 5, 1}) EXPECT_EQ(registry.remove(index), drawables[index].get());
    EXPECT_EQ(registry.rendererCount(), 6);
    EXPECT_NE(registry.entry(4).flags & kRegistryEntryRemovalPending, 0);
    // Four calls leave three pending removals, since 1 is already marked when it comes again; the
    // repeated call still returned the drawable.
    EXPECT_EQ(registry.pendingRemovalCount(), 3);
    registry.setIterating(false);

    // Highest index first: 5 and 4 are popped from the end, then 3 moves into 1, giving 0, 3, 2.
    // Going upwards would move entry 5 into index 1 while it was still waiting under its old
    // index.
    registry.processPendingRemovals();
    EXPECT_EQ(registry.pendingRemovalCount(), 0);
    ASSERT_EQ(registry.rendererCount(), 3);
    std::vector<RendererDrawInfo*> left;
    for (int32_t i = 0; i < registry.rendererCount(); ++i) left.push_back(registry.entry(i).drawInfo);
    EXPECT_EQ(left, (std::vector<RendererDrawInfo*>{drawables[0].get(), drawables[3].get(), drawables[2].get()}));
    for (int32_t i = 0; i < registry.rendererCount(); ++i) {
        EXPECT_EQ(registry.entry(i).flags & kRegistryEntryRemovalPending, 0);
    }
    expectConsistent();
}

TEST_F(RegistryFixture, DirtyBoundsFollowMovesAndRefreshOnlyWhatIsStillDirty) {
    fill(4);
    // The four move to 10, 11, 12 and 13, but only 3 and 1 get marked below; the second mark of 3
    // adds nothing to the list.
    for (auto& drawable : drawables) drawable->place(drawable->position + 10);
    registry.markEntryDirty(3);
    registry.markEntryDirty(3);
    registry.markEntryDirty(1);
    EXPECT_EQ(registry.dirtyList().size(), 2);
    // Entry 3 moves into 0 and stays dirty there; the removed entry 1 leaves the list.
    registry.remove(0);
    // The drawables stand in the order 3, 1, 2 before this call and 3, 2 after it. Drawable 2
    // moves into index 1 and must not inherit the mark of the one removed there, so only entry 0
    // is still dirty.
    registry.remove(1);
    for (int32_t index : registry.dirtyList()) EXPECT_LT(index, registry.rendererCount());
    registry.updateDirtyBounds();
    EXPECT_TRUE(registry.dirtyList().empty());
    ASSERT_EQ(registry.rendererCount(), 2);
    EXPECT_EQ(registry.entry(0).drawInfo, drawables[3].get());
    EXPECT_EQ(registry.bounds(0).center.x, 13.0f);
    EXPECT_EQ(registry.entry(0).flags & kRegistryEntryDirty, 0);
    EXPECT_EQ(registry.entry(1).drawInfo, drawables[2].get());
    EXPECT_EQ(registry.bounds(1).center.x, 2.0f) << "not marked, not refreshed";
}

TEST_F(RegistryFixture, VisibilityNoticesComeOncePerTransition) {
    fill(3);
    // Frame 1: two cameras see entry 0; the second also sees 1.
    see({0});
    see({0, 1});
    EXPECT_EQ(drawables[0]->visibleCalls, 1);
    EXPECT_EQ(drawables[1]->visibleCalls, 1);
    EXPECT_EQ(drawables[2]->visibleCalls, 0);
    // Closing the frame turns this frame's mark into last frame's, drops the notified mark, and
    // sends the invisible notice to entries seen last frame but not in this one.
    registry.endFrameVisibility();
    EXPECT_EQ(registry.visibilityState(0), kVisibleLastFrame);
    EXPECT_EQ(registry.visibilityState(2), 0);
    // Frame 2: entry 0 still seen (no notice), 1 culled.
    see({0});
    EXPECT_EQ(drawables[0]->visibleCalls, 1);
    registry.endFrameVisibility();
    EXPECT_EQ(drawables[1]->invisibleCalls, 1);
    EXPECT_EQ(drawables[0]->invisibleCalls, 0);
    // Frame 3: nothing seen; entry 1 is not told again.
    registry.endFrameVisibility();
    EXPECT_EQ(drawables[0]->invisibleCalls, 1);
    EXPECT_EQ(drawables[1]->invisibleCalls, 1);
}

// The notices and the states after each frame, against a model of the
// transitions, at counts around the eight-entry groups the walks read at
// once, with the transitions at a group's first and last entries.
TEST(RendererRegistryVisibility, NoticesAtEveryPositionOfTheStateGroups) {
    // The counts sit around multiples of eight: one short of a group, a full group and one over,
    // ending with three full groups and a single entry.
    for (const int32_t n : {1, 7, 8, 9, 15, 16, 17, 25}) {
        SCOPED_TRACE(testing::Message() << n << " drawables");
        RendererRegistry registry;
        std::vector<std::unique_ptr<CountingDrawInfo>> drawables;
        for (int32_t i = 0; i < n; ++i) {
            drawables.push_back(std::make_unique<CountingDrawInfo>(static_cast<float>(i)));
            ASSERT_EQ(registry.add(drawables.back().get()), i);
        }
        const auto see = [&](std::vector<int32_t> dynamicIndices) {
            VisibleEntryLists lists;
            lists.dynamicIndices = dynamicIndices.data();
            lists.dynamicCount = static_cast<int32_t>(dynamicIndices.size());
            registry.notifyVisible(lists);
        };
        // Each frame's seen entries: all; all but the groups' edges; none;
        // every other one; all again.
        std::vector<std::vector<int32_t>> frames(5);
        for (int32_t i = 0; i < n; ++i) {
            frames[0].push_back(i);
            // For n = 9 this leaves 1 to 6 seen, so 0, 7 and 8 go out of sight: both ends of the
            // first group and the lone entry of the second.
            if (i % 8 != 0 && i % 8 != 7 && i != n - 1) frames[1].push_back(i);
            if (i % 2 == 1) frames[3].push_back(i);
            frames[4].push_back(i);
        }
        std::vector<bool> last(size_t(n), false);
        std::vector<int32_t> visible(size_t(n), 0);
        std::vector<int32_t> invisible(size_t(n), 0);
        for (size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f);
            std::vector<bool> seen(size_t(n), false);
            for (int32_t i : frames[f]) seen[size_t(i)] = true;
            see(frames[f]);
            for (int32_t i = 0; i < n; ++i) {
                // The model counts a notice only on a change against the frame before. Entry 1
                // with n = 9 is seen in frames 0, 1, 3 and 4, which gives two visible notices and
                // one invisible.
                if (seen[size_t(i)] && !last[size_t(i)]) ++visible[size_t(i)];
                if (!seen[size_t(i)] && last[size_t(i)]) ++invisible[size_t(i)];
            }
            registry.endFrameVisibility();
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(drawables[size_t(i)]->visibleCalls, visible[size_t(i)]) << "entry " << i;
                EXPECT_EQ(drawables[size_t(i)]->invisibleCalls, invisible[size_t(i)]) << "entry " << i;
                EXPECT_EQ(registry.visibilityState(i), seen[size_t(i)] ? kVisibleLastFrame : 0) << "entry " << i;
            }
            last = seen;
        }
    }
}

// The readers' wait comes once, before the first notice, and only where a
// notice is due: a frame that sees nothing new waits for nothing.
TEST_F(RegistryFixture, TheReadersAreWaitedForOnceBeforeTheFirstNotice) {
    fill(4);
    struct Waits {
        int32_t calls = 0;
        // Stays -1 until the wait has run, so a 0 later proves both that it ran and that no notice
        // came first.
        int32_t noticesBefore = -1;
        const std::vector<std::unique_ptr<CountingDrawInfo>>* drawables = nullptr;
    } waits;
    waits.drawables = &drawables;
    const auto seeWaiting = [&](std::vector<int32_t> dynamicIndices) {
        VisibleEntryLists lists;
        lists.dynamicIndices = dynamicIndices.data();
        lists.dynamicCount = static_cast<int32_t>(dynamicIndices.size());
        // The callback captures nothing and gets its state through readersUser, which comes back
        // as its argument.
        lists.waitForReaders = [](void* user) {
            Waits& w = *static_cast<Waits*>(user);
            ++w.calls;
            w.noticesBefore = 0;
            for (const auto& drawable : *w.drawables) w.noticesBefore += drawable->visibleCalls;
        };
        lists.readersUser = &waits;
        registry.notifyVisible(lists);
    };
    seeWaiting({0, 2, 3});
    EXPECT_EQ(waits.calls, 1);
    EXPECT_EQ(waits.noticesBefore, 0);
    EXPECT_EQ(drawables[3]->visibleCalls, 1);
    // The same frame, nothing new: no wait.
    seeWaiting({0, 2});
    EXPECT_EQ(waits.calls, 1);
    registry.endFrameVisibility();
    seeWaiting({0, 2, 3});
    EXPECT_EQ(waits.calls, 1) << "still visible: no notice, no wait";
    // Entry 1 has not been seen before, so a notice is due and the wait comes again.
    seeWaiting({1});
    EXPECT_EQ(waits.calls, 2);
}

TEST_F(RegistryFixture, ARemovalFromABecameVisibleNoticeWaitsForTheFrameEnd) {
    fill(3);
    // notifyVisible iterates the registry while it sends notices, so this removal is only queued:
    // the drawable is returned at once, but its entry stays until processPendingRemovals.
    drawables[0]->onVisible = [this] { EXPECT_EQ(registry.remove(drawables[0]->registryIndex), drawables[0].get()); };
    see({0, 1, 2});
    EXPECT_EQ(registry.rendererCount(), 3);
    EXPECT_EQ(registry.entry(0).drawInfo, drawables[0].get());
    EXPECT_FALSE(registry.isIterating());
    registry.processPendingRemovals();
    ASSERT_EQ(registry.rendererCount(), 2);
    EXPECT_EQ(registry.entry(0).drawInfo, drawables[2].get());
    expectConsistent();
}

TEST_F(RegistryFixture, PrepareForCullingSkipsEmptyEntries) {
    fill(2);
    registry.appendNode(nullptr, 0, AABB{});
    registry.prepareAllForCulling();
    // One call from add and one from this pass; the empty third entry has no drawable to call.
    EXPECT_EQ(drawables[0]->prepareCalls, 2);
    EXPECT_EQ(drawables[1]->prepareCalls, 2);
}

// The frame pass runs while a drawable that asks for it is registered,
// whichever way the others left, and stops once the last such one is gone.
TEST_F(RegistryFixture, TheFramePassRunsWhileADrawableAsksForIt) {
    fill(3);
    CountingDrawInfo quiet(9.0f);
    // Set before the drawable is added. It does not ask for the pass itself but is still prepared
    // by it while another drawable asks, as the pass is not limited to those that do.
    quiet.preparesEachFrame = 0;
    const int32_t quietIndex = registry.add(&quiet);
    ASSERT_GE(quietIndex, 0);
    EXPECT_EQ(quiet.prepareCalls, 1);
    // An inline removal moves the last entry into the hole.
    EXPECT_EQ(registry.remove(drawables[0]->registryIndex), drawables[0].get());
    registry.prepareAllForCulling();
    EXPECT_EQ(drawables[0]->prepareCalls, 1);
    EXPECT_EQ(drawables[1]->prepareCalls, 2);
    EXPECT_EQ(drawables[2]->prepareCalls, 2);
    EXPECT_EQ(quiet.prepareCalls, 2);
    // A removal asked for while the registry is walked waits for the walk.
    drawables[1]->onVisible = [this] { registry.remove(drawables[1]->registryIndex); };
    see({drawables[1]->registryIndex});
    registry.processPendingRemovals();
    registry.prepareAllForCulling();
    EXPECT_EQ(drawables[1]->prepareCalls, 2);
    EXPECT_EQ(drawables[2]->prepareCalls, 3);
    EXPECT_EQ(registry.remove(drawables[2]->registryIndex), drawables[2].get());
    // Only quiet is left and it does not ask, so the pass does nothing and its count stays at 3.
    registry.prepareAllForCulling();
    EXPECT_EQ(drawables[2]->prepareCalls, 3);
    EXPECT_EQ(quiet.prepareCalls, 3);
    // One asking again brings the pass back.
    auto asking = std::make_unique<CountingDrawInfo>(4.0f);
    ASSERT_GE(registry.add(asking.get()), 0);
    registry.prepareAllForCulling();
    EXPECT_EQ(asking->prepareCalls, 2);
    EXPECT_EQ(quiet.prepareCalls, 4);
}

TEST_F(RegistryFixture, TheHubsCullingListReachesTheRegistry) {
    fill(2);
    const int32_t visible[] = {1};
    VisibleEntryLists lists;
    lists.dynamicIndices = visible;
    lists.dynamicCount = 1;
    // A registry puts itself on this list when built, so the call reaches the fixture's registry
    // without naming it. The casts spell out the pointer types: a bare nullptr has a type of its
    // own, and &lists would be a pointer to non-const.
    getCallbackHub().cullingSetup().invokeAll(static_cast<const void*>(nullptr),
                                              static_cast<const VisibleEntryLists*>(&lists));
    EXPECT_EQ(drawables[1]->visibleCalls, 1);
    EXPECT_EQ(drawables[0]->visibleCalls, 0);
}

TEST(RendererRegistryTest, ARegistryLeavesTheCullingListWhenDestroyed) {
    // The hub is shared by the process and may already hold other callbacks, so sizes are compared
    // with this one, not with fixed numbers.
    const uint32_t before = getCallbackHub().cullingSetup().size();
    { RendererRegistry registry; EXPECT_EQ(getCallbackHub().cullingSetup().size(), before + 1); }
    EXPECT_EQ(getCallbackHub().cullingSetup().size(), before);
}

int32_t gDestroyed = 0;
// The group calls this to end a drawable, so appending with it hands over ownership. It receives
// nothing but the draw info, hence the global counter.
void destroyCounting(RendererDrawInfo* drawInfo) {
    ++gDestroyed;
    delete drawInfo;
}

TEST(RendererRegistryTest, TheTransientGroupDestroysItsDrawablesWhenCleared) {
    gDestroyed = 0;
    {
        RendererRegistry registry;
        registry.appendTransient(new CountingDrawInfo(1), AABB{}, &destroyCounting);
        registry.appendTransient(new CountingDrawInfo(2), AABB{Vector3{2, 0, 0}, Vector3{}}, &destroyCounting);
        EXPECT_EQ(registry.transientCount(), 2);
        EXPECT_EQ(registry.transientBounds()[1].center.x, 2.0f);
        registry.clearTransientGroup();
        EXPECT_EQ(gDestroyed, 2);
        EXPECT_EQ(registry.transientCount(), 0);
        registry.appendTransient(new CountingDrawInfo(3), AABB{}, &destroyCounting);
    }
    EXPECT_EQ(gDestroyed, 3) << "the registry's end clears the group";
}

// A request that makes its draw info when the group first reads it, and
// notes what the group asked of it.
struct LateRequest {
    float x = 0;
    std::unique_ptr<CountingDrawInfo> drawInfo;
    mutable int32_t boxCalls = 0;
    std::vector<std::string>* log = nullptr;
    std::string name;
};
// Creates the draw info on the first call and returns the same one afterwards. The request keeps
// ownership.
RendererDrawInfo* lateDrawInfo(void* object) {
    auto* request = static_cast<LateRequest*>(object);
    if (!request->drawInfo) request->drawInfo = std::make_unique<CountingDrawInfo>(request->x);
    return request->drawInfo.get();
}
// Takes the box from x alone, so reading the group's boxes does not create a draw info.
void lateBox(const void* object, AABB& out) {
    const auto* request = static_cast<const LateRequest*>(object);
    ++request->boxCalls;
    out = AABB{Vector3{request->x, 0, 0}, Vector3{}};
}
// Only logs: the request belongs to the test, so the same one may be appended many times, as a
// later test does.
void lateDestroy(void* object) {
    auto* request = static_cast<LateRequest*>(object);
    request->log->push_back(request->name);
}
// Group entries refer to their kind by address, so a kind has to outlive the entries made with it;
// a constant at namespace scope does.
constexpr RendererRegistry::TransientRequestKind kLateKind{&lateDrawInfo, &lateBox, &lateDestroy};

std::vector<std::string>* gPlainLog = nullptr;
struct NamedDrawInfo : CountingDrawInfo {
    NamedDrawInfo(float x, std::string label) : CountingDrawInfo(x), name(std::move(label)) {}
    std::string name;
};
void destroyNamed(RendererDrawInfo* drawInfo) {
    auto* named = static_cast<NamedDrawInfo*>(drawInfo);
    gPlainLog->push_back(named->name);
    delete named;
}

TEST(RendererRegistryTest, RequestEntriesAndDrawInfosShareTheGroupsOrder) {
    std::vector<std::string> log;
    gPlainLog = &log;
    RendererRegistry registry;
    LateRequest first{7.0f, nullptr, 0, &log, "first"};
    LateRequest second{9.0f, nullptr, 0, &log, "second"};
    auto* plainA = new NamedDrawInfo(0, "a");
    auto* plainB = new NamedDrawInfo(0, "b");
    registry.appendTransient(plainA, AABB{Vector3{1, 0, 0}, Vector3{}}, &destroyNamed);
    registry.appendTransientRequest(&first, kLateKind);
    // Without a destroy function the group does not free plainB; the test deletes it after the
    // clear.
    registry.appendTransient(plainB, AABB{Vector3{2, 0, 0}, Vector3{}}, nullptr);
    registry.appendTransientRequest(&second, kLateKind);
    ASSERT_EQ(registry.transientCount(), 4);
    EXPECT_EQ(first.boxCalls, 0) << "no box asked for before the group's boxes are read";

    const float centres[] = {1, 7, 2, 9};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(registry.transientBounds()[i].center.x, centres[i]) << i;
    EXPECT_EQ(first.boxCalls, 1) << "each box is asked for once";
    EXPECT_EQ(second.boxCalls, 1);
    RendererDrawInfo* nodes[4];
    for (int32_t i = 0; i < 4; ++i) nodes[i] = registry.transientNode(i);
    EXPECT_EQ(nodes[0], plainA);
    ASSERT_NE(first.drawInfo, nullptr) << "made when first read";
    EXPECT_EQ(nodes[1], first.drawInfo.get());
    EXPECT_EQ(nodes[2], plainB);
    EXPECT_EQ(nodes[3], second.drawInfo.get());
    EXPECT_EQ(registry.transientNode(1), nodes[1]) << "made once";

    // A request appended after the boxes were read gets its box on the next read.
    LateRequest third{11.0f, nullptr, 0, &log, "third"};
    registry.appendTransientRequest(&third, kLateKind);
    EXPECT_EQ(registry.transientBounds()[4].center.x, 11.0f);
    EXPECT_EQ(first.boxCalls, 1);

    // Destroyed in the group's order, each draw info with its own function
    // (b has none); the boxes start over with the next group.
    registry.clearTransientGroup();
    // b is absent as it has no destroy function. third is logged although this test never read its
    // node.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "first", "second", "third"}));
    delete plainB;
    auto* plainC = new NamedDrawInfo(0, "c");
    registry.appendTransient(plainC, AABB{Vector3{3, 0, 0}, Vector3{}}, &destroyNamed);
    EXPECT_EQ(registry.transientBounds()[0].center.x, 3.0f);
    registry.clearTransientGroup();
    EXPECT_EQ(log.back(), "c");
    gPlainLog = nullptr;
}

// A kind that ends runs of its entries at once, logging each run's length.
std::vector<int32_t>* gRunLengths = nullptr;
// Declared ahead because the kind below names this function, and the function compares entries
// with that kind's address.
int32_t lateDestroyRun(const RendererRegistry::TransientEntry* entries, int32_t count);
constexpr RendererRegistry::TransientRequestKind kLateRunKind{&lateDrawInfo, &lateBox, &lateDestroy, &lateDestroyRun};
// Gets the entries from the current one on and how many remain. It ends those of its own kind up
// to the first of another kind and returns how many that was, so the clear can go on from there.
int32_t lateDestroyRun(const RendererRegistry::TransientEntry* entries, int32_t count) {
    int32_t ended = 0;
    while (ended < count && entries[ended].kind == &kLateRunKind) lateDestroy(entries[ended++].object);
    gRunLengths->push_back(ended);
    return ended;
}

// A draw info whose destruction appends another request to the group.
RendererRegistry* gAppendTo = nullptr;
LateRequest* gAppended = nullptr;
// Appends while the group is being cleared, so the clear must not rely on pointers into storage
// that this append may replace.
void destroyAppending(RendererDrawInfo* drawInfo) {
    auto* named = static_cast<NamedDrawInfo*>(drawInfo);
    gPlainLog->push_back(named->name);
    gAppendTo->appendTransientRequest(gAppended, kLateRunKind);
    delete named;
}

TEST(RendererRegistryTest, ClearingEndsRunsInOrderAndWhatADestructionAppends) {
    std::vector<std::string> log;
    std::vector<int32_t> runs;
    gPlainLog = &log;
    gRunLengths = &runs;
    RendererRegistry registry;
    LateRequest requests[5] = {{1, nullptr, 0, &log, "r0"},
                               {2, nullptr, 0, &log, "r1"},
                               {3, nullptr, 0, &log, "r2"},
                               {4, nullptr, 0, &log, "single"},
                               {5, nullptr, 0, &log, "late"}};
    gAppendTo = &registry;
    gAppended = &requests[4];
    // A full group (128 entries): the appending destruction needs new storage.
    for (int32_t i = 0; i < 124; ++i) registry.appendTransientRequest(&requests[0], kLateRunKind);
    // The same request 124 times and then r1 make one run of 125; the plain draw info, the single
    // kind and r2 fill indices 125 to 127.
    registry.appendTransientRequest(&requests[1], kLateRunKind);
    registry.appendTransient(new NamedDrawInfo(0, "appends"), AABB{}, &destroyAppending);
    registry.appendTransientRequest(&requests[3], kLateKind);
    registry.appendTransientRequest(&requests[2], kLateRunKind);
    ASSERT_EQ(registry.transientCount(), 128);
    EXPECT_EQ(registry.transientBounds()[125].center.x, 0.0f);
    EXPECT_EQ(registry.transientBounds()[127].center.x, 3.0f);

    registry.clearTransientGroup();
    EXPECT_EQ(registry.transientCount(), 0);
    ASSERT_EQ(log.size(), 129u);
    EXPECT_EQ(log[124], "r1");
    EXPECT_EQ(log[125], "appends");
    EXPECT_EQ(log[126], "single") << "a kind without runs is ended one by one";
    EXPECT_EQ(log[127], "r2");
    EXPECT_EQ(log[128], "late") << "appended while the group was destroyed: destroyed by the same clear";
    // The first run stops at the plain draw info. r2 and late are of the same kind but logged as
    // two runs of 1, so the appended entry is ended apart from the group that was being cleared.
    EXPECT_EQ(runs, (std::vector<int32_t>{125, 1, 1}));

    // The group starts over: appends, boxes and a clear as before.
    registry.appendTransientRequest(&requests[2], kLateRunKind);
    EXPECT_EQ(registry.transientCount(), 1);
    EXPECT_EQ(registry.transientBounds()[0].center.x, 3.0f);
    registry.clearTransientGroup();
    EXPECT_EQ(log.back(), "r2");
    gPlainLog = nullptr;
    gRunLengths = nullptr;
    gAppendTo = nullptr;
}

TEST(RendererRegistryTest, OnePerProcessCountingItsPassesUntilReleased) {
    // Drops any registry already present, so the counters below start from zero.
    releaseRendererRegistry();
    RendererRegistry* registry = getRendererRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(getRendererRegistry(), registry);
    EXPECT_EQ(registry->rendererCount(), 0);
    registry->flushChangedEntries();
    registry->preFramePass();
    registry->preFramePass();
    registry->runDeferredUpdates();
    EXPECT_EQ(registry->flushCount(), 1);
    EXPECT_EQ(registry->preFramePassCount(), 2);
    EXPECT_EQ(registry->deferredUpdateCount(), 1);
    releaseRendererRegistry();
    // Releasing again with no registry present has no effect, and the next get builds a new one
    // with its counts at 0.
    releaseRendererRegistry();
    EXPECT_EQ(getRendererRegistry()->flushCount(), 0);
    // The get above built a registry again; releasing it leaves none for later tests.
    releaseRendererRegistry();
}

}  // namespace
}  // namespace engine::test
