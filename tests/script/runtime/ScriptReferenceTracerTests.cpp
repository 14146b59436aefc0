/*
 * Runs a heap walk over script objects from one root and checks which wrappers it reports. The
 * walk passes its findings to collect and calls countHook, and both write into one Seen through
 * the context pointer. The walk goes in a fixed order: start, add the root, run, end.
 */
#include "script/runtime/ScriptReferenceTracer.h"

#include <gtest/gtest.h>

#include <vector>

#include "ScriptTestRuntime.h"
#include "script/runtime/ScriptHeapWalk.h"

namespace engine::test {
namespace {

struct Seen {
    std::vector<ScriptObject*> objects;
    int32_t hooks = 0;
};

void collect(ScriptObject* const* objects, int32_t count, void* context) {
    auto* seen = static_cast<Seen*>(context);
    // Appends, so objects reported over several calls would add up.
    seen->objects.insert(seen->objects.end(), objects, objects + count);
}

void countHook(void* context) { ++static_cast<Seen*>(context)->hooks; }

// A long chain (walked without recursion) holds two wrappers; a third wrapper
// that only a handle keeps alive is not reachable from the root.
TEST(ScriptReferenceTracerTest, ReportsTheWrappersReachableFromTheRootsOnly) {
    int32_t length = 200000;
    void* arguments[] = {&length};
    ScriptObject* chain = callFixture("Node", "Chain", arguments);
    ASSERT_NE(chain, nullptr);
    // The handle keeps the chain alive for the whole test, whatever the collector does.
    const ScriptHandle chainHandle = newScriptHandle(chain);
    const ScriptHandle loneHandle = newScriptHandle(newScriptObject(fixtureClass("Wrapper")));

    Seen seen;
    ScriptHeapWalkHandle walk =
        startScriptHeapWalk(fixtureClass("Wrapper"), 1024, &collect, &seen, &countHook, &countHook);
    addScriptHeapWalkRoot(chain, walk);
    runScriptHeapWalk(walk);
    endScriptHeapWalk(walk);

    // Both hook arguments are countHook, so this is the sum over the two.
    EXPECT_EQ(seen.hooks, 2);
    ASSERT_EQ(seen.objects.size(), 2u);
    int32_t plain = 0;
    int32_t derived = 0;
    for (ScriptObject* object : seen.objects) {
        // Compares exact classes, so a DerivedWrapper does not count as plain although the walk
        // was started with its base, Wrapper.
        plain += getScriptObjectClass(object) == fixtureClass("Wrapper") ? 1 : 0;
        derived += getScriptObjectClass(object) == fixtureClass("DerivedWrapper") ? 1 : 0;
        EXPECT_NE(object, getScriptHandleTarget(loneHandle));
    }
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(derived, 1);
    freeScriptHandle(chainHandle);
    freeScriptHandle(loneHandle);
}

}  // namespace
}  // namespace engine::test
