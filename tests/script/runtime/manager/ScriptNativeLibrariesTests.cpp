// Native libraries that scripts name are loaded only from inside the plug-in folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/runtime/ScriptNativeLibraries.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Backslashes count as separators and dot segments are resolved before the path is judged.
// "sub/../../libgame.so" goes one level down and two up, so it is refused. "../Libs/libgame.so" is
// refused too, although it would come back to the same folder: leaving it at any point is enough.
TEST(ScriptNativeLibraries, ANameLeadingOutsideThePluginFolderIsRefused) {
    struct Row {
        const char* name;
        const char* expected;  // "" = refused
    };
    const Row rows[] = {
        {"libgame.so", "/data/Libs/libgame.so"},
        {"sub/libgame.so", "/data/Libs/sub/libgame.so"},
        {"./sub/../libgame.so", "/data/Libs/libgame.so"},
        {"sub\\libgame.so", "/data/Libs/sub/libgame.so"},
        {"../libgame.so", ""},
        {"sub/../../libgame.so", ""},
        {"../Libs/libgame.so", ""},
        {"/usr/lib/libc.so.6", ""},
        {"\\etc\\passwd", ""},
        {"", ""},
        {"..", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(std::string(pluginPathInsideFolder("/data/Libs", row.name).c_str()), row.expected) << row.name;
    }
    EXPECT_EQ(std::string(pluginPathInsideFolder("", "libgame.so").c_str()), "") << "no folder, nothing inside it";
}

// A function-local static, because the loader lambdas capture nothing and need somewhere outside
// the test body to record paths. It keeps its contents between tests.
std::vector<std::string>& loaded() {
    static std::vector<std::string> paths;
    return paths;
}

TEST(ScriptNativeLibraries, TheHookLoadsThroughTheSlotAndReportsARefusal) {
    // The loader returns null even for an accepted name, so the return value cannot tell a refusal
    // from a failed load. The recorded paths and the report's wording do.
    setScriptNativeLibraryLoader([](const char* path) -> void* {
        loaded().push_back(path);
        return nullptr;
    }, nullptr, "/data/Libs");
    ReportCapture capture;
    EXPECT_EQ(loadNativeLibraryHook("../../bin/evil.so", true), nullptr);
    EXPECT_TRUE(capture.contains("outside the plug-in folder"));
    EXPECT_TRUE(loaded().empty()) << "a refused name never reaches the loader";
    EXPECT_EQ(loadNativeLibraryHook("libgame.so", true), nullptr);
    EXPECT_EQ(loaded(), (std::vector<std::string>{"/data/Libs/libgame.so"}));
    EXPECT_TRUE(capture.contains("could not be loaded"));
    // The loader setting outlives the test, so it is cleared here.
    setScriptNativeLibraryLoader(nullptr, nullptr, "");
}

// The runtime asks for a precompiled copy of each assembly it loads: no
// script asked for it, so nothing is loaded and nothing is reported.
TEST(ScriptNativeLibraries, TheRuntimesProbesForPrecompiledAssembliesAreRefusedQuietly) {
    loaded().clear();
    setScriptNativeLibraryLoader([](const char* path) -> void* {
        loaded().push_back(path);
        return nullptr;
    }, nullptr, "/data/Libs");
    ReportCapture capture;
    // The last two names have no folder part and would lie inside the plug-in folder, so it is the
    // ".dll.so" or ".exe.so" ending that gets them refused. The zero report count separates this
    // from the two reported failures above.
    for (const char* name : {"/data/Scripts/Engine.dll.so", "/usr/lib/mono/aot-cache/amd64/Game.dll.so", "Tool.exe.so",
                             "Engine.dll.so"}) {
        EXPECT_EQ(loadNativeLibraryHook(name, true), nullptr) << name;
    }
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_TRUE(loaded().empty());
    setScriptNativeLibraryLoader(nullptr, nullptr, "");
}

}  // namespace
}  // namespace engine::test
