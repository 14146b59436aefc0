// Two threads attached to the runtime asking for one class's lists at once:
// one cache is installed and both use it (the loser's copy is freed). Its own
// executable, labelled for the ThreadSanitizer runs.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FieldTestSupport.h"
#include "script/runtime/ScriptClassCache.h"

namespace engine::test {
namespace {

TEST_F(FieldTest, TwoThreadsAskingAtOnceShareOneCache) {
    ASSERT_NE(getScriptClassCache(), nullptr);
    // The current domain is a per-thread answer: taken here, where it is known.
    ScriptDomain* domain = getScriptDomain();
    for (int round = 0; round < 8; ++round) {
        OwnedBinding owned("Primitives");
        std::atomic<int> ready{0};
        const ScriptTransferCommandList* seen[2] = {nullptr, nullptr};
        auto ask = [&](int index) {
            ScriptThread* thread = attachScriptThread(domain);
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            bool flag = false;
            seen[index] = getScriptCommandList(&owned.binding, kScriptModeRead, &flag);
            detachScriptThread(thread);
        };
        std::thread first(ask, 0);
        std::thread second(ask, 1);
        first.join();
        second.join();
        ASSERT_NE(seen[0], nullptr);
        EXPECT_EQ(seen[0], seen[1]);
        ScriptCommandListCache* cache = owned.binding.commandLists.load();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(findScriptCommandList(cache, kScriptModeRead), seen[0]);
    }
}

}  // namespace
}  // namespace engine::test
