/*
 * Builds the engine state that the motion, input and time tests share, and carries calls from C++
 * into the fixture scripts. SetUp installs the manual clock, then a time keeper and an input
 * manager in their global slots; TearDown takes them out in the reverse direction. The typed
 * helpers all go through call, which finds the method, converts the arguments, invokes it and
 * turns an exception into text or a test failure. They differ only in how they unpack the returned
 * object.
 */
#include "MotionTestSupport.h"

#include <cstring>

#include "app/AppClasses.h"
#include "app/input/InputAxisManager.h"
#include "app/input/KeyNames.h"
#include "app/time/TimeKeeper.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformChangeDispatcher.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes and runs the binding start-up.
const bool bindingsInstalled = (addAppClassRegistrations(), installScriptBindings(), true);

// Gives "ClassName: message", the form that tests match by its beginning.
std::string describeException(ScriptObject* exception) {
    ScriptExceptionDetails details;
    getScriptExceptionDetails(exception, &details);
    return std::string(getScriptClassName(getScriptObjectClass(exception))) + ": " + details.message.c_str();
}

}  // namespace

// The wrapper is fetched or made when the argument is built, so call handles a transform like any
// other script object.
FixtureArg::FixtureArg(TransformComponent* value) : kind(kObject), object(getOrCreateScriptWrapper(value)) {}

void MotionBindingTest::SetUp() {
    ASSERT_TRUE(bindingsInstalled);
    ScriptManagerTest::SetUp();
    if (IsSkipped()) return;
    // SetUp runs for every test but the hooks must run once per process, hence the static flag. It
    // is set after the skip check, so a skipped test does not use it up.
    static bool hooksRun = false;
    if (!hooksRun) {
        // The classes' start-up hooks, among them the active entity lists that
        // a path from a root walks.
        runStartupHooks();
        hooksRun = true;
    }
    // The change bit's system (the renderers' polling makes it in a running engine).
    if (getTransformChangeDispatcher() == nullptr) TransformChangeDispatcher::create();
    // The clock goes in before the keeper is made and reset, so the keeper starts from the test's
    // time, 100 seconds by default, and not from real time.
    setTimeSource(&clock);
    keeper = static_cast<TimeKeeper*>(
        createObjectOfClass(TimeKeeper::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    keeper->resetToDefaults();
    keeper->reset(true);
    setGlobalManager(kTimeKeeperSlot, keeper);
    input = static_cast<InputAxisManager*>(
        createObjectOfClass(InputAxisManager::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_NE(keeper, nullptr);
    ASSERT_NE(input, nullptr);
    setGlobalManager(kInputAxisManagerSlot, input);
    buildKeyNameMap();
}

void MotionBindingTest::TearDown() {
    for (InstanceId id : entities) {
        // Looking the id up again avoids touching a freed entity: one destroyed by the test, or
        // along with its parent earlier in this loop, is simply not found. The class check guards
        // the cast below it.
        ReflectedObject* object = findLiveObject(id);
        if (object != nullptr && object->isDerivedFrom(*GameEntity::staticDescriptor()))
            destroyEntityHierarchy(static_cast<GameEntity*>(object));
    }
    entities.clear();
    // The slots are emptied before the objects are destroyed, so no global slot is left pointing
    // at a dead manager.
    setGlobalManager(kInputAxisManagerSlot, nullptr);
    setGlobalManager(kTimeKeeperSlot, nullptr);
    destroyObject(input);
    destroyObject(keeper);
    // The clock is a member of the fixture and dies with it, so the global time source must let go
    // of it here.
    setTimeSource(nullptr);
    ScriptManagerTest::TearDown();
}

TransformComponent* MotionBindingTest::makeTransform(const char* name, Vector3 position) {
    // The typed null marks the end of the component names.
    GameEntity* entity = createEntityWithComponents(name, "TransformComponent", static_cast<const char*>(nullptr));
    entities.push_back(entity->getInstanceId());
    TransformComponent* transform = entity->getTransform();
    transform->setLocalPosition(position);
    return transform;
}

// Returns the script method's result, or null in three cases: the method was not found, it raised,
// or it returned null itself. A missing method fails the test. An exception fails it only when the
// caller passed no string to receive the description; that string is left untouched when nothing
// is raised.
ScriptObject* MotionBindingTest::call(const char* className, const char* method,
                                        std::initializer_list<FixtureArg> args, std::string* raised) {
    ScriptMethodRef found = findScriptMethodSilent("Game.dll", fixtureNamespace, className, method);
    EXPECT_FALSE(found.empty()) << className << "." << method;
    if (found.empty()) return nullptr;
    ScriptCall invocation(found);
    // Arguments are added in the order written, which must match the script method's parameters in
    // number and type.
    for (const FixtureArg& arg : args) {
        switch (arg.kind) {
            case FixtureArg::kObject: invocation.addObjectArg(arg.object); break;
            case FixtureArg::kInt: invocation.addIntArg(arg.integer); break;
            case FixtureArg::kFloat: invocation.addFloatArg(arg.real); break;
            case FixtureArg::kString: invocation.addStringArg(arg.text.c_str()); break;
            case FixtureArg::kFloats: {
                ScriptManager* scripts = getScriptManager();
                // A float list becomes a script array of singles with the same length, filled by
                // copying one element at a time; an empty list gives an array of length 0.
                ScriptArray* array = newScriptArray(scripts->commonClasses().singleClass, sizeof(float),
                                                    int32_t(arg.floats.size()));
                for (size_t i = 0; i < arg.floats.size(); ++i) {
                    std::memcpy(getScriptArrayElementAddress(array, int32_t(i), sizeof(float)), &arg.floats[i],
                                sizeof(float));
                }
                invocation.addObjectArg(reinterpret_cast<ScriptObject*>(array));
                break;
            }
        }
    }
    ScriptObject* exception = nullptr;
    ScriptObject* result = invocation.invoke(&exception);
    if (exception != nullptr) {
        const std::string description = describeException(exception);
        if (raised != nullptr) {
            *raised = description;
        } else {
            ADD_FAILURE() << className << "." << method << " raised " << description;
        }
        return nullptr;
    }
    return result;
}

std::vector<float> MotionBindingTest::floats(const char* className, const char* method,
                                               std::initializer_list<FixtureArg> args) {
    // The method must return an array of singles, as each element is read as four raw bytes. A
    // null result gives an empty vector.
    ScriptArray* array = reinterpret_cast<ScriptArray*>(call(className, method, args));
    std::vector<float> values;
    if (array == nullptr) return values;
    for (int32_t i = 0; i < getScriptArrayLengthDirect(array); ++i) {
        float value = 0;
        std::memcpy(&value, getScriptArrayElementAddress(array, i, sizeof(float)), sizeof value);
        values.push_back(value);
    }
    return values;
}

std::string MotionBindingTest::text(const char* className, const char* method,
                                      std::initializer_list<FixtureArg> args) {
    ScriptObject* result = call(className, method, args);
    // Null gets its own marker, so a test can tell it from an empty string.
    if (result == nullptr) return "<null>";
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str();
}

int32_t MotionBindingTest::integer(const char* className, const char* method,
                                     std::initializer_list<FixtureArg> args) {
    // A value type returns boxed, with its bytes straight after the object header. Exactly four
    // are copied, so the method must return a 32-bit integer; -12345 is what the caller sees when
    // there was no result.
    ScriptObject* boxed = call(className, method, args);
    int32_t value = -12345;
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, 4);
    return value;
}

float MotionBindingTest::real(const char* className, const char* method, std::initializer_list<FixtureArg> args) {
    // Unpacked in the same way as integer, so the script method must return a single, not a
    // double.
    ScriptObject* boxed = call(className, method, args);
    float value = -12345.0f;
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, 4);
    return value;
}

TransformComponent* MotionBindingTest::transformResult(const char* className, const char* method,
                                                         std::initializer_list<FixtureArg> args) {
    ReflectedObject* object = scriptWrapperEngineObject(call(className, method, args));
    // The cast is unchecked: the script method has to return a transform or null.
    return static_cast<TransformComponent*>(object);
}

}  // namespace engine::test
