// Cube-map capture probes and the built-in shader table through fixture
// scripts: the settings a script writes, a script-triggered capture that
// finishes over its frames, the blend of two cube maps, and the table's
// entries read and set.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RenderingTestSupport.h"
#include "gfx/cubemaps/CubemapFiltering.h"
#include "gfx/device/GpuCaps.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/probes/ReflectionProbeSelection.h"
#include "renderers/RendererBase.h"
#include "renderers/RendererClasses.h"
#include "objects/model/EngineClock.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/FrameCountClock.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes: the renderers too.
const bool renderersAdded = (addRendererClassRegistrations(), true);

// Captures that draw nothing; the filter's final step says it finished.
ProbeCaptureHooks emptyCaptureHooks() {
    ProbeCaptureHooks hooks;
    hooks.renderCubeFaces = [](CubemapCaptureProbe&, RenderTargetTexture&, int32_t, bool) {};
    hooks.renderCard = [](CubemapCaptureProbe&, RenderTargetTexture&, int32_t, bool) {};
    // Answers 1 only for the final step, so a capture can't be seen as finished before its
    // filtering has run to the end.
    hooks.filter = [](RenderTargetTexture&, RenderTargetTexture&, bool, int32_t, int32_t, int32_t, bool final) {
        return final ? 1 : 0;
    };
    hooks.copy = [](RenderTargetTexture&, RenderTargetTexture&) { return true; };
    hooks.reflectionBounces = [] { return 1; };
    // Readiness is answered at once, so the frame counts the tests expect don't depend on any
    // lighting work.
    hooks.globalIlluminationReady = [] { return true; };
    return hooks;
}

// The table's settings slot.
constexpr int32_t kShaderTableSlot = 6;

// Gives each test a probe manager, a clock that moves only when the test moves it, and capture
// hooks that draw nothing. SetUp changes process-wide state (GPU caps, mode flag, clock, hooks),
// and TearDown puts it back once the objects that use it are gone.
class CaptureProbeBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
        installEngineClock(&frames);
        // The caps are shared by the whole process, so the old values are kept for TearDown.
        shaderLevelBefore = getGpuCaps()->shaderLevel;
        getGpuCaps()->shaderLevel = 30;
        mipsBefore = getGpuCaps()->supportsRenderTextureMips;
        getGpuCaps()->supportsRenderTextureMips = true;
        installProbeCaptureHooks(emptyCaptureHooks());
        setGlobalModeFlag(1);
        // The manager may exist already; creating it only when absent keeps a single one.
        if (getCubemapCaptureProbeManager() == nullptr) createCubemapCaptureProbeManager();
        manager = getCubemapCaptureProbeManager();
    }
    void TearDown() override {
        // After a skipped SetUp the manager is null and the saved caps still hold their initial 20
        // and false, so none of this may run. The loop below ends because disabling a probe takes
        // it off the registered list; it looks at index 0 afresh each time, as the list shrinks
        // under it.
        if (!IsSkipped()) {
            while (!manager->registeredProbes().empty()) manager->registeredProbes()[0]->setEnabled(0);
            manager->purgeFreeRenderContexts(true);
            // The base tear-down comes while the manager still exists, and the manager goes before
            // the hooks and the clock are removed.
            RenderingBindingTest::TearDown();
            destroyCubemapCaptureProbeManager();
            setGlobalModeFlag(0);
            installProbeCaptureHooks(ProbeCaptureHooks{});
            installEngineClock(nullptr);
            getGpuCaps()->shaderLevel = shaderLevelBefore;
            getGpuCaps()->supportsRenderTextureMips = mipsBefore;
            return;
        }
        RenderingBindingTest::TearDown();
    }
    CubemapCaptureProbe* makeProbe() {
        // The component names are a variable argument list closed by a null. The cast gives that
        // end mark the same pointer type as the names.
        GameEntity* entity = createEntityWithComponents("probe", "TransformComponent", "CubemapCaptureProbe",
                                                        static_cast<const char*>(nullptr));
        // Recorded by instance id in the base fixture's list, not held as a pointer.
        entities.push_back(entity->getInstanceId());
        return static_cast<CubemapCaptureProbe*>(entity->queryComponent(*CubemapCaptureProbe::staticDescriptor()));
    }

    FrameCountClock frames;
    CubemapCaptureProbeManager* manager = nullptr;
    int32_t shaderLevelBefore = 20;
    bool mipsBefore = false;
};

TEST_F(CaptureProbeBindingsTest, SettingsWrittenByAScriptReadBack) {
    CubemapCaptureProbe* probe = makeProbe();
    ScriptObject* wrapper = getOrCreateScriptWrapper(probe);
    // The HDR field is taken from the probe itself; the other fields are fixed values.
    EXPECT_EQ(text("Captures", "Settings", {wrapper}), "64 0.1 0.4 15 2 " + std::string(probe->hdr() ? "True" : "False") +
                                                           " True 7");
    // Read natively, so a value that came back to the script without reaching the probe would be
    // caught.
    EXPECT_EQ(probe->boxSize().y, 5.0f);
    EXPECT_EQ(probe->boxOffset().z, 3.0f);
    EXPECT_EQ(probe->nearClip(), 0.5f);
    EXPECT_EQ(probe->farClip(), 250.0f);
    EXPECT_EQ(probe->shadowDistance(), 30.0f);
    EXPECT_EQ(probe->clearMode(), 2);
    EXPECT_EQ(probe->intensity(), 1.5f);
    ReportCapture capture;
    // A negative importance is stored as 0 with one report, while 12 is kept as given.
    EXPECT_EQ(integer("Captures", "SetImportance", {wrapper, -3}), 0);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(integer("Captures", "SetImportance", {wrapper, 12}), 12);
}

TEST_F(CaptureProbeBindingsTest, AScriptTriggeredCaptureFinishesOverItsFrames) {
    // The frame count is the number of manager updates a capture takes: 3 with the faces rendered
    // together, 8 face by face.
    const struct {
        int32_t slicing;
        int32_t frames;
    } cases[] = {{sliceFacesTogether, 3}, {sliceFaceByFace, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slicing);
        CubemapCaptureProbe* probe = makeProbe();
        ScriptObject* wrapper = getOrCreateScriptWrapper(probe);
        call("Captures", "Configure", {wrapper, int32_t(probeModeLive), int32_t(refreshByCall), c.slicing});
        // Switching the probe off and on makes it register if configuring it left it unregistered.
        // Only a registered probe is advanced by the manager's update.
        if (!manager->isRegistered(probe)) {
            probe->setEnabled(0);
            probe->setEnabled(1);
        }
        ASSERT_TRUE(manager->isRegistered(probe));
        const int32_t id = integer("Captures", "Render", {wrapper});
        // With 3 frames, the capture must be unfinished after 0, 1 and 2 updates and finished
        // after the third, so finishing early fails as well as finishing late.
        for (int32_t frame = 0; frame < c.frames; ++frame) {
            // The script method returns a bool, so only the low byte of the integer is looked at.
            EXPECT_EQ(integer("Captures", "Finished", {wrapper, id}) & 0xFF, 0) << frame;
            // The clock must move before the update, so that the manager sees a new frame.
            ++frames.frame;
            manager->update();
        }
        EXPECT_EQ(integer("Captures", "Finished", {wrapper, id}) & 0xFF, 1);
        // Turned off so that the next case's capture runs without this probe.
        probe->setEnabled(0);
    }
}

TEST_F(CaptureProbeBindingsTest, BlendingProbesOfARendererAreTheEnginesSelection) {
    ASSERT_TRUE(renderersAdded);
    CubemapCaptureProbe* a = makeProbe();
    CubemapCaptureProbe* b = makeProbe();
    // Different distances and importances make the two probes unequal, so a mixed-up order or
    // weight would show.
    a->getEntity()->getTransform()->setLocalPosition(Vector3(1, 0, 0));
    b->getEntity()->getTransform()->setLocalPosition(Vector3(-3, 0, 0));
    b->setImportance(2);
    ASSERT_TRUE(manager->isRegistered(a));
    ASSERT_TRUE(manager->isRegistered(b));
    GameEntity* entity = createEntityWithComponents("renderer", "TransformComponent", "RigidMeshRenderer",
                                                    static_cast<const char*>(nullptr));
    entities.push_back(entity->getInstanceId());
    auto* renderer = static_cast<RendererBase*>(entity->queryComponent(*RendererBase::staticDescriptor()));
    ASSERT_NE(renderer, nullptr);
    const AABB box = renderer->getWorldBounds();
    // The probe mode is packed into the render flags: the mask isolates its bits and the shift
    // brings them down to a plain number.
    const int32_t mode = int32_t((renderer->renderData.renderFlags & kRenderFlagReflectionProbeMask) >>
                                 kRenderFlagReflectionProbeShift);
    // The expected text is built from the engine's own selection for the same bounds and mode, so
    // the test checks the binding and not the weighting rules.
    DynamicArray<ProbeWeight> want(kMemDefault);
    collectProbesForRenderer(nullptr, box, mode, want);
    std::string expected = std::to_string(want.size()) + ":";
    for (const ProbeWeight& w : want) {
        char weight[32];
        std::snprintf(weight, sizeof weight, "%g", double(w.weight));
        // A selection of b with weight 1 and a with weight 0.5 gives "2:b 1;a 0.5;". The wrapper
        // of a is passed to the script so that it can name the probes the same way.
        expected += std::string(w.probe == a ? "a" : "b") + " " + weight + ";";
    }
    EXPECT_EQ(text("Captures", "Blending", {getOrCreateScriptWrapper(renderer), getOrCreateScriptWrapper(a)}), expected);
    EXPECT_GE(want.size(), 2) << "both probes overlap the renderer";
    EXPECT_EQ(text("Captures", "BlendingOfNull", {}).rfind("NullReferenceException", 0), 0u);
}

TEST_F(CaptureProbeBindingsTest, TheScriptsBlendIsTheEnginesAndTheShaderTableEntriesReadAndSet) {
    // The engine is asked with null cube maps too, so the test fixes no answer of its own, only
    // that both agree.
    EXPECT_EQ(integer("Captures", "BlendNulls", {}) & 0xFF,
              blendCubemaps(nullptr, nullptr, 0.5f, nullptr) ? 1 : 0);
    auto* table = static_cast<DefaultShaderTable*>(
        createObjectOfClass(DefaultShaderTable::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    setGlobalManager(kShaderTableSlot, table);
    auto* other = static_cast<DefaultShaderTable*>(
        createObjectOfClass(DefaultShaderTable::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    // An entry stores its shader as an instance id, and only that id is compared, so a second
    // table can serve as the object.
    ScriptObject* anObject = getOrCreateScriptWrapper(other);
    const struct {
        int32_t kind, mode;
        const char* want;
    } cases[] = {
        {1, 2, "1 2 same True"},
        {7, 0, "1 0 same True"},
        {9, 3, "1 3 same True"},   // any other kind: the default entry
        {0, 4, "3 4 same True"},   // the default entry again
    };
    // The order of the rows matters. Kinds 9 and 0 share the default entry, so the mode 3 set for
    // kind 9 is what kind 0 finds before it sets 4, hence "3 4".
    for (const auto& c : cases) {
        EXPECT_EQ(text("Captures", "Shaders", {c.kind, c.mode, anObject}), c.want) << c.kind;
        EXPECT_EQ(table->entryForKind(c.kind)->mode, c.mode);
        EXPECT_EQ(table->entryForKind(c.kind)->shader.instanceId, other->getInstanceId());
    }
    // Emptied before the table is destroyed, so the slot never points at a dead object.
    setGlobalManager(kShaderTableSlot, nullptr);
    destroyObject(other);
    destroyObject(table);
}

}  // namespace
}  // namespace engine::test
