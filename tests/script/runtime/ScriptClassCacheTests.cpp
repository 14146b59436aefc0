#include "script/runtime/ScriptClassCache.h"

#include <gtest/gtest.h>

#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST(ScriptClassCacheTest, WithoutManagedRuntimeEveryMethodIsNull) {
    EXPECT_EQ(getScriptClassCache(), nullptr);
    createScriptClassCache();
    const ScriptClassCache* cache = getScriptClassCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->perFrameMethod, nullptr);
    EXPECT_EQ(cache->sceneLoadedMethod, nullptr);
    EXPECT_EQ(cache->sceneUnloadedMethod, nullptr);
    EXPECT_EQ(cache->activeSceneChangedMethod, nullptr);
    destroyScriptClassCache();
    EXPECT_EQ(getScriptClassCache(), nullptr);
    destroyScriptClassCache();
}

TEST(ScriptClassCacheTest, ASecondCreationIsReportedAndKeepsTheFirst) {
    createScriptClassCache();
    ScriptClassCache* first = getScriptClassCache();
    ReportCapture capture;
    createScriptClassCache();
    EXPECT_TRUE(capture.contains("exists already"));
    EXPECT_EQ(getScriptClassCache(), first);
    destroyScriptClassCache();
}

}  // namespace
}  // namespace engine::test
