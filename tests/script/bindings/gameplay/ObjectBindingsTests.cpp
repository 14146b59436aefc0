// Engine objects, layers and draw groups through fixture scripts.

#include <gtest/gtest.h>

#include <cstring>

#include "GameplayTestSupport.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Adds only the suite's name; the two helpers below stand outside it because callFixture gives
// text and cannot show a boxed number or bool.
class ObjectBindingsTest : public GameplayTest {};

// Reads the one byte behind the object header. An exception is recorded as a failure, and without
// a boxed result the answer is false.
bool boolResult(const char* method, std::vector<void*> arguments) {
    ScriptMethodRef found = findScriptMethodSilent("Game.dll", "Fixtures", "Objects", method);
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = scriptApi().invoke(found.method, nullptr, arguments.data(), &exception);
    EXPECT_EQ(exception, nullptr);
    return boxed != nullptr && *(reinterpret_cast<const uint8_t*>(boxed) + kScriptObjectHeaderSize) != 0;
}

int32_t intResult(const char* method, std::vector<void*> arguments) {
    ScriptMethodRef found = findScriptMethodSilent("Game.dll", "Fixtures", "Objects", method);
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = scriptApi().invoke(found.method, nullptr, arguments.data(), &exception);
    EXPECT_EQ(exception, nullptr);
    // A value that no test expects, so a missing result fails the comparison instead of passing
    // for 0.
    int32_t value = -12345;
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

// An object-file manager that holds one stored object and loads nothing.
class OneStoredObject final : public ObjectFileManager {
public:
    explicit OneStoredObject(InstanceId stored) : stored_(stored) {}
    void forgetInstance(InstanceId, int32_t) override {}
    // The one question this manager answers. The loading methods all give null, so an object can
    // count as existing through its stored data but never by being loaded.
    bool hasStoredData(InstanceId id) override { return id == stored_; }
    ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }

private:
    InstanceId stored_;
};

TEST_F(ObjectBindingsTest, DestroyingNullRaisesNothingAndALiveObjectGoes) {
    ReportCapture reports;
    EXPECT_EQ(callFixture("Objects", "DestroyNull"), "ok");
    GameEntity* doomed = entity("Doomed");
    // The id is taken beforehand because the pointer must not be used once the entity is gone.
    const InstanceId id = doomed->getInstanceId();
    float now = 0.0f;
    callFixture("Objects", "Destroy", {wrapperOf(doomed), &now});
    // The entity is not required to be gone when Destroy returns: the clock moves on, the
    // scheduled calls run and a frame passes before the check.
    advance(0.1);
    runFrame();
    EXPECT_EQ(resolveInstanceId(id), nullptr);
}

TEST_F(ObjectBindingsTest, AnInstanceExistsWhenLiveOrStoredInALoadedFile) {
    GameEntity* live = entity("Live");
    constexpr InstanceId kStored = 424242;
    ObjectFileManager* previous = getObjectFileManager();
    OneStoredObject files(kStored);
    // The manager is a local object, so the previous one must be back before the test returns. The
    // checks in between are EXPECT and not ASSERT, as a failed ASSERT would return early and leave
    // a dangling pointer installed.
    installObjectFileManager(&files);
    const struct {
        InstanceId id;
        bool exists;
    } cases[] = {
        {0, false}, {live->getInstanceId(), true}, {kStored, true}, {kStored + 2, false}, {-kStored, false},
    };
    for (const auto& c : cases) {
        // The table is const while arguments are passed as plain void pointers, so the id needs a
        // copy that can be written. The row kStored + 2 is 424244, which neither the registry nor
        // the manager holds.
        int32_t id = c.id;
        EXPECT_EQ(boolResult("Exists", {&id}), c.exists) << c.id;
    }
    installObjectFileManager(previous);
}

// The steps build on each other: after Rename the copy is expected to carry the new name. A script
// component describes itself with its entity's name and its own script class.
TEST_F(ObjectBindingsTest, NamesTextsCopiesAndFlagBits) {
    GameEntity* named = entity("Named");
    ScriptComponent* script = addScript(named, "Probe");
    EXPECT_EQ(callFixture("Objects", "Describe", {nullptr}), "null");
    EXPECT_EQ(callFixture("Objects", "Describe", {wrapperOf(named)}), "Named (GameEntity)");
    EXPECT_EQ(callFixture("Objects", "Describe", {script->scriptInstance()}), "Named (Fixtures.Probe)");
    EXPECT_EQ(callFixture("Objects", "Rename", {wrapperOf(named), text("Renamed")}), "Renamed / Renamed (GameEntity)");
    EXPECT_EQ(callFixture("Objects", "Copy", {wrapperOf(named)}), "Renamed copy TransformComponent new");
    EXPECT_EQ(callFixture("Objects", "CopyUnderNull", {wrapperOf(named)}), "raised");
    named->setAuxFlags(0x5);
    EXPECT_EQ(intResult("FlagBits", {wrapperOf(named)}), 5);
}

TEST_F(ObjectBindingsTest, LayersAndDrawGroupsByNameAndNumber) {
    const struct {
        const char* name;
        int32_t layer;
    } layers[] = {{"General", 0}, {"Fluid", 4}, {"Nonexistent", -1}, {"", -1}};
    // An unknown name gives -1, because 0 is a real layer, General.
    for (const auto& l : layers) EXPECT_EQ(intResult("Layer", {text(l.name)}), l.layer) << l.name;
    int32_t fluid = 4;
    EXPECT_EQ(callFixture("Objects", "LayerName", {&fluid}), "Fluid");
    ReportCapture reports;
    int32_t outside = 40;
    EXPECT_EQ(callFixture("Objects", "LayerName", {&outside}), "");
    // The empty text alone could also come from a null result, so the report is what shows that
    // number 40 was refused.
    EXPECT_TRUE(reports.contains("Layer 40 does not exist"));

    EXPECT_EQ(intResult("GroupId", {text("")}), 0);
    // Unlike layers, an unknown group name gives 0, the same number that belongs to the group
    // Standard; only the way back, from 77 to a name, shows that a group is unknown.
    EXPECT_EQ(intResult("GroupId", {text("Nonexistent")}), 0);
    EXPECT_EQ(intResult("GroupPosition", {text("Nonexistent")}), 0);
    EXPECT_EQ(callFixture("Objects", "GroupIds"), "0");
    int32_t standard = 0;
    int32_t missing = 77;
    EXPECT_EQ(callFixture("Objects", "GroupName", {&standard}), "Standard");
    EXPECT_EQ(callFixture("Objects", "GroupName", {&missing}), "<unknown group>");
}

}  // namespace
}  // namespace engine::test
