/*
 * Gives the script component tests their entities, their frame stepping and their process set-up.
 * SetUp fills in whatever engine state the process still lacks and registers two native calls for
 * the fixture scripts; a test then makes an entity, steps it with runFrame and reads what the
 * scripts noted through takeRecord. The engine state outlives a single test, so SetUp and TearDown
 * both empty the record, and the global mode flag is on only between them.
 */
#include "ComponentTestSupport.h"

#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/TypeRegistry.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

void destroyComponentFromScript(ScriptObject* component) {
    ScriptInternalCallScope scope;
    if (ReflectedObject* object = scriptWrapperEngineObject(component)) destroyObjectImmediateFromScript(object);
}

void rebindFromScript(ScriptObject* component, ScriptString* className) {
    ScriptInternalCallScope scope;
    ReflectedObject* object = scriptWrapperEngineObject(component);
    // A script can pass any wrapper here, so the type is checked before the cast; a wrapper
    // without an engine object, or of another class, is ignored.
    if (object == nullptr || !object->isDerivedFrom(*ScriptComponent::staticDescriptor())) return;
    static_cast<ScriptComponent*>(object)->setScriptClass(fixture(convertScriptStringToUtf8(className).c_str()),
                                                          nullptr);
}

GameEntity* makeEntity(bool active, ScriptComponent** script) {
    GameEntity* entity = createEntityWithFlags("Scripted", active, 0, "TransformComponent", "ScriptComponent",
                                               static_cast<const char*>(nullptr));
    *script = static_cast<ScriptComponent*>(entity->queryComponent(*ScriptComponent::staticDescriptor()));
    return entity;
}

}  // namespace

ScriptClass* fixture(const char* className) { return findScriptClassByName("Game.dll", "Fixtures", className); }

GameEntity* entityWithScript(ScriptComponent** script) { return makeEntity(true, script); }
GameEntity* inactiveEntityWithScript(ScriptComponent** script) { return makeEntity(false, script); }

ScriptComponent* entitylessScript() {
    return static_cast<ScriptComponent*>(
        createObjectOfClass(ScriptComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

// Calls the static Fixtures.Record.Take without a target object. The two bracketed texts keep a
// missing method and a failed call apart from a record that is merely empty.
std::string takeRecord() {
    ScriptMethodRef method = findScriptMethodSilent("Game.dll", "Fixtures", "Record", "Take");
    if (method.empty()) return "<no record>";
    ScriptCall call(method);
    ScriptObject* exception = nullptr;
    ScriptObject* taken = call.invoke(&exception);
    if (exception != nullptr || taken == nullptr) return "<record failed>";
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(taken)).c_str();
}

// The update lists are used unchecked, so SetUp must have created them. The option is a bit:
// runFrame(kSkipFrameList) still runs the early calls, the fixed-step list and the late list.
void runFrame(uint32_t options) {
    if (ScheduledCallManager* calls = getScheduledCallManager()) calls->runDueCalls(kCallEarly);
    getFixedStepUpdateList()->runPass();
    if ((options & kSkipFrameList) == 0) getFrameUpdateList()->runPass();
    getLateFrameUpdateList()->runPass();
}

void ComponentLifeTest::SetUp() {
    ScriptManagerTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be asked for again
    // here.
    if (IsSkipped()) return;
    MessageDispatchTable& table = getMessageDispatchTable();
    if (table.numberedMessageCount() == 0) table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
    if (getFrameUpdateList() == nullptr) createComponentUpdateLists();
    if (getScheduledCallManager() == nullptr) {
        ReflectedObject* calls = createObjectOfClass(ScheduledCallManager::staticDescriptor(), 0, kMemObjectCreation,
                                                     kCreateRegisterLocked);
        setGlobalManager(kScheduledCallManagerSlot, calls);
    }
    // Each test gets a new fixture object; the static local makes the registration happen once in
    // the process.
    static bool registered = false;
    if (!registered) {
        scriptApi().addInternalCall("Fixtures.Native::DestroyComponent",
                                    reinterpret_cast<const void*>(&destroyComponentFromScript));
        scriptApi().addInternalCall("Fixtures.Native::Rebind", reinterpret_cast<const void*>(&rebindFromScript));
        registered = true;
    }
    setGlobalModeFlag(1);
    takeRecord();
}

void ComponentLifeTest::TearDown() {
    setGlobalModeFlag(0);
    takeRecord();
}

}  // namespace engine::test
