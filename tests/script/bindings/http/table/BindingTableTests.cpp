// The binding table against the engine assembly, both ways: every name a
// module of the table registers is declared as an internal call in
// Engine.dll, and every internal call Engine.dll declares is registered (by
// the table, or by the two registrations the runtime and the networking
// library make of their own).

#include <gtest/gtest.h>
#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/tokentype.h>

#include <set>
#include <string>

#include "net/sync/ScriptStateStream.h"
#include "platform/ScriptRuntimeApi.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"

namespace engine::test {
namespace {

// Every row of the table holds a module.
constexpr int32_t kExpectedFilledRows = 66;

std::multiset<std::string> gRegistered;
void recordCall(const char* name, const void*) { gRegistered.insert(name); }

// "Namespace.Class::Method" (nested classes as "Outer/Inner") of every
// method of the image declared as an internal call.
std::set<std::string> declaredInternalCalls(MonoImage* image) {
    std::set<std::string> names;
    const int rows = mono_image_get_table_rows(image, MONO_TABLE_METHOD);
    for (int i = 1; i <= rows; ++i) {
        MonoMethod* method = mono_get_method(image, MONO_TOKEN_METHOD_DEF | uint32_t(i), nullptr);
        if (method == nullptr) continue;
        uint32_t implFlags = 0;
        mono_method_get_flags(method, &implFlags);
        if ((implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL) == 0) continue;
        MonoClass* owner = mono_method_get_class(method);
        std::string className = mono_class_get_name(owner);
        MonoClass* outer = owner;
        while (MonoClass* nesting = mono_class_get_nesting_type(outer)) {
            className = std::string(mono_class_get_name(nesting)) + "/" + className;
            outer = nesting;
        }
        const std::string space = mono_class_get_namespace(outer);
        names.insert((space.empty() ? "" : space + ".") + className + "::" + mono_method_get_name(method));
    }
    return names;
}

class BindingTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static ScriptRuntimeApi api;
        platform::fillMonoScriptRuntimeApi(&api);
        api.addInternalCall = &recordCall;
        installScriptApi(&api);
        for (BindingRegistration routine : BindingRegistrationTable) {
            if (routine != nullptr) routine();
        }
        registerScriptValueRecordCalls(&recordCall);
        net::registerScriptStateStreamCalls();
        domain = mono_jit_init_version("engine-binding-table", "v4.0.30319");
        MonoAssembly* assembly = mono_domain_assembly_open(domain, ENGINE_TEST_ENGINE_ASSEMBLY);
        image = assembly != nullptr ? mono_assembly_get_image(assembly) : nullptr;
    }

    static inline MonoDomain* domain = nullptr;
    static inline MonoImage* image = nullptr;
};

TEST_F(BindingTableTest, TheTableHoldsItsFilledRows) {
    int32_t filled = 0;
    for (BindingRegistration routine : BindingRegistrationTable)
        filled += routine != nullptr ? 1 : 0;
    EXPECT_EQ(filled, kExpectedFilledRows);
    EXPECT_NE(BindingRegistrationTable[kBindingModuleCount - 1], nullptr) << "the runtime's own calls";
}

TEST_F(BindingTableTest, EveryRegisteredNameIsRegisteredOnce) {
    for (const std::string& name : gRegistered)
        EXPECT_EQ(gRegistered.count(name), 1u) << name;
}

TEST_F(BindingTableTest, EveryRegisteredNameIsAnInternalCallOfTheEngineAssemblyAndBack) {
    ASSERT_NE(image, nullptr) << ENGINE_TEST_ENGINE_ASSEMBLY;
    const std::set<std::string> declared = declaredInternalCalls(image);
    ASSERT_FALSE(declared.empty());
    for (const std::string& name : gRegistered) {
        EXPECT_TRUE(declared.count(name) != 0) << "registered but not declared in Engine.dll: " << name;
    }
    for (const std::string& name : declared) {
        EXPECT_TRUE(gRegistered.count(name) != 0) << "declared in Engine.dll but never registered: " << name;
    }
}

}  // namespace
}  // namespace engine::test
