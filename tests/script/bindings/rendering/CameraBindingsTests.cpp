/*
 * Checks camera calls made from scripts against the native camera. A test makes a camera, wraps it
 * and calls a fixture script by class and method name; the answer comes back as text, numbers or
 * an object and is compared with the camera's own state or with a value worked out here. Raised
 * exceptions arrive as text that begins with their type name, so many checks look only at the
 * start. The camera manager, physics services and callback hub are global, so what a test installs
 * there has to be taken out again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "core/log/CallbackHub.h"
#include "core/services/ServiceSlots.h"
#include "math/Matrix4x4.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/RenderLoop.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// An absolute tolerance, applied to each float separately whatever its size.
constexpr float kTolerance = 1e-4f;

std::vector<float> valuesOf(const Vector3& v) { return {v.x, v.y, v.z}; }
// Origin first, then direction, six floats in the order the script's rays are compared in.
std::vector<float> valuesOf(const CameraRay& r) {
    return {r.origin.x, r.origin.y, r.origin.z, r.direction.x, r.direction.y, r.direction.z};
}
std::vector<float> valuesOf(const Matrix4x4& m) { return std::vector<float>(m.m, m.m + 16); }

void expectNear(const std::vector<float>& seen, const std::vector<float>& expected, const char* what) {
    // Stops this helper before the loop can index past the shorter list. It returns only from the
    // helper, so the calling test goes on.
    ASSERT_EQ(seen.size(), expected.size()) << what;
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR(seen[i], expected[i], kTolerance) << what << " [" << i << "]";
}

// A physics module that records what it is asked and hits the object it is given.
struct FakePhysics final : PhysicsQueryInterface {
    bool raycast(const float origin[3], const float direction[3], float maxDistance, uint32_t layerMask, int32_t flags,
                 PhysicsRaycastHit* hit) override {
        ++calls;
        lastMask = layerMask;
        lastFlags = flags;
        lastDistance = maxDistance;
        // The arrays are copied because the pointers belong to the caller and need not outlive the
        // call.
        for (int i = 0; i < 3; ++i) {
            lastOrigin[i] = origin[i];
            lastDirection[i] = direction[i];
        }
        // An id of 0 means a miss, and the hit record is then left unwritten. Otherwise the given
        // object is hit whatever the ray or mask, so the mask has to be checked through lastMask.
        if (hitId == 0) return false;
        hit->colliderInstanceId = hitId;
        return true;
    }
    int32_t calls = 0;
    uint32_t lastMask = 0;
    int32_t lastFlags = 0;
    float lastDistance = 0;
    float lastOrigin[3] = {};
    float lastDirection[3] = {};
    InstanceId hitId = 0;
};

struct FakeSecondPhysics final : SecondPhysicsQueryInterface {
    // Unlike the first fake it writes the id even on a miss, so only the return value tells
    // whether there was a hit.
    bool raycast(const float*, const float*, float, uint32_t layerMask, PhysicsRaycastHit* hit) override {
        lastMask = layerMask;
        hit->colliderInstanceId = hitId;
        return hitId != 0;
    }
    uint32_t lastMask = 0;
    InstanceId hitId = 0;
};

class CameraBindingsTest : public RenderingBindingTest {
protected:
    void TearDown() override {
        // The fakes are locals of a test body and are gone by now, so both services are cleared
        // before the base teardown runs.
        setPhysicsQueryInterface(nullptr);
        setSecondPhysicsQueryInterface(nullptr);
        RenderingBindingTest::TearDown();
    }
    static ScriptObject* wrap(ReflectedObject* object) { return getOrCreateScriptWrapper(object); }
};

TEST_F(CameraBindingsTest, WithoutCamerasTheListingsAreEmpty) { EXPECT_EQ(text("Cameras", "Listing", {}), "0/0/0"); }

TEST_F(CameraBindingsTest, FillingListsEveryCameraThenNull) {
    CameraComponent* first = makeCamera("first");
    makeCamera("second");
    // Cameras are kept in two lists, on screen and off screen, and the script's count covers both.
    ASSERT_EQ(getCameraManager()->onScreenCameras().size() + getCameraManager()->offScreenCameras().size(), 2);
    EXPECT_EQ(text("Cameras", "Listing", {}), "2/2/ArgumentException");
    // In the text c is a camera and - a null element. The returned count stays 2 for the array of
    // five, whose last three elements are null.
    const struct {
        int32_t length;
        const char* expected;
    } cases[] = {
        {2, "2:cc"},
        {5, "2:cc---"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text("Cameras", "FillLonger", {c.length, wrap(first)}), c.expected) << c.length;
    }
    // One element cannot hold two cameras, so the call raises instead of filling part of the list.
    EXPECT_EQ(text("Cameras", "FillShort", {1}).rfind("ArgumentException: ", 0), 0u);
    EXPECT_EQ(text("Cameras", "FillNull", {}).rfind("NullReferenceException", 0), 0u);
}

// A camera the manager still lists after its object went away: its element
// stays null and the cameras after it keep their places.
TEST_F(CameraBindingsTest, AnUnresolvableCameraLeavesANullElement) {
    CameraComponent* live = makeCamera("live");
    CameraComponent* gone = makeCamera("gone");
    // Disabling and then adding by hand leaves the manager with an entry that the camera's own
    // destruction does not remove. The depth of -1 places it ahead of the live camera, so a
    // skipped entry would shift the live one and be noticed.
    gone->setEnabled(false);
    gone->depth = -1.0f;
    getCameraManager()->addCamera(gone);
    GameEntity* entity = gone->getEntity();
    // The component is detached before it is destroyed, so the entity does not keep a pointer to
    // it.
    entity->removeComponentAt(entity->indexOfComponent(gone));
    destroyObject(gone);
    // The count still includes the lost camera: element 0 is its null, element 1 the live camera
    // and element 2 was not filled.
    EXPECT_EQ(text("Cameras", "FillLonger", {int32_t(3), wrap(live)}), "2:-c-");
    // The manager goes with the id it cannot drop; the next test makes a new one.
    stopRenderLoopModule();
}

TEST_F(CameraBindingsTest, ListingAnEventsListsAddsOneReferencePerElement) {
    CameraComponent* camera = makeCamera("cam");
    // The script and the camera hold one reference each, and every listed wrapper adds its own:
    // three listings give 2 + 3 = 5.
    const struct {
        int32_t listings;
        int32_t expectedReferences;  // the script's, the camera's, one per listed wrapper
    } cases[] = {{0, 2}, {1, 3}, {3, 5}};
    for (const auto& c : cases) {
        ScriptObject* list = call("Cameras", "AddAndList", {wrap(camera), 4, c.listings});
        ASSERT_NE(nativeList(list), nullptr);
        EXPECT_EQ(nativeList(list)->referenceCount(), c.expectedReferences) << c.listings;
        // Empties the event so the next row starts with no list attached and its count is not
        // raised by this one.
        camera->eventCommandLists.clearEvent(4);
    }
    call("Cameras", "ForgetListings", {});
}

TEST_F(CameraBindingsTest, EventIndexOutsideTheCamerasEventsRaises) {
    CameraComponent* camera = makeCamera("cam");
    for (const char* what : {"add", "remove", "clear", "list"}) {
        // One below the range, the first index past it and one far beyond.
        for (int32_t event : {-1, kCameraCommandEventCount, 1000000}) {
            EXPECT_EQ(text("Cameras", "EventCall", {wrap(camera), what, event}).rfind("IndexOutOfRangeException", 0),
                      0u)
                << what << " " << event;
        }
        // The last valid index must work for every call, which catches a limit that is one too
        // low.
        EXPECT_EQ(text("Cameras", "EventCall", {wrap(camera), what, kCameraCommandEventCount - 1}), "none") << what;
    }
    for (const char* what : {"addNull", "removeNull"}) {
        // Event 0 is valid, so it is the null list that raises, and the message has to name it.
        const std::string raised = text("Cameras", "EventCall", {wrap(camera), what, 0});
        EXPECT_EQ(raised.rfind("NullReferenceException: ", 0), 0u) << what;
        EXPECT_NE(raised.find("command list"), std::string::npos) << raised;
    }
    // The last event took one list and gave it back at its clear.
    EXPECT_EQ(camera->eventCommandLists.totalCount(), 0);
}

// The standard oblique near-plane construction, done by hand.
std::vector<float> obliqueByHand(Matrix4x4 p, float a, float b, float c, float d) {
    // The matrix comes in by value, so overwriting its third row below leaves the caller's alone.
    Matrix4x4 q;
    EXPECT_TRUE(Matrix4x4::invert(p, q));
    // Zero keeps a sign of 0, which the plane with a = b = 0 depends on: its corner then uses only
    // the last two columns.
    auto sign = [](float v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); };
    // The inverse projection applied to the clip-space point (sign a, sign b, 1, 1), the far
    // corner on the plane's side. Elements are stored by columns, so 0, 4, 8 and 12 form the first
    // row.
    const double corner[4] = {
        q.m[0] * sign(a) + q.m[4] * sign(b) + q.m[8] + q.m[12],
        q.m[1] * sign(a) + q.m[5] * sign(b) + q.m[9] + q.m[13],
        q.m[2] * sign(a) + q.m[6] * sign(b) + q.m[10] + q.m[14],
        q.m[3] * sign(a) + q.m[7] * sign(b) + q.m[11] + q.m[15],
    };
    // Scales the plane so that the corner lands on the far plane. Doubles keep rounding well below
    // the tolerance.
    const double s = 2.0 / (a * corner[0] + b * corner[1] + c * corner[2] + d * corner[3]);
    // The third row becomes the scaled plane minus the fourth row. Clip z + w is then the scaled
    // plane equation, which is zero exactly on the plane, and that is where the near plane lies.
    p.m[2] = float(a * s - p.m[3]);
    p.m[6] = float(b * s - p.m[7]);
    p.m[10] = float(c * s - p.m[11]);
    p.m[14] = float(d * s - p.m[15]);
    return valuesOf(p);
}

TEST_F(CameraBindingsTest, ObliqueProjectionLeavesTheCameraAlone) {
    CameraComponent* camera = makeCamera("cam");
    camera->setFieldOfView(60.0f);
    camera->setAspect(1.5f);
    // Taken before any oblique call, to show at the end that the camera's own projection did not
    // change.
    const std::vector<float> before = valuesOf(camera->getProjectionMatrix());
    const struct {
        float a, b, c, d;
    } planes[] = {{0.3f, -0.2f, -1.0f, 2.0f}, {0.0f, 0.0f, -1.0f, 3.0f}, {-0.5f, 0.4f, 1.0f, -1.5f}};
    for (const auto& plane : planes) {
        const std::vector<float> seen =
            floats("Cameras", "Oblique", {wrap(camera), plane.a, plane.b, plane.c, plane.d});
        expectNear(seen, obliqueByHand(camera->getProjectionMatrix(), plane.a, plane.b, plane.c, plane.d), "oblique");
    }
    expectNear(floats("Cameras", "Projection", {wrap(camera)}), before, "projection afterwards");
}

TEST_F(CameraBindingsTest, RayCastsGoThroughThePhysicsServicesAndNeverHitLayerTwo) {
    CameraComponent* camera = makeCamera("cam");
    // The camera's own entity serves as the object hit; the fake needs only a valid instance id to
    // report.
    GameEntity* target = camera->getEntity();
    // No module: nothing, and no crash.
    EXPECT_EQ(call("Cameras", "Raycast", {wrap(camera), 10.0f, 0.0f, 0.0f, 3.0f}), nullptr);
    EXPECT_EQ(call("Cameras", "RaycastSecond", {wrap(camera), 10.0f}), nullptr);

    FakePhysics physics;
    physics.hitId = target->getInstanceId();
    setPhysicsQueryInterface(&physics);
    // The mask passed on is culling and event masks combined, without bit 2. In the last row 0xf0f
    // and 0x0ff share 0x00f, and removing 0x4 leaves 0x00b. The second row ends at 0 and the query
    // is still made.
    const struct {
        uint32_t culling, events, expected;
    } masks[] = {
        {0xffffffffu, 0xffffffffu, 0xfffffffbu},
        {0x4u, 0xffffffffu, 0u},
        {0xf0fu, 0x0ffu, 0x00bu},
    };
    for (const auto& m : masks) {
        camera->setCullingMask(m.culling);
        camera->setEventMask(m.events);
        EXPECT_EQ(scriptWrapperEngineObject(call("Cameras", "Raycast", {wrap(camera), 10.0f, 0.0f, 0.0f, 3.0f})),
                  target);
        EXPECT_EQ(physics.lastMask, m.expected);
    }
    EXPECT_EQ(physics.lastFlags, 7);
    // The script passed a direction of length 3, so a z of 1 shows that it was normalized.
    EXPECT_FLOAT_EQ(physics.lastDirection[2], 1.0f);
    EXPECT_FLOAT_EQ(physics.lastDistance, 10.0f);

    // Too short a distance or no direction: no query at all.
    const int32_t before = physics.calls;
    EXPECT_EQ(call("Cameras", "Raycast", {wrap(camera), 0.0f, 0.0f, 0.0f, 3.0f}), nullptr);
    EXPECT_EQ(call("Cameras", "Raycast", {wrap(camera), 10.0f, 0.0f, 0.0f, 0.0f}), nullptr);
    EXPECT_EQ(physics.calls, before);

    FakeSecondPhysics second;
    second.hitId = target->getInstanceId();
    setSecondPhysicsQueryInterface(&second);
    // The loop above left narrower masks on the camera, so both are opened again before the second
    // service is checked.
    camera->setCullingMask(0xffffffffu);
    camera->setEventMask(0xffffffffu);
    EXPECT_EQ(scriptWrapperEngineObject(call("Cameras", "RaycastSecond", {wrap(camera), 10.0f})), target);
    EXPECT_EQ(second.lastMask, 0xfffffffbu);
}

TEST_F(CameraBindingsTest, EyeCallsTakeOnlyTheTwoEyes) {
    CameraComponent* camera = makeCamera("cam");
    EXPECT_EQ(integer("Cameras", "EyeBeingRendered", {wrap(camera)}), kCameraNoEye);
    for (const char* what : {"getView", "setView", "getProjection", "setProjection"}) {
        // Includes a very large index as well as the neighbours of the valid 0 and 1.
        for (int32_t eye : {-1, 2, 5, 1 << 20}) {
            EXPECT_EQ(text("Cameras", "EyeCall", {wrap(camera), what, eye}).rfind("ArgumentException: ", 0), 0u)
                << what << " " << eye;
        }
        for (int32_t eye : {0, 1})
            EXPECT_EQ(text("Cameras", "EyeCall", {wrap(camera), what, eye}), "none") << what;
    }
    Matrix4x4 right = Matrix4x4::identity();
    // A shift of 4 along x sets this matrix apart from the identity. It is set after the loop,
    // whose setView calls also write to eye 1.
    right.m[12] = 4.0f;
    camera->setStereoViewMatrix(1, right);
    expectNear(floats("Cameras", "EyeView", {wrap(camera), 1}), valuesOf(right), "right eye");
}

TEST_F(CameraBindingsTest, ConversionsEqualTheCamerasOwn) {
    CameraComponent* camera = makeCamera("cam", Vector3{1, 2, -5});
    camera->setFieldOfView(50.0f);
    camera->setAspect(1.25f);
    const Vector3 p{0.25f, 0.75f, 6.0f};
    // Expected values come from the native camera with the same point, so the test checks the
    // binding and not the projection maths. The ray rows use z = 0, as only x and y choose a ray.
    const struct {
        const char* what;
        std::vector<float> expected;
    } cases[] = {
        {"worldToScreen", valuesOf(camera->worldToScreenPoint(p))},
        {"worldToViewport", valuesOf(camera->worldToViewportPoint(p))},
        {"viewportToWorld", valuesOf(camera->viewportToWorldPoint(p))},
        {"screenToWorld", valuesOf(camera->screenToWorldPoint(p))},
        {"screenToViewport", valuesOf(camera->screenToViewportPoint(p))},
        {"viewportToScreen", valuesOf(camera->viewportToScreenPoint(p))},
        {"viewportRay", valuesOf(camera->viewportPointToRay(Vector3{p.x, p.y, 0}))},
        {"screenRay", valuesOf(camera->screenPointToRay(Vector3{p.x, p.y, 0}))},
    };
    for (const auto& c : cases) {
        expectNear(floats("Cameras", "Convert", {wrap(camera), c.what, std::vector<float>{p.x, p.y, p.z}}), c.expected,
                   c.what);
    }
}

TEST_F(CameraBindingsTest, FrustumCornersNeedFourElementsAndWriteNothingOtherwise) {
    CameraComponent* camera = makeCamera("cam");
    for (int32_t length : {0, 1, 3}) {
        const std::string seen = text("Cameras", "Corners", {wrap(camera), length, kCameraNoEye});
        EXPECT_EQ(seen.rfind("ArgumentException: ", 0), 0u) << seen;
        // The array is filled with 9 beforehand, so a refused call must end in one " 9" per
        // element; for length 0 that is the empty string.
        std::string untouched;
        for (int32_t i = 0; i < length; ++i)
            untouched += " 9";
        EXPECT_EQ(seen.substr(seen.size() - untouched.size()), untouched) << seen;
    }
    const std::string five = text("Cameras", "Corners", {wrap(camera), 5, kCameraNoEye});
    EXPECT_EQ(five.rfind("none ", 0), 0u) << five;
    // Only four corners are written, so the last element of five still holds its 9.
    EXPECT_EQ(five.substr(five.rfind(' ')), " 9") << "the fifth element stays";
    // The length is right here, so it is the eye value 3 that is refused.
    EXPECT_EQ(text("Cameras", "Corners", {wrap(camera), 4, 3}).rfind("ArgumentException: ", 0), 0u);
}

TEST_F(CameraBindingsTest, LayerCullDistancesNeedThirtyTwoValues) {
    CameraComponent* camera = makeCamera("cam");
    // A length of -1 stands for a null array.
    EXPECT_EQ(text("Cameras", "LayerDistances", {wrap(camera), -1}).rfind("NullReferenceException", 0), 0u);
    const std::string short_ = text("Cameras", "LayerDistances", {wrap(camera), 31});
    EXPECT_EQ(short_.rfind("EngineException: ", 0), 0u) << short_;
    EXPECT_EQ(text("Cameras", "LayerDistances", {wrap(camera), 32}), "none 5");
    // The last layer is checked because a copy that stopped early would miss it.
    EXPECT_FLOAT_EQ(camera->layerFarDistances[31], 31.0f);
}

TEST_F(CameraBindingsTest, RenderNowRendersTheCameraOnceOutsideTheLoop) {
    CameraComponent* camera = makeCamera("cam");
    // Static because the hook is a plain function pointer and its lambda cannot capture locals.
    // Both are reset before each way of rendering.
    static int32_t renders;
    static uintptr_t rendered;
    auto hook = +[](uintptr_t c) {
        ++renders;
        rendered = c;
    };
    getCallbackHub().cameraImmediateRender().add(hook);
    for (const char* how : {"now", "noRestore", "replacement"}) {
        renders = 0;
        rendered = 0;
        call("Cameras", "Render", {wrap(camera), how});
        EXPECT_EQ(renders, 1) << how;
        EXPECT_EQ(rendered, reinterpret_cast<uintptr_t>(camera)) << how;
        // The rendering mark must be gone once the call returns.
        EXPECT_FALSE(camera->isRendering()) << how;
    }
    // The hub outlives the test, so the hook is removed with the same pointer that was added.
    getCallbackHub().cameraImmediateRender().remove(hook);
}

TEST_F(CameraBindingsTest, MissingTargetsAndSourcesAreReportedNotRaised) {
    CameraComponent* camera = makeCamera("cam");
    {
        // Each block has its own capture, so its error count holds only the reports of its own
        // calls.
        ReportCapture capture;
        // The second call passes a camera, which is no texture.
        EXPECT_EQ(text("Cameras", "CubemapWithoutTarget", {wrap(camera)}), "False none none");
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
        EXPECT_TRUE(capture.contains("target"));
    }
    {
        ReportCapture capture;
        EXPECT_EQ(text("Cameras", "CopyFromNothing", {wrap(camera)}), "none");
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("source camera"));
    }
    // Makes the camera current first, so that the null passed from the script has something to
    // clear.
    camera->setupCurrent(nullptr);
    ASSERT_EQ(getCameraManager()->getCurrentCamera(), camera);
    call("Cameras", "SetupCurrent", {static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(getCameraManager()->getCurrentCamera(), nullptr);
}

}  // namespace
}  // namespace engine::test
