/*
 * Checks how a camera works out its matrices, frustum, stereo state and target buffers from its
 * fields, its transform and the installed stereo display. The tests get cameras from the shared
 * fixture, change them through setters or by writing fields directly, and compare the getters'
 * answers with values worked out by hand or with the matrix helpers. Matrices are built on demand:
 * a setter or a transform move raises dirty flags and a later read clears them, so tests of those
 * flags read first and change afterwards. Tests that depend on device capabilities fill the preset
 * before they call makeDevice. Reports are counted by a capture object that is created just before
 * the calls it watches.
 */
#include "render/camera/CameraComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "math/Quaternion.h"
#include "render/CameraManager.h"
#include "render/camera/CameraConstants.h"
#include "render/camera/CameraTestHelpers.h"

namespace engine::test {
namespace {

using CameraTest = CameraFixture;

// Compares component by component without stopping the test, so one failure still shows the other
// two components. The default tolerance leaves room for rotations given with rounded constants
// such as 0.70710678.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Covers the three projection flags and leaves out worldToCameraDirty, so a true result says
// nothing about the view.
bool projectionFlagsClear(const CameraComponent* camera) {
    return !camera->projectionDirty && !camera->worldToClipDirty && !camera->nonObliqueProjectionDirty;
}

// Both reads are needed: the non-oblique projection has its own dirty flag beside those of the
// projection and the clip matrix. The returned matrices are dropped because just the clearing of
// the flags matters here.
void readEverything(CameraComponent* camera) {
    camera->getWorldToClipMatrix();
    camera->getNonObliqueProjection();
}

TEST_F(CameraTest, TheViewFlipsZAndIgnoresScale) {
    CameraComponent* camera = makeCamera();
    TransformComponent* transform = camera->getEntity()->getTransform();
    transform->setLocalPosition(Vector3(1, 2, 3));
    // A quarter turn about y: the local z axis points along world x.
    transform->setLocalRotation(Quaternion{0.0f, 0.70710678f, 0.0f, 0.70710678f});
    // The scale is there to be ignored. If it entered the view, the point 5 units ahead would come
    // out at z = -2.5 instead of -5.
    transform->setLocalScale(Vector3(2, 2, 2));
    const Matrix4x4 view = camera->getWorldToCameraMatrix();
    // A point 5 units along world x from the camera lies 5 units in front: view z = -5.
    expectNear(view.multiplyPoint3(Vector3(6, 2, 3)), Vector3(0, 0, -5));
    // The offset from the camera is (0, 1, 0) and the turn about y leaves it alone, so it arrives
    // unchanged. With the scale applied, y would be 0.5.
    expectNear(view.multiplyPoint3(Vector3(1, 3, 3)), Vector3(0, 1, 0));
    expectNear(camera->getPosition(), Vector3(1, 2, 3));
    expectNear(camera->getMatrices().position, Vector3(1, 2, 3));
}

TEST_F(CameraTest, ATransformChangeDirtiesTheViewAndTheClipMatrix) {
    CameraComponent* camera = makeCamera();
    camera->getWorldToClipMatrix();
    // The clip matrix is built from the view, so reading it has cleared the view's flag too. This
    // must hold before the move, or the checks after it would prove nothing.
    ASSERT_FALSE(camera->worldToCameraDirty);
    const uint32_t before = camera->changeCount();
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(0, 0, 10));
    EXPECT_TRUE(camera->worldToCameraDirty);
    EXPECT_TRUE(camera->worldToClipDirty);
    EXPECT_GT(camera->changeCount(), before);
    // Element 14 is the z translation. The view maps world z to -(z - 10), which is 10 - z, so a
    // camera at z = 10 gives +10 and not -10.
    EXPECT_NEAR(camera->getWorldToCameraMatrix().m[14], 10.0f, 1e-5f);
}

TEST_F(CameraTest, ACustomViewStaysUntilReset) {
    CameraComponent* camera = makeCamera();
    Matrix4x4 custom = Matrix4x4::identity();
    custom.m[12] = 7.0f;
    camera->setWorldToCameraMatrix(custom);
    // Moves the camera while the custom view is in force. The custom x translation of 7 has to
    // survive the move, and the reset has to pick up the new position: x translation 0, z
    // translation 10.
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(0, 0, 10));
    EXPECT_FLOAT_EQ(camera->getWorldToCameraMatrix().m[12], 7.0f);
    camera->resetWorldToCameraMatrix();
    EXPECT_FLOAT_EQ(camera->getWorldToCameraMatrix().m[12], 0.0f);
    EXPECT_FLOAT_EQ(camera->getWorldToCameraMatrix().m[14], 10.0f);
}

TEST_F(CameraTest, ACustomProjectionKeepsTheNonObliqueOneOnlyWithoutObliqueTerms) {
    // Elements 2 and 6 are the terms that feed view x and y into clip z, which tilts the near
    // plane. One of them being non-zero is enough to make the matrix oblique.
    struct Case {
        const char* name;
        float element2;
        float element6;
        bool stored;
    };
    for (const Case& c : {Case{"plain", 0, 0, true}, Case{"oblique x", 0.25f, 0, false},
                          Case{"oblique y", 0, 0.25f, false}}) {
        SCOPED_TRACE(c.name);
        CameraComponent* camera = makeCamera();
        // Read before the custom matrix is set, because it serves twice: as the non-oblique answer
        // when the custom matrix is refused for that role, and as the result expected after the
        // reset.
        const Matrix4x4 automatic = camera->getNonObliqueProjection();
        Matrix4x4 custom;
        custom.setPerspective(90.0f, 2.0f, 1.0f, 10.0f);
        custom.m[2] = c.element2;
        custom.m[6] = c.element6;
        camera->setProjectionMatrix(custom);
        EXPECT_FALSE(camera->autoProjection);
        // Without oblique terms the custom matrix also becomes the non-oblique projection and its
        // automatic flag drops to 0. With 0.25 in either element the flag stays 1 and the getter
        // goes on giving the automatic matrix.
        EXPECT_EQ(camera->autoNonObliqueProjection, c.stored ? 0 : 1);
        EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getNonObliqueProjection(), c.stored ? custom : automatic,
                                                  1e-6f));
        // With a tolerance of zero, the custom projection has to come back exactly as it was
        // given, oblique or not.
        EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getProjectionMatrix(), custom, 0.0f));
        camera->resetProjectionMatrix();
        EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getProjectionMatrix(), automatic, 1e-6f));
    }
}

TEST_F(CameraTest, EveryProjectionSetterButResetFieldOfViewDirtiesTheProjections) {
    // The setters run in this order on one camera, so their effects add up: by the last entry it
    // is orthographic with a size of 3. The checks look at the flags alone and do not depend on
    // that.
    const std::vector<std::pair<const char*, std::function<void(CameraComponent*)>>> setters = {
        {"field of view", [](CameraComponent* c) { c->setFieldOfView(40.0f); }},
        {"aspect", [](CameraComponent* c) { c->setAspect(2.0f); }},
        {"reset aspect", [](CameraComponent* c) { c->resetAspect(); }},
        {"near", [](CameraComponent* c) { c->setNearClipPlane(1.0f); }},
        {"far", [](CameraComponent* c) { c->setFarClipPlane(50.0f); }},
        {"ortho size", [](CameraComponent* c) { c->setOrthographicSize(3.0f); }},
        {"orthographic", [](CameraComponent* c) { c->setOrthographic(true); }},
        {"reset projection", [](CameraComponent* c) { c->resetProjectionMatrix(); }},
    };
    CameraComponent* camera = makeCamera();
    for (const auto& [name, setter] : setters) {
        SCOPED_TRACE(name);
        // Clears what the previous setter raised. Without this read, a setter that raised no flag
        // would still pass on the flags left over from the one before it.
        readEverything(camera);
        ASSERT_TRUE(projectionFlagsClear(camera));
        setter(camera);
        EXPECT_TRUE(camera->projectionDirty);
        EXPECT_TRUE(camera->worldToClipDirty);
        EXPECT_TRUE(camera->nonObliqueProjectionDirty);
    }
    readEverything(camera);
    // Moves the field of view off its default and reads again, so the checks below see what
    // resetFieldOfView does by itself: it restores the value and the default marker and raises
    // none of the three flags.
    camera->setFieldOfView(30.0f);
    readEverything(camera);
    camera->resetFieldOfView();
    EXPECT_TRUE(projectionFlagsClear(camera));
    EXPECT_EQ(camera->fieldOfViewIsDefault, 1);
    EXPECT_FLOAT_EQ(camera->fieldOfView, kCameraDefaultFieldOfView);
}

TEST_F(CameraTest, TheProjectionFollowsItsParameters) {
    CameraComponent* camera = makeCamera();
    camera->setAspect(2.0f);
    Matrix4x4 expected;
    expected.setPerspective(kCameraDefaultFieldOfView, 2.0f, kCameraDefaultNearClip, kCameraDefaultFarClip);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getProjectionMatrix(), expected, 1e-6f));
    camera->setOrthographic(true);
    camera->setOrthographicSize(3.0f);
    // The orthographic size is half the height, so 3 gives -3 to 3. The width follows from the
    // aspect of 2 set above: 3 * 2 = 6 on each side.
    expected.setOrtho(-6.0f, 6.0f, -3.0f, 3.0f, kCameraDefaultNearClip, kCameraDefaultFarClip);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getProjectionMatrix(), expected, 1e-6f));
    Matrix4x4 clip;
    // The projection is the left factor, so the view is applied to a point first. Swapping the two
    // would give a different matrix.
    multiplyMatrix4x4(camera->getProjectionMatrix(), camera->getWorldToCameraMatrix(), clip);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getWorldToClipMatrix(), clip, 1e-6f));
}

TEST_F(CameraTest, TheNearAndFarOfACustomProjectionComeFromItsPlanes) {
    CameraComponent* camera = makeCamera();
    // While the projection is automatic, the near distance is the field's value.
    EXPECT_FLOAT_EQ(camera->getProjectionNear(), kCameraDefaultNearClip);
    Matrix4x4 custom;
    custom.setPerspective(60.0f, 1.5f, 0.5f, 50.0f);
    camera->setProjectionMatrix(custom);
    EXPECT_NEAR(camera->getProjectionNear(), 0.5f, 1e-4f);
    // The far tolerance is a hundred times the near one because the distance is a hundred times
    // larger, 50 against 0.5. The allowed relative error is the same for both.
    EXPECT_NEAR(camera->getProjectionFar(), 50.0f, 1e-2f);
    // An off-diagonal term of the upper 3x3 sends the answer back to the fields.
    custom.m[4] = 0.1f;
    // Setting the matrix again is what hands over the changed element, and it stays the projection
    // in force. Even so, the distances go from 0.5 and 50 back to the defaults in the fields.
    camera->setProjectionMatrix(custom);
    EXPECT_FLOAT_EQ(camera->getProjectionNear(), kCameraDefaultNearClip);
    EXPECT_FLOAT_EQ(camera->getProjectionFar(), kCameraDefaultFarClip);
}

// The near distance passed in replaces the camera's own for this one matrix. Field of view or
// size, aspect and far plane still come from the camera.
TEST_F(CameraTest, TheNonObliqueProjectionForAnotherNearKeepsTheFarPlaneAndEdges) {
    CameraComponent* camera = makeCamera();
    camera->setAspect(1.5f);
    Matrix4x4 expected;
    expected.setPerspective(kCameraDefaultFieldOfView, 1.5f, 2.0f, kCameraDefaultFarClip);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getNonObliqueProjectionWithNear(2.0f), expected, 1e-4f));
    camera->setOrthographic(true);
    // The default size of 5 and the aspect of 1.5 give a half width of 7.5. Moving the near plane
    // to 2 leaves these edges as they are.
    expected.setOrtho(-7.5f, 7.5f, -5.0f, 5.0f, 2.0f, kCameraDefaultFarClip);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->getNonObliqueProjectionWithNear(2.0f), expected, 1e-4f));
}

TEST_F(CameraTest, SavedMatricesComeBackWithEveryFlagDirty) {
    CameraComponent* camera = makeCamera();
    // Taken while view and projection are both automatic, so the snapshot has to carry the two
    // automatic flags as well as the matrices.
    const CameraMatrixSnapshot saved = camera->saveMatrices();
    Matrix4x4 custom = Matrix4x4::identity();
    custom.m[0] = 3.0f;
    camera->setProjectionMatrix(custom);
    camera->setWorldToCameraMatrix(custom);
    // Flags left raised by the two setters could let the last check pass without any work by
    // restoreMatrices, so the matrices are read first.
    readEverything(camera);
    camera->restoreMatrices(saved);
    EXPECT_EQ(camera->autoProjection, 1);
    EXPECT_EQ(camera->autoWorldToCamera, 1);
    EXPECT_TRUE(camera->worldToCameraDirty && camera->projectionDirty && camera->worldToClipDirty &&
                camera->nonObliqueProjectionDirty);
}

TEST_F(CameraTest, TheStereoRenderModeNeedsAnActiveStereoCamera) {
    // An eyeMask of 3 selects both eyes and 1 a single eye. The setting is the one asked for in
    // the graphics settings, while singlePass and instanced say what the device supports.
    struct Case {
        const char* name;
        bool installed;
        int32_t eyeMask;
        bool autoView;
        bool firstEyeOnly;
        int32_t setting;
        int32_t singlePass;
        bool instanced;
        int32_t expected;
    };
    // For a camera with active stereo, setting 1 answers with the device's single-pass value, so 1
    // gives 1 and 2 gives 2. Setting 2 answers 2 if instancing is supported and 0 otherwise, and
    // setting 3 gives 0. Before that, a display must be installed, the eye views must be automatic
    // and both eyes selected. A single eye passes with renderFirstEyeOnly, but an empty mask fails
    // even then.
    const Case cases[] = {
        {"no display", false, 3, true, false, 1, 1, true, 0},
        {"single pass", true, 3, true, false, 1, 1, false, 1},
        {"single pass value", true, 3, true, false, 1, 2, false, 2},
        {"instanced", true, 3, true, false, 2, 0, true, 2},
        {"instanced unsupported", true, 3, true, false, 2, 1, false, 0},
        {"other setting", true, 3, true, false, 3, 1, true, 0},
        {"one eye", true, 1, true, false, 1, 1, true, 0},
        {"one eye, first eye only", true, 1, true, true, 1, 1, true, 1},
        {"custom eye view", true, 3, false, false, 1, 1, true, 0},
        {"no eye", true, 0, true, true, 1, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capabilities go into the preset first, so they are in place when makeDevice creates
        // the device for this row.
        nullDevicePreset().caps.stereoSinglePassMode = c.singlePass;
        nullDevicePreset().caps.supportsInstancedStereo = c.instanced;
        makeDevice();
        // Passing null removes the display that the row before may have installed.
        setStereoDisplayInterface(c.installed ? &stereo : nullptr);
        settings->stereoRenderingMode = c.setting;
        CameraComponent* camera = makeCamera();
        camera->stereoEyeMask = c.eyeMask;
        camera->autoStereoView = c.autoView ? 1 : 0;
        camera->renderFirstEyeOnly = c.firstEyeOnly ? 1 : 0;
        EXPECT_EQ(camera->getStereoRenderMode(), c.expected);
    }
}

TEST_F(CameraTest, AnOffScreenCameraIsNotStereoActive) {
    setStereoDisplayInterface(&stereo);
    CameraComponent* camera = makeCamera();
    EXPECT_TRUE(camera->isStereoActive());
    // A target texture id other than 0 is what makes the camera off-screen here. No texture has to
    // be loaded for that.
    camera->targetTexture.instanceId = 99;
    EXPECT_FALSE(camera->isStereoActive());
    // A camera of the stereo display kind stays stereo active in spite of its target texture, but
    // it still needs the display itself to be active, as the last check shows.
    camera->cameraKind = kCameraKindStereoDisplay;
    EXPECT_TRUE(camera->isStereoActive());
    stereo.active = false;
    EXPECT_FALSE(camera->isStereoActive());
}

TEST_F(CameraTest, FieldOfViewAndAspectComeFromAnActiveStereoDisplay) {
    makeDevice();
    setStereoDisplayInterface(&stereo);
    stereo.fieldOfViewValue = 100.0f;
    stereo.aspectValue = 0.9f;
    CameraComponent* camera = makeCamera();
    // The kind is what lets this camera take 100 degrees and 0.9 from the display. The ordinary
    // camera below sees the same display and keeps its own defaults.
    camera->cameraKind = kCameraKindStereoDisplay;
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 100.0f);
    EXPECT_FLOAT_EQ(camera->getAspect(), 0.9f);

    // An ordinary camera takes them only in the engine's global mode.
    CameraComponent* ordinary = makeCamera("ordinary");
    EXPECT_FLOAT_EQ(ordinary->getFieldOfView(), kCameraDefaultFieldOfView);
    EXPECT_FLOAT_EQ(ordinary->getAspect(), 1.0f);

    // An explicit field of view and aspect stay.
    camera->setFieldOfView(45.0f);
    camera->setAspect(1.25f);
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 45.0f);
    EXPECT_FLOAT_EQ(camera->getAspect(), 1.25f);

    // Without the display's aspect, single-target stereo halves the stored one.
    nullDevicePreset().caps.stereoSinglePassMode = 1;
    makeDevice();
    settings->stereoRenderingMode = 1;
    // An aspect of 0 means that the display has none to offer, so the camera falls back to its
    // stored aspect. The device and the setting above select single-pass stereo, which brings in
    // the half width factor.
    stereo.aspectValue = 0.0f;
    CameraComponent* wide = makeCamera("wide");
    wide->cameraKind = kCameraKindStereoDisplay;
    // Written to the field and not through setAspect, because an aspect set that way counts as
    // explicit and would be returned without the factor, like the 1.25 above.
    wide->aspect = 3.0f;
    EXPECT_FLOAT_EQ(wide->getAspect(), 3.0f * kCameraStereoHalfWidthFactor);
}

TEST_F(CameraTest, StereoEyeMatricesRefreshFromTheDisplayWhileAutomatic) {
    setStereoDisplayInterface(&stereo);
    CameraComponent* camera = makeCamera();
    EXPECT_FLOAT_EQ(camera->getStereoViewMatrix(kCameraRightEye).m[12], 1.0f);
    Matrix4x4 custom = Matrix4x4::identity();
    custom.m[12] = 5.0f;
    camera->setStereoViewMatrix(kCameraRightEye, custom);
    // Taken after the custom matrix is set, so an equal count after the next read proves that the
    // getter did not ask the display again.
    const int32_t requests = stereo.viewRequests;
    EXPECT_FLOAT_EQ(camera->getStereoViewMatrix(kCameraRightEye).m[12], 5.0f);
    EXPECT_EQ(stereo.viewRequests, requests);
    stereo.separationValue = 0.07f;
    // With a custom eye view in force the separation comes from the camera's field, although the
    // display now reports 0.07. Resetting the eye views makes the display the source again.
    EXPECT_FLOAT_EQ(camera->getStereoSeparation(), kCameraDefaultEyeSeparation);
    camera->resetStereoViewMatrices();
    EXPECT_FLOAT_EQ(camera->getStereoSeparation(), 0.07f);
}

TEST_F(CameraTest, MotionVectorsWithoutDepthAddTheDepthTextureWithOneWarning) {
    CameraComponent* camera = makeCamera("watcher");
    ReportCapture capture;
    camera->setDepthTextureMode(kCameraMotionVectors);
    // Asking for motion vectors alone also turns on the depth texture bit, and the warning names
    // the camera.
    EXPECT_EQ(camera->depthTextureRequest, kCameraMotionVectors | kCameraDepthTexture);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("watcher"));
    // A new mode replaces the old request instead of being added to it, so both earlier bits are
    // gone. Depth with normals needs no addition, and the report count stays at 1.
    camera->setDepthTextureMode(kCameraDepthNormalsTexture);
    EXPECT_EQ(camera->depthTextureRequest, kCameraDepthNormalsTexture);
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(CameraTest, APixelRectIsRelativeToTheTargetAndZeroOnATargetWithoutSize) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(200, 100);
    targetSurface(camera, surface);
    // On a 200 by 100 target, x is 50 / 200 = 0.25, y is 25 / 100 = 0.25, the width is 100 / 200
    // and the height 50 / 100, both 0.5. The aspect is that of the pixels covered, 100 / 50 = 2.
    camera->setPixelRect(FloatRect{50, 25, 100, 50});
    EXPECT_EQ(camera->viewportRect, (FloatRect{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(camera->aspect, 2.0f);
    // One side of length 0 is enough to count as a target without size. The camera then takes an
    // empty viewport and an aspect of 1, with no division by the zero width.
    SurfaceRecord empty = surfaceOfSize(0, 100);
    targetSurface(camera, empty);
    camera->setPixelRect(FloatRect{50, 25, 100, 50});
    EXPECT_EQ(camera->viewportRect, (FloatRect{0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(camera->aspect, 1.0f);
}

TEST_F(CameraTest, SettingTheDepthRestartsOnlyARunningActiveCamera) {
    CameraComponent* camera = makeCamera();
    camera->velocity = Vector3(1, 1, 1);
    // The camera has not been started yet, so the new depth is stored and the velocity stays at 1.
    camera->setDepth(3.0f);
    EXPECT_FLOAT_EQ(camera->depth, 3.0f);
    EXPECT_FLOAT_EQ(camera->velocity.x, 1.0f);
    camera->finishSetup(kSetupActivated);
    ASSERT_TRUE(camera->isRunning());
    // Starting has already set the velocity to 0, so it is raised again. The move that follows
    // makes lastPosition tell the two starts apart: an x of 4 can come only from the restart
    // inside setDepth.
    camera->velocity = Vector3(1, 1, 1);
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(4, 0, 0));
    camera->setDepth(-1.0f);
    EXPECT_FLOAT_EQ(camera->velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(camera->lastPosition.x, 4.0f);
}

TEST_F(CameraTest, UnchangedTargetBuffersChangeNothing) {
    CameraComponent* camera = makeCamera();
    SurfaceRecord surface = surfaceOfSize(64, 32);
    targetSurface(camera, surface);
    EXPECT_FLOAT_EQ(camera->aspect, 2.0f);
    // The detour through an explicit 5 ends with resetAspect, which ties the aspect to the target
    // again. That is why the 32 by 32 surface below gives 1.
    camera->setAspect(5.0f);
    camera->resetAspect();
    // Read after the aspect calls, so that any change they count is already included.
    const uint32_t before = camera->changeCount();
    targetSurface(camera, surface);
    EXPECT_EQ(camera->changeCount(), before);
    SurfaceRecord other = surfaceOfSize(32, 32);
    targetSurface(camera, other);
    EXPECT_NE(camera->changeCount(), before);
    EXPECT_FLOAT_EQ(camera->aspect, 1.0f);
    // The camera keeps the handle it was given, not a copy of the surface record behind it.
    EXPECT_EQ(camera->targetColorBuffers[0], &other);
}

TEST_F(CameraTest, ScriptTargetBuffersRefuseMixesAndSizeMismatches) {
    makeDevice();
    SurfaceRecord a = surfaceOfSize(64, 64);
    SurfaceRecord b = surfaceOfSize(64, 64);
    SurfaceRecord small = surfaceOfSize(32, 64);
    SurfaceRecord depthSmall = surfaceOfSize(64, 32);
    SurfaceRecord depth = surfaceOfSize(64, 64);
    // A ScriptTargetBuffer left at its default values stands for the back buffer, while the filled
    // ones below name a surface of a texture.
    const ScriptTargetBuffer back{};
    struct Case {
        const char* name;
        std::vector<ScriptTargetBuffer> colors;
        ScriptTargetBuffer depth;
        bool accepted;
    };
    // Colours and depth must all come from textures or all from the back buffer, and all surfaces
    // must have the same width and height. For example, 64 by 64 beside 32 by 64 is refused, and
    // so is a 64 by 32 depth surface.
    const Case cases[] = {
        {"mixed colours", {{1, &a}, back}, {1, &depth}, false},
        {"depth on the back buffer", {{1, &a}, {2, &b}}, back, false},
        {"colour sizes differ", {{1, &a}, {2, &small}}, {1, &depth}, false},
        {"depth size differs", {{1, &a}, {2, &b}}, {1, &depthSmall}, false},
        {"textures", {{1, &a}, {2, &b}}, {1, &depth}, true},
        {"back buffer", {back}, back, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new camera for each row starts without colour buffers, so the null check on a refused
        // row cannot be upset by a row accepted earlier.
        CameraComponent* camera = makeCamera();
        ReportCapture capture;
        const bool accepted = camera->setTargetBuffersFromScript(static_cast<int32_t>(c.colors.size()),
                                                                 c.colors.data(), c.depth);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.accepted ? 0u : 1u);
        if (c.accepted) {
            EXPECT_EQ(camera->targetColorBufferCount, static_cast<int32_t>(c.colors.size()));
            // This holds for the back buffer row too: its entry names no surface, yet the camera
            // ends up with a real handle.
            EXPECT_NE(camera->targetColorBuffers[0], nullptr);
        } else {
            // A refused call reports one error and stores nothing, not even the colours that were
            // acceptable by themselves.
            EXPECT_EQ(camera->targetColorBuffers[0], nullptr);
        }
    }
}

TEST_F(CameraTest, ReleasedTargetSurfacesResetTheBuffers) {
    SurfaceRecord color = surfaceOfSize(64, 64);
    SurfaceRecord depth = surfaceOfSize(64, 64);
    SurfaceRecord unrelated = surfaceOfSize(64, 64);
    {
        CameraComponent* camera = makeCamera("explicit");
        SurfaceHandle colors[1] = {&color};
        camera->setTargetBuffers(nullptr, 1, colors, &depth, nullptr);
        ReportCapture capture;
        // A surface the camera does not use leaves its buffers alone.
        camera->onTargetSurfacesReleased(0, &unrelated, nullptr);
        EXPECT_EQ(camera->targetColorBuffers[0], &color);
        // Losing the depth surface is enough to drop the colour buffer as well. The count stays at
        // 1 with a null entry, and the single error names the camera.
        camera->onTargetSurfacesReleased(0, nullptr, &depth);
        EXPECT_EQ(camera->targetColorBuffers[0], nullptr);
        EXPECT_EQ(camera->targetDepthBuffer, nullptr);
        EXPECT_EQ(camera->targetColorBufferCount, 1);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("explicit"));
    }
    {
        // The camera's own target texture releasing its surfaces is no error.
        CameraComponent* camera = makeCamera("textured");
        SurfaceHandle colors[1] = {&color};
        camera->setTargetBuffers(nullptr, 1, colors, &depth, nullptr);
        camera->targetTexture.instanceId = 41;
        ReportCapture capture;
        camera->onTargetSurfacesReleased(41, &color, &depth);
        EXPECT_EQ(camera->targetColorBuffers[0], nullptr);
        // The buffers are dropped, but the reference to the texture stays.
        EXPECT_EQ(camera->targetTexture.instanceId, 41);
        EXPECT_EQ(capture.count(), 0u);
    }
}

TEST_F(CameraTest, ADestroyedTargetTextureSendsTheCameraToTheBackBuffer) {
    NullDevice& nullDevice = makeDevice();
    SurfaceHandle backColor = nullptr;
    nullDevice.getBackBufferColorSurface(&backColor);
    CameraComponent* camera = makeCamera("mirror");
    SurfaceRecord color = surfaceOfSize(64, 64);
    SurfaceHandle colors[1] = {&color};
    camera->setTargetBuffers(nullptr, 1, colors, nullptr, nullptr);
    camera->targetTexture.instanceId = 52;
    ReportCapture capture;
    // The id of another texture is ignored: nothing is reported, and the matching id below still
    // finds the camera's target in place.
    camera->onTargetTextureDestroyed(53);
    EXPECT_EQ(capture.count(), 0u);
    camera->onTargetTextureDestroyed(52);
    EXPECT_EQ(camera->targetTexture.instanceId, 0);
    // The camera does not end up with a null buffer, as it does after a surface release. It gets
    // the device's own back buffer colour surface, the same handle that was fetched above.
    EXPECT_EQ(camera->targetColorBuffers[0], backColor);
    EXPECT_EQ(camera->targetColorBufferCount, 1);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("mirror"));
}

TEST_F(CameraTest, TheFrustumIsValidOnlyWithAVisibleViewportAndSaneClipping) {
    struct Case {
        const char* name;
        FloatRect viewport;
        float nearClip;
        float farClip;
        bool orthographic;
        float size;
        float fov;
        bool valid;
    };
    // Viewports are x, y, width and height in fractions of the target, and some part must lie
    // inside 0 to 1. Starting at 1, or at -1 with a width of 1, leaves nothing, while -0.5 with a
    // width of 1 leaves half. A height of 1e-6 counts as none. Far must lie beyond near. A
    // perspective camera also needs a near distance above 0 and a field of view, an orthographic
    // one just a size.
    const Case cases[] = {
        {"default", {0, 0, 1, 1}, 0.3f, 1000, false, 5, 60, true},
        {"no width", {0, 0, 0, 1}, 0.3f, 1000, false, 5, 60, false},
        {"no height", {0, 0, 1, 1e-6f}, 0.3f, 1000, false, 5, 60, false},
        {"right of the target", {1, 0, 1, 1}, 0.3f, 1000, false, 5, 60, false},
        {"left of the target", {-1, 0, 1, 1}, 0.3f, 1000, false, 5, 60, false},
        {"above the target", {0, 1, 1, 1}, 0.3f, 1000, false, 5, 60, false},
        {"below the target", {0, -1, 1, 1}, 0.3f, 1000, false, 5, 60, false},
        {"partly outside", {-0.5f, 0.5f, 1, 1}, 0.3f, 1000, false, 5, 60, true},
        {"near at far", {0, 0, 1, 1}, 10, 10, false, 5, 60, false},
        {"perspective near 0", {0, 0, 1, 1}, 0, 1000, false, 5, 60, false},
        {"orthographic near 0", {0, 0, 1, 1}, 0, 1000, true, 5, 60, true},
        {"orthographic negative near", {0, 0, 1, 1}, -5, 5, true, 5, 60, true},
        {"orthographic no size", {0, 0, 1, 1}, 0.3f, 1000, true, 0, 60, false},
        {"no field of view", {0, 0, 1, 1}, 0.3f, 1000, false, 5, 0, false},
        {"orthographic ignores the field of view", {0, 0, 1, 1}, 0.3f, 1000, true, 5, 0, true},
    };
    CameraComponent* camera = makeCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the fields directly hands hasValidFrustum exactly the values of the row. One
        // camera can serve all rows because each row overwrites every field that the table varies.
        camera->viewportRect = c.viewport;
        camera->nearClip = c.nearClip;
        camera->farClip = c.farClip;
        camera->orthographic = c.orthographic ? 1 : 0;
        camera->orthoHalfHeight = c.size;
        camera->fieldOfView = c.fov;
        EXPECT_EQ(camera->hasValidFrustum(), c.valid);
    }
}

// Counts destroy calls without freeing anything, because the requests belong to a vector in the
// test. The counter sits behind a pointer so that all copies of a request add to the same number.
struct CountingRequest final : QueuedDrawRequest {
    explicit CountingRequest(int* counter) : destroyed(counter) {}
    void destroy() override { ++*destroyed; }
    int* destroyed;
};

TEST_F(CameraTest, ACameraHoldsTheCommandListsOfItsTwentyThreeEventsUntilItsRelease) {
    CameraComponent* camera = makeCamera();
    // The lists for the events exist from the start, though no command list is in them yet. The
    // release takes the events themselves away, not just their contents.
    EXPECT_EQ(camera->eventCommandLists.eventCount(), 23);
    EXPECT_EQ(camera->eventCommandLists.totalCount(), 0);
    camera->aboutToBeDestroyed();
    EXPECT_EQ(camera->eventCommandLists.eventCount(), 0);
}

TEST_F(CameraTest, ClearingQueuedDrawsDestroysTheRemovedRequestsOnly) {
    CameraComponent* camera = makeCamera();
    int destroyed = 0;
    // Created at its final size and not resized later, because the camera is handed pointers to
    // the elements.
    std::vector<CountingRequest> requests(5, CountingRequest(&destroyed));
    for (int i = 0; i < 3; ++i) camera->queueDraw(0, &requests[i]);
    for (int i = 3; i < 5; ++i) camera->queueDraw(1, &requests[i]);
    // The argument is the number of requests each queue may keep. Queues of 3 and 2 cut down to 1
    // each lose 2 + 1 = 3 requests, and clearing down to 0 destroys the remaining two.
    camera->clearQueuedDraws(1);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(camera->queuedDrawCount(0), 1);
    EXPECT_EQ(camera->queuedDrawCount(1), 1);
    camera->clearQueuedDraws(0);
    EXPECT_EQ(destroyed, 5);
}

TEST_F(CameraTest, StartingToRunStoresThePreviousClipMatrixAndResetsTheVelocity) {
    CameraComponent* camera = makeCamera();
    camera->getEntity()->getTransform()->setLocalPosition(Vector3(0, 0, 5));
    camera->velocity = Vector3(3, 3, 3);
    // The position and the velocity are set before this call, so the start has to take over the
    // first and discard the second.
    camera->finishSetup(kSetupActivated);
    ASSERT_TRUE(camera->isRunning());
    EXPECT_FLOAT_EQ(camera->velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(camera->lastPosition.z, 5.0f);
    Matrix4x4 expected;
    // The stored previous matrix is the product for the pose at the start, so it already includes
    // the move to z = 5.
    multiplyMatrix4x4(camera->getProjectionMatrix(), camera->getWorldToCameraMatrix(), expected);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(camera->previousWorldToClipMatrix, expected, 1e-6f));
}

}  // namespace
}  // namespace engine::test
