// A script renders the sample scene's camera at once into a render texture:
// the engine starts on the sample data with the OpenGL device (headless, on
// llvmpipe) as the player starts it and runs the player golden's frames (the
// cube turned by 4 x 15 degrees), the last of them with a render texture of
// the window's size as the camera's target; then a fixture script calls the
// camera's render-now into the cleared texture. The texture then holds the
// frame's own picture, and the player's picture of the same frame
// (sample-scene.png; script-render-now.png is the texture's own golden).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "app/frame/Frame.h"
#include "core/services/CommandLine.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "platform/Environment.h"
#include "platform/GlContext.h"
#include "render/camera/CameraComponent.h"
#include "sampledata/SampleData.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"
#include "shell/ApplicationState.h"
#include "shell/EngineEntry.h"
#include "shell/FrameHooks.h"
#include "support/GoldenImage.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// The player golden's frame count and the sample's window size.
constexpr int32_t kFrames = 4;
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// The sample data, with the engine's assembly and the fixture game's, in a
// folder of its own that also holds the run's stored preferences.
class RenderNowDataFolder {
public:
    RenderNowDataFolder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("engine-render-now-" + std::to_string(random()));
        fs::create_directories(path / kScriptAssemblyFolder);
        fs::create_directories(path / "preferences");
    }
    ~RenderNowDataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    bool write() const {
        tools::startSampleDataClasses();
        tools::SampleDataOptions options;
        options.folder = path.string();
        const bool written = tools::writeSampleData(options);
        tools::stopSampleDataClasses();
        if (!written) return false;
        std::error_code failed;
        fs::copy_file(fs::path(ENGINE_SCRIPT_ASSEMBLY_FOLDER) / "Engine.dll",
                      path / kScriptAssemblyFolder / "Engine.dll", failed);
        if (!failed) fs::copy_file(ENGINE_RENDER_NOW_GAME, path / kScriptAssemblyFolder / "Game.dll", failed);
        return !failed;
    }
    fs::path path;
};

// The sample scene's one camera; null unless there is exactly one.
CameraComponent* theSceneCamera() {
    DynamicArray<ReflectedObject*> cameras(kMemDefault);
    collectObjectsOfType(CameraComponent::staticDescriptor(), cameras, false);
    return cameras.size() == 1 ? static_cast<CameraComponent*>(cameras[0]) : nullptr;
}

RenderTargetTexture* makeTarget() {
    auto* texture = static_cast<RenderTargetTexture*>(
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->setWidth(kWidth);
    texture->setHeight(kHeight);
    texture->finishSetup(kSetupEntityByCode);
    texture->create(nullptr, nullptr);
    return texture;
}

// RenderNowTests.Renders.RenderNow(camera); the exception's text, empty when none.
std::string renderNowFromScript(CameraComponent* camera) {
    const ScriptMethodRef method = findScriptMethodSilent("Game.dll", "RenderNowTests", "Renders", "RenderNow");
    if (method.empty()) return "no fixture method RenderNowTests.Renders.RenderNow";
    ScriptCall call(method);
    call.addObjectArg(getOrCreateScriptWrapper(camera));
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    if (exception == nullptr) return std::string();
    ScriptExceptionDetails details;
    getScriptExceptionDetails(exception, &details);
    return std::string(getScriptClassName(getScriptObjectClass(exception))) + ": " + details.message.c_str();
}

// Pixels whose brightest channel is below 12 of 255: the sample scene has none.
int64_t nearlyBlackPixels(const golden::Image& image) {
    int64_t count = 0;
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        if (std::max({image.rgba[p], image.rgba[p + 1], image.rgba[p + 2]}) < 12) ++count;
    }
    return count;
}

void flipRows(golden::Image& image) {
    const size_t row = size_t(image.width) * 4;
    for (int32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.rgba.begin() + long(size_t(top) * row), image.rgba.begin() + long(size_t(top + 1) * row),
                         image.rgba.begin() + long(size_t(bottom) * row));
}

// The texture's pixels, rows from the bottom up. A texture drawn with the
// projection turned over holds its rows top first.
golden::Image readTarget(GraphicsDevice& device, RenderTargetTexture* target) {
    golden::Image picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.rgba.assign(size_t(kWidth) * size_t(kHeight) * 4, 0);
    const bool read = setActiveRenderTarget(target, 0, -1, 0, 0) &&
                      device.readBackForScreenshot(0, 0, kWidth, kHeight, picture.rgba.data());
    EXPECT_TRUE(read) << "the render texture's pixels read back";
    if (target->needsInvertedProjection()) flipRows(picture);
    return picture;
}

// The engine started on the sample data, its first scene loaded and all but
// the last of the frames run; `check` gets the device and the sample camera.
template <typename Check>
void runOnTheSampleScene(Check check) {
    RenderNowDataFolder data;
    ASSERT_TRUE(data.write());
    platform::setEnvironment("XDG_CONFIG_HOME", (data.path / "preferences").c_str());
    // The driver keeps what it allocates at its start and first draw until its
    // exit handlers run, after the engine's heaps are gone: it starts first.
    platform::preloadGlDriver();
    startProcessServices();
    initObjectRegistry();
    static const char* arguments[] = {"engine-tests"};
    setCommandLine(1, arguments);
    const bool started = startEngineFromDataFolder(data.path.c_str(), data.path.c_str()) && startEngineServices(0);
    EXPECT_TRUE(started);
    GraphicsDevice* device = getRealGraphicsDevice();
    const bool onGl = started && device != nullptr && device->rendererKind() == kGlRendererKind;
    if (onGl) {
        applyStoredScreenSize();
        EXPECT_EQ(startFirstScene(false), nullptr);
        EXPECT_TRUE(firstSceneLoaded());
        warmUpFirstFrame();
        for (int32_t frame = 1; frame < kFrames; ++frame)
            runFrame();
        CameraComponent* camera = theSceneCamera();
        EXPECT_NE(camera, nullptr) << "the sample scene's camera";
        // What the engine allocates is gone after the release: the pictures
        // are checked while the engine runs.
        if (camera != nullptr) check(*device, *camera);
    }
    requestQuit(true);
    releaseProcessServices();
    if (started && !onGl) GTEST_SKIP() << "no OpenGL 4.5 core context here";
}

// The frame's picture drawn into the camera's render texture, then the
// script's render-now of the same state into the texture cleared to black.
struct RenderNowPictures {
    golden::Image frame;
    golden::Image renderNow;
};

RenderNowPictures renderTheLastFrameAndThenFromTheScript(GraphicsDevice& device, CameraComponent& camera) {
    RenderNowPictures pictures;
    RenderTargetTexture* target = makeTarget();
    EXPECT_TRUE(target->hasSurfaces());
    camera.setTargetTexture(target);
    runFrame();
    pictures.frame = readTarget(device, target);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device.clear(kClearAll, black, kClearDepthFar, 0);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(renderNowFromScript(&camera), "") << "the fixture script's render-now";
    pictures.renderNow = readTarget(device, target);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    camera.setTargetTexture(nullptr);
    destroyObject(target);
    return pictures;
}

// One engine start per test process (a second start in the same process
// finds no fixture game classes), so both pictures are judged in one test.
TEST(ScriptRenderNowGl, DrawsTheFramesPictureIntoTheCamerasRenderTextureAsThePlayerDrawsIt) {
    runOnTheSampleScene([](GraphicsDevice& device, CameraComponent& camera) {
        const RenderNowPictures pictures = renderTheLastFrameAndThenFromTheScript(device, camera);
        EXPECT_EQ(nearlyBlackPixels(pictures.renderNow), 0) << "nothing of the cleared texture is left";
        EXPECT_TRUE(pictures.renderNow.rgba == pictures.frame.rgba)
            << "render-now draws the picture the frame drew into the same target";
        // The texture's own golden, and the player's picture of the frame on
        // the back buffer: the way up, the shadows from the screen-space mask,
        // the lights, the sky and the glass sphere's near side (its material
        // culls back faces).
        golden::expectSceneMatchesGolden(pictures.renderNow, "script-render-now", golden::SceneTolerance{});
        golden::expectSceneMatchesGolden(pictures.renderNow, "sample-scene", golden::SceneTolerance{});
    });
}

}  // namespace
}  // namespace engine::test
