// Culling groups and the cursor through fixture scripts: the events a group's
// script callback receives over the frames of a moving camera against a
// brute-force pass, queries, band and count refusals, erasing, enabling, the
// sphere array pinned while the group reads it, and the cursor state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "app/display/DisplayManager.h"
#include "render/culling/CullingGroupScenes.h"
#include "render/culling/CullingResults.h"
#include "core/threads/JobScheduler.h"
#include "render/culling/CullingGroup.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingTypes.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Checks culling groups from both ends: a script makes and changes a group, the native pass is run
// over it for a chosen camera, and the script's answers are compared with values worked out here.
// A sphere's state is one byte, with 0x80 for visible and the distance band in the low seven bits,
// and an event holds a sphere index with its previous and current state. The script side keeps the
// current group between calls, so a test makes one first, and positions or bands changed by a
// script show in results only after the next pass.
struct Event {
    int32_t index, previous, current;
    bool operator==(const Event&) const = default;
};

// Turns "4,0,129;7,129,1;" into two events: sphere 4 became visible in band 1 (129 is 0x80 plus
// 1), and sphere 7 was lost from view in the same band. A piece without three numbers is dropped,
// so empty text gives an empty list.
std::vector<Event> parseEvents(const std::string& text) {
    std::vector<Event> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        Event e{};
        if (std::sscanf(item.c_str(), "%d,%d,%d", &e.index, &e.previous, &e.current) == 3) out.push_back(e);
    }
    return out;
}

class CullingGroupBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // Must run before the base tear-down, while scripts can still be called.
            call("Groups", "Forget", {});
            // Groups a test left undisposed go with their script objects.
            if (CullingGroupRegistry* registry = getCullingGroupRegistry()) {
                // Disabling a group takes it out of the registry, which is what ends this loop;
                // index 0 is therefore a different group on each pass.
                while (!registry->groups.empty()) {
                    CullingGroup* group = registry->groups[0];
                    group->setEnabled(false);
                }
            }
        }
        RenderingBindingTest::TearDown();
    }

    static CullingParameters cameraAt(Vector3 eye) { return cullingGroupCameraAt(eye); }
    // Stands for one camera's culling in one frame. The results object is needed by the pass but
    // not read here: the tests look at the group's own state and events. It has to be initialised
    // before the pass and released after it.
    static void cull(const CullingParameters& parameters, InstanceId camera) {
        CullingResults results;
        results.init();
        processCullingGroups(getCullingGroupRegistry(), parameters, camera, results, JobFence{});
        results.release();
    }
    // Gives null once the script has disposed the group, which the tests use to see that the
    // native side is gone.
    static CullingGroup* native(ScriptObject* group) { return scriptReceiver<CullingGroup>(group); }
};

// Four floats a sphere: x, y, z and radius, the order bruteState reads them in. The fixed seed
// repeats the same spheres from run to run. Heights are shrunk to a fifth, -14 to 14, which keeps
// the spheres near the camera's level while x and z spread from -70 to 70.
std::vector<float> sphereData(int32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-70.0f, 70.0f), radius(0.0f, 3.0f);
    std::vector<float> data;
    for (int32_t i = 0; i < count; ++i) {
        data.push_back(position(random));
        data.push_back(position(random) * 0.2f);
        data.push_back(position(random));
        data.push_back(radius(random));
    }
    return data;
}

// The slow reference for one sphere's state, with no early exit or shared work. It needs at least
// one band: with an empty list the test 0 < 0 fails and nothing would count as visible.
uint8_t bruteState(const CullingParameters& p, const float* s, Vector3 eye, const std::vector<float>& bands) {
    bool inside = true;
    for (int32_t k = 0; k < p.planeCount; ++k) {
        const Plane& plane = p.planes[k];
        // A sphere is outside only when its centre lies more than its radius behind a plane. With
        // radius 1, a signed distance of -2 is out, while -0.5 still touches the inside.
        if (plane.normal.x * s[0] + plane.normal.y * s[1] + plane.normal.z * s[2] + plane.distance < -s[3]) {
            inside = false;
        }
    }
    const float dx = s[0] - eye.x, dy = s[1] - eye.y, dz = s[2] - eye.z;
    // Squared distance less squared radius, which avoids a root. At distance 13 with radius 5 this
    // is 169 - 25 = 144.
    const float q = dx * dx + dy * dy + dz * dz - s[3] * s[3];
    int32_t band = 0;
    // The band is the number of limits passed. For 144 and limits 5, 20 and 50, only 25 is below
    // it, so the band is 1.
    for (float b : bands) band += b * b < q ? 1 : 0;
    // A sphere past the last limit is never visible, even inside all planes; its band then equals
    // the number of limits.
    const bool visible = inside && band < int32_t(bands.size());
    return uint8_t((visible ? 0x80 : 0) | band);
}

TEST_F(CullingGroupBindingsTest, AMovingCameraReportsEachFramesChangesToTheScript) {
    CameraComponent* camera = makeCamera("camera");
    const std::vector<float> data = sphereData(100, 9);
    const std::vector<float> bands = {5.0f, 20.0f, 50.0f};
    ScriptObject* group = call("Groups", "Make", {data, bands, getOrCreateScriptWrapper(camera)});
    ASSERT_NE(native(group), nullptr);
    EXPECT_EQ(scriptWrapperEngineObject(call("Groups", "Target", {})), camera);
    // A new group counts each sphere as state 0, so the first frame reports only spheres whose
    // state is something else.
    std::vector<uint8_t> reported(100, 0);
    int32_t changes = 0;
    for (int32_t frame = 0; frame < 10; ++frame) {
        // Moves from (-25, 1, 30) in frame 0 to (20, 1, -42) in frame 9, so spheres enter and
        // leave the view and cross bands.
        const Vector3 eye(float(frame) * 5.0f - 25.0f, 1.0f, 30.0f - float(frame) * 8.0f);
        // The reference point has to follow the eye before the pass, because bruteState measures
        // its bands from the eye.
        call("Groups", "SetReference", {eye.x, eye.y, eye.z});
        const CullingParameters parameters = cameraAt(eye);
        cull(parameters, camera->getInstanceId());
        std::vector<Event> visible, other;
        std::string wantVisible;
        for (int32_t i = 0; i < 100; ++i) {
            const uint8_t state = bruteState(parameters, &data[4 * i], eye, bands);
            // Only a changed state makes an event. The old state is needed for the event, so it is
            // overwritten afterwards.
            if (state != reported[i]) {
                ((state & 0x80) != 0 ? visible : other).push_back(Event{i, reported[i], state});
                reported[i] = state;
            }
            if ((state & 0x80) != 0) wantVisible += std::to_string(i) + " ";
            EXPECT_EQ(text("Groups", "IsVisible", {i}), (state & 0x80) != 0 ? "true" : "false");
            EXPECT_EQ(text("Groups", "Distance", {i}), std::to_string(state & 0x7F));
        }
        // The order is part of the check: events of spheres visible now come first, then the
        // others, each part by rising index.
        std::vector<Event> want = visible;
        want.insert(want.end(), other.begin(), other.end());
        changes += int32_t(want.size());
        EXPECT_EQ(parseEvents(text("Groups", "TakeEvents", {})), want) << "frame " << frame;
        // Each index is followed by one space, so "0 1 3 " counts as three.
        const int32_t visibleCount = int32_t(std::count(wantVisible.begin(), wantVisible.end(), ' '));
        EXPECT_EQ(text("Groups", "Visible", {100, 0}), std::to_string(visibleCount) + ":" + wantVisible);
    }
    EXPECT_GT(changes, 50);  // the camera's path makes the case
    call("Groups", "Dispose", {});
}

TEST_F(CullingGroupBindingsTest, QueriesAndIndexChecks) {
    CameraComponent* camera = makeCamera("camera");
    // Spheres of radius 1 on the z axis at -10, -30, 40 and -60. The camera at the origin sees
    // those at negative z, so sphere 2 is behind it.
    const std::vector<float> data = {0, 0, -10, 1, 0, 0, -30, 1, 0, 0, 40, 1, 0, 0, -60, 1};
    // The FLT_MAX limit leaves no sphere beyond the last band, so distance alone can't hide one.
    ScriptObject* group = call("Groups", "Make", {data, std::vector<float>{20.0f, FLT_MAX}, getOrCreateScriptWrapper(camera)});
    call("Groups", "SetReference", {0.0f, 0.0f, 0.0f});
    cull(cameraAt(Vector3::zero()), camera->getInstanceId());
    EXPECT_EQ(text("Groups", "Visible", {4, 0}), "3:0 1 3 ");
    EXPECT_EQ(text("Groups", "Visible", {1, 1}), "1:1 ");  // scans index 1 only
    // The scan starts at sphere 2, which is behind the camera, and so lists only 3.
    EXPECT_EQ(text("Groups", "Visible", {2, 2}), "1:3 ");
    // Band 0 ends at 20, whose square is 400. Sphere 0 gives 100 - 1 = 99 and stays in it; the
    // others give 899, 1599 and 3599 and fall in band 1.
    EXPECT_EQ(integer("Groups", "CountInBand", {1}), 3);
    EXPECT_EQ(integer("Groups", "CountVisibleInBand", {0, 1}), 1);  // the one behind
    // Four spheres make index 4 the first one refused. A query's start is treated differently: a
    // negative one raises, but 7, past the end, simply finds nothing.
    const struct {
        const char* call;
        int32_t argument;
        const char* starts;
    } raising[] = {
        {"IsVisible", -1, "IndexOutOfRangeException"}, {"IsVisible", 4, "IndexOutOfRangeException"},
        {"Distance", 4, "IndexOutOfRangeException"},   {"QueryFrom", -1, "IndexOutOfRangeException"},
        {"QueryFrom", 7, "none"},
    };
    for (const auto& c : raising) {
        EXPECT_EQ(text("Groups", c.call, {c.argument}).rfind(c.starts, 0), 0u) << c.call << " " << c.argument;
    }
    EXPECT_NE(native(group), nullptr);
    call("Groups", "Dispose", {});
    EXPECT_EQ(native(group), nullptr);
    EXPECT_EQ(text("Groups", "AfterDispose", {}), "NullReferenceException: The culling group has been disposed");
    call("Groups", "Dispose", {});  // twice: nothing
}

TEST_F(CullingGroupBindingsTest, BandsCountsErasesAndEnabling) {
    // No bands and no target camera: this test changes the group's settings and never runs a pass.
    ScriptObject* group = call("Groups", "Make", {sphereData(4, 2), std::vector<float>{}, static_cast<ScriptObject*>(nullptr)});
    CullingGroup* record = native(group);
    ASSERT_NE(record, nullptr);
    std::vector<float> many(128);
    for (int32_t i = 0; i < 128; ++i) many[i] = float(i);
    // The rows build on each other: a refused row must leave the 127 limits set by the first.
    // Since 127 limits give bands 0 to 127, they just fill the state's seven low bits, and a 128th
    // would not fit. Equal neighbours are allowed; only a decrease is refused.
    const struct {
        std::vector<float> bands;
        int32_t after;
        const char* reported;
    } cases[] = {
        {std::vector<float>(many.begin(), many.begin() + 127), 127, nullptr},
        {many, 127, "127"},
        {{10.0f, 5.0f}, 127, "must not decrease"},
        {{1.0f, 1.0f, 2.0f}, 3, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh capture for each row, so the report count belongs to that row alone.
        ReportCapture capture;
        call("Groups", "SetBands", {c.bands});
        EXPECT_EQ(record->bandCount(), c.after) << c.bands.size();
        EXPECT_EQ(capture.count(), c.reported != nullptr ? 1u : 0u) << c.bands.size();
        if (c.reported != nullptr) {
            EXPECT_TRUE(capture.contains(c.reported));
        }
    }
    {
        ReportCapture capture;
        // The array holds four spheres, so a count of five would read past its end; it is refused
        // and the count stays at 4.
        call("Groups", "SetCount", {5});
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(record->sphereCount(), 4);
    }
    const Sphere before = record->spheres()[2];
    // Erasing the last sphere only shortens the count, so sphere 2 must be unchanged.
    call("Groups", "Erase", {3});
    EXPECT_EQ(record->sphereCount(), 3);
    EXPECT_EQ(record->spheres()[2].center.x, before.center.x);
    {
        ReportCapture capture;
        // Index 3 is now out of range for three spheres, so the same call is reported and erases
        // nothing.
        call("Groups", "Erase", {3});
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(record->sphereCount(), 3);
    }
    CullingGroupRegistry* registry = getCullingGroupRegistry();
    // Later sizes are compared with this one, so other registered groups don't matter.
    const int32_t registered = registry->groups.size();
    EXPECT_EQ(integer("Groups", "Enabled", {}) & 0xFF, 1);
    // Enabling an enabled group must not register it twice; the same holds below for disabling one
    // twice.
    call("Groups", "SetEnabled", {1});
    EXPECT_EQ(registry->groups.size(), registered);
    call("Groups", "SetEnabled", {0});
    EXPECT_EQ(registry->groups.size(), registered - 1);
    EXPECT_EQ(record->registryIndex(), -1);
    call("Groups", "SetEnabled", {0});
    EXPECT_EQ(registry->groups.size(), registered - 1);
    call("Groups", "SetEnabled", {1});
    EXPECT_EQ(registry->groups.size(), registered);
    call("Groups", "Dispose", {});
}

// The hook is replaced by a lambda without captures, which can reach the list and the previous
// function only through globals.
std::vector<int32_t>* gFreedHandles = nullptr;
void (*gFreeHandle)(int32_t) = nullptr;

TEST_F(CullingGroupBindingsTest, TheSphereArrayIsPinnedWhileTheGroupReadsItAndFreedWithTheGroup) {
    CameraComponent* camera = makeCamera("camera");
    ScriptObject* group =
        call("Groups", "Make", {sphereData(300, 4), std::vector<float>{}, getOrCreateScriptWrapper(camera)});
    CullingGroup* record = native(group);
    const Sphere* data = record->spheres();
    const Sphere first = data[0];
    const int32_t arrayHandle = record->sphereArrayHandle();
    const int32_t ownerHandle = record->scriptHandle();
    ASSERT_NE(arrayHandle, 0);
    ASSERT_NE(ownerHandle, 0);
    EXPECT_EQ(getScriptHandleTarget(ownerHandle), group);
    // Drops the script's own reference and then puts load on the collector, so an array that was
    // not pinned could be moved or collected.
    call("Groups", "ReleaseArray", {});
    call("Groups", "Churn", {});
    // Only the group's handle holds the array now, and the collector did not move it.
    EXPECT_EQ(integer("Groups", "ArrayAlive", {}) & 0xFF, 1);
    // The group keeps a raw pointer into the array, so the address itself must stay the same, not
    // just the contents.
    EXPECT_EQ(record->spheres(), data);
    // One element is 16 bytes, the four floats of a sphere.
    EXPECT_EQ(getScriptArrayElementAddress(reinterpret_cast<ScriptArray*>(getScriptHandleTarget(arrayHandle)), 0, 16),
              data);
    EXPECT_EQ(data[0].center.x, first.center.x);
    // The pass must still be able to read the spheres through the pinned pointer.
    cull(cameraAt(Vector3::zero()), camera->getInstanceId());

    std::vector<int32_t> freedHandles;
    gFreedHandles = &freedHandles;
    gFreeHandle = cullingGroupScriptHooks().freeHandle;
    // Records the handle and then passes it on, so the handles are really freed.
    cullingGroupScriptHooks().freeHandle = [](int32_t handle) {
        gFreedHandles->push_back(handle);
        gFreeHandle(handle);
    };
    call("Groups", "Dispose", {});
    // The hook is shared by all groups, so it is put back right after the one call being watched.
    cullingGroupScriptHooks().freeHandle = gFreeHandle;
    // Each handle is freed once, the array's before the owner's.
    EXPECT_EQ(freedHandles, (std::vector<int32_t>{arrayHandle, ownerHandle}));
}

TEST_F(CullingGroupBindingsTest, AReferenceTransformOverridesThePoint) {
    CameraComponent* camera = makeCamera("camera");
    TransformComponent* anchor = makeTransform("anchor", Vector3(0, 0, -100));
    // A sphere of radius 0 exactly at the anchor. From there its distance is 0, which is band 0;
    // from the origin it is 100, past the limit of 10, which is band 1.
    const std::vector<float> data = {0, 0, -100, 0};
    ScriptObject* group = call("Groups", "Make", {data, std::vector<float>{10.0f, FLT_MAX}, getOrCreateScriptWrapper(camera)});
    call("Groups", "SetReferenceTransform", {anchor});
    cull(cameraAt(Vector3::zero()), camera->getInstanceId());
    EXPECT_EQ(native(group)->getDistanceBand(0), 0);
    call("Groups", "SetReference", {0.0f, 0.0f, 0.0f});  // clears the transform
    EXPECT_EQ(native(group)->referenceTransform(), 0);
    cull(cameraAt(Vector3::zero()), camera->getInstanceId());
    EXPECT_EQ(native(group)->getDistanceBand(0), 1);
    call("Groups", "Dispose", {});
}

// A display that remembers only the cursor's visibility and lock and gives fixed answers to the
// rest, so a test can see just what the cursor calls pass on.
class CursorDisplay final : public DisplayManager {
public:
    bool hasPendingChange() override { return false; }
    bool setScreenMode(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t selectDisplay(int32_t) override { return 0; }
    DisplayMode getCurrentMode() const override { return {640, 480, 60}; }
    bool isCursorVisible() const override { return visible; }
    void setCursorVisible(bool value) override { visible = value; }
    void setCursorLocked(bool value) override { locked = value; }
    bool hasFocus() const override { return true; }
    void setMouseInsideWindow(bool) override {}
    int32_t getWidth() const override { return 640; }
    int32_t getHeight() const override { return 480; }
    void onPresentationSettingsChanged() override {}
    bool isFullScreenMode() const override { return false; }
    bool isStereoEnabled() const override { return false; }

    bool visible = true;
    bool locked = false;
};

TEST_F(CullingGroupBindingsTest, CursorLockAndVisibilityGoThroughTheDisplayManager) {
    DisplayManager* previous = getDisplayManager();
    CursorDisplay display;
    setDisplayManager(&display);
    // Modes 1 and 2 both lock the display, which knows only locked or not. The script still reads
    // back the exact mode, so that can't come from the display.
    const struct {
        int32_t visible, mode;
        bool locked;
        const char* read;
    } cases[] = {
        {0, 1, true, "hidden/1"},
        {1, 2, true, "visible/2"},
        {1, 0, false, "visible/0"},
    };
    for (const auto& c : cases) {
        call("Cursors", "Set", {c.visible, c.mode});
        EXPECT_EQ(display.visible, c.visible != 0);
        EXPECT_EQ(display.locked, c.locked);
        EXPECT_EQ(text("Cursors", "Get", {}), c.read);
    }
    // The display is a local object, so the manager slot must stop pointing at it before the test
    // returns.
    setDisplayManager(previous);
}

}  // namespace
}  // namespace engine::test
