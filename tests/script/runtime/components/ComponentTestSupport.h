#pragma once
// The script component tests' frame: the script manager test process with
// the update lists and a scheduled-call manager, the fixture classes of
// Game.dll, entities carrying a script component, and the list of calls the
// fixture scripts record (Fixtures.Record).

#include <string>

#include "ScriptManagerTestSupport.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::test {

ScriptClass* fixture(const char* className);
// An active entity with a transform and a running script component bound to nothing.
GameEntity* entityWithScript(ScriptComponent** script);
GameEntity* inactiveEntityWithScript(ScriptComponent** script);
ScriptComponent* entitylessScript();
// The calls recorded since the last take, separated by spaces.
std::string takeRecord();

constexpr uint32_t kSkipFrameList = 1;
// The script phases of one frame: the early scheduled calls, the fixed-step,
// frame and late lists.
void runFrame(uint32_t options = 0);

class ComponentLifeTest : public ScriptManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace engine::test
