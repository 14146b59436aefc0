/*
 * Runs static methods of the fixture scripts for the gameplay binding tests, records the reports
 * they cause and manages the entities they work on. The bindings are installed during static
 * initialization, because they have to be there before the runtime is set up. A call goes from
 * method lookup through invoke to a plain string, so that results and exceptions can be compared
 * as text. Reports reach one shared record through a hook that a living LogRecorder installs. Each
 * test starts with the shared clock at zero and ends by destroying, by instance id, the entities
 * it made.
 */
#include "GameplayTestSupport.h"

#include <cstring>
#include <mutex>

#include "core/log/Log.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "core/sync/ThreadIdentity.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Before the process's environment sets the runtime up.
const bool bindingsInstalled = [] {
    // The log calls tell the main thread from others.
    recordMainThread();
    // Static initialization runs ahead of main on the main thread, so the initializer of a bool is
    // enough to get both calls done in time and on the right thread.
    installScriptBindings();
    return true;
}();

// The three times are one value, so a scheduled call is due at the same moment whichever of them
// it is measured by.
class ScriptedClock final : public EngineClock {
public:
    double currentTime() const override { return time; }
    double frameTime() const override { return time; }
    double fixedStepTime() const override { return time; }
    int32_t frameCount() const override { return frames; }
    double time = 0.0;
    int32_t frames = 0;
};
// The engine is handed the address of this object, so it lives as long as the process and is reset
// by assignment instead of being replaced.
ScriptedClock gClock;

// Fixtures.Native.Reparent(child, parent): the child's transform under the parent's.
void reparentFromScript(ScriptObject* child, ScriptObject* parent) {
    ScriptInternalCallScope scope;
    auto* childEntity = static_cast<GameEntity*>(scriptWrapperEngineObject(child));
    auto* parentEntity = static_cast<GameEntity*>(scriptWrapperEngineObject(parent));
    // If either side has no engine object, nothing happens and the script is not told. The casts
    // above are unchecked, so fixtures must pass entities.
    if (childEntity == nullptr || parentEntity == nullptr) return;
    childEntity->getTransform()->setParent(parentEntity->getTransform(), 0);
}

// Guards the record, since a report can arrive from a worker thread while the test reads.
std::mutex entriesMutex;
std::vector<LoggedEntry> recorded;
ReportCompleteHook previousHook = nullptr;
ReportCapture* quiet = nullptr;

void recordEntry(const char* fullText, int32_t code, const char* file, int32_t line, uint32_t typeFlags,
                 int32_t instanceId, int32_t extra1, int32_t extra2) {
    {
        std::lock_guard<std::mutex> lock(entriesMutex);
        recorded.push_back({fullText != nullptr ? fullText : "", typeFlags, instanceId});
    }
    // Called after the lock is released: the mutex is not recursive, so an earlier hook that
    // reported something itself would otherwise block for good.
    if (previousHook != nullptr) previousHook(fullText, code, file, line, typeFlags, instanceId, extra1, extra2);
}

}  // namespace

// One recorder may be alive at a time. A second would receive recordEntry as its previous hook,
// and recordEntry would then call itself without end.
LogRecorder::LogRecorder() {
    (void)bindingsInstalled;
    std::lock_guard<std::mutex> lock(entriesMutex);
    recorded.clear();
    quiet = new ReportCapture;
    // The lock is still held here, so a report from another thread that already meets the new hook
    // waits until previousHook is set.
    previousHook = setReportCompleteHook(&recordEntry);
}

// Undoes the constructor in reverse: the hook is put back before the capture made ahead of it is
// deleted. The record itself stays until the next recorder clears it.
LogRecorder::~LogRecorder() {
    setReportCompleteHook(previousHook);
    previousHook = nullptr;
    delete quiet;
    quiet = nullptr;
}

// Returns a copy taken under the lock, so a caller can walk it while other threads go on
// reporting.
std::vector<LoggedEntry> LogRecorder::entries() const {
    std::lock_guard<std::mutex> lock(entriesMutex);
    return recorded;
}

std::vector<LoggedEntry> LogRecorder::matching(const char* fragment) const {
    std::vector<LoggedEntry> found;
    for (const LoggedEntry& entry : entries()) {
        if (entry.text.find(fragment) != std::string::npos) found.push_back(entry);
    }
    return found;
}

// Value arguments are passed as addresses and references as object pointers, and what they point
// to must outlive the call. A missing method yields a marker text, so the comparison in the test
// fails with a readable reason.
std::string callFixture(const char* className, const char* methodName, std::vector<void*> arguments) {
    ScriptMethodRef method = findScriptMethodSilent("Game.dll", "Fixtures", className, methodName);
    if (method.empty()) return "<no method>";
    ScriptObject* exception = nullptr;
    ScriptObject* result = scriptApi().invoke(method.method, nullptr, arguments.data(), &exception);
    if (exception != nullptr) {
        ScriptExceptionDetails details;
        getScriptExceptionDetails(exception, &details);
        return std::string("exception ") + getScriptClassName(getScriptObjectClass(exception)) + ": " +
               details.message.c_str();
    }
    // Boxed numbers and bools end up here too and give the same empty text as no result, so a test
    // that needs such a value has to unbox it itself.
    if (result == nullptr || getScriptObjectClass(result) != getScriptManager()->commonClasses().stringClass) {
        return "";
    }
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str();
}

ScriptObject* wrapperOf(ReflectedObject* object) { return getOrCreateScriptWrapper(object); }

ScriptObject* boxedInt(int32_t value) {
    ScriptObject* object = newScriptObject(getScriptManager()->commonClasses().int32Class);
    // A boxed value lies directly behind the object header, so the four bytes are copied there.
    std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &value, sizeof value);
    return object;
}

}  // namespace engine::test

namespace engine::test {

ScriptString* text(const char* value) { return newScriptStringUtf8(value); }

void GameplayTest::SetUp() {
    ComponentLifeTest::SetUp();
    if (IsSkipped()) return;
    // The manager stays registered when a test ends, so the first test makes it and later ones
    // find it.
    if (getTagLayerManager() == nullptr) {
        ReflectedObject* tags = createObjectOfClass(TagLayerManager::staticDescriptor(), 0, kMemObjectCreation,
                                                    kCreateRegisterLocked);
        tags->resetToDefaults();
        setGlobalManager(kTagLayerManagerSlot, tags);
    }
    // Hooks and internal calls belong to the process, not to a test, so they are set up by the
    // first test that gets this far.
    static bool registered = false;
    if (!registered) {
        // The classes' start-up hooks, among them the active entity lists that
        // finding by tag or path walks.
        runStartupHooks();
        scriptApi().addInternalCall("Fixtures.Native::Reparent", reinterpret_cast<const void*>(&reparentFromScript));
        registered = true;
    }
    // Back to time 0 and frame 0, so that no test depends on how far an earlier one advanced.
    gClock = ScriptedClock();
    installEngineClock(&gClock);
    takeRecord();
}

void GameplayTest::TearDown() {
    // Pending calls are dropped before the entities go, so none is left waiting for an entity of
    // this test.
    if (ScheduledCallManager* calls = getScheduledCallManager()) calls->clearAll();
    // By id: a test may have destroyed some, and a parent takes its children with it.
    const std::vector<InstanceId> ids = std::move(made);
    made.clear();
    // Newest first, which usually means children before parents. If a test has put an older entity
    // under a newer one, the older goes with it and its id no longer resolves when its turn comes.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        ReflectedObject* object = resolveInstanceId(*it);
        if (object != nullptr && object->isDerivedFrom(*GameEntity::staticDescriptor())) {
            destroyEntityHierarchy(static_cast<GameEntity*>(object));
        }
    }
    installEngineClock(nullptr);
    ComponentLifeTest::TearDown();
}

GameEntity* GameplayTest::entity(const char* name, GameEntity* parent, bool active) {
    GameEntity* created =
        createEntityWithFlags(name, true, 0, "TransformComponent", static_cast<const char*>(nullptr));
    // Parenting comes before switching off, so an inactive entity is already in its place when its
    // activity changes.
    if (parent != nullptr) created->getTransform()->setParent(parent->getTransform(), 0);
    if (!active) created->setActive(false);
    made.push_back(created->getInstanceId());
    return created;
}

ScriptComponent* GameplayTest::addScript(GameEntity* owner, const char* className) {
    ScriptObject* added = addComponentByNameForScript(*owner, "ScriptComponent");
    (void)added;
    // A new component is appended, so the last one is the one just added: with a transform and one
    // script it is at index 1. The cast relies on the add having succeeded.
    auto* script = static_cast<ScriptComponent*>(owner->componentAt(owner->componentCount() - 1));
    script->setScriptClass(fixture(className), nullptr);
    return script;
}

EntityComponent* GameplayTest::addToggle(GameEntity* owner, bool enabled) {
    ScriptObject* added = addComponentByNameForScript(*owner, "TestToggle");
    (void)added;
    auto* toggle = static_cast<ToggleableComponent*>(owner->componentAt(owner->componentCount() - 1));
    if (!enabled) toggle->setEnabled(0);
    return toggle;
}

// Time moves before the pass, so a call that falls due at the new time runs in it. Two calls with
// 0.5 from the start give time 1.0 and frame 2; even 0 seconds count as a frame.
void GameplayTest::advance(double seconds) {
    gClock.time += seconds;
    ++gClock.frames;
    if (ScheduledCallManager* calls = getScheduledCallManager()) {
        calls->runDueCalls(kCallFrame);
    }
}

}  // namespace engine::test
