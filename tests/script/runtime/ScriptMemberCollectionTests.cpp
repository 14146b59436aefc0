/*
 * Checks the collectors that append a class's own methods, fields and directly nested classes to a
 * list the caller supplies. The lists often start with a placeholder, which shows that the
 * collectors append and do not clear. The classes come from a separate assembly, one of them with
 * a method whose type cannot be loaded.
 */
#include "script/runtime/ScriptMemberCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestRuntime.h"
#include "support/ReportCapture.h"
#include "support/ScriptAssemblyFile.h"

namespace engine::test {
namespace {

ScriptImage* memberImage() {
    // A function-local static, so the assembly is loaded on the first call and later calls share
    // the same image and class handles.
    static ScriptImage* image = loadScriptAssemblyFile(monoApi(), ENGINE_TEST_MEMBER_ASSEMBLY);
    return image;
}

ScriptClass* memberClass(const char* name) {
    ScriptClass* found = monoApi().classFromName(memberImage(), "MemberTests", name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

std::vector<std::string> methodNames(const ScriptMethodRefList& list) {
    std::vector<std::string> names;
    for (const ScriptMethodRef& method : list) names.emplace_back(getScriptMethodName(method));
    return names;
}

using Names = std::vector<std::string>;

TEST(ScriptMemberCollectionTest, EachListHoldsOnlyTheClassesOwnMembersAfterWhatItHeld) {
    ScriptClass* derived = memberClass("Derived");
    ScriptClass* marker = memberClass("Base");

    ScriptMethodRefList methods;
    methods.push_back({nullptr, true});
    collectScriptMethodRefs(derived, &methods);
    // The runtime's enumeration order (the compiler emits the constructor first).
    EXPECT_EQ(methodNames(methods), (Names{"", ".ctor", "MethodA", "MethodB"}));
    // MethodA is an instance method and needs a target; MethodB is static and does not.
    EXPECT_TRUE(methods[2].needsTarget);
    EXPECT_FALSE(methods[3].needsTarget);

    ScriptFieldList fields;
    fields.push_back(nullptr);
    collectScriptFields(derived, &fields);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], nullptr);
    EXPECT_STREQ(getScriptFieldName(fields[1]), "first");
    EXPECT_STREQ(getScriptFieldName(fields[2]), "second");

    // Only the classes nested directly: InnerA's own Deep is not among them.
    ScriptClassList nested{marker};
    collectScriptNestedClasses(derived, &nested);
    Names nestedNames;
    for (ScriptClass* inner : nested) nestedNames.emplace_back(getScriptClassName(inner));
    EXPECT_EQ(nestedNames, (Names{"Base", "InnerA", "InnerB"}));
}

TEST(ScriptMemberCollectionTest, AClassWithoutMembersLeavesTheListsAsTheyWere) {
    ScriptClass* bare = memberClass("Bare");
    ScriptMethodRefList methods{{nullptr, false}};
    ScriptFieldList fields{nullptr};
    ScriptClassList nested{nullptr};
    // Each list starts with one null element, so a size of 1 afterwards means that nothing was
    // added and nothing removed.
    collectScriptMethodRefs(bare, &methods);
    collectScriptFields(bare, &fields);
    collectScriptNestedClasses(bare, &nested);
    EXPECT_EQ(methods.size(), 1u);
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_EQ(nested.size(), 1u);
}

TEST(ScriptMemberCollectionTest, AMethodOfAMissingTypeIsLoggedOnceAndLeftOut) {
    ReportCapture capture;
    ScriptMethodRefList methods;
    collectScriptMethodRefs(memberClass("UsesAbsent"), &methods);
    // The unreadable method is skipped without ending the enumeration: After, which follows it, is
    // still collected.
    EXPECT_EQ(methodNames(methods), (Names{".ctor", "Before", "After"}));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("Absent")) << "the logged exception names the missing assembly or type";
}

TEST(ScriptMemberCollectionTest, ListsGrowByHalfTheirCapacity) {
    ScriptFieldList fields;
    fields.reserve(4);
    for (int32_t i = 0; i < 4; ++i) fields.push_back(nullptr);
    // Four elements fill the capacity of 4, so the first of Derived's two fields forces growth to
    // 4 + 4 / 2 = 6, and the second fills it exactly. Doubling would show 8.
    collectScriptFields(memberClass("Derived"), &fields);
    EXPECT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields.capacity(), 6u);
}

}  // namespace
}  // namespace engine::test
