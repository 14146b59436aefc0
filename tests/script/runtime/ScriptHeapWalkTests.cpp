/*
 * Checks the heap walk's sequence of start, adding roots, run and end. The callbacks write their
 * names to a shared event list, which shows that the before and after hooks run once each and that
 * no batch is delivered.
 */
#include "script/runtime/ScriptHeapWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::test {
namespace {

std::vector<std::string>& walkEvents() {
    static std::vector<std::string> events;
    return events;
}

void onBatch(ScriptObject* const*, int32_t count, void*) { walkEvents().push_back("batch " + std::to_string(count)); }
void onBefore(void* context) { walkEvents().push_back(std::string("before ") + static_cast<const char*>(context)); }
void onAfter(void* context) { walkEvents().push_back(std::string("after ") + static_cast<const char*>(context)); }

TEST(ScriptHeapWalkTest, AWalkRunsItsHooksAndFindsNoScriptObjects) {
    walkEvents().clear();
    char context[] = "pass";
    ScriptHeapWalkHandle walk = startScriptHeapWalk(nullptr, 100, &onBatch, context, &onBefore, &onAfter);
    ASSERT_NE(walk, nullptr);
    // Of three additions one counts: a null object and a null walk are ignored. The addresses are
    // invented, so nothing here may read through them.
    addScriptHeapWalkRoot(reinterpret_cast<ScriptObject*>(0x10), walk);
    addScriptHeapWalkRoot(nullptr, walk);
    addScriptHeapWalkRoot(reinterpret_cast<ScriptObject*>(0x20), nullptr);
    EXPECT_EQ(scriptHeapWalkRootCount(walk), 1);
    runScriptHeapWalk(walk);
    endScriptHeapWalk(walk);
    // The context string reaches both hooks, and a batch event would show up between them.
    EXPECT_EQ(walkEvents(), (std::vector<std::string>{"before pass", "after pass"}));
}

TEST(ScriptHeapWalkTest, NullHandlesAreIgnored) {
    runScriptHeapWalk(nullptr);
    endScriptHeapWalk(nullptr);
    EXPECT_EQ(scriptHeapWalkRootCount(nullptr), 0);
}

}  // namespace
}  // namespace engine::test
