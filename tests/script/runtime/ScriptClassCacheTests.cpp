/*
 * Checks the table of script class and method handles through its whole life: built on the first
 * request, freed when the common classes are cleared, rebuilt when they are cached again.
 * getScriptClassCache builds a missing table while peekScriptClassCache only looks, so the tests
 * use peek to see whether a listener has done its work. Each table test opens a ReportCapture
 * before the first build, so what the build reports lands there. The last test covers the listener
 * lists that drive the table, without the fixture.
 */
#include "script/runtime/ScriptClassCache.h"

#include <gtest/gtest.h>

#include "ScriptTestRuntime.h"
#include "script/runtime/CommonClassEvents.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The script manager's reload as the cache sees it: the common classes are
// cleared, then cached again.
void reloadCommonClasses() {
    // The order matters: the clear drops the table, and the caching after it builds one from the
    // classes that are current then.
    fireCommonClassesCleared();
    fireCommonClassesBuilt();
}

class ScriptClassCacheTest : public ::testing::Test {
protected:
    // The table outlives a test, so it is freed here; the next test's first request then builds
    // again, under that test's own capture.
    void TearDown() override { freeScriptClassCache(); }
};

struct ClassRow {
    int32_t index;
    const char* namespaceName;
    const char* name;
};

TEST_F(ScriptClassCacheTest, ClassEntriesHoldTheEngineAssemblysClasses) {
    ReportCapture capture;
    const ScriptClassCache* cache = getScriptClassCache();
    ASSERT_NE(cache, nullptr);
    const ClassRow rows[] = {
        {kScriptCacheAsyncOperationClass, "Engine", "AsyncOperation"},
        {kScriptCacheCoroutineClass, "Engine", "ScriptCoroutine"},
        {kScriptCacheEngineExceptionClass, "Engine", "EngineException"},
        {kScriptCacheWaitEndOfFrameClass, "Engine", "WaitEndOfFrame"},
        {kScriptCacheWaitFixedStepClass, "Engine", "WaitFixedStep"},
        {kScriptCacheWaitSecondsClass, "Engine", "WaitSeconds"},
    };
    for (const ClassRow& row : rows) {
        ScriptClass* expected = monoApi().classFromName(engineImage(), row.namespaceName, row.name);
        ASSERT_NE(expected, nullptr) << row.name;
        // Handles are compared as pointers: the table must hold the very class that a lookup by
        // name gives.
        EXPECT_EQ(cache->classAt(row.index), expected) << row.name;
    }
}

TEST_F(ScriptClassCacheTest, MethodEntriesTakeTwoWordsAndNameTheirMethods) {
    ReportCapture capture;
    const ScriptClassCache* cache = getScriptClassCache();
    ASSERT_NE(cache, nullptr);
    // Entries are addressed by word index, so the struct must be exactly that many pointer-sized
    // words, with no padding or extra field.
    static_assert(sizeof(ScriptClassCache) == kScriptClassCacheWords * sizeof(void*));
    const struct {
        int32_t index;
        const char* name;
    } rows[] = {
        {kScriptCacheExceptionDetailsMethod, "ExtractDetails"}, {kScriptCacheStackTraceMethod, "ProcessStackTrace"},
        {kScriptCacheMoveNextMethod, "MoveNext"},               {kScriptCacheBaseFolderMethod, "SetBaseFolder"},
        {kScriptCacheLinkedClassMethod, "LinkedClassOf"},       {kScriptCacheClassRuleMethod, "ClassRuleOf"},
        {kScriptCacheClassInfoMethod, "ClassInfoOf"},
    };
    for (const auto& row : rows) {
        const ScriptMethodRef method = cache->methodAt(row.index);
        ASSERT_FALSE(method.empty()) << row.name;
        EXPECT_STREQ(getScriptMethodName(method), row.name);
        EXPECT_FALSE(method.needsTarget) << row.name;
        // A method entry at index i fills word i with the method handle and word i + 1 with the
        // needs-target flag, so the entry after it cannot start before i + 2.
        EXPECT_EQ(cache->word(row.index), reinterpret_cast<uintptr_t>(method.method));
        EXPECT_EQ(cache->word(row.index + 1), 0u) << "the needs-target word of a static method";
    }
}

TEST_F(ScriptClassCacheTest, MissingSilentEntriesStayNullWithoutAReport) {
    ReportCapture capture;
    const ScriptClassCache* cache = getScriptClassCache();
    ASSERT_NE(cache, nullptr);
    // The engine assembly has the silent request class, and lacks the frame method.
    EXPECT_NE(cache->classAt(kScriptCacheHttpRequestClass), nullptr);
    EXPECT_TRUE(cache->methodAt(kScriptCacheFrameMethod).empty());
    EXPECT_FALSE(capture.contains("HttpRequest"));
    EXPECT_FALSE(capture.contains("OnFrame"));
}

TEST_F(ScriptClassCacheTest, AMissingReportedEntryIsReportedOncePerBuild) {
    ReportCapture capture;
    // A direct build runs even when a table exists. With n reports from the first build, the
    // second must add the same n, giving 2n; a build that remembered earlier reports would stay at
    // n.
    buildScriptClassCache();
    const size_t firstBuild = capture.count();
    buildScriptClassCache();
    EXPECT_EQ(capture.count(), 2 * firstBuild);
    // An engine assembly without the script base classes names each of them.
    if (peekScriptClassCache()->classAt(kScriptCacheScriptComponentClass) == nullptr) {
        EXPECT_TRUE(capture.contains("Engine.ScriptComponent"));
    }
}

TEST_F(ScriptClassCacheTest, TheTableFollowsEveryClearAndCachingOfTheCommonClasses) {
    ReportCapture capture;
    ASSERT_NE(getScriptClassCache(), nullptr);
    fireCommonClassesCleared();
    EXPECT_EQ(peekScriptClassCache(), nullptr) << "a clear frees the table";
    fireCommonClassesBuilt();
    ASSERT_NE(peekScriptClassCache(), nullptr) << "the next caching builds it at once";
    EXPECT_NE(peekScriptClassCache()->classAt(kScriptCacheCoroutineClass), nullptr);
}

// A build on demand between a clear and the next caching registered the
// listeners again each time; after 64 reloads the lists were full and the
// table stopped following: it kept the handles of the unloaded classes.
TEST_F(ScriptClassCacheTest, SeventyReloadsWithBuildsBetweenClearAndCachingKeepTheTableFollowing) {
    ReportCapture capture;
    ASSERT_NE(getScriptClassCache(), nullptr);
    // Counted after the first request, so that the cache's own listeners are already part of the
    // baseline.
    const uint32_t builtListeners = commonClassesBuiltList().size();
    const uint32_t clearedListeners = commonClassesClearedList().size();
    for (int32_t reload = 0; reload < 70; ++reload) {
        fireCommonClassesCleared();
        ASSERT_EQ(peekScriptClassCache(), nullptr) << "reload " << reload;
        ASSERT_NE(getScriptClassCache(), nullptr);  // a script asks before the manager caches again
        // A stale handle the next caching has to replace.
        getScriptClassCache()->words[kScriptCacheCoroutineClass] = 0x5a5a;
        fireCommonClassesBuilt();
        ASSERT_EQ(getScriptClassCache()->classAt(kScriptCacheCoroutineClass),
                  monoApi().classFromName(engineImage(), "Engine", "ScriptCoroutine"))
            << "reload " << reload;
    }
    // Seventy rounds of clear, build on demand and caching must leave both lists at their starting
    // size, so a build may not add its pair a second time.
    EXPECT_EQ(commonClassesBuiltList().size(), builtListeners);
    EXPECT_EQ(commonClassesClearedList().size(), clearedListeners);
    EXPECT_FALSE(capture.contains("is full"));
    reloadCommonClasses();
}

TEST(CommonClassEventsTest, AListenerPairIsKeptOnceAndFiresInOrder) {
    // Static, so that the lambdas need no capture and can become plain function pointers. Zeroed
    // by hand because the values survive a repeated run in the same process.
    static int32_t calls[2];
    calls[0] = calls[1] = 0;
    auto built = [] { ++calls[0]; };
    auto cleared = [] { ++calls[1]; };
    const uint32_t builtBefore = commonClassesBuiltList().size();
    // The unary plus turns a lambda into its function pointer. The same lambda gives the same
    // pointer each time, which lets the list recognise a duplicate; a null half of a pair adds
    // nothing.
    addCommonClassListeners(+built, +cleared);
    addCommonClassListeners(+built, nullptr);
    addCommonClassListeners(nullptr, +cleared);
    EXPECT_EQ(commonClassesBuiltList().size(), builtBefore + 1);
    fireCommonClassesBuilt();
    fireCommonClassesCleared();
    fireCommonClassesCleared();
    EXPECT_EQ(calls[0], 1);
    // The cleared listener was handed over twice and fired twice: kept once it counts 2, kept
    // twice it would count 4.
    EXPECT_EQ(calls[1], 2);
    // The lists outlive this test, so the listeners are taken out before later tests fire the
    // events or count entries.
    commonClassesBuiltList().remove(+built);
    commonClassesClearedList().remove(+cleared);
    // Firing the built event can leave a table behind, and this test has no fixture to free it.
    freeScriptClassCache();
}

}  // namespace
}  // namespace engine::test
