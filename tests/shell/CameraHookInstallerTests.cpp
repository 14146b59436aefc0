// The cameras' hooks start-up installs: the scene environment's sky material
// as the cameras' sky, the flare pass, and their removal at shut-down.

#include <gtest/gtest.h>

#include "LifecycleTestHelpers.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "render/FlarePass.h"
#include "render/GlowPass.h"
#include "render/camera/CameraHooks.h"
#include "render/gui/ScreenOverlayElement.h"
#include "shell/ApplicationState.h"
#include "shell/CameraHookInstaller.h"

namespace engine::test {
namespace {

// Checks the function pointers behind getCameraHooks() while the engine's hooks are installed and
// after they are taken out. The first fixture installs and removes them around each test, inside
// an EngineClassesSession that supplies the engine's classes, so its tests need no data folder.
// The last test goes through startEngine and requestQuit instead. The hooks belong to the whole
// process, so a test must leave them removed for the next one.
class CameraHookInstallerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { addDeviceClassRegistrations(); }
    void SetUp() override { installEngineCameraHooks(); }
    void TearDown() override { uninstallEngineCameraHooks(); }
    EngineClassesSession session;
};

TEST_F(CameraHookInstallerTest, TheCamerasSkyIsTheLiveEnvironmentsSkyMaterial) {
    const CameraHooks& hooks = getCameraHooks();
    // An assertion that ends the test, because the next line calls through this pointer.
    ASSERT_NE(hooks.sceneSkyboxMaterial, nullptr);
    EXPECT_EQ(hooks.sceneSkyboxMaterial(), nullptr) << "no environment: no sky";

    auto* environment = session.makeManager<SceneEnvironmentSettings>(kSceneEnvironmentSettingsSlot);
    EXPECT_EQ(hooks.sceneSkyboxMaterial(), nullptr) << "an environment without a sky material";
    auto* sky = EngineClassesSession::make<MaterialAsset>(*MaterialAsset::staticDescriptor());
    environment->setSkyboxMaterial(sky);
    EXPECT_EQ(hooks.sceneSkyboxMaterial(), sky);
    environment->setSkyboxMaterial(nullptr);
    EXPECT_EQ(hooks.sceneSkyboxMaterial(), nullptr) << "the hook reads the environment at each call";
}

TEST_F(CameraHookInstallerTest, TheFlarePassIsInstalledAndShutDownRemovesEveryHook) {
    EXPECT_EQ(getCameraHooks().flarePass, &renderCameraFlares);
    // TearDown uninstalls once more after this, so removing hooks that are already gone has to
    // stay harmless.
    uninstallEngineCameraHooks();
    const CameraHooks& hooks = getCameraHooks();
    EXPECT_EQ(hooks.sceneSkyboxMaterial, nullptr);
    EXPECT_EQ(hooks.flarePass, nullptr);
    EXPECT_EQ(hooks.glowPass, nullptr);
    EXPECT_EQ(hooks.overlayGui, nullptr);
}

TEST_F(CameraHookInstallerTest, TheGlowPassAndTheOverlayAreInstalled) {
    EXPECT_EQ(getCameraHooks().glowPass, &renderCameraGlows);
    EXPECT_EQ(getCameraHooks().overlayGui, &renderCameraOverlayGui);
}

using CameraHooksAtStartUpTest = EngineRunFixture;

// The fixture's own installing is absent here: the pointers can only come from startEngine, and
// requestQuit(true) must have cleared them by the time it returns.
TEST_F(CameraHooksAtStartUpTest, StartUpInstallsTheHooksAndShutDownTakesThemOut) {
    ScratchFolder data("camera-hooks");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    EXPECT_NE(getCameraHooks().sceneSkyboxMaterial, nullptr);
    EXPECT_EQ(getCameraHooks().flarePass, &renderCameraFlares);
    ASSERT_TRUE(requestQuit(true));
    EXPECT_EQ(getCameraHooks().sceneSkyboxMaterial, nullptr);
    EXPECT_EQ(getCameraHooks().flarePass, nullptr);
}

}  // namespace
}  // namespace engine::test
