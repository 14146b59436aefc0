// The passes of destroyAllSceneObjects on a small object graph: who goes in
// which pass, seen from the points between the passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "LifecycleTestHelpers.h"
#include "app/input/InputAxisManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/time/TimeKeeper.h"
#include "capture/Screenshot.h"
#include "core/services/ServiceSlots.h"
#include "loading/SceneUnloading.h"
#include "objects/entities/EntityOperations.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/transform/TransformComponent.h"

namespace engine::test {
namespace {

// The object-file manager as the manager loop calls it: every forgotten id is recorded.
class ForgettingFiles final : public ObjectFileManager {
public:
    // Calls are kept in the order they arrive, so a test can check the sequence of ids as well as
    // which ones were forgotten.
    void forgetInstance(InstanceId id, int32_t mode) override { forgotten.push_back({id, mode}); }
    bool hasStoredData(InstanceId) override { return false; }
    ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }

    std::vector<std::pair<InstanceId, int32_t>> forgotten;
};

// Only counts: a result of 1 shows that the hook ran and that no pass ran it again.
class RecordingTeardown final : public ShutdownHookInterface {
public:
    void onDestroyAllObjects() override { ++calls; }
    int32_t calls = 0;
};

// Watches a teardown from outside. Objects are noted by name and id, the hooks take snapshots of
// what still resolves, and a test compares those snapshots after destroyAllSceneObjects has
// returned.
class SceneObjectTeardownTest : public ::testing::Test {
public:
    // The manager and the teardown hook are installed by address and are members of the fixture,
    // so TearDown has to take them out again before the fixture dies. The static callbacks reach
    // the test through fixture(), which must be set before anything is destroyed.
    void SetUp() override {
        installObjectFileManager(&files);
        setShutdownHookInterface(&teardown);
        getCallbackHub().destroyingSceneObjects().add(&atBeforeDestroyAll);
        getCallbackHub().list(16).add(&atAfterPlainObjects);
        setObjectDestroyedHook(&atObjectDestroyed);
        fixture() = this;
    }
    void TearDown() override {
        setObjectDestroyedHook(nullptr);
        getCallbackHub().destroyingSceneObjects().remove(&atBeforeDestroyAll);
        getCallbackHub().list(16).remove(&atAfterPlainObjects);
        setShutdownHookInterface(nullptr);
        installObjectFileManager(nullptr);
        fixture() = nullptr;
    }

    // The hooks are plain function pointers without a context argument, so the running test is
    // found through this one static pointer. It is null between tests.
    static SceneObjectTeardownTest*& fixture() {
        static SceneObjectTeardownTest* current = nullptr;
        return current;
    }

    // Remembered by name, looked up by id: alive is what still resolves.
    void keep(const std::string& name, ReflectedObject* object) { ids[name] = object->getInstanceId(); }
    // The map is walked in key order, so the names come out alphabetically whatever the order of
    // creation. Expected lists have to be written sorted too.
    std::vector<std::string> alive() const {
        std::vector<std::string> names;
        for (const auto& [name, id] : ids) {
            // An id stays in the map after its object is gone. Asking by id avoids touching a
            // pointer that may already dangle.
            if (findLiveObject(id) != nullptr) names.push_back(name);
        }
        return names;
    }

    // A parent goes only with withTransform set, because the link is made between the two
    // transforms.
    GameEntity* entity(const std::string& name, bool withTransform, GameEntity* parent = nullptr) {
        GameEntity* made = withTransform ? createEntityWithComponents(name.c_str(), "TransformComponent", nullptr)
                                         : createEntityWithComponents(name.c_str(), nullptr);
        if (parent != nullptr) made->getTransform()->setParent(parent->getTransform(), kParentRelinkOnly);
        keep(name, made);
        return made;
    }
    static void protect(ReflectedObject* object) {
        // The bit constant is placed for the full flag word, while the accessors work on the
        // auxiliary part, hence the shift. The OR keeps the other auxiliary flags.
        object->setAuxFlags(object->getAuxFlags() | (kObjectProtectedBit >> kObjectAuxFlagsShift));
    }

    static void atBeforeDestroyAll() { fixture()->beforePasses = fixture()->alive(); }
    static void atObjectDestroyed(InstanceId id) {
        // Only the id arrives here, so the name is searched for. Objects that were never passed to
        // keep(), such as the transforms, match nothing and leave no entry.
        for (const auto& [name, known] : fixture()->ids) {
            if (known == id) fixture()->destroyed.push_back(name);
        }
    }
    // Every name of a group is destroyed before every name of the next one.
    void expectGroupsInOrder(const std::vector<std::vector<std::string>>& groups) const {
        // Example: with "second plain root" destroyed at 0 and "plain root" at 1, the first group
        // ends at 1 and groupStart becomes 2, so each name of the next group needs position 2 or
        // later. Order inside a group is left open.
        std::map<std::string, size_t> position;
        for (size_t i = 0; i < destroyed.size(); ++i) position[destroyed[i]] = i;
        size_t groupStart = 0;
        for (const auto& group : groups) {
            size_t last = 0;
            for (const std::string& name : group) {
                // A fatal failure leaves this helper only; the calling test goes on with its next
                // line.
                ASSERT_TRUE(position.count(name)) << name << " was not destroyed";
                EXPECT_GE(position[name], groupStart) << name << " went before its pass";
                last = std::max(last, position[name]);
            }
            groupStart = last + 1;
        }
        // A name destroyed twice has two entries in the vector but one key in the map, so the
        // sizes differ.
        EXPECT_EQ(destroyed.size(), position.size()) << "each object once";
    }
    static void atAfterPlainObjects() { fixture()->afterPassC = fixture()->alive(); }

    // Declared first, so it is destroyed after the recorders below it.
    EngineClassesSession session;
    ForgettingFiles files;
    RecordingTeardown teardown;
    std::map<std::string, InstanceId> ids;
    std::vector<std::string> destroyed;
    std::vector<std::string> beforePasses;
    std::vector<std::string> afterPassC;
};

// One object for each kind of treatment: plain, protected, persistent, both, manager in a slot and
// manager in none. The children carry no flags of their own, which shows that a hierarchy goes
// with its root.
TEST_F(SceneObjectTeardownTest, EachPassTakesWhatTheRulesGiveIt) {
    GameEntity* root = entity("root", true);
    entity("root child", true, root);
    entity("no transform", false);
    GameEntity* guarded = entity("protected root", true);
    protect(guarded);
    entity("protected child", true, guarded);
    GameEntity* stored = entity("persistent root", true);
    stored->setPersistent(true);
    GameEntity* storedGuarded = entity("persistent protected", false);
    storedGuarded->setPersistent(true);
    protect(storedGuarded);
    auto* settings = session.makeManager<ApplicationSettings>(0);
    keep("settings", settings);
    auto* input = session.makeManager<InputAxisManager>(1);
    auto* time = session.makeManager<TimeKeeper>(7);
    keep("time keeper", time);
    keep("input", input);
    // A manager in no slot is left for the last pass.
    keep("loose manager", session.make<TimeKeeper>(*TimeKeeper::staticDescriptor()));
    // Read now, because both managers are gone when the forgotten ids are compared.
    const InstanceId inputId = input->getInstanceId();
    const InstanceId timeId = time->getInstanceId();

    destroyAllSceneObjects();

    EXPECT_EQ(beforePasses.size(), ids.size()) << "the hub's list fires before anything goes";
    EXPECT_EQ(teardown.calls, 1);
    // Passes A and B took every root that is not persistent and its hierarchy;
    // pass C every plain object that nobody protects.
    EXPECT_EQ(afterPassC, (std::vector<std::string>{"input", "loose manager", "persistent protected", "settings",
                                                    "time keeper"}));
    // The time keeper in slot 7 has to go before the input manager in slot 1. Slot 0 is not part
    // of the loop, so the settings share the last group with the loose manager.
    expectGroupsInOrder({{"root", "root child", "no transform"},
                         {"protected root", "protected child"},
                         {"persistent root"},
                         {"persistent protected"},
                         {"time keeper"},
                         {"input"},
                         {"settings", "loose manager"}});
    // The manager loop: slots from the last down to 1, each forgotten by the files first.
    EXPECT_EQ(files.forgotten, (std::vector<std::pair<InstanceId, int32_t>>{{timeId, 0}, {inputId, 0}}));
    EXPECT_TRUE(alive().empty());
    // Destroying a manager must also empty its slot, or the slot would keep a dangling pointer.
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) EXPECT_EQ(getGlobalManager(slot), nullptr) << slot;
}

// The child is not protected itself, yet it has to wait for pass B with its root. The two plain
// roots show that pass A has finished by then.
TEST_F(SceneObjectTeardownTest, AProtectedRootSurvivesPassAButNotPassB) {
    GameEntity* guarded = entity("protected root", true);
    protect(guarded);
    entity("its child", true, guarded);
    entity("plain root", true);
    entity("second plain root", true);
    destroyAllSceneObjects();
    expectGroupsInOrder({{"plain root", "second plain root"}, {"protected root", "its child"}});
    EXPECT_TRUE(afterPassC.empty()) << "no entity reached the locked passes";
}

TEST_F(SceneObjectTeardownTest, TheApplicationSettingsOutliveTheManagerLoop) {
    auto* settings = session.makeManager<ApplicationSettings>(0);
    auto* time = session.makeManager<TimeKeeper>(7);
    keep("settings", settings);
    struct SettingsWatch final : ObjectFileManager {
        // Runs from inside the manager loop, the one moment at which it shows whether the settings
        // are still reachable.
        void forgetInstance(InstanceId, int32_t) override { settingsAlive.push_back(getApplicationSettings() != nullptr); }
        bool hasStoredData(InstanceId) override { return false; }
        ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
        ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
        ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
        InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }
        std::vector<bool> settingsAlive;
    } watch;
    // Takes the place of the fixture's recorder, so files.forgotten stays empty in this test.
    installObjectFileManager(&watch);
    (void)time;
    destroyAllSceneObjects();
    EXPECT_EQ(watch.settingsAlive, std::vector<bool>{true}) << "only slot 7 is in the loop, with slot 0 still set";
    EXPECT_TRUE(alive().empty()) << "the last pass destroyed the settings";
    EXPECT_EQ(getApplicationSettings(), nullptr);
}

TEST_F(SceneObjectTeardownTest, AScreenshotNeverCapturedIsDroppedAtTheEnd) {
    // No frame runs between the request and the teardown, so the request is still pending when the
    // passes begin.
    requestScreenshot("never-captured.png", 0);
    destroyAllSceneObjects();
    EXPECT_FALSE(getPendingScreenshot(nullptr, nullptr));
}

}  // namespace
}  // namespace engine::test
