/*
 * Checks how the index lists of a SceneLoadMethodTable turn into static script method calls around
 * a scene load. The fixture fills a table, puts it in global manager slot 19 and installs a fake
 * script runtime that logs the calls. An index in one of the four lists picks a method record,
 * which points to a class record, which in turn points to an assembly and a namespace name; the
 * resulting names are looked up in the runtime. The tests fill the lists, call
 * runBeforeSetUpMethods and runAfterSetUpMethods directly or through the callback hub, and compare
 * the log and the captured reports.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "loading/LoadingTestHelpers.h"
#include "loading/SceneLoadMethodTable.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Knows the classes "assembly|namespace|class" and their methods "class.method";
// a call logs the method's name, a throwing one logs an error as the runtime's
// call does and returns.
class FakeScriptRuntime : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}

    // The handle is the address of the map's own string, cast to the opaque type. Nodes of a
    // std::map do not move, so a handle stays valid when more classes are added.
    ScriptClass* findScriptClass(const char* assembly, const char* nameSpace, const char* className) override {
        auto found = classes.find(std::string(assembly) + "|" + nameSpace + "|" + className);
        return found != classes.end() ? reinterpret_cast<ScriptClass*>(&found->second) : nullptr;
    }
    // Casts the handle back to the class name and looks up "class.method", such as
    // "Loader.Prepare". The parameter count is noted before the lookup, so failed lookups are
    // recorded too.
    ScriptMethod* findScriptMethod(ScriptClass* scriptClass, const char* name, int32_t parameterCount) override {
        parameterCounts.push_back(parameterCount);
        auto found = methods.find(*reinterpret_cast<std::string*>(scriptClass) + "." + name);
        return found != methods.end() ? reinterpret_cast<ScriptMethod*>(&found->second) : nullptr;
    }
    // The call is logged before the error is reported, so a throwing method still shows up in
    // calls. Having "Throws" in its name is what makes a method throw.
    void invokeStaticScriptMethod(ScriptMethod* method) override {
        const std::string& name = *reinterpret_cast<std::string*>(method);
        calls.push_back(name);
        if (name.find("Throws") != std::string::npos) {
            reportError("An exception was thrown by a script method", 0, __FILE__, __LINE__, kReportScriptError, 0);
        }
    }

    // The key holds all three parts but the value is the bare class name, because method keys are
    // built from it. Two classes of the same name in different namespaces would therefore share
    // their methods.
    void addClass(const char* assembly, const char* nameSpace, const char* className) {
        classes[std::string(assembly) + "|" + nameSpace + "|" + className] = className;
    }
    void addMethod(const char* className, const char* method) {
        const std::string key = std::string(className) + "." + method;
        methods[key] = key;
    }

    std::map<std::string, std::string> classes;
    std::map<std::string, std::string> methods;
    std::vector<std::string> calls;
    std::vector<int32_t> parameterCounts;
};

class SceneLoadMethodTableTest : public LoadingObjectsFixture {
protected:
    // Records refer to one another by position, so the order of the add calls fixes the numbers
    // that the tests put into the lists. Appending at the end keeps them; inserting in between
    // shifts them.
    void SetUp() override {
        LoadingObjectsFixture::SetUp();
        table = make<SceneLoadMethodTable>();
        // The run functions take no table argument, so the table has to be in its global slot
        // before they are called.
        setGlobalManager(19, table);
        addName(table->assemblyNames, "Game");
        addName(table->assemblyNames, "Tools");
        addName(table->namespaceNames, "");
        addName(table->namespaceNames, "Levels");
        addClass(0, 1, "Loader");  // class 0: Game, Levels.Loader
        addClass(1, 0, "Probe");   // class 1: Tools, Probe
        addMethod(0, "Prepare");   // 0
        addMethod(0, "Finish");    // 1
        addMethod(1, "Throws");    // 2
        addMethod(1, "Missing");   // 3: the runtime has no such method
        addMethod(1, "Count");     // 4
        runtime.addClass("Game", "Levels", "Loader");
        runtime.addClass("Tools", "", "Probe");
        for (const char* method : {"Prepare", "Finish"}) runtime.addMethod("Loader", method);
        for (const char* method : {"Throws", "Count"}) runtime.addMethod("Probe", method);
        installScriptRuntimeServices(&runtime);
    }

    static void addName(InternedStringVector& names, const char* text) { names.emplace_back().assignText(text, kMemString); }
    void addClass(int32_t assembly, int32_t nameSpace, const char* name) {
        MethodClassRecord& record = table->methodClasses.emplace_back();
        record.assemblyIndex = assembly;
        record.namespaceIndex = nameSpace;
        record.className = name;
    }
    void addMethod(int32_t classIndex, const char* name) {
        MethodRecord& record = table->methods.emplace_back();
        record.classIndex = classIndex;
        record.methodName = name;
    }
    // Replaces the old content, so a test can set the same list again for its next case.
    static void setList(DynamicArray<int32_t>& list, std::vector<int32_t> indices) {
        list.clear();
        for (int32_t index : indices) list.push_back(index);
    }

    SceneLoadMethodTable* table = nullptr;
    FakeScriptRuntime runtime;
};

TEST_F(SceneLoadMethodTableTest, TheHooksAddAndRemoveTheCallbacksOnHubListsFiveAndSix) {
    CallbackHub& hub = getCallbackHub();
    // The callbacks must be absent at first, or the check after runStartupHooks would prove
    // nothing.
    EXPECT_FALSE(hub.asyncLoadFirst().isRegisteredWithoutUserData(&runBeforeSetUpMethods));
    runStartupHooks();
    EXPECT_TRUE(hub.asyncLoadFirst().isRegisteredWithoutUserData(&runBeforeSetUpMethods));
    EXPECT_TRUE(hub.asyncLoadSecond().isRegisteredWithoutUserData(&runAfterSetUpMethods));
    // Shows that the two callbacks did not both land on the first list.
    EXPECT_FALSE(hub.asyncLoadFirst().isRegisteredWithoutUserData(&runAfterSetUpMethods));

    setList(table->beforeSetUpFirst, {0});
    setList(table->afterSetUpFirst, {1});
    // The third argument is the load mode; 2 is one of the modes in which methods run. The calls
    // go through the hub here, so the registered signature is exercised as well.
    hub.asyncLoadFirst().invokeAll<int32_t, LoadIntegrationQueue*, int32_t>(7, nullptr, 2);
    hub.asyncLoadSecond().invokeAll<int32_t, LoadIntegrationQueue*, int32_t>(7, nullptr, 2);
    EXPECT_EQ(runtime.calls, (std::vector<std::string>{"Loader.Prepare", "Loader.Finish"}));

    runShutdownHooks();
    EXPECT_FALSE(hub.asyncLoadFirst().isRegisteredWithoutUserData(&runBeforeSetUpMethods));
    EXPECT_FALSE(hub.asyncLoadSecond().isRegisteredWithoutUserData(&runAfterSetUpMethods));
}

TEST_F(SceneLoadMethodTableTest, OnlyLoadModesTwoAndFourRunMethods) {
    setList(table->beforeSetUpFirst, {0});
    setList(table->afterSetUpSecond, {1});
    // One method sits in a "before" list and another in an "after" list, so a mode that runs
    // methods gives two calls, one from each function, and other modes give none. The range also
    // takes in values on both sides of 2 and 4.
    for (int32_t mode = -1; mode <= 6; ++mode) {
        runtime.calls.clear();
        runBeforeSetUpMethods(1, nullptr, mode);
        runAfterSetUpMethods(1, nullptr, mode);
        const bool runs = mode == 2 || mode == 4;
        EXPECT_EQ(runtime.calls.size(), runs ? 2u : 0u) << mode;
    }
}

TEST_F(SceneLoadMethodTableTest, TheFirstListRunsBeforeTheSecondAndEachMethodIsCalledAsAStaticOne) {
    // Lists {1, 0} and {4, 1} give Finish, Prepare, Count, Finish: the order is that of the lists
    // and not of the method table, and method 1, which stands in both, runs twice.
    setList(table->beforeSetUpFirst, {1, 0});
    setList(table->beforeSetUpSecond, {4, 1});
    setList(table->afterSetUpFirst, {4});
    setList(table->afterSetUpSecond, {0});
    runBeforeSetUpMethods(1, nullptr, 4);
    EXPECT_EQ(runtime.calls, (std::vector<std::string>{"Loader.Finish", "Loader.Prepare", "Probe.Count", "Loader.Finish"}));
    runtime.calls.clear();
    runAfterSetUpMethods(1, nullptr, 2);
    EXPECT_EQ(runtime.calls, (std::vector<std::string>{"Probe.Count", "Loader.Prepare"}));
    for (int32_t count : runtime.parameterCounts) EXPECT_EQ(count, -1) << "any parameter count";
}

TEST_F(SceneLoadMethodTableTest, AThrowingOrUnknownMethodOrClassIsSkippedAndTheNextRuns) {
    addClass(0, 0, "Absent");  // class 2: the runtime has no Game.Absent
    addMethod(2, "Prepare");   // 5
    // Entry 2 runs and throws, 3 has a class but no method in the runtime, 5 has no class there,
    // and 4 is good. The calls are thus Throws and Count, and the names that could not be found
    // add no error.
    setList(table->beforeSetUpFirst, {2, 3, 5, 4});
    ReportCapture capture;
    runBeforeSetUpMethods(1, nullptr, 2);
    EXPECT_EQ(runtime.calls, (std::vector<std::string>{"Probe.Throws", "Probe.Count"}));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "only the script's own exception is logged";
}

TEST_F(SceneLoadMethodTableTest, AnIndexOutsideItsListSkipsThatEntryWithOneReport) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // A case puts one bad entry in front of method 0, which must still run. The table is not
    // rebuilt between cases, so what one spoil adds or changes is still there for the later ones.
    const Case cases[] = {
        {"method index past the end", [&] { setList(table->beforeSetUpFirst, {9, 0}); }},
        {"negative method index", [&] { setList(table->beforeSetUpFirst, {-1, 0}); }},
        {"class index", [&] {
             // SetUp made methods 0 to 4, so this one gets index 5. Its class index 7 is past the
             // two classes of the table.
             addMethod(7, "Prepare");
             setList(table->beforeSetUpFirst, {5, 0});
         }},
        {"assembly index", [&] {
             // There are two assemblies, 0 and 1, so 2 is the first index past the end. Method 4
             // reaches it through class 1.
             table->methodClasses[1].assemblyIndex = 2;
             setList(table->beforeSetUpFirst, {4, 0});
         }},
        {"namespace index", [&] {
             table->methodClasses[1].namespaceIndex = -3;
             setList(table->beforeSetUpFirst, {4, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        runtime.calls.clear();
        // Made anew for each case, so that the count of one error belongs to this case alone.
        ReportCapture capture;
        runBeforeSetUpMethods(1, nullptr, 2);
        EXPECT_EQ(runtime.calls, (std::vector<std::string>{"Loader.Prepare"}));
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("skipped"));
    }
}

TEST_F(SceneLoadMethodTableTest, WithoutAScriptRuntimeEveryMethodIsSkipped) {
    installScriptRuntimeServices(nullptr);
    // Index 9 would be reported if a runtime were installed. Without one the entries are passed
    // over silently, the bad index included.
    setList(table->beforeSetUpFirst, {0, 9});
    ReportCapture capture;
    runBeforeSetUpMethods(1, nullptr, 2);
    EXPECT_TRUE(runtime.calls.empty());
    EXPECT_EQ(capture.count(), 0u);
}

}  // namespace
}  // namespace engine::test
