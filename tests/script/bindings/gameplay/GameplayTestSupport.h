#pragma once
// The gameplay binding tests' process: the script components' test process
// (entities with script components, the update lists and scheduled calls,
// Fixtures.Record) with every binding module registered when the runtime is
// set up, the report flags and instance ids of log entries, and calls of the
// fixture scripts' static methods.

#include <cstdint>
#include <string>
#include <vector>

#include "ComponentTestSupport.h"
#include "objects/model/InstanceId.h"

namespace engine::test {

struct LoggedEntry {
    std::string text;
    uint32_t typeFlags;
    int32_t instanceId;
};

// Records every report's flags and instance id while alive (the console stays quiet).
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    std::vector<LoggedEntry> entries() const;
    // The entries whose text holds the fragment.
    std::vector<LoggedEntry> matching(const char* fragment) const;
};

// Fixtures.<className>.<methodName>(arguments) of the game assembly; its
// string result ("" for none), or "exception <class>: <message>" when it threw.
std::string callFixture(const char* className, const char* methodName, std::vector<void*> arguments = {});
ScriptObject* wrapperOf(ReflectedObject* object);
ScriptObject* boxedInt(int32_t value);
ScriptString* text(const char* value);

// The script component process with a tag and layer manager, a scripted clock
// for the scheduled calls, and the entities a test makes, destroyed after it.
class GameplayTest : public ComponentLifeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An active (or inactive) entity with a transform, under the parent when given.
    GameEntity* entity(const char* name, GameEntity* parent = nullptr, bool active = true);
    // Adds a script component bound to the fixture class.
    ScriptComponent* addScript(GameEntity* owner, const char* className);
    EntityComponent* addToggle(GameEntity* owner, bool enabled = true);
    // The clock moves on, then the frame pass of the scheduled calls runs.
    void advance(double seconds);

    // The ids of the entities to destroy after the test.
    std::vector<InstanceId> made;
};

}  // namespace engine::test
