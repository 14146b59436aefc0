/*
 * Checks how script methods are found by name: directly with option bits and parameter counts,
 * below a limit class, and through a cache. The cache tests install a copy of the runtime API that
 * counts method enumeration, so zero walks means the answer was remembered. They also check that
 * misses are remembered, that the script manager event empties the cache, and that two names with
 * the same hash keep separate answers.
 */
#include "script/runtime/ScriptMethodLookup.h"

#include <gtest/gtest.h>

#include "ScriptTestRuntime.h"
#include "core/hash/MurmurHash.h"
#include "core/log/CallbackHub.h"
#include "script/runtime/ScriptCall.h"

namespace engine::test {
namespace {

int32_t callInt(ScriptMethodRef method, ScriptObject* target) {
    ScriptCall call(method);
    call.setTarget(target);
    ScriptObject* exception = nullptr;
    return unboxInt(call.invokeChecked(&exception));
}

TEST(ScriptMethodLookupTest, OptionBitsAndBaseClasses) {
    struct Case {
        const char* className;
        const char* name;
        int32_t count;
        uint32_t options;
        const char* declaredBy;  // null: nothing found
        int32_t parameters;
    };
    // A count of -1 accepts any number of parameters. The search goes from the class to its bases
    // and passes over methods that do not fit: Overload with count 1 is found in Derived, with
    // count 0 in Base, and with count 2 nowhere.
    const Case cases[] = {
        {"Derived", "OnlyBase", -1, 0, "Base", 0},
        {"Derived", "OnlyBase", -1, kScriptMethodNoBaseClasses, nullptr, 0},
        {"MoreDerived", "OnlyDerived", -1, 0, "Derived", 0},
        {"Derived", "Identity", -1, 0, "Derived", 0},
        {"Derived", "StaticOne", -1, kScriptMethodInstanceOnly, nullptr, 0},
        {"Derived", "StaticOne", -1, kScriptMethodStaticOnly, "Base", 0},
        {"Derived", "OnlyBase", -1, kScriptMethodStaticOnly, nullptr, 0},
        {"Derived", "OnlyBase", -1, kScriptMethodInstanceOnly, "Base", 0},
        // Derived's Overload takes a parameter: skipped, the base's is found.
        {"Derived", "Overload", -1, kScriptMethodNoParameters, "Base", 0},
        {"Derived", "Overload", -1, kScriptMethodNoParameters | kScriptMethodNoBaseClasses, nullptr, 0},
        {"Derived", "Overload", 1, 0, "Derived", 1},
        {"Derived", "Overload", 0, 0, "Base", 0},
        {"Derived", "Overload", 2, 0, nullptr, 0},
        {"Derived", "Missing", -1, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        const ScriptMethodRef found = findScriptMethod(fixtureClass(c.className), c.name, c.count, c.options);
        const std::string what = std::string(c.className) + "." + c.name + " options " + std::to_string(c.options);
        // An empty result has no declaring class or parameter count to compare, so the case ends
        // here.
        if (c.declaredBy == nullptr) {
            EXPECT_TRUE(found.empty()) << what;
            continue;
        }
        ASSERT_FALSE(found.empty()) << what;
        EXPECT_STREQ(getScriptClassName(getScriptMethodClass(found)), c.declaredBy) << what;
        EXPECT_EQ(getScriptMethodParamCount(found), c.parameters) << what;
    }
    EXPECT_TRUE(findScriptMethod(fixtureClass("Derived"), nullptr, -1, 0).empty());
    EXPECT_TRUE(findScriptMethodOfClass(nullptr, "OnlyBase").empty());
    EXPECT_TRUE(findScriptMethodInHierarchy(nullptr, "OnlyBase", 0).empty());
}

TEST(ScriptMethodLookupTest, BelowTheLimitClassOnly) {
    ScriptClass* more = fixtureClass("MoreDerived");
    ScriptClass* base = fixtureClass("Base");
    EXPECT_FALSE(findScriptMethodBelow("OnlyMore", more, base).empty());
    EXPECT_FALSE(findScriptMethodBelow("OnlyDerived", more, base).empty());
    // The limit class itself is excluded, and so is what lies above it, such as ToString of the
    // root class. A null limit searches the whole hierarchy.
    EXPECT_TRUE(findScriptMethodBelow("OnlyBase", more, base).empty());
    EXPECT_TRUE(findScriptMethodBelow("ToString", more, base).empty());
    EXPECT_FALSE(findScriptMethodBelow("OnlyBase", more, nullptr).empty());
}

TEST(ScriptMethodLookupTest, ParameterTypesByIndex) {
    const ScriptMethodRef add = findScriptMethodWithCount(fixtureClass("Calls"), "Add", 2);
    EXPECT_EQ(getScriptClassOfTypeHandle(getScriptMethodParamType(add, 0)),
              getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Int32"));
    EXPECT_EQ(getScriptClassOfTypeHandle(getScriptMethodParamType(add, 1)),
              getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Single"));
    // Add has two parameters, so 0 and 1 are valid; an index past the end or below zero gives
    // null.
    EXPECT_EQ(getScriptMethodParamType(add, 2), nullptr);
    EXPECT_EQ(getScriptMethodParamType(add, -1), nullptr);
}

// Counts the method walks, to tell a cached answer from a search.
int32_t methodWalks = 0;
// Global, because the API is installed by pointer and has to stay in place for as long as it is in
// use.
ScriptRuntimeApi countingApi;

class CountingWalks {
public:
    CountingWalks() {
        // Copies the whole function table and then replaces one entry, so other calls behave as
        // before. The replacement forwards to monoApi(), since calling through countingApi would
        // call itself without end.
        countingApi = monoApi();
        countingApi.classNextMethod = [](ScriptClass* scriptClass, void** iterator) {
            ++methodWalks;
            return monoApi().classNextMethod(scriptClass, iterator);
        };
        installScriptApi(&countingApi);
        // The cache is created after the counting API is installed and destroyed before the normal
        // one returns, so its whole life falls under the counting.
        createScriptMethodLookupCache();
    }
    ~CountingWalks() {
        destroyScriptMethodLookupCache();
        installScriptApi(&monoApi());
    }
    int32_t walksOf(const char* className, const char* name, ScriptMethodRef* found = nullptr) {
        // Reset for each lookup, so the returned number belongs to this one call.
        methodWalks = 0;
        const ScriptMethodRef result = findScriptMethodCached(fixtureClass(className), name);
        if (found != nullptr) *found = result;
        return methodWalks;
    }
};

TEST(ScriptMethodCacheTest, MissesAreRememberedUntilAReloadFinishes) {
    CountingWalks counting;
    ScriptMethodRef found;
    EXPECT_GT(counting.walksOf("MoreDerived", "NoSuchMethod", &found), 0);
    EXPECT_TRUE(found.empty());
    // Zero walks for a name that does not exist: the miss itself was stored.
    EXPECT_EQ(counting.walksOf("MoreDerived", "NoSuchMethod", &found), 0);
    EXPECT_TRUE(found.empty());
    EXPECT_GT(counting.walksOf("MoreDerived", "OnlyBase", &found), 0);
    EXPECT_EQ(counting.walksOf("MoreDerived", "OnlyBase", &found), 0);
    EXPECT_STREQ(getScriptClassName(getScriptMethodClass(found)), "Base");
    // One entry for the miss and one for OnlyBase; repeated lookups add none. The hit is stored
    // under MoreDerived, the class asked, although Base declares the method.
    EXPECT_EQ(scriptMethodLookupCacheSize(), 2u);

    // A null class gives an empty result and leaves no entry behind.
    EXPECT_TRUE(findScriptMethodCached(nullptr, "OnlyBase").empty());
    EXPECT_EQ(scriptMethodLookupCacheSize(), 2u);

    // Fires the event the cache listens to. Its entries must go, misses included, because a reload
    // can bring in new methods under the same names.
    getCallbackHub().scriptManagerEvents().invokeAllWithoutArgs();
    EXPECT_EQ(scriptMethodLookupCacheSize(), 0u);
    EXPECT_GT(counting.walksOf("MoreDerived", "NoSuchMethod"), 0);
}

TEST(ScriptMethodCacheTest, OnlyInstanceMethodsAreCached) {
    CountingWalks counting;
    ScriptMethodRef found;
    counting.walksOf("Derived", "StaticOne", &found);
    // StaticOne exists in Base, but the cached lookup asks for instance methods and so finds
    // nothing.
    EXPECT_TRUE(found.empty());
    counting.walksOf("Derived", "Identity", &found);
    EXPECT_EQ(callInt(found, newScriptObject(fixtureClass("Derived"))), 3);
}

// Two names of one hash on one class: each must run its own method.
TEST(ScriptMethodCacheTest, NamesOfOneHashKeepTheirOwnMethods) {
    const char* first = "Probe38088";
    const char* second = "Probe47872";
    // The precondition of the test: both ten-character names must collide under this seed. If the
    // hash function changes, a new pair is needed, or the checks below would no longer exercise a
    // collision.
    ASSERT_EQ(murmurHash2A(first, 10, 0xd00dd00d), murmurHash2A(second, 10, 0xd00dd00d));
    CountingWalks counting;
    ScriptObject* target = newScriptObject(fixtureClass("Base"));
    ScriptMethodRef found;
    counting.walksOf("Base", first, &found);
    EXPECT_EQ(callInt(found, target), 38088);
    counting.walksOf("Base", second, &found);
    EXPECT_EQ(callInt(found, target), 47872);
    // Zero walks and still the first method: storing the second name did not push out the entry
    // with the same hash.
    EXPECT_EQ(counting.walksOf("Base", first, &found), 0);
    EXPECT_EQ(callInt(found, target), 38088);
    // A miss of a colliding name does not hide the other name's method either.
    counting.walksOf("Derived", second, &found);
    ScriptObject* derived = newScriptObject(fixtureClass("Derived"));
    EXPECT_EQ(callInt(found, derived), 47872);
}

}  // namespace
}  // namespace engine::test
