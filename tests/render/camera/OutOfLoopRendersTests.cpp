// Renders outside the frame loop with fake cameras: the per-camera render is a
// recorder of what each render saw (camera settings, culling parameters), the
// device a null device whose frame the test may refuse.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderStateBackup.h"
#include "render/camera/CameraFrameTestHelpers.h"
#include "render/camera/CameraTargetSetup.h"
#include "render/camera/OutOfLoopRenders.h"
#include "render/culling/CullingResults.h"
#include "support/CubeLookupDirection.h"

namespace engine::test {
namespace {

// A null device whose frames may be refused; it counts its frames.
class GateDevice final : public NullDevice {
public:
    GateDevice() : NullDevice(0) {}
    // The tests clear `ready` to make the device turn a frame down; the renders then return
    // without reaching the recorder and leave no frame open.
    bool isValidState() override { return ready; }
    // Counts, then forwards, so insideFrame() still follows the base device while `frames` tells
    // whether a render opened a frame of its own or joined one already open.
    void beginFrame() override {
        ++frames;
        NullDevice::beginFrame();
    }
    // Logs the order of the calls and passes the value on, because recordSeenRender reads the base
    // state back through cubeRendering().
    void setRenderingCubeFaces(bool rendering) override {
        cubeFaceCalls.push_back(rendering);
        NullDevice::setRenderingCubeFaces(rendering);
    }
    // The log keeps the sequence, so a test can tell "switched on and off once" ({true, false})
    // from "not called at all" (empty).
    void setInvertCulling(bool invert) override {
        invertCullingCalls.push_back(invert);
        NullDevice::setInvertCulling(invert);
    }
    bool ready = true;
    int32_t frames = 0;
    std::vector<bool> cubeFaceCalls;
    std::vector<bool> invertCullingCalls;
};

// What one render saw.
struct SeenRender {
    // The values are copied during the render, since renderToCubemap puts the camera's settings
    // back before it returns and reading the camera afterwards would show the old ones.
    std::string camera;
    float fieldOfView = 0;
    float aspect = 0;
    int32_t pathSetting = 0;
    uint8_t autoWorldToCamera = 0;
    CustomCullCallback callback = nullptr;
    void* callbackData = nullptr;
    bool insideFrame = false;
    bool cubeFaces = false;
    Matrix4x4 view;
};

// One list for the whole process, because the render hook is a plain function with no user pointer
// to carry a test's own list. SetUp and TearDown empty it, and tests that loop over cases clear it
// where they count per case.
std::vector<SeenRender>& seen() {
    static std::vector<SeenRender> list;
    return list;
}

// The hook receives the render path data rather than the camera, so the camera is found by
// comparing that pointer with those of the cameras in the frame log. A render whose camera is not
// in the log leaves no entry, which a test would see as a missing render.
void recordSeenRender(RenderPathData* pathData, int32_t, CullingResults& results, IntermediateTargetCache*, int32_t) {
    for (CameraComponent* camera : frameLog().cameras) {
        if (camera->renderPathData != pathData) continue;
        SeenRender r;
        r.camera = camera->getEntity()->getName();
        r.fieldOfView = camera->fieldOfView;
        r.aspect = camera->aspect;
        r.pathSetting = camera->renderPathSetting;
        r.autoWorldToCamera = camera->autoWorldToCamera;
        // The culling parameters come from the results handed to the render, which shows that a
        // custom callback and its user data travelled through culling and were not merely stored
        // on the camera.
        r.callback = results.parameters.customCullCallback;
        r.callbackData = results.parameters.userData;
        GraphicsDevice* device = getCurrentGraphicsDevice();
        r.insideFrame = device->insideFrame();
        r.cubeFaces = device->cubeRendering();
        r.view = camera->cameraViewMatrix;
        seen().push_back(r);
    }
}

// Leaves the lists as they are; the tests use its address to recognise the callback.
void emptyVisibleLists(const RegistryEntry*, const AABB*, IndexList&, void*) {}

class OutOfLoopRenderTest : public CameraFrameFixture {
protected:
    // Class registrations go in before the base SetUp, as in the base fixtures, which register
    // their classes before they build objects. The property names, texture ids and target pool
    // follow, then the device is swapped, and the shader pass context is created last.
    void SetUp() override {
        addDeviceClassRegistrations();
        CameraFrameFixture::SetUp();
        createPropertyNameRegistry();
        createTextureIdTable();
        createRenderTargetPool();
        // The current device is cleared before the assignment below destroys any earlier one, so
        // the global slot does not point at a deleted device in between.
        setCurrentGraphicsDevice(nullptr);
        device = std::make_unique<GateDevice>();
        setCurrentGraphicsDevice(device.get());
        // A second, typed pointer to the device that `device` owns; it gives the tests the
        // switches and counters and must not be deleted.
        gate = static_cast<GateDevice*>(device.get());
        seen().clear();
        setRenderCameraFunction(&recordSeenRender);
        createShaderPassContext();
    }
    // Teardown order matters: texture surfaces, remaining targets and the pool are dropped while
    // the device still exists, then the base TearDown resets the device. The texture id table,
    // shader pass context and property names go after that, so they are still there while the base
    // fixture takes its objects down.
    void TearDown() override {
        seen().clear();
        // The surfaces the renders made go before the device does.
        for (RenderTargetTexture* texture : renderTextures) texture->release();
        releaseAllRenderTargets();
        getTemporaryRenderTargetPool()->destroyAll();
        destroyRenderTargetPool();
        CameraFrameFixture::TearDown();
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
    }
    // Compares whole messages, not parts of them: "pre-render off" does not match a longer line
    // that contains it.
    bool logged(const std::string& line) const {
        const auto& m = frameLog().messages;
        return std::find(m.begin(), m.end(), line) != m.end();
    }
    // Makes a square target and notes it in `renderTextures`, so that TearDown releases its
    // surfaces before the device goes.
    RenderTargetTexture* renderTexture(int32_t dimension, int32_t size = 16) {
        auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
        texture->setWidth(size);
        texture->setHeight(size);
        texture->setDimension(dimension);
        renderTextures.push_back(texture);
        return texture;
    }
    // Uses EXPECT_TRUE because the ASSERT macros need a function returning void; a failed create
    // is therefore reported, but the cube is still returned to the test.
    CubemapTexture* cubeMap(int32_t format, int32_t size = 16) {
        auto* cube = make<CubemapTexture>(*CubemapTexture::staticDescriptor());
        EXPECT_TRUE(cube->create(size, size, format, 0, 6, 1, nullptr));
        return cube;
    }

    GateDevice* gate = nullptr;
    std::vector<RenderTargetTexture*> renderTextures;
};

// ---- Backup ----

TEST_F(OutOfLoopRenderTest, TheBackupPutsViewportScissorMatricesCameraAndDepthTexturesBack) {
    CameraComponent* camera = makeRunningCamera("cam");
    ShaderPassContext* context = getShaderPassContext();
    const PropertyNameId depthId = propertyIdOf(kCameraDepthTextureProperty);
    const int32_t viewport[4] = {1, 2, 30, 40};
    const int32_t scissor[4] = {3, 4, 5, 6};
    Matrix4x4 world = Matrix4x4::identity();
    world.m[12] = 7.0f;
    // Both scissor states are needed: the overwrite further down sets a scissor rectangle in each
    // pass, so the pass with scissor off shows that restore also switches it off again.
    for (bool scissorOn : {true, false}) {
        SCOPED_TRACE(scissorOn);
        gate->setViewport(viewport);
        if (scissorOn) {
            gate->setScissorRect(scissor);
        } else {
            gate->disableScissor();
        }
        gate->setWorldMatrix(&world);
        gate->setLinearColorOutput(true);
        getCameraManager()->setCurrentCamera(camera);
        context->properties.setTextureById(depthId, 55, 2, 0);

        RenderStateBackup backup;
        backup.capture(context);
        // The backup holds the camera's instance id, not its address, so restore has to look the
        // camera up again and can cope with one that no longer exists.
        EXPECT_EQ(backup.currentCamera, camera->getInstanceId());
        EXPECT_EQ(backup.depthTexture.textureId, 55u);
        EXPECT_EQ(backup.depthNormalsTexture.textureId, 0u) << "absent: the empty entry";

        // Each state set above is now given a different value (texture id 66 instead of 55,
        // identity instead of an x of 7), so a restore that skipped one of them would fail its
        // check below.
        const int32_t other[4] = {0, 0, 8, 8};
        gate->setViewport(other);
        gate->setScissorRect(other);
        const Matrix4x4 identity = Matrix4x4::identity();
        gate->setWorldMatrix(&identity);
        gate->setLinearColorOutput(false);
        getCameraManager()->setCurrentCamera(nullptr);
        context->properties.setTextureById(depthId, 66, 2, 0);

        backup.restore(context);
        int32_t now[4];
        gate->getViewport(now);
        EXPECT_EQ(std::vector<int32_t>(now, now + 4), std::vector<int32_t>(viewport, viewport + 4));
        EXPECT_EQ(gate->isScissorEnabled(), scissorOn);
        if (scissorOn) {
            gate->getScissorRect(now);
            EXPECT_EQ(std::vector<int32_t>(now, now + 4), std::vector<int32_t>(scissor, scissor + 4));
        }
        EXPECT_FLOAT_EQ(gate->getWorldMatrix()->m[12], 7.0f);
        EXPECT_TRUE(gate->getLinearColorOutput());
        EXPECT_EQ(getCameraManager()->getCurrentCamera(), camera);
        // The lookup yields a position in the property sheet, negative when the name is absent;
        // hence the ASSERT before that position is turned into a value offset and read.
        const int32_t position = context->properties.findEntry(kPropertyTexture, depthId);
        ASSERT_GE(position, 0);
        EXPECT_EQ(context->properties.textureEntryAtOffset(context->properties.valueOffsetAt(position))->textureId,
                  55u);
    }
}

TEST_F(OutOfLoopRenderTest, TheBackupOfACameraThatWentAwayRestoresNoCamera) {
    CameraComponent* camera = makeRunningCamera("gone");
    getCameraManager()->setCurrentCamera(camera);
    RenderStateBackup backup;
    backup.capture(getShaderPassContext());
    // The camera itself is still alive and current here, so the null expected below shows that
    // restore clears the current camera when the id finds nothing, rather than leaving the slot
    // alone.
    backup.currentCamera = 0x7ffffff0;  // no object has this id
    backup.restore(getShaderPassContext());
    EXPECT_EQ(getCameraManager()->getCurrentCamera(), nullptr);
}

TEST_F(OutOfLoopRenderTest, TheInstalledSaverCapturesAndRestoresThroughTheBackup) {
    RenderStateSaver* saver = getRenderStateSaver();
    ASSERT_NE(saver, nullptr) << "the module start installs it";
    const int32_t viewport[4] = {4, 5, 6, 7};
    gate->setViewport(viewport);
    // The saver hands out its state as an opaque pointer, and the same pointer must go back to
    // restore together with the shader pass context.
    void* saved = saver->capture(*getShaderPassContext());
    const int32_t other[4] = {0, 0, 1, 1};
    gate->setViewport(other);
    saver->restore(saved, *getShaderPassContext());
    int32_t now[4];
    gate->getViewport(now);
    EXPECT_EQ(now[0], 4);
    EXPECT_EQ(now[3], 7);
}

// ---- renderImmediately ----

TEST_F(OutOfLoopRenderTest, AnImmediateRenderDrawsADisabledCameraInsideAFrameItOpensAndCloses) {
    CameraComponent* camera = makeWatchedCamera("off");
    ASSERT_FALSE(camera->isRunning());
    // Static because a lambda that becomes a plain function pointer cannot capture locals. Statics
    // keep their values when the test is repeated in one process, hence the reset on the next
    // line.
    static int hookCalls;
    hookCalls = 0;
    static uintptr_t hookCamera;
    hookCamera = 0;
    // The unary plus turns the lambda into a function pointer, so add and remove receive the same
    // value and the hook can be found again.
    auto hook = +[](uintptr_t c) {
        ++hookCalls;
        hookCamera = c;
    };
    getCallbackHub().cameraImmediateRender().add(hook);
    camera->renderImmediately(kCameraRenderSetTarget, nullptr, "");
    // Removed before the first ASSERT, which would leave the test body early and keep the hook
    // registered in the hub.
    getCallbackHub().cameraImmediateRender().remove(hook);

    ASSERT_EQ(seen().size(), 1u);
    EXPECT_TRUE(seen()[0].insideFrame);
    EXPECT_FALSE(gate->insideFrame()) << "the frame it began is ended";
    EXPECT_EQ(gate->frames, 1);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookCamera, reinterpret_cast<uintptr_t>(camera));
    EXPECT_TRUE(logged("pre-render off"));
}

TEST_F(OutOfLoopRenderTest, AnImmediateRenderInsideAnOpenFrameLeavesItOpenAndKindFourSkipsTheHooks) {
    CameraComponent* camera = makeRunningCamera("cam");
    camera->cameraKind = kCameraKindImmediateOnly;
    static int hookCalls;
    hookCalls = 0;
    auto hook = +[](uintptr_t) { ++hookCalls; };
    getCallbackHub().cameraImmediateRender().add(hook);
    // This call is the one frame counted below. If renderImmediately began its own, `frames` would
    // be 2; if it ended the open one, insideFrame() would be false.
    gate->beginFrame();
    camera->renderImmediately(kCameraRenderSetTarget, nullptr, "");
    getCallbackHub().cameraImmediateRender().remove(hook);
    EXPECT_TRUE(gate->insideFrame());
    EXPECT_EQ(gate->frames, 1);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(seen().size(), 1u);
    // The test opened this frame, so it also closes it before teardown.
    gate->endFrame();
}

TEST_F(OutOfLoopRenderTest, ARefusedFrameSkipsTheImmediateRenderAndStillPutsTheCurrentCameraBack) {
    CameraComponent* other = makeRunningCamera("other");
    CameraComponent* camera = makeRunningCamera("cam");
    // `other` is current beforehand, so a render that gave up after switching cameras without
    // switching back would leave `cam` in the slot.
    getCameraManager()->setCurrentCamera(other);
    gate->ready = false;
    camera->renderImmediately(kCameraRenderSetTarget, nullptr, "");
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(gate->insideFrame());
    EXPECT_EQ(getCameraManager()->getCurrentCamera(), other);
}

TEST_F(OutOfLoopRenderTest, TheNoBackupFlagNeitherCapturesNorRestores) {
    CameraComponent* other = makeRunningCamera("other");
    CameraComponent* camera = makeRunningCamera("cam");
    // Without the flag the state is captured and restored, so `other` is current again afterwards.
    // With it nothing is put back, and `cam` stays current after its render; a caller passing the
    // flag has to expect that.
    for (uint32_t flags : {kCameraRenderSetTarget, kCameraRenderSetTarget | kCameraRenderNoStateBackup}) {
        SCOPED_TRACE(flags);
        getCameraManager()->setCurrentCamera(other);
        camera->renderImmediately(flags, nullptr, "");
        const bool restored = (flags & kCameraRenderNoStateBackup) == 0;
        EXPECT_EQ(getCameraManager()->getCurrentCamera(), restored ? other : camera);
    }
    EXPECT_EQ(seen().size(), 2u);
}

TEST_F(OutOfLoopRenderTest, AReplacementShaderRendersWithoutMessages) {
    CameraComponent* camera = makeRunningCamera("cam");
    auto* shader = make<ShaderAsset>(*ShaderAsset::staticDescriptor());
    // The cast gives both list elements the same pointer type. The null entry is the control: it
    // renders normally and sends the messages, so their absence in the second pass is due to the
    // shader.
    for (ShaderAsset* replacement : {static_cast<ShaderAsset*>(nullptr), shader}) {
        SCOPED_TRACE(replacement != nullptr);
        // Without this the messages of the first pass would still be found in the second.
        frameLog().messages.clear();
        camera->renderImmediately(kCameraRenderSetTarget, replacement, "RenderType");
        EXPECT_EQ(logged("pre-render cam"), replacement == nullptr);
        EXPECT_EQ(logged("post-render cam"), replacement == nullptr);
    }
    EXPECT_EQ(seen().size(), 2u);
}

// ---- renderToCubemap ----

TEST_F(OutOfLoopRenderTest, AllSixFacesRenderForwardAtNinetyDegreesWithTheCallbackAndTheSettingsComeBack) {
    CameraComponent* camera = makeRunningCamera("cam");
    // Deferred is both requested and supported, so the path of 1 seen during the faces comes from
    // the cube render itself and not from a fallback for a missing capability.
    camera->renderPathSetting = 3;
    getGpuCaps()->supportsDeferredShading = true;
    // 60 degrees and an aspect of 1.5 differ from the 90 and 1 a face needs, so both the override
    // during the faces and the return afterwards are visible. The automatic aspect is off, which
    // leaves 1.5 as an explicit value that must survive.
    camera->fieldOfView = 60.0f;
    camera->aspect = 1.5f;
    camera->autoAspect = 0;
    RenderTargetTexture* cube = renderTexture(kRenderDimensionCube);
    int marker = 0;
    ASSERT_TRUE(camera->renderToCubemap(cube, 0x3F, &emptyVisibleLists, &marker));

    ASSERT_EQ(seen().size(), 6u);
    for (const SeenRender& face : seen()) {
        EXPECT_FLOAT_EQ(face.fieldOfView, 90.0f);
        EXPECT_FLOAT_EQ(face.aspect, 1.0f);
        EXPECT_EQ(face.pathSetting, 1) << "a deferred camera renders its faces forward";
        // While a face renders, the view is set explicitly and must not be recomputed from the
        // transform; the flag is expected to be 1 again once the call returns.
        EXPECT_EQ(face.autoWorldToCamera, 0);
        EXPECT_EQ(face.callback, &emptyVisibleLists);
        EXPECT_EQ(face.callbackData, &marker);
        EXPECT_TRUE(face.cubeFaces);
    }
    // Each face looks along its own axis: the views differ pairwise.
    for (size_t a = 0; a < 6; ++a)
        for (size_t b = a + 1; b < 6; ++b)
            EXPECT_NE(std::memcmp(seen()[a].view.m, seen()[b].view.m, sizeof(float) * 16), 0) << a << " " << b;

    EXPECT_EQ(camera->renderPathSetting, 3);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 60.0f);
    EXPECT_FLOAT_EQ(camera->aspect, 1.5f);
    EXPECT_EQ(camera->autoAspect, 0);
    EXPECT_EQ(camera->autoWorldToCamera, 1);
    EXPECT_EQ(camera->targetTexture.instanceId, 0);
    // One pair for the whole call: the device enters cube face rendering before the first face and
    // leaves it after the last, not once per face.
    EXPECT_EQ(gate->cubeFaceCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(getTemporaryRenderTargetPool()->inUseCount(), 0) << "the temporary went back";
    EXPECT_FALSE(gate->insideFrame());
    getGpuCaps()->supportsDeferredShading = false;
}

// Each face's view looks from the camera along the face's axis, its right
// along the face's texel columns and its up along the rows the device keeps
// first at the bottom; a device whose rows start at the top gets the mirrored
// up, and the culling inverted while the faces render.
TEST_F(OutOfLoopRenderTest, EachCubeFaceLooksAlongItsAxisWithTheDeviceCubeLayoutsRightAndUp) {
    CameraComponent* camera = makeRunningCamera("cam");
    // Away from the origin, so that a view with the right rotation but a wrong or missing
    // translation fails too.
    const Vector3 at(1.0f, 2.0f, -3.0f);
    camera->getEntity()->getTransform()->setWorldPosition(at);
    RenderTargetTexture* cube = renderTexture(kRenderDimensionCube);
    for (const bool originTop : {false, true}) {
        SCOPED_TRACE(originTop ? "origin at the top" : "origin at the bottom");
        getGpuCaps()->textureOriginTop = originTop;
        seen().clear();
        gate->invertCullingCalls.clear();
        ASSERT_TRUE(camera->renderToCubemap(cube, 0x3F, nullptr, nullptr));
        ASSERT_EQ(seen().size(), 6u);
        for (int32_t face = 0; face < 6; ++face) {
            SCOPED_TRACE(face);
            const Matrix4x4& view = seen()[size_t(face)].view;
            const Vector3 axis = cubeLookupDirection(face, 0.0f, 0.0f);
            // The direction at the face's centre is its axis; subtracting it from the direction
            // one step along the columns leaves just that step. The check against (1, 0, 0) relies
            // on the step having length one.
            const Vector3 right = cubeLookupDirection(face, 1.0f, 0.0f) - axis;
            const Vector3 rows = cubeLookupDirection(face, 0.0f, 1.0f) - axis;
            // The rows run the other way on a device whose origin is at the top, so the expected
            // up is negated. That mirrors the image and reverses triangle winding, which is why
            // the culling is inverted in this case.
            const Vector3 up = originTop ? -rows : rows;
            // A point one unit ahead must land at (0, 0, -1), as view space looks down negative z.
            // With an axis of (1, 0, 0), for example, the world point is (2, 2, -3). Right and up
            // below are directions, so they are transformed without the translation.
            const Vector3 ahead = view.multiplyPoint3(at + axis);
            const Vector3 side = view.multiplyVector3(right);
            const Vector3 above = view.multiplyVector3(up);
            const Vector3 expected[3][2] = {{ahead, {0, 0, -1}}, {side, {1, 0, 0}}, {above, {0, 1, 0}}};
            for (const auto& [got, want] : expected) {
                for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
            }
        }
        // With the origin at the bottom setInvertCulling must not be called at all, not even with
        // false; at the top a single true and false enclose the six faces.
        const std::vector<bool> culling = originTop ? std::vector<bool>{true, false} : std::vector<bool>{};
        EXPECT_EQ(gate->invertCullingCalls, culling);
    }
    getGpuCaps()->textureOriginTop = false;
}

TEST_F(OutOfLoopRenderTest, AFaceMaskRendersOnlyItsFacesAndMaskZeroStillTakesAndReturnsTheTemporary) {
    CameraComponent* camera = makeRunningCamera("cam");
    RenderTargetTexture* cube = renderTexture(kRenderDimensionCube);
    struct Case {
        int32_t mask;
        size_t faces;
    };
    // Each set bit selects the face of that index: 0x14 is binary 10100, so faces 2 and 4 render.
    // An empty mask is no error; the call returns true with nothing drawn.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{0x14, 2}}) {
        SCOPED_TRACE(c.mask);
        seen().clear();
        EXPECT_TRUE(camera->renderToCubemap(cube, c.mask, nullptr, nullptr));
        EXPECT_EQ(seen().size(), c.faces);
        EXPECT_EQ(getTemporaryRenderTargetPool()->inUseCount(), 0);
    }
}

TEST_F(OutOfLoopRenderTest, ACubeMapTextureReceivesItsFacesAndIsMarkedAsColourData) {
    CameraComponent* camera = makeRunningCamera("cam");
    CubemapTexture* cube = cubeMap(4);
    // A cube map goes through the same call as a cube render texture, although it is not itself a
    // render target.
    ASSERT_TRUE(camera->renderToCubemap(cube, 0x3F, nullptr, nullptr));
    EXPECT_EQ(seen().size(), 6u);
    EXPECT_EQ(cube->colorSpaceFlag(), 1);
}

TEST_F(OutOfLoopRenderTest, UnusableTexturesAreReportedAndRefusedFramesOrNoCubeSupportFailSilently) {
    CameraComponent* camera = makeRunningCamera("cam");
    CubemapTexture* unreadable = cubeMap(4);
    unreadable->setReadable(false);
    CubemapTexture* compressed = cubeMap(10);
    RenderTargetTexture* flat = renderTexture(kRenderDimensionFlat);
    RenderTargetTexture* cube = renderTexture(kRenderDimensionCube);
    struct Case {
        const char* what;
        TextureBase* texture;
        bool ready;
        bool cubeSupport;
        // Number of error reports expected; zero marks the cases in which the device's state or
        // capability stops the render and the caller learns of it from the false result alone.
        size_t errors;
        // Whether the report carries the camera's name; the one for the unreadable cube map does
        // not.
        bool namesCamera;
    };
    const Case cases[] = {
        {"unreadable cube map", unreadable, true, true, 1, false},
        {"compressed cube map", compressed, true, true, 1, true},
        {"flat render texture", flat, true, true, 1, true},
        {"no texture", nullptr, true, true, 1, true},
        {"refused frame", cube, false, true, 0, false},
        {"no cube rendering", cube, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen().clear();
        // Both switches are set for every case, so a refusal does not leak into the next one. The
        // last two cases use a valid cube, which leaves the switch as the sole reason to fail.
        gate->ready = c.ready;
        getGpuCaps()->supportsCubeRenderTextures = c.cubeSupport;
        // A fresh capture per case, so its error count starts at zero.
        ReportCapture capture;
        EXPECT_FALSE(camera->renderToCubemap(c.texture, 0x3F, nullptr, nullptr));
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.errors);
        if (c.errors != 0) {
            EXPECT_EQ(capture.contains("cam"), c.namesCamera);
        }
        EXPECT_TRUE(seen().empty());
        EXPECT_FALSE(gate->insideFrame());
        EXPECT_EQ(getTemporaryRenderTargetPool()->inUseCount(), 0);
    }
    gate->ready = true;
    getGpuCaps()->supportsCubeRenderTextures = true;
}

TEST_F(OutOfLoopRenderTest, ATemporaryThePoolCannotMakeIsReportedNamingTheCamera) {
    CameraComponent* camera = makeRunningCamera("cam");
    RenderTargetTexture* cube = renderTexture(kRenderDimensionCube, 16);
    // With the pool gone the temporary cannot be made, although the cube and the device are both
    // usable. The failure comes after the frame was begun, so the call has to close that frame on
    // its way out.
    getTemporaryRenderTargetPool()->destroyAll();
    destroyRenderTargetPool();
    {
        ReportCapture capture;
        EXPECT_FALSE(camera->renderToCubemap(cube, 0x3F, nullptr, nullptr));
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("cam"));
    }
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(gate->insideFrame()) << "the frame it began is closed";
    // TearDown calls destroyAll on the pool, so one has to exist again by then.
    createRenderTargetPool();
}

// ---- renderStereo ----

struct EyeLog {
    std::vector<std::string> lines;
};

// Eye callback that writes each call as one line, for example "eye view x -1 flags 4 stereo 1".
// The x is the view matrix's translation and names the eye; the fake display uses exactly -1 and
// 1, so the cast to int loses nothing. `user` must point to an EyeLog.
void recordEye(CameraComponent*, CullingResults& results, ShaderPassContext*, const CameraMatrices* matrices,
               uint32_t flags, void* user) {
    auto* log = static_cast<EyeLog*>(user);
    log->lines.push_back("eye view x " + std::to_string(static_cast<int>(matrices->worldToCamera.m[12])) +
                         " flags " + std::to_string(flags) + " stereo " +
                         std::to_string(static_cast<int>(results.parameters.stereo)));
}

// The fake display's eye views carry x = -1 (left) and +1 (right).
TEST_F(OutOfLoopRenderTest, StereoRendersTheEyesTheMaskAndFirstEyeSettingsAsk) {
    CameraComponent* camera = makeRunningCamera("cam");
    setStereoDisplayInterface(&stereo);
    struct Case {
        const char* what;
        uint8_t firstOnly;
        int32_t mask;
        std::vector<std::string> eyes;
    };
    // Bit 0 of the mask stands for the left eye and bit 1 for the right. With mask 3 the culling
    // is stereo, and the first-eye setting cuts the drawing down to the left one; a mask with one
    // bit gives a cull whose stereo flag is 0.
    const Case cases[] = {
        {"first eye only", 1, 3, {"eye view x -1 flags 4 stereo 1"}},
        {"right eye", 0, 2, {"eye view x 1 flags 4 stereo 0"}},
        {"left eye", 0, 1, {"eye view x -1 flags 4 stereo 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->renderFirstEyeOnly = c.firstOnly;
        camera->stereoEyeMask = c.mask;
        EyeLog log;
        camera->renderStereo(kCameraRenderSetTarget, 0, &recordEye, &log);
        EXPECT_EQ(log.lines, c.eyes);
        // Checked after each case, since a stereo flag or a fixed matrix left behind would affect
        // the camera's next ordinary render.
        EXPECT_EQ(camera->isRenderingStereo, 0);
        EXPECT_EQ(camera->autoWorldToCamera, 1) << "the matrices' auto flags come back";
        EXPECT_EQ(camera->autoProjection, 1);
    }
}

TEST_F(OutOfLoopRenderTest, ASharedCullRendersBothEyesInOnePassUnlessTheStereoModeIsZero) {
    CameraComponent* camera = makeRunningCamera("cam");
    setStereoDisplayInterface(&stereo);
    getGpuCaps()->supportsInstancedStereo = true;
    struct Case {
        int32_t setting;
        size_t singlePassRenders;
        std::vector<std::string> eyes;
    };
    // The two outcomes show up in different places. With setting 2 the installed render function
    // runs once and recordEye is not called; with setting 0 that function is not used, and
    // recordEye runs for left and then right, both with the stereo cull flag set.
    const Case cases[] = {
        {2, 1, {}},
        {0, 0, {"eye view x -1 flags 4 stereo 1", "eye view x 1 flags 4 stereo 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        seen().clear();
        // Set after the camera was made, so renderStereo has to read the mode at the time of the
        // call.
        settings->stereoRenderingMode = c.setting;
        EyeLog log;
        camera->renderStereo(kCameraRenderSetTarget, 0, &recordEye, &log);
        EXPECT_EQ(seen().size(), c.singlePassRenders);
        EXPECT_EQ(log.lines, c.eyes);
    }
    settings->stereoRenderingMode = 0;
    getGpuCaps()->supportsInstancedStereo = false;
}

TEST_F(OutOfLoopRenderTest, StereoWithoutTheInterfaceChangesNothing) {
    CameraComponent* camera = makeRunningCamera("cam");
    setStereoDisplayInterface(nullptr);
    EyeLog log;
    camera->renderStereo(kCameraRenderSetTarget, 0, &recordEye, &log);
    EXPECT_TRUE(log.lines.empty());
    // The camera's colour target count is still 1, so the early return left the target setup as it
    // was.
    EXPECT_EQ(camera->targetColorBufferCount, 1);
}

}  // namespace
}  // namespace engine::test
