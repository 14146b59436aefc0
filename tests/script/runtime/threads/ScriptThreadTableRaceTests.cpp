/*
 * Stresses the thread table with more threads than it has slots, over a fake runtime that only
 * counts. The table's attach and detach reach the two recording callbacks, which keep one count
 * per thread and a shared total with its peak. Each thread checks its own count while it runs, and
 * the totals are checked after all threads have joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptThreadTable.h"

namespace engine::test {
namespace {

// A runtime table whose attach and detach only count, per thread and in total.
thread_local int32_t attachedHere = 0;
std::atomic<int32_t> attachedThreads{0};
std::atomic<int32_t> mostAttached{0};
ScriptRuntimeApi recordingApi;

void installRecordingApi() {
    recordingApi = ScriptRuntimeApi{};
    recordingApi.attachThread = [](ScriptDomain*) {
        ++attachedHere;
        const int32_t now = ++attachedThreads;
        int32_t seen = mostAttached.load();
        // Raises the peak without a lock. A failed exchange reloads seen, so if another thread
        // stored 4 meanwhile, a thread with 3 stops.
        while (now > seen && !mostAttached.compare_exchange_weak(seen, now)) {
        }
        // The address of a thread-local variable differs per thread, so it serves as the thread's
        // handle.
        return reinterpret_cast<ScriptThread*>(&attachedHere);
    };
    recordingApi.detachThread = [](ScriptThread* thread) {
        EXPECT_EQ(thread, reinterpret_cast<ScriptThread*>(&attachedHere));
        --attachedHere;
        --attachedThreads;
    };
    installScriptApi(&recordingApi);
}

// Eight threads attach and detach, nested, many times over: never more than
// four are attached, none twice, and every attach is undone.
TEST(ScriptThreadTableRaceTest, ConcurrentNestedAttachesStayWithinFourSlots) {
    installRecordingApi();
    auto* domain = reinterpret_cast<ScriptDomain*>(&recordingApi);
    std::vector<std::thread> threads;
    std::atomic<int32_t> refused{0};
    for (int32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int32_t round = 0; round < 300; ++round) {
                // Zero means no slot was free; nothing was attached, so nothing is detached.
                if (ScriptThreadTable::attach(domain) == 0) {
                    ++refused;
                    continue;
                }
                EXPECT_NE(ScriptThreadTable::attach(domain), 0u);
                EXPECT_EQ(attachedHere, 1);
                EXPECT_TRUE(ScriptThreadTable::detach());
                // The inner detach must leave the thread attached.
                EXPECT_EQ(attachedHere, 1);
                EXPECT_TRUE(ScriptThreadTable::detach());
                EXPECT_EQ(attachedHere, 0);
            }
            EXPECT_FALSE(ScriptThreadTable::detach());
        });
    }
    for (std::thread& thread : threads) thread.join();
    installScriptApi(nullptr);
    EXPECT_EQ(attachedThreads.load(), 0);
    EXPECT_LE(mostAttached.load(), ScriptThreadTable::kSlotCount);
    EXPECT_EQ(ScriptThreadTable::usedSlotCount(), 0);
}

}  // namespace
}  // namespace engine::test
