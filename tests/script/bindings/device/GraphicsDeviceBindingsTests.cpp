/*
 * Tests the script calls that drive the graphics device: matrix stacks, immediate-mode drawing,
 * clears, projections, render buffers and camera targets. Each test calls a method of the fixture
 * script class Device, by name, and checks what reached the recording device, what the engine
 * objects now hold, and the text the script returned, in which "none" stands for no exception.
 * Script calls and direct calls on the recorder act on the same device, so a test can set state on
 * one side and read it on the other. The current camera and the GPU capabilities are global, so
 * tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "math/Matrix4x4.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The translation sits in elements 12 and 13, so a matrix can be recognised later by one number,
// as the stereo test does with m[12].
Matrix4x4 translation(float x, float y = 0.0f) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[12] = x;
    m.m[13] = y;
    return m;
}
std::vector<float> valuesOf(const Matrix4x4& m) { return std::vector<float>(m.m, m.m + 16); }
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

class GraphicsDeviceBindingsTest : public DeviceBindingTest {
protected:
    // The cast isn't checked, so the wrapper must belong to a render texture. A wrapper without an
    // engine object gives null.
    RenderTargetTexture* target(ScriptObject* wrapper) {
        return static_cast<RenderTargetTexture*>(scriptWrapperEngineObject(wrapper));
    }
};

TEST_F(GraphicsDeviceBindingsTest, FifteenPushesAreKeptTheSixteenthReportsAndPopsRestoreInReverse) {
    ReportCapture reports;
    call("Device", "PushTranslations", {int32_t(15)});
    EXPECT_EQ(reports.count(), 0u);
    call("Device", "PushTranslations", {int32_t(1)});  // a sixteenth push (world at 1)
    // World, view and projection each have their own stack of fifteen entries, so one push too
    // many reports three times.
    ASSERT_EQ(reports.count(), 3u) << "one report per full stack";
    EXPECT_TRUE(reports.contains("Matrix stack full"));
    reports.clear();
    // The refused push saved nothing: the pops give 15, 14, ... 1.
    std::vector<float> expected;
    for (int32_t i = 15; i >= 1; --i) expected.push_back(float(i));
    EXPECT_EQ(floats("Device", "PopTranslations", {int32_t(15)}), expected);
    EXPECT_EQ(reports.count(), 0u);
}

// The three matrices differ (world x 7, view y 2, projection x 5), so a pop that mixed up the
// stacks would fail the comparison.
TEST_F(GraphicsDeviceBindingsTest, APopWithNothingSavedReportsPerStackAndAppliesTheDevicesMatrices) {
    // Stacks made on this device start from its matrices: the pop applies those.
    const Matrix4x4 view = translation(0.0f, 2.0f);
    const Matrix4x4 projection = translation(5.0f);
    recorder->setViewMatrix(&view);
    recorder->setProjectionMatrix(&projection);
    const Matrix4x4 world = translation(7.0f);
    recorder->setWorldMatrix(&world);
    ReportCapture reports;
    call("Device", "Pop", {});
    EXPECT_EQ(reports.count(), 3u);
    EXPECT_TRUE(reports.contains("Matrix stack empty"));
    EXPECT_EQ(valuesOf(*recorder->getWorldMatrix()), valuesOf(world));
    EXPECT_EQ(valuesOf(*recorder->getViewMatrix()), valuesOf(view));
    EXPECT_EQ(valuesOf(*recorder->getProjectionMatrix()), valuesOf(projection));
}

// In stereo each eye's projection, view and combined matrix are saved and
// restored with the device's three.
TEST_F(GraphicsDeviceBindingsTest, InStereoTheEyesMatricesAreSavedAndRestoredToo) {
    recorder->setStereoRenderingMode(1);
    const int32_t kinds[3] = {kStereoProjection, kStereoView, kStereoExtraA};
    // Gives the six eye matrices different x values: with base 100, the second eye's view matrix
    // gets 100 + 10 + 1 = 111. An eye or kind that was swapped on restore would show.
    auto setEyes = [&](float base) {
        for (int32_t eye = 0; eye < 2; ++eye) {
            for (int32_t k = 0; k < 3; ++k) {
                const Matrix4x4 m = translation(base + float(eye * 10 + k));
                recorder->setStereoEyeMatrix(eye, kinds[k], &m);
            }
        }
    };
    setEyes(100.0f);
    ReportCapture reports;
    call("Device", "Push", {});
    // Overwrites all six, so the 100 series can come back only from what the push saved.
    setEyes(500.0f);
    call("Device", "Pop", {});
    EXPECT_EQ(reports.count(), 0u);
    for (int32_t eye = 0; eye < 2; ++eye) {
        for (int32_t k = 0; k < 3; ++k) {
            Matrix4x4 seen;
            recorder->getStereoEyeMatrix(eye, kinds[k], &seen);
            EXPECT_EQ(seen.m[12], 100.0f + float(eye * 10 + k)) << "eye " << eye << " kind " << kinds[k];
        }
    }
    // The unit orthographic projection goes to both eyes with identity view and combined matrices.
    call("Device", "Ortho", {});
    for (int32_t eye = 0; eye < 2; ++eye) {
        Matrix4x4 projection;
        recorder->getStereoEyeMatrix(eye, kStereoProjection, &projection);
        Matrix4x4 view;
        recorder->getStereoEyeMatrix(eye, kStereoView, &view);
        Matrix4x4 combined;
        recorder->getStereoEyeMatrix(eye, kStereoExtraA, &combined);
        EXPECT_EQ(valuesOf(view), valuesOf(Matrix4x4::identity())) << eye;
        EXPECT_EQ(valuesOf(combined), valuesOf(Matrix4x4::identity())) << eye;
        // A projection one unit wide has an x scale of 2 / 1 = 2, where the identity has 1.
        EXPECT_NE(projection.m[0], 1.0f) << "the orthographic projection, not the identity";
    }
    recorder->setStereoRenderingMode(0);
}

// The rejected codes lie below, between and above the accepted ones: 0, 2 and 8. A rejected code
// must raise before the device is asked to begin anything.
TEST_F(GraphicsDeviceBindingsTest, BeginMapsTheScriptsPrimitiveCodesToDeviceKinds) {
    const struct {
        int32_t code;
        int32_t kind;  // -1: raises, nothing begun
    } cases[] = {{1, 3}, {4, 0}, {5, 1}, {7, 2}, {2, -1}, {0, -1}, {8, -1}};
    for (const auto& c : cases) {
        // Emptied for each case, so the list holds at most the one begin under test.
        recorder->begunKinds.clear();
        const std::string raised = text("Device", "Primitive", {c.code});
        if (c.kind < 0) {
            EXPECT_TRUE(startsWith(raised, "EngineException")) << c.code << ": " << raised;
            EXPECT_TRUE(recorder->begunKinds.empty()) << c.code;
        } else {
            EXPECT_EQ(raised, "none") << c.code;
            EXPECT_EQ(recorder->begunKinds, std::vector<int32_t>{c.kind}) << c.code;
        }
    }
}

// The first number of each row is the unit, with -1 for a call that sets every unit. The recorder
// leaves out the per-unit calls made inside such a call, so four script calls give exactly four
// rows.
TEST_F(GraphicsDeviceBindingsTest, TwoFloatTextureCoordinatesPassZeroForZ) {
    call("Device", "TexCoords", {});
    const std::vector<std::vector<float>> expected = {
        {-1, 7, 8, 9}, {-1, 1, 2, 0}, {1, 7, 8, 9}, {1, 3, 4, 0}};
    EXPECT_EQ(recorder->texCoords, expected);
}

// The flags add up: colour is 1, depth with stencil is 6, and both together are 7. The rest of
// each recorded row is the colour, the depth 0.5 and the stencil 0.
TEST_F(GraphicsDeviceBindingsTest, ClearFlagsAreColourOneAndDepthWithStencilSix) {
    const struct {
        int32_t depth, colour;
        float flags;
    } cases[] = {{0, 1, 1.0f}, {1, 0, 6.0f}, {1, 1, 7.0f}};
    for (const auto& c : cases) {
        recorder->clears.clear();
        call("Device", "Clear", {c.depth, c.colour});
        ASSERT_EQ(recorder->clears.size(), 1u) << c.depth << c.colour;
        EXPECT_EQ(recorder->clears[0], (std::vector<float>{c.flags, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 0.0f}));
    }
}

TEST_F(GraphicsDeviceBindingsTest, ThePixelProjectionNeedsACurrentCamera) {
    const Matrix4x4 projection = translation(9.0f);
    recorder->setProjectionMatrix(&projection);
    getCameraManager()->setCurrentCamera(nullptr);
    call("Device", "PixelMatrix", {});
    // Without a current camera the call must leave the projection set above as it was.
    EXPECT_EQ(valuesOf(*recorder->getProjectionMatrix()), valuesOf(projection));

    CameraComponent* camera = makeCamera("cam");
    // A 32 by 32 target gives the camera a drawing area that doesn't depend on a window, and the
    // pixel rectangle set next lies inside it.
    camera->setTargetTexture(target(makeTexture(32)));
    camera->setPixelRect(FloatRect{4.0f, 2.0f, 20.0f, 10.0f});
    getCameraManager()->setCurrentCamera(camera);
    call("Device", "PixelMatrix", {});
    const FloatRect rect = camera->computePixelRect(true);
    // An empty rectangle would make the orthographic matrix below divide by zero.
    ASSERT_GT(rect.width, 0.0f);
    Matrix4x4 expected;
    // The projection spans the rectangle in pixels: if it comes back as it was set, x runs from 4
    // to 24 and y from 2 to 12.
    expected.setOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    EXPECT_EQ(valuesOf(*recorder->getProjectionMatrix()), valuesOf(expected));
    EXPECT_EQ(valuesOf(*recorder->getViewMatrix()), valuesOf(Matrix4x4::identity()));
    // The camera manager outlives the test, so it must not keep pointing at this camera.
    getCameraManager()->setCurrentCamera(nullptr);
}

TEST_F(GraphicsDeviceBindingsTest, TheProjectionConversionFlipsOnlyIntoTexturesWhenTheCapabilityAsks) {
    Matrix4x4 perspective;
    // The matrix is orthographic, whatever its name says. Its y scale is 2 / (1 - (-1)) = 1, so a
    // flipped result has -1 in element 5.
    perspective.setOrtho(-2.0f, 2.0f, -1.0f, 1.0f, 0.5f, 10.0f);
    const std::vector<float> given = valuesOf(perspective);
    for (bool originTop : {true, false}) {
        getGpuCaps()->textureOriginTop = originTop;
        const std::vector<float> screen = floats("Device", "GpuProjection", {given, int32_t(0)});
        const std::vector<float> texture = floats("Device", "GpuProjection", {given, int32_t(1)});
        ASSERT_EQ(screen.size(), 16u);
        ASSERT_EQ(texture.size(), 16u);
        if (originTop) {
            EXPECT_EQ(screen, given) << "the capability byte set: no conversion, no flip";
            EXPECT_EQ(texture, given);
        } else {
            EXPECT_FLOAT_EQ(texture[5], -screen[5]) << "into a texture y flips";
            EXPECT_FLOAT_EQ(texture[13], -screen[13]);
            EXPECT_FLOAT_EQ(screen[5], given[5]);
        }
    }
    // The capabilities are shared by the process, and later tests would otherwise inherit the
    // value from the loop.
    getGpuCaps()->textureOriginTop = false;
}

// The recorder's invalidateState sets all three matrices to zero, so they can match afterwards
// only if the script call reads them before invalidating and sets them again after.
TEST_F(GraphicsDeviceBindingsTest, InvalidatingTheDeviceKeepsTheThreeMatrices) {
    const Matrix4x4 view = translation(0.0f, 3.0f);
    const Matrix4x4 projection = translation(4.0f);
    const Matrix4x4 world = translation(1.0f, 1.0f);
    recorder->setViewMatrix(&view);
    recorder->setProjectionMatrix(&projection);
    recorder->setWorldMatrix(&world);
    call("Device", "Invalidate", {});
    EXPECT_EQ(recorder->invalidations, 1);
    EXPECT_EQ(valuesOf(*recorder->getWorldMatrix()), valuesOf(world));
    EXPECT_EQ(valuesOf(*recorder->getViewMatrix()), valuesOf(view));
    EXPECT_EQ(valuesOf(*recorder->getProjectionMatrix()), valuesOf(projection));
}

// A record is only a script's word: every call that would read or write
// through its surface checks the surface against the buffers of the owner it
// names, so a forged record touches nothing.
TEST_F(GraphicsDeviceBindingsTest, ForgedBufferRecordsRaiseInvalidArgumentAndTouchNothing) {
    ScriptObject* first = makeTexture();
    ScriptObject* second = makeTexture();
    // The last record below uses this surface's address. If it were null, that case would merely
    // repeat the null ones.
    ASSERT_NE(target(first)->colorSurface(), nullptr);
    // Stands for memory that is no surface of the device. The value 9 in both actions makes a
    // stray write of another action visible.
    SurfaceRecord bystander{};
    bystander.pendingLoadAction = 9;
    bystander.pendingStoreAction = 9;
    const int32_t firstId = target(first)->getInstanceId();
    // Each record pairs an owner id, where 0 means the display, with a surface address. The
    // address is passed as decimal text, and the first field only labels failures.
    const struct {
        const char* what;
        int32_t id;
        std::string address;
    } records[] = {
        {"null surface of the display", 0, "0"},
        {"null surface of a texture", firstId, "0"},
        {"any address as the display's", 0, addressOf(&bystander)},
        {"any address as a texture's", firstId, addressOf(&bystander)},
        {"another texture's surface", firstId, addressOf(target(second)->colorSurface())},
        {"an id that is no texture", 987654, addressOf(target(first)->colorSurface())},
    };
    for (const auto& r : records) {
        // Six records against five calls give thirty combinations, and each must be refused on its
        // own.
        for (const char* callName : {"get", "set", "target", "targets", "actions"}) {
            recorder->setups.clear();
            const std::string raised = text("Device", "ForgedBuffer", {callName, r.id, r.address.c_str()});
            EXPECT_TRUE(startsWith(raised, "ArgumentException")) << r.what << " / " << callName << ": " << raised;
            // The exception alone isn't enough: no target change may have reached the device
            // before it was raised.
            EXPECT_TRUE(recorder->setups.empty()) << r.what << " / " << callName;
        }
    }
    EXPECT_EQ(bystander.pendingLoadAction, 9);
    EXPECT_EQ(bystander.pendingStoreAction, 9);
    EXPECT_EQ(target(second)->colorSurface()->pendingStoreAction, 0);
}

TEST_F(GraphicsDeviceBindingsTest, ATexturesOwnBuffersTakeActionsThatTheNextTargetChangeConsumes) {
    ScriptObject* texture = makeTexture();
    // Drops set-ups recorded while the texture was being made, so that what follows comes from the
    // script call.
    recorder->setups.clear();
    EXPECT_EQ(text("Device", "OwnBuffers", {texture}), "2/1/none");
    ASSERT_FALSE(recorder->setups.empty());
    // Refers into the recorder's vector, so no call that records another set-up may come before
    // the last use.
    const RenderTargetSetup& setup = recorder->setups.back();
    EXPECT_EQ(setup.colors[0], target(texture)->colorSurface());
    EXPECT_EQ(setup.colorLoadActions[0], 2);
    EXPECT_EQ(setup.colorStoreActions[0], 1);
    // The load action 2 and store action 1 have moved into the set-up above. Zero on the surface
    // shows that they were used up and won't apply to a later target change.
    EXPECT_EQ(target(texture)->colorSurface()->pendingLoadAction, 0);
    EXPECT_EQ(target(texture)->colorSurface()->pendingStoreAction, 0);
}

TEST_F(GraphicsDeviceBindingsTest, TheGivenActionsGoWithTheBuffers) {
    ScriptObject* texture = makeTexture();
    recorder->setups.clear();
    EXPECT_EQ(text("Device", "TargetsWithActions", {texture}), "none");
    ASSERT_FALSE(recorder->setups.empty());
    const RenderTargetSetup& setup = recorder->setups.back();
    EXPECT_EQ(setup.colorCount, 1);
    EXPECT_EQ(setup.colors[0], target(texture)->colorSurface());
    EXPECT_EQ(setup.depth, target(texture)->depthSurface());
    // Load 1 and store 2 are the reverse of the previous test's values, so exchanging the two
    // kinds of action would be noticed.
    EXPECT_EQ(setup.colorLoadActions[0], 1);
    EXPECT_EQ(setup.colorStoreActions[0], 2);
    EXPECT_EQ(setup.depthLoadAction, 1);
    EXPECT_EQ(setup.depthStoreAction, 2);
}

TEST_F(GraphicsDeviceBindingsTest, TheDisplaysActiveBuffersAreAcceptedBack) {
    EXPECT_EQ(text("Device", "DisplayRoundTrip", {}), "0/True/none");
    CameraComponent* camera = makeCamera("cam");
    EXPECT_EQ(text("Device", "CameraDisplay", {getOrCreateScriptWrapper(camera)}), "none");
    // The handle is asked of the device directly, so the camera is compared with the real back
    // buffer and not with what the script reported.
    SurfaceHandle backColor = nullptr;
    recorder->getBackBufferColorSurface(&backColor);
    EXPECT_EQ(camera->targetColorBuffers[0], backColor);
}

TEST_F(GraphicsDeviceBindingsTest, BuffersOfDifferentOwnersCombineOnlyAsTheRulesAllow) {
    ScriptObject* a = makeTexture();
    ScriptObject* b = makeTexture();
    const std::string seen = text("Device", "MixedBuffers", {a, b});
    // Two textures' buffers may combine; a texture's colour with the display's depth may not.
    EXPECT_TRUE(startsWith(seen, "none|ArgumentException")) << seen;
}

TEST_F(GraphicsDeviceBindingsTest, CameraTargetBuffersCheckEveryRecord) {
    CameraComponent* camera = makeCamera("cam");
    ScriptObject* camWrapper = getOrCreateScriptWrapper(camera);
    ScriptObject* texture = makeTexture();
    SurfaceRecord bystander{};
    // The temporary address string lives until the end of this whole statement, so its c_str
    // pointer stays valid during the call.
    const std::string seen =
        text("Device", "CameraForged", {camWrapper, target(texture)->getInstanceId(), addressOf(&bystander).c_str(), texture});
    EXPECT_TRUE(startsWith(seen, "ArgumentException")) << seen;
    // A second exception after the bar shows that the later attempt was refused too, not just the
    // first.
    EXPECT_NE(seen.find("|ArgumentException"), std::string::npos) << seen;
    EXPECT_NE(camera->targetColorBuffers[0], &bystander);
    EXPECT_EQ(text("Device", "CameraOwn", {camWrapper, texture, int32_t(0)}), "none");
    // Read between the two calls, so it shows what the first one, with the argument 0, stored in
    // the camera.
    EXPECT_EQ(camera->targetColorBuffers[0], target(texture)->colorSurface());
    EXPECT_EQ(text("Device", "CameraOwn", {camWrapper, texture, int32_t(1)}), "none");
}

// The count is tested first: a wrapper whose camera is gone reports a bad
// count without the receiver's exception.
TEST_F(GraphicsDeviceBindingsTest, CameraTargetBufferCountsOutside1To8ReportBeforeTheReceiver) {
    ScriptObject* texture = makeTexture();
    CameraComponent* camera = makeCamera("gone");
    // The wrapper is fetched while the camera still exists; once the camera is destroyed, it is a
    // wrapper without an engine object.
    ScriptObject* wrapper = getOrCreateScriptWrapper(camera);
    GameEntity* entity = camera->getEntity();
    // Taken off its entity before being destroyed, or the entity would still list a component that
    // no longer exists.
    entity->removeComponentAt(entity->indexOfComponent(camera));
    destroyObject(camera);
    // 0 and 9 are the nearest counts outside the range on either side.
    for (int32_t count : {0, 9}) {
        ReportCapture reports;
        EXPECT_EQ(text("Device", "CameraCount", {wrapper, count, texture}), "none") << count;
        EXPECT_TRUE(reports.contains("Invalid camera target buffer count")) << count;
    }
    // A count of 1 passes the first test, so this call gets as far as the receiver, and the
    // missing camera now raises.
    EXPECT_TRUE(startsWith(text("Device", "CameraCount", {wrapper, int32_t(1), texture}), "NullReferenceException"));
}

}  // namespace
}  // namespace engine::test
