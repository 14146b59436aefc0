#pragma once
// The script manager's test process: the object model with the engine's
// classes and two test components, the managed runtime set up once through
// the engine's own set-up, and a data folder of the process's own (the
// working directory) whose Scripts/ holds the engine assembly and version 1
// of the game assembly. Each test starts with a fresh script manager named
// (Engine.dll, "", Game.dll) and its assemblies loaded.

#include <gtest/gtest.h>

#include <string>

#include "objects/entities/ToggleableComponent.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptManager.h"

namespace engine::test {

constexpr ClassId kTestToggleId = 9101;
constexpr ClassId kTestAssetId = 9102;

// A concrete toggleable component with no script class of its own.
class TestToggle final : public ToggleableComponent {
public:
    TestToggle(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}
    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override { return staticDescriptor(); }
};

// The data folder (the working directory of the test process).
const std::string& dataFolder();
// Copies a file into the data folder's Scripts/ under the name.
void installAssembly(const char* source, const char* name);
void writeAssemblyBytes(const char* name, const std::string& bytes);
void removeAssembly(const char* name);
std::string readFileBytes(const char* path);

class ScriptManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ScriptManager* manager = nullptr;
};

// A static method of a game class; its int result.
int32_t callGameInt(const char* className, const char* methodName);

}  // namespace engine::test
