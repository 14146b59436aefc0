/*
 * Checks small queries about the host: a platform code, a flag asked of an optional listener,
 * names for enum values and symbol lookup in a loaded library. Missing input gets a plain answer:
 * false without a listener, an empty text for a value out of range and null for a symbol that
 * cannot be found. The listener slot is global and points at local objects here, so the test
 * empties it before they go out of scope.
 */
#include "app/host/HostQueries.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>

#include "core/services/ServiceSlots.h"

// Exported from the test program (tests link with exported symbols), so that the
// program's own handle finds it by name.
extern "C" int hostQueriesTestSymbol() { return 1234; }

namespace engine {
namespace {

TEST(HostQueriesTest, PlatformCodeIsTwo) {
    EXPECT_EQ(getPlatformCode(), 2);
    EXPECT_EQ(getPlatformCode(), 2);
}

struct FlagListener final : PauseListenerInterface {
    bool queryFlag() override { return flag; }
    bool flag = false;
};
// Overrides nothing, so the interface's own queryFlag() answers, and that is false.
struct SilentListener final : PauseListenerInterface {};

TEST(HostQueriesTest, PauseListenerFlagIsFalseWithoutAListener) {
    ASSERT_EQ(getPauseListenerInterface(), nullptr);
    EXPECT_FALSE(queryPauseListenerFlag());
    FlagListener listener;
    setPauseListenerInterface(&listener);
    EXPECT_FALSE(queryPauseListenerFlag());
    listener.flag = true;
    EXPECT_TRUE(queryPauseListenerFlag());
    SilentListener silent;
    setPauseListenerInterface(&silent);
    EXPECT_FALSE(queryPauseListenerFlag());
    setPauseListenerInterface(nullptr);
}

TEST(HostQueriesTest, EnumValueNamesAreShortDistinctAndEmptyOutside) {
    std::set<std::string> names;
    for (int32_t value = 0; value < kEnumValueNameCount; ++value) {
        const char* name = enumValueName(value);
        ASSERT_NE(name, nullptr);
        EXPECT_GT(std::strlen(name), 0u);
        EXPECT_LE(std::strlen(name), 3u);
        // The set drops duplicates, so its size equals the count only if all names differ.
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kEnumValueNameCount));
    for (int32_t outside : {-1, kEnumValueNameCount, 1000}) EXPECT_STREQ(enumValueName(outside), "") << outside;
    EXPECT_LE(std::strlen(defaultEnumName()), 15u);
}

TEST(HostQueriesTest, LibrarySymbolsAreFoundByNameInALoadedLibrary) {
    EXPECT_EQ(findLibrarySymbol(nullptr, "hostQueriesTestSymbol"), nullptr);
    // A null path gives the handle of the running program itself, so no library file is needed.
    void* program = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program, nullptr);
    auto* function = reinterpret_cast<int (*)()>(findLibrarySymbol(program, "hostQueriesTestSymbol"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 1234);
    EXPECT_EQ(findLibrarySymbol(program, "noSuchSymbolAnywhere"), nullptr);
    EXPECT_EQ(findLibrarySymbol(program, nullptr), nullptr);
    dlclose(program);
}

}  // namespace
}  // namespace engine
