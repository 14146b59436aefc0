#pragma once
// The transform, input and time binding tests' frame: the script manager test process with
// every binding module registered at the runtime's set-up, a time keeper on a
// clock the test moves and an input manager in their slots, entities with
// transforms, and calls into the fixture scripts of Game.dll
// (namespace MotionTests), which report back what they saw.

#include <initializer_list>
#include <string>
#include <vector>

#include "ScriptManagerTestSupport.h"
#include "app/time/TimeSource.h"
#include "objects/transform/TransformComponent.h"

namespace engine {
class InputAxisManager;
class TimeKeeper;
}  // namespace engine

namespace engine::test {

// The time keeper's clock, moved by the test.
class ManualClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double seconds) override { now += seconds; }
    double now = 100.0;
};

// One argument of a fixture call.
struct FixtureArg {
    enum Kind { kObject, kInt, kFloat, kString, kFloats } kind;
    ScriptObject* object = nullptr;
    int32_t integer = 0;
    float real = 0;
    std::string text;
    std::vector<float> floats;

    FixtureArg(ScriptObject* value) : kind(kObject), object(value) {}
    FixtureArg(TransformComponent* value);
    FixtureArg(int32_t value) : kind(kInt), integer(value) {}
    FixtureArg(float value) : kind(kFloat), real(value) {}
    FixtureArg(const char* value) : kind(kString), text(value) {}
    FixtureArg(std::vector<float> value) : kind(kFloats), floats(std::move(value)) {}
};

class MotionBindingTest : public ScriptManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A root entity with a transform, active, at the given local position.
    TransformComponent* makeTransform(const char* name, Vector3 position = Vector3::zero());
    // MotionTests.<className>.<method>(args); the exception's text in *raised.
    ScriptObject* call(const char* className, const char* method, std::initializer_list<FixtureArg> args,
                       std::string* raised = nullptr);
    std::vector<float> floats(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    std::string text(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    int32_t integer(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    float real(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    TransformComponent* transformResult(const char* className, const char* method,
                                        std::initializer_list<FixtureArg> args);

    // The namespace of the fixture classes in Game.dll.
    const char* fixtureNamespace = "MotionTests";
    ManualClock clock;
    TimeKeeper* keeper = nullptr;
    InputAxisManager* input = nullptr;
    // By id: a test may destroy an entity, and destroying a parent takes its children.
    std::vector<InstanceId> entities;
};

}  // namespace engine::test
