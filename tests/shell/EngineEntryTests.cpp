// The entry operations on a data folder on disk: the order of start-up and
// shut-down as the recording fakes see it, the failure table, the retry of the
// second phase, the screen size and the first scene.

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "LifecycleTestHelpers.h"
#include "app/settings/ApplicationSettings.h"
#include "core/services/ServiceSlots.h"
#include "core/text/InternedString.h"
#include "core/threads/JobScheduler.h"
#include "files/AsyncFileRequest.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureBase.h"
#include "loading/BuiltinResourceTable.h"
#include "loading/LoadSceneOperation.h"
#include "loading/PreRenderUpdatesHook.h"
#include "loading/PreloadQueue.h"
#include "loading/RenderTargetPool.h"
#include "loading/SceneList.h"
#include "objects/model/ObjectDestruction.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"
#include "render/PreRenderUpdates.h"
#include "renderers/RigidMeshRenderer.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleScene.h"
#include "sampledata/SampleShaders.h"
#include "shell/ApplicationState.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using EngineEntryTest = EngineRunFixture;

// Counts the live GameEntity objects through their instance ids, which tells whether a scene's
// content is really there: 2 after the first scene of the default data folder, 0 where no scene
// was loaded and after shut-down.
int32_t countEntities() {
    DynamicArray<InstanceId> ids(kMemSmallArray);
    collectInstanceIdsOfType(GameEntity::staticDescriptor(), ids, false);
    return static_cast<int32_t>(ids.size());
}

// Runs both phases on a default data folder. The recorded events prove the order; the steps that
// record nothing are checked afterwards by the state they leave.
TEST_F(EngineEntryTest, StartUpRunsItsStepsInOrder) {
    ScratchFolder data("startup");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    const std::vector<std::string> expected = {
        "platform memory start",
        "engine initialization list",
        "platform after display manager",
        "class first hook",
        "hub 10",
        "device create 4",
        "class second hook",
        "hub 12",
        "hub 13",
    };
    // The whole list is compared, so an added, missing or swapped event fails the test. A new step
    // that records an event needs its place in the list above.
    EXPECT_EQ(lifecycleEvents(), expected);

    // What the first phase leaves behind: the display manager before the
    // class hooks, the scene list and the frame's hooks after them.
    EXPECT_NE(getDisplayManager(), nullptr);
    EXPECT_NE(getRenderTargetPool(), nullptr);
    EXPECT_NE(getSceneList(), nullptr);
    EXPECT_NE(getFrameHookTable().getSlot(0), nullptr);
    EXPECT_EQ(getPreRenderUpdatesHook(), &runPreRenderUpdates);
    EXPECT_NE(getFileRequestQueue(), nullptr);
    EXPECT_TRUE(isObjectDestructionThreadRunning());
    // The built-in name table: a constant text interns without a copy.
    EXPECT_NE(getBuiltinStringTable(), nullptr);
    // An array of its own, so its address differs from that of the text in the table: the lookup
    // must compare characters, not pointers.
    const char copy[] = "Vector2";
    EXPECT_NE(InternedString::findBuiltin(copy), nullptr);
    // The second phase: the device, the workers, the shader runtime and the built-ins.
    EXPECT_TRUE(hasGraphicsDevice());
    EXPECT_TRUE(jobSchedulerExists());
    EXPECT_TRUE(isShaderRuntimeReady());
    EXPECT_NE(getShaderPassContext(), nullptr);
    EXPECT_TRUE(builtinResourcesRegistered());
    // Starts at a value no lookup would give, which shows that findBuiltinVector wrote the index.
    // The name goes in and the same index must come back.
    int32_t index = -1;
    EXPECT_TRUE(findBuiltinVector(builtinVectorName(kBuiltinVectorMainLightColor), &index));
    EXPECT_EQ(index, kBuiltinVectorMainLightColor);
    EXPECT_TRUE(areEngineManagersInitialized());
    EXPECT_NE(getApplicationSettings(), nullptr);
    EXPECT_EQ(getCallbackHub().secondPhaseSetup().size(), 1u);
}

TEST_F(EngineEntryTest, TheFirstSceneLoadsIntoAnEmptyActiveScene) {
    ScratchFolder data("first-scene");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    ASSERT_TRUE(applyStoredScreenSize());
    // Drops the events of start-up and of the screen mode, so the list below holds just what
    // starting the scene records.
    lifecycleEvents().clear();
    // Null is also the answer when there is nothing to load, so the entity and scene counts below
    // are what prove the load.
    EXPECT_EQ(startFirstScene(false), nullptr) << "a load made at once gives no operation";
    EXPECT_EQ(lifecycleEvents(), std::vector<std::string>{"hub 32"});
    EXPECT_EQ(countEntities(), 2);
    ASSERT_NE(getSceneList()->activeScene(), nullptr);
    EXPECT_EQ(getSceneList()->countLoadedScenes(), 1);
}

TEST_F(EngineEntryTest, AnAsynchronousFirstSceneGivesItsOperation) {
    ScratchFolder data("first-scene-async");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    LoadSceneOperation* operation = startFirstScene(true);
    ASSERT_NE(operation, nullptr);
    // Finishes the queued load on the spot, so the entities can be counted without running frames.
    getPreloadQueue()->completeAll();
    EXPECT_EQ(countEntities(), 2);
    // The operation is handed out with a reference that the caller gives back once it is done with
    // it.
    operation->release();
}

TEST_F(EngineEntryTest, ABuildWithoutScenesReportsAndLoadsNothing) {
    ScratchFolder data("no-scenes");
    DataFolderContents contents;
    contents.scenes.clear();
    writeDataFolder(data, contents);
    ASSERT_TRUE(startEngine(data));
    // Made after start-up, so the count shown on failure covers the reports of startFirstScene
    // alone.
    ReportCapture capture;
    // Null even though an asynchronous load was asked for: without a scene there is no operation
    // to hand out.
    EXPECT_EQ(startFirstScene(true), nullptr);
    EXPECT_TRUE(capture.contains("no scene to load first")) << capture.count();
    EXPECT_EQ(countEntities(), 0);
}

// Stands in for a stereo display that wants to show the first scene itself. Its true answer makes
// startFirstScene call beginFirstScene instead of loading.
struct TakingOverStereo final : StereoDisplayInterface {
    void onPresentationSettingsChanged() override {}
    bool takesOverFirstScene() override { return true; }
    void beginFirstScene() override { recordEvent("stereo first scene"); }
};

TEST_F(EngineEntryTest, TheStereoDisplayMayTakeOverTheFirstScene) {
    ScratchFolder data("stereo-scene");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    TakingOverStereo stereo;
    setStereoDisplayInterface(&stereo);
    lifecycleEvents().clear();
    EXPECT_EQ(startFirstScene(true), nullptr);
    // The engine holds a plain pointer to this local object, so it is taken back before the object
    // goes, and before the fixture shuts anything down.
    setStereoDisplayInterface(nullptr);
    // The hub's event still comes first; the stereo display replaces the load and not the
    // announcement. The entity count of 0 shows that no scene was loaded as well.
    EXPECT_EQ(lifecycleEvents(), (std::vector<std::string>{"hub 32", "stereo first scene"}));
    EXPECT_EQ(countEntities(), 0);
}

TEST_F(EngineEntryTest, ShutDownRunsItsStepsInOrderAndStopsEveryThread) {
    ScratchFolder data("shutdown");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    // A loaded scene gives the shut-down entities to destroy; without it the count of 0 below
    // would prove nothing.
    ASSERT_EQ(startFirstScene(false), nullptr);
    lifecycleEvents().clear();
    // The whole shut-down runs inside this call, as the checks right after it rely on.
    ASSERT_TRUE(requestQuit(true));
    // The device goes after the engine's shut-down list and after the platform's step before the
    // display manager, and the platform itself quits last. Code that needs the device while
    // shutting down must run before "device shutdown".
    const std::vector<std::string> expected = {
        "hub 26",
        "hub 15",
        "hub 16",
        "class shutdown hook",
        "engine shutdown list",
        "platform before display manager",
        "device shutdown",
        "platform quit",
    };
    EXPECT_EQ(lifecycleEvents(), expected);
    EXPECT_EQ(countEntities(), 0);
    EXPECT_EQ(getGlobalManager(0), nullptr);
    EXPECT_EQ(getSceneList(), nullptr);
    EXPECT_EQ(getDisplayManager(), nullptr);
    EXPECT_EQ(getRenderTargetPool(), nullptr);
    EXPECT_EQ(getShaderPassContext(), nullptr);
    EXPECT_FALSE(hasGraphicsDevice());
    EXPECT_FALSE(areEngineManagersInitialized());
    EXPECT_FALSE(isObjectDestructionThreadRunning());
    EXPECT_FALSE(jobSchedulerExists());
    EXPECT_EQ(getObjectFileRegistry(), nullptr);
    EXPECT_EQ(getFileRequestQueue(), nullptr) << "the file-request thread stops with the object-file manager";
    EXPECT_EQ(getPreRenderUpdatesHook(), nullptr);
}

TEST_F(EngineEntryTest, TheDataFoldersBuiltinShadersServeAsFallbackAndQuadUntilShutDown) {
    ScratchFolder data("builtin-shaders");
    DataFolderContents contents;
    // Off by default in the contents; it puts the built-in shaders into the data folder for
    // start-up to find.
    contents.builtinShaders = true;
    writeDataFolder(data, contents);
    ASSERT_TRUE(startEngine(data));
    ShaderAsset* fallback = getCachedFallbackShader();
    ASSERT_NE(fallback, nullptr);
    ShaderRuntime* shared = getSharedFallbackRuntimeData();
    ASSERT_NE(shared, nullptr);
    // The same pointer, not an equal copy: the fallback shader and the shared fallback data are
    // one runtime.
    EXPECT_EQ(fallback->runtimeData(), shared);
    EXPECT_EQ(shared->subShaderCount(), 1);
    ShaderAsset* quad = getBuiltinQuadShader();
    ASSERT_NE(quad, nullptr);
    EXPECT_TRUE(quad->isSupported());
    // Stops the test when no sub-shader was chosen, since the next line looks into it.
    ASSERT_NE(quad->runtimeData()->activeSubShaderRuntime(), nullptr);
    EXPECT_EQ(quad->runtimeData()->activeSubShaderRuntime()->passes.size(), 8);
    ASSERT_TRUE(requestQuit(true));
    // The pointers fetched before the shut-down must not be used from here on, so the getters are
    // asked again.
    EXPECT_EQ(getSharedFallbackRuntimeData(), nullptr);
    EXPECT_EQ(getCachedFallbackShader(), nullptr);
}

TEST_F(EngineEntryTest, ASecondStartMakesTheBuiltinTexturesAgain) {
    ScratchFolder data("builtin-textures");
    writeDataFolder(data);
    // Two full starts and stops in one process. Static state that survives the first shut-down
    // would show in the second run, and the trace names the run that failed.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(startEngine(data));
        TextureBase* black = getBuiltinBlackTexture();
        ASSERT_NE(black, nullptr);
        // Looks the object up again by its id. A pointer left from an earlier run would not lead
        // back to itself this way.
        EXPECT_EQ(resolveInstanceId(black->getInstanceId()), black) << "alive, not left from the first run";
        ASSERT_TRUE(requestQuit(true));
        EXPECT_EQ(getBuiltinBlackTexture(), nullptr) << "forgotten with the scene objects";
    }
}

// The data folder the tools write for the player: its four drawn entities'
// renderers come through the load; the cube's draws with the white lit
// material whose shader is the scene file's own.
TEST_F(EngineEntryTest, TheSampleSceneEntitiesDrawWithTheMaterialsOfTheirFile) {
    ScratchFolder data("sample-data");
    tools::startSampleDataClasses();
    tools::SampleDataOptions options;
    options.folder = data.path();
    // The result is held back until the sample classes are stopped, so a failed write does not
    // leave them running. They must be stopped before startEngine brings up the engine's own
    // classes.
    const bool written = tools::writeSampleData(options);
    tools::stopSampleDataClasses();
    ASSERT_TRUE(written);
    // In place before the engine starts, so the last check, that no error was reported, covers
    // start-up and load together.
    ReportCapture capture;
    ASSERT_TRUE(startEngine(data));
    EXPECT_EQ(startFirstScene(false), nullptr);
    DynamicArray<ReflectedObject*> renderers(kMemDefault);
    collectObjectsOfType(RigidMeshRenderer::staticDescriptor(), renderers, false);
    ASSERT_EQ(renderers.size(), 4);
    RigidMeshRenderer* cube = nullptr;
    RigidMeshRenderer* sphere = nullptr;
    for (ReflectedObject* object : renderers) {
        auto* renderer = static_cast<RigidMeshRenderer*>(object);
        // The two renderers are picked by their entity's name, since the order in which objects
        // are collected promises nothing.
        if (std::strcmp(renderer->getEntity()->getName(), tools::kSampleMeshEntityName) == 0) cube = renderer;
        if (std::strcmp(renderer->getEntity()->getName(), tools::kSampleSphereEntityName) == 0) sphere = renderer;
    }
    ASSERT_NE(cube, nullptr);
    // The left sphere's checker: generated while the scene loaded (the load
    // waits for the procedural manager) and uploaded into its output texture.
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(sphere->getMaterialCount(), 1);
    // The cast gives null for a missing object as well as for a material of another class, so the
    // assertion below covers both.
    auto* checker =
        dynamic_cast<GeneratedMaterial*>(resolveInstanceId(sphere->getMaterialReference(0)->instanceId, true));
    ASSERT_NE(checker, nullptr);
    EXPECT_FALSE(checker->isBroken());
    // No generation may still be waiting once the synchronous load has returned.
    EXPECT_EQ(checker->pendingGenerations(), 0);
    const auto& checkerTextures = checker->savedProperties().textures;
    // Saved textures are keyed by property id, so the name is turned into its id first.
    const auto checkerMain = checkerTextures.find(propertyIdOf(tools::kSampleMainTexturePropertyName));
    ASSERT_NE(checkerMain, checkerTextures.end());
    auto* generated = dynamic_cast<GeneratedTexture*>(resolveInstanceId(checkerMain->second.texture.instanceId, true));
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->outputRecord().state, kOutputStateGenerated);
    EXPECT_EQ(generated->uploadedInfo().width, tools::kSampleCheckerSide);
    // The sides run 64, 32, 16, 8, 4, 2, 1, which makes 7 levels. Another checker side needs
    // another count here.
    EXPECT_EQ(generated->uploadedInfo().mipCount, 7) << "64 x 64 with its mip chain";
    // The crunched pattern: streamed from the scene's resource file through the upload queue.
    DynamicArray<ReflectedObject*> materials(kMemDefault);
    collectObjectsOfType(MaterialAsset::staticDescriptor(), materials, false);
    MaterialAsset* patterned = nullptr;
    for (ReflectedObject* object : materials) {
        if (std::strcmp(object->getName(), tools::kSamplePatternMaterialName) == 0)
            patterned = static_cast<MaterialAsset*>(object);
    }
    ASSERT_NE(patterned, nullptr);
    const auto& textures = patterned->savedProperties().textures;
    const auto main = textures.find(propertyIdOf(tools::kSampleMainTexturePropertyName));
    ASSERT_NE(main, textures.end());
    auto* pattern = dynamic_cast<FlatTexture*>(resolveInstanceId(main->second.texture.instanceId, true));
    ASSERT_NE(pattern, nullptr);
    EXPECT_STREQ(pattern->getName(), tools::kSamplePatternTextureName);
    EXPECT_TRUE(pattern->isUploaded());
    // The texture's streamed data names the scene's resource file, so its pixels come from there
    // and not from the object itself.
    EXPECT_EQ(pattern->streamedData().path, tools::kSampleSceneResourceFileName);
    ASSERT_EQ(cube->getMaterialCount(), 1);
    auto* material = dynamic_cast<MaterialAsset*>(resolveInstanceId(cube->getMaterialReference(0)->instanceId, true));
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getName(), tools::kSampleMaterialName);
    ReflectedObject* shader = resolveInstanceId(material->getShaderRef().instanceId, true);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->classDescriptor(), ShaderAsset::staticDescriptor());
    EXPECT_STREQ(shader->getName(), tools::kSampleLitShaderName);
    EXPECT_EQ(capture.countWithSeverity(kReportError), 0u);
}

// What each failing start-up step shows, logs and answers.
struct FailureRow {
    const char* name;
    // What writeDataFolder puts on disk; empty braces in a row mean the complete default folder.
    DataFolderContents contents;
    // The backend refuses to create a device at all.
    bool refuseDevice;
    // A device is created but reports less than the engine needs.
    bool lackingDevice;
    bool firstPhase;   // the first phase's answer
    bool secondPhase;  // the second phase's answer (when the first succeeded)
    const char* notice;  // "" for none
    // Required in each row, also where no notice is shown.
    const char* logged;
};

class StartUpFailureTest : public EngineRunFixture, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(StartUpFailureTest, ShowsLogsAndAnswersAsTheTableSays) {
    const FailureRow& row = GetParam();
    ScratchFolder data(row.name);
    writeDataFolder(data, row.contents);
    // Set before startProcess, so the refusal is in force when the second phase asks for a device.
    backendRecord().refuse = row.refuseDevice;
    if (row.lackingDevice) {
        backendRecord().kind = 17;
        // The preset device now reports API version 2.0, which the capability check turns down
        // with the "graphics API version" notice.
        nullDevicePreset().caps.renderer.apiVersionMajor = 2;
        nullDevicePreset().caps.renderer.apiVersionMinor = 0;
    }
    ReportCapture capture;
    startProcess();
    const bool first = startEngineFromDataFolder(data.path().c_str(), data.path().c_str());
    EXPECT_EQ(first, row.firstPhase);
    // The second phase may run only on a successful first one. In rows whose first answer is false
    // the second answer is therefore never looked at.
    if (first) {
        EXPECT_EQ(startEngineServices(0), row.secondPhase);
    }
    if (row.notice[0] == 0) {
        // The message after the operator is evaluated only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(platformRecord().notices.empty()) << platformRecord().notices.front();
    } else {
        // Ends the test unless there is exactly one notice, since the next line reads the first.
        ASSERT_EQ(platformRecord().notices.size(), 1u);
        EXPECT_NE(platformRecord().notices[0].find(row.notice), std::string::npos) << platformRecord().notices[0];
    }
    EXPECT_TRUE(capture.contains(row.logged)) << row.logged;
    // A refused device is left out because its two texts differ: the notice says "could not be
    // created", the log "no graphics device could be created".
    if (row.notice[0] != 0 && !row.refuseDevice) {
        EXPECT_TRUE(capture.contains(row.notice)) << "the log line embeds the notice's text";
    }
    EXPECT_TRUE(eventsStartingWith("hub 13").empty()) << "no failed start-up reaches the end of the settings";
}

// Such a folder is still recognised as a data folder by its main data file, but start-up cannot go
// on without the settings file.
DataFolderContents onlyTheMainDataFile() {
    DataFolderContents contents;
    contents.settingsFile = false;
    contents.resourcesFile = false;
    contents.mainDataFile = true;
    return contents;
}

// A settings file that is complete except for the manager of one slot.
DataFolderContents withoutSlot(int32_t slot) {
    DataFolderContents contents;
    contents.missingSlot = slot;
    return contents;
}

// The first settings file stays, so the first phase succeeds and the lack shows in the second.
DataFolderContents withoutTheSecondSettingsFile() {
    DataFolderContents contents;
    contents.resourcesFile = false;
    return contents;
}

// Missing settings or managers stop the first phase; a device problem or a missing second settings
// file lets it pass and stops the second. The two rows about missing files show no notice and are
// only logged.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, StartUpFailureTest,
    ::testing::Values(
        FailureRow{"no_settings_file", onlyTheMainDataFile(), false, false, false, false, "", "holds no settings file"},
        FailureRow{"missing_core_manager", withoutSlot(19), false, false, false, false, "manager slot 19",
                   "manager slot 19"},
        FailureRow{"missing_build_configuration", withoutSlot(10), false, false, false, false, "manager slot 10",
                   "manager slot 10"},
        FailureRow{"device_refused", {}, true, false, true, false, "graphics device could not be created",
                   "no graphics device could be created"},
        FailureRow{"capability_missing", {}, false, true, true, false, "graphics API version",
                   "lacks what the engine needs"},
        FailureRow{"no_second_settings_file", withoutTheSecondSettingsFile(), false, false, true, false, "",
                   "lacks its scene management asset"}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

TEST_F(EngineEntryTest, AFailedDeviceCreationIsRetriedByTheNextSecondPhase) {
    ScratchFolder data("retry");
    writeDataFolder(data);
    backendRecord().refuse = true;
    ReportCapture capture;
    startProcess();
    // Run once: the retry below repeats the second phase alone, on what this call set up.
    ASSERT_TRUE(startEngineFromDataFolder(data.path().c_str(), data.path().c_str()));
    EXPECT_FALSE(startEngineServices(0));
    EXPECT_FALSE(areEngineManagersInitialized());
    EXPECT_FALSE(jobSchedulerExists()) << "nothing after the device ran";
    backendRecord().refuse = false;
    EXPECT_TRUE(startEngineServices(0));
    // The refused attempt is not counted; this is the one device that was made.
    EXPECT_EQ(backendRecord().creations, 1);
    // The first attempt stopped before this event, so after the retry it has been recorded once
    // and not twice.
    EXPECT_EQ(eventsStartingWith("hub 12").size(), 1u);

    lifecycleEvents().clear();
    EXPECT_TRUE(initializeEngineManagers(0)) << "a second call after success does nothing";
    EXPECT_TRUE(lifecycleEvents().empty());
    EXPECT_EQ(backendRecord().creations, 1);
}

TEST_F(EngineEntryTest, ShutdownAfterAFailedSecondPhaseSkipsTheShaderAndBuiltinRelease) {
    ScratchFolder data("failed-second");
    writeDataFolder(data);
    backendRecord().refuse = true;
    ReportCapture capture;
    startProcess();
    ASSERT_TRUE(startEngineFromDataFolder(data.path().c_str(), data.path().c_str()));
    ASSERT_FALSE(startEngineServices(0));
    // Made by someone else meanwhile: the shut-down of a failed second phase leaves it alone.
    createShaderPassContext();
    ASSERT_TRUE(requestQuit(true));
    // After a successful start the shut-down destroys this context, so finding it alive shows that
    // the release was skipped.
    EXPECT_NE(getShaderPassContext(), nullptr);
    // No device was ever created, so there is none to shut down.
    EXPECT_EQ(eventsStartingWith("device shutdown").size(), 0u);
    // The test made the context and has to destroy it, or it would reach the next test.
    destroyShaderPassContext();
}

struct ScreenRow {
    const char* name;
    int32_t storedWidth;   // -1: not stored
    int32_t storedHeight;  // -1: not stored
    int32_t storedFullScreen;  // -1: not stored
    // What applies when no full-screen value is stored; a stored 0 or 1 wins over it.
    uint8_t defaultFullScreen;
    // Lets a full-screen start take the display's own mode, unless both sizes are stored.
    uint8_t useDisplayResolution;
    // The event the recording display writes for the mode it is given, with size and full screen
    // or window.
    const char* expected;
};

class StoredScreenSizeTest : public ::testing::TestWithParam<ScreenRow> {};

TEST_P(StoredScreenSizeTest, TheDisplaysModeOnlyForAFullScreenStartWithoutBothStoredSizes) {
    const ScreenRow& row = GetParam();
    // Keeps the values written below apart from the stored preferences of other tests.
    ScratchPreferences preferences;
    EngineClassesSession session;
    auto* settings = session.makeManager<ApplicationSettings>(0);
    settings->defaultFullScreen = row.defaultFullScreen;
    settings->defaultUseDisplayResolution = row.useDisplayResolution;
    // Nothing is written for -1, so the key is truly absent. A stored 0 is different:
    // "stored_windowed" writes it and gets a window although the default is full screen.
    if (row.storedWidth >= 0) writeStoredPreferenceInt(kStoredScreenWidthKey, row.storedWidth);
    if (row.storedHeight >= 0) writeStoredPreferenceInt(kStoredScreenHeightKey, row.storedHeight);
    if (row.storedFullScreen >= 0) writeStoredPreferenceInt(kStoredFullScreenKey, row.storedFullScreen);
    RecordingDisplay display;
    setDisplayManager(&display);
    lifecycleEvents().clear();
    EXPECT_TRUE(applyStoredScreenSize());
    // The display is a local object, so the pointer to it is cleared before the test ends.
    setDisplayManager(nullptr);
    EXPECT_EQ(lifecycleEvents(), (std::vector<std::string>{row.expected, "cursor visible 1"}));
}

// In "only_the_width_stored" the height is missing, so the stored 800 is ignored and the display's
// 1920x1080 is used. With both sizes stored, 800x600 wins over the display's mode. A windowed
// start with nothing stored gets 1024x768 even though the display's resolution is allowed.
INSTANTIATE_TEST_SUITE_P(
    ScreenTable, StoredScreenSizeTest,
    ::testing::Values(
        ScreenRow{"nothing_stored_full_screen", -1, -1, -1, 1, 1, "screen mode 1920x1080 full 0"},
        ScreenRow{"nothing_stored_without_display_resolution", -1, -1, -1, 1, 0, "screen mode 1024x768 full 0"},
        ScreenRow{"nothing_stored_windowed", -1, -1, -1, 0, 1, "screen mode 1024x768 window 0"},
        ScreenRow{"both_sizes_stored", 800, 600, 1, 1, 1, "screen mode 800x600 full 0"},
        ScreenRow{"only_the_width_stored", 800, -1, -1, 1, 1, "screen mode 1920x1080 full 0"},
        ScreenRow{"only_the_height_stored", -1, 600, -1, 1, 1, "screen mode 1920x1080 full 0"},
        ScreenRow{"stored_windowed", 800, 600, 0, 1, 1, "screen mode 800x600 window 0"}),
    [](const ::testing::TestParamInfo<ScreenRow>& info) { return std::string(info.param.name); });

TEST(StoredScreenSize, WithoutADisplayManagerIsReportedAndFalse) {
    EngineClassesSession session;
    // The settings are in place, so the display manager is the one thing lacking.
    session.makeManager<ApplicationSettings>(0);
    ReportCapture capture;
    EXPECT_FALSE(applyStoredScreenSize());
    EXPECT_TRUE(capture.contains("without a display manager"));
}

}  // namespace
}  // namespace engine::test
