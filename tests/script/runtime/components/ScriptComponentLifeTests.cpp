// A script component's life in the frame loop, read back from the calls the
// fixture scripts record: awake, enable, start once, the updates in execution
// order, disable and destroy; scripts that throw or destroy their component
// inside a call; the camera's culling call.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "render/CameraManager.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptCoroutine.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Nothing is added to ComponentLifeTest; the class only gives these tests a suite name of their
// own.
class ScriptComponentLifeTest : public ComponentLifeTest {};

TEST_F(ScriptComponentLifeTest, TheSequenceOfOneComponent) {
    // The rows differ in when the class is bound and in what runs the start. The first frame of
    // the second row reads "frame fixed late" because its frame list is run by hand ahead of the
    // rest.
    struct Case {
        const char* how;
        bool boundBeforeActivation;  // else set on a running component
        bool scheduledStartFirst;    // else the first update starts it
        const char* started;
        const char* firstFrame;
    } cases[] = {
        {"set while running, start scheduled", false, true, "preawake awake enable", "prestart start fixed frame late"},
        {"set while running, first update starts", false, false, "preawake awake enable",
         "prestart start frame fixed late"},
        {"bound, then activated", true, true, "preawake awake enable", "prestart start fixed frame late"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        GameEntity* entity = nullptr;
        ScriptComponent* script = nullptr;
        if (c.boundBeforeActivation) {
            entity = inactiveEntityWithScript(&script);
            // bindScriptClass connects class and component without running the script, so it
            // succeeds on an inactive entity. The awake and enable calls follow from setActive,
            // and the record must be empty until then.
            EXPECT_TRUE(script->bindScriptClass(fixture("Lifecycle"), nullptr, nullptr));
            EXPECT_EQ(takeRecord(), "") << "nothing runs on an inactive entity";
            entity->setActive(true);
        } else {
            entity = entityWithScript(&script);
            EXPECT_TRUE(script->setScriptClass(fixture("Lifecycle"), nullptr));
        }
        // Taking the record also empties it, as the empty takes further down rely on. Each
        // expectation therefore covers just the steps since the previous take.
        EXPECT_EQ(takeRecord(), c.started);
        EXPECT_TRUE(script->running());
        if (c.scheduledStartFirst) {
            runFrame();
        } else {
            // The frame list runs before the scheduled start had its turn, so the update itself
            // has to start the component: "prestart start frame". The rest of the frame then skips
            // that list and adds "fixed late". The start that was still scheduled must not run a
            // second time.
            getFrameUpdateList()->runPass();
            runFrame(kSkipFrameList);
        }
        EXPECT_EQ(takeRecord(), c.firstFrame);
        runFrame();
        EXPECT_EQ(takeRecord(), "fixed frame late") << "the start runs once";
        // Disabling and enabling again shows which calls repeat. Enable and disable come each
        // time, while awake and start do not return.
        script->setEnabled(0);
        EXPECT_EQ(takeRecord(), "disable afterdisable");
        runFrame();
        EXPECT_EQ(takeRecord(), "") << "a disabled component leaves the lists";
        script->setEnabled(1);
        EXPECT_EQ(takeRecord(), "enable") << "awake runs once";
        runFrame();
        EXPECT_EQ(takeRecord(), "fixed frame late");
        destroyEntityHierarchy(entity);
        EXPECT_EQ(takeRecord(), "disable afterdisable destroyed");
        // A frame after the destruction shows that no update list and no scheduled call still
        // holds the component.
        runFrame();
        EXPECT_EQ(takeRecord(), "");
    }
}

TEST_F(ScriptComponentLifeTest, UpdatesRunInExecutionOrderThenInTheOrderComponentsJoined) {
    // The order belongs to the class through its asset, not to the single component. Both OrderedC
    // members therefore carry the same 0.
    struct Member {
        const char* className;
        int32_t order;
    } members[] = {{"OrderedA", 5}, {"OrderedB", -3}, {"OrderedC", 0}, {"OrderedC", 0}};
    std::vector<GameEntity*> entities;
    std::vector<ScriptAsset*> assets;
    for (const Member& m : members) {
        ScriptClass* type = fixture(m.className);
        // The second OrderedC finds the asset made for the first, so no second asset is created
        // for one class. Only assets made here go into the list that is destroyed at the end.
        ScriptAsset* asset = asScriptAsset(getScriptRuntimeServices()->findScriptAssetForClass(type));
        if (asset == nullptr) {
            asset = createScriptAssetForClass(type);
            // The order must be on the asset before its binding is rebuilt and before the
            // component binds, because the component's executionOrder is checked right after.
            asset->setExecutionOrder(m.order);
            asset->rebuildBinding();
            assets.push_back(asset);
        }
        ScriptComponent* script = nullptr;
        entities.push_back(entityWithScript(&script));
        ASSERT_TRUE(script->setScriptClass(type, nullptr));
        EXPECT_EQ(script->executionOrder(), m.order);
    }
    runFrame();
    // Each phase runs through all components before the next phase begins. Within a phase the
    // orders sort as -3, 0, 0, 5, which gives b, c, c, a, although a joined first.
    EXPECT_EQ(takeRecord(),
              "b.fixed c.fixed c.fixed a.fixed b.frame c.frame c.frame a.frame b.late c.late c.late a.late");
    for (GameEntity* entity : entities) destroyEntityHierarchy(entity);
    for (ScriptAsset* asset : assets) destroyObject(asset);
}

TEST_F(ScriptComponentLifeTest, AThrowingAwakeLeavesTheComponentDisabled) {
    ScriptComponent* script = nullptr;
    GameEntity* entity = entityWithScript(&script);
    {
        ReportCapture capture;
        // The exception does not make the binding fail. The call still returns true, the error
        // goes to the reports, and the component ends up bound but disabled.
        EXPECT_TRUE(script->setScriptClass(fixture("AwakeThrows"), nullptr));
        EXPECT_TRUE(capture.contains("awake failed"));
    }
    // The record stops at awake: the enable call that would normally follow is left out.
    EXPECT_EQ(takeRecord(), "preawake awake");
    EXPECT_FALSE(script->isEnabled());
    EXPECT_FALSE(script->running());
    runFrame();
    EXPECT_EQ(takeRecord(), "") << "neither started nor updated";
    destroyEntityHierarchy(entity);
}

TEST_F(ScriptComponentLifeTest, AScriptDestroyingItsComponentInAwakeEndsTheSequence) {
    struct Case {
        const char* how;
        bool throughActivation;
    } cases[] = {{"set on a running component", false}, {"the activation step", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptComponent* script = nullptr;
        GameEntity* entity = entityWithScript(&script);
        // The id is taken while the component is alive. After awake has destroyed it, the script
        // pointer dangles, and only the id can still be asked about.
        const InstanceId id = script->getInstanceId();
        if (c.throughActivation) {
            // Bound without running; the activation step runs awake before its base step.
            script->setEnabled(0);
            ASSERT_TRUE(script->bindScriptClass(fixture("AwakeDestroys"), nullptr, nullptr));
            script->finishSetup(0);
        } else {
            // The result is not checked. The component this was called on no longer exists when
            // the call returns, and the checks below go through the id and the entity.
            script->setScriptClass(fixture("AwakeDestroys"), nullptr);
        }
        // The destruction happens at once inside awake, since "destroyed" is recorded before the
        // script reports that its destroy call returned. Native code thus comes back from awake to
        // a component that is gone and must not touch it again.
        EXPECT_EQ(takeRecord(), "awake destroyed destroy returned") << "neither enable nor anything after it";
        EXPECT_EQ(findLiveObject(id), nullptr);
        EXPECT_EQ(entity->queryComponent(*ScriptComponent::staticDescriptor()), nullptr);
        runFrame();
        EXPECT_EQ(takeRecord(), "") << "no start";
        destroyEntityHierarchy(entity);
        // Whatever the cleanup recorded is dropped, so that it does not show up in the next case.
        takeRecord();
    }
}

// The camera's culling call checks the restriction and, after the start, that
// the component is still there.
TEST_F(ScriptComponentLifeTest, TheCameraCullingCall) {
    // The manager has to exist before any component does, and it is freed only after the last
    // entity is gone, so its count can still be read in between.
    startCameraManager();
    // Both ways in must behave alike. After "start" the culled call is dropped if the start
    // destroyed the component or bound it to another class. For RestrictedCulled not even the
    // start runs.
    struct Case {
        const char* className;
        bool throughManager;  // else called directly
        const char* record;
    } cases[] = {
        {"Lifecycle", true, "prestart start culled"},
        {"Lifecycle", false, "prestart start culled"},
        {"StartDestroys", true, "start"},
        {"StartDestroys", false, "start"},
        {"StartRebinds", false, "start"},
        {"RestrictedCulled", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        ScriptComponent* script = nullptr;
        GameEntity* entity = entityWithScript(&script);
        ASSERT_TRUE(script->setScriptClass(fixture(c.className), nullptr));
        takeRecord();
        const InstanceId id = script->getInstanceId();
        if (c.throughManager) {
            // The component joined the camera manager's list by itself when its class was set; the
            // test does nothing to register it.
            EXPECT_TRUE(script->cameraNode().isLinked());
            getCameraManager()->runNotifications();
        } else {
            script->cameraCulled();
        }
        EXPECT_EQ(takeRecord(), c.record);
        // For StartDestroys the lookup finds nothing and the block is skipped. For the other
        // classes it must still give the same component. The old pointer is only compared here,
        // never followed.
        if (ScriptComponent* live = static_cast<ScriptComponent*>(findLiveObject(id))) {
            EXPECT_EQ(live, script);
        }
        destroyEntityHierarchy(entity);
        takeRecord();
    }
    EXPECT_EQ(getCameraManager()->notificationCount(), 0) << "destroyed components leave the list";
    freeCameraManager();
}

// A start method returning an enumerator runs as a coroutine of its
// component: its body runs from the scheduled start, once, and deactivating
// the component's entity stops it.
TEST_F(ScriptComponentLifeTest, AnEnumeratorStartBecomesACoroutineOnce) {
    ScriptComponent* script = nullptr;
    GameEntity* entity = entityWithScript(&script);
    ASSERT_TRUE(script->setScriptClass(fixture("EnumeratorStart"), nullptr));
    EXPECT_EQ(countCoroutines(*script), 0) << "not before the scheduled start";
    // Only the early scheduled calls are run, not a whole frame. This shows that the scheduled
    // start alone launches the coroutine and runs its body up to the first yield.
    getScheduledCallManager()->runDueCalls(kCallEarly);
    EXPECT_EQ(takeRecord(), "start body");
    EXPECT_EQ(countCoroutines(*script), 1) << "waiting on its null yield";
    // A whole frame would start a component that had not been started yet. The empty record shows
    // that the earlier scheduled call already counted as the start.
    runFrame();
    EXPECT_EQ(takeRecord(), "") << "the start is not run again";
    entity->setActive(false);
    EXPECT_EQ(countCoroutines(*script), 0) << "stopped with its entity";
    destroyEntityHierarchy(entity);
}

TEST_F(ScriptComponentLifeTest, TheCameraImageCallbackStartsFirstAndSkipsRestrictedClasses) {
    struct Case {
        const char* className;
        const char* record;
    } cases[] = {{"ImageUser", "start image True True"}, {"RestrictedImage", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        ScriptComponent* script = nullptr;
        GameEntity* entity = entityWithScript(&script);
        ASSERT_TRUE(script->setScriptClass(fixture(c.className), nullptr));
        // The class must really have an image method. Otherwise the empty record of
        // RestrictedImage could come from a missing method instead of the restriction.
        ASSERT_FALSE(script->classBinding()->slot(kSlotCameraImage).empty());
        takeRecord();
        // The callback is static and gets the component as its first argument. It is called here
        // with null for both others, and no frame ran before it, so the start in the record comes
        // from the callback itself.
        ScriptComponent::onCameraImage(script, nullptr, nullptr);
        EXPECT_EQ(takeRecord(), c.record);
        destroyEntityHierarchy(entity);
    }
}

TEST_F(ScriptComponentLifeTest, DestroyNoticeTwiceIsReportedAndIgnored) {
    ScriptComponent* script = nullptr;
    GameEntity* entity = entityWithScript(&script);
    ASSERT_TRUE(script->setScriptClass(fixture("Lifecycle"), nullptr));
    takeRecord();
    // The notice is given by hand while the component is still enabled. The script hears
    // "destroyed" at once, without a disable call before it.
    script->aboutToBeDestroyed();
    EXPECT_EQ(takeRecord(), "destroyed");
    {
        ReportCapture capture;
        script->aboutToBeDestroyed();
        EXPECT_TRUE(capture.contains("told twice"));
    }
    EXPECT_EQ(takeRecord(), "");
    destroyEntityHierarchy(entity);
    // A normal destruction ends with "disable afterdisable destroyed". Here the last call is
    // missing because the notice was already given, and the disable calls still come.
    EXPECT_EQ(takeRecord(), "disable afterdisable");
}

}  // namespace
}  // namespace engine::test
