// Culling groups: per frame of a moving camera, the states the jobs write and
// the events sent match a brute-force pass over every sphere (planes one by
// one, bands counted by hand), on no scheduler and on 8 workers; and the
// group's configuration calls with their refusals.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "render/culling/CullingGroup.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingGroupScenes.h"
#include "render/culling/CullingResults.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Drives culling groups through processCullingGroups one frame at a time and compares the state
// bytes and the sent events with a plain loop over the spheres. The fixture creates the registry,
// and a scheduler if the parameter asks for workers, and replaces the script hooks with ones that
// record sent events and freed handles. A group works on the caller's sphere array, and each state
// byte holds a visible flag above a distance band. Only the target camera produces visibility and
// events. The later tests cover the group's settings, erasing, registration and index queries
// without culling anything.
constexpr InstanceId kCamera = 4242;

// One call of the send hook. The events are copied out of the pointer the hook receives, so they
// can be examined after the cull.
struct SentCall {
    int32_t handle;
    std::vector<CullingSphereEvent> events;
};
// The hooks are lambdas without captures and cannot reach the fixture, so they go through these
// two pointers, which are set only while a test runs.
std::vector<SentCall>* gSent = nullptr;
std::vector<int32_t>* gFreed = nullptr;

// The parameter is the number of workers; 0 creates no scheduler at all.
struct CullingGroupTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        if (GetParam() > 0) createJobScheduler(nullptr, "Culling Group Test", GetParam());
        // A group enters the registry when it is constructed, so the registry has to exist before
        // a test makes its first group.
        createCullingGroupRegistry();
        gSent = &sent;
        gFreed = &freed;
        cullingGroupScriptHooks().sendEvents = [](int32_t handle, const CullingSphereEvent* events, int32_t count) {
            gSent->push_back({handle, std::vector<CullingSphereEvent>(events, events + count)});
        };
        cullingGroupScriptHooks().freeHandle = [](int32_t handle) { gFreed->push_back(handle); };
    }
    void TearDown() override {
        // The hooks are put back before the pointers they write through become null. The scheduler
        // outlives the registry, in the reverse of SetUp.
        cullingGroupScriptHooks() = CullingGroupScriptHooks{};
        destroyCullingGroupRegistry();
        if (GetParam() > 0) destroyJobScheduler();
        gSent = nullptr;
        gFreed = nullptr;
    }

    static CullingParameters cameraAt(Vector3 eye) { return cullingGroupCameraAt(eye); }
    // One frame for one camera, with fresh results and an empty fence to depend on. The tests read
    // states and events as soon as this returns.
    void cull(const CullingParameters& parameters, InstanceId camera = kCamera) {
        CullingResults results;
        results.init();
        processCullingGroups(getCullingGroupRegistry(), parameters, camera, results, JobFence{});
        results.release();
    }

    std::vector<SentCall> sent;
    std::vector<int32_t> freed;
};

std::vector<Sphere> randomSpheres(int32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-80.0f, 80.0f), radius(0.0f, 3.0f);
    std::vector<Sphere> spheres(count);
    // The initialiser list is evaluated from left to right, so the draws have a fixed order and a
    // seed gives the same spheres on each run. Heights are squeezed to -16 to 16, which keeps more
    // spheres near the camera's level.
    for (Sphere& s : spheres) s = Sphere{{position(random), position(random) * 0.2f, position(random)}, radius(random)};
    return spheres;
}

// Every plane on its own; the bands as the count of squared distances below q.
uint8_t referenceState(const CullingParameters& p, const Sphere& s, Vector3 reference,
                       const std::vector<float>& bands, bool visibility) {
    bool inside = true;
    for (int32_t k = 0; k < p.planeCount; ++k) {
        // A sphere is out only when it lies wholly behind one plane; touching a plane or
        // straddling it counts as inside.
        if (dot(p.planes[k].normal, s.center) + p.planes[k].distance < -s.radius) inside = false;
    }
    const Vector3 d = s.center - reference;
    // This is the squared distance less the squared radius, not the square of the distance to the
    // surface. For distance 13 and radius 9 it is 169 - 81 = 88, while (13 - 9) squared would be
    // 16. It is negative when the reference point is inside the sphere.
    const float q = dot(d, d) - s.radius * s.radius;
    int32_t band = 0;
    // The comparison is strict, so a value exactly on an edge stays in the nearer band. Squaring
    // FLT_MAX overflows to infinity, which is below nothing, so a last band of FLT_MAX takes in
    // all farther spheres.
    for (float b : bands) band += b * b < q ? 1 : 0;
    // Past a finite last band the sphere is hidden even if it is in view. The empty check comes
    // first because back() needs an element; without bands distance hides nothing.
    const bool clamped = !bands.empty() && bands.back() < FLT_MAX && band >= int32_t(bands.size());
    const bool visible = visibility && inside && !clamped;
    // The band sits in the low bits under the visible flag, so one byte comparison detects a
    // change of either.
    return uint8_t((visible ? kCullingSphereVisible : 0) | band);
}

TEST_P(CullingGroupTest, EachFrameOfAMovingCameraMatchesTheBruteForcePassAndSendsItsChanges) {
    struct Case {
        int32_t spheres;
        std::vector<float> bands;
        int32_t groups;
    } cases[] = {
        {100, {5.0f, 20.0f, 50.0f}, 1},
        {100, {}, 1},
        {3000, {5.0f, 20.0f, FLT_MAX}, 3},  // several job ranges per group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spheres);
        std::vector<std::vector<Sphere>> data;
        // Declared after data, so the groups are destroyed before the sphere arrays they point to.
        std::vector<std::unique_ptr<CullingGroup>> groups;
        for (int32_t g = 0; g < c.groups; ++g) {
            // The groups keep pointers into these inner vectors. When data grows it moves them,
            // which leaves their buffers in place, so the pointers given to earlier groups stay
            // valid.
            data.push_back(randomSpheres(c.spheres, 17u + g));
            groups.push_back(std::make_unique<CullingGroup>());
            groups[g]->setScriptHandle(100 + g);
            groups[g]->setBoundingSpheres(data[g].data(), c.spheres, 200 + g);
            groups[g]->setDistanceBands(c.bands.data(), int32_t(c.bands.size()));
            groups[g]->setTargetCamera(kCamera);
        }
        // Groups start with all states 0, so the first frame reports each sphere that is visible
        // or beyond band 0, and stays silent about invisible ones in band 0.
        std::vector<std::vector<uint8_t>> reported(c.groups, std::vector<uint8_t>(c.spheres, 0));
        for (int32_t frame = 0; frame < 12; ++frame) {
            // Over the 12 frames the eye goes from x -30 to 36 and from z 40 to -37, crossing the
            // field of spheres so that many enter and leave the view and change bands.
            const Vector3 eye(float(frame) * 6.0f - 30.0f, 2.0f, 40.0f - float(frame) * 7.0f);
            for (auto& group : groups) group->setReferencePoint(eye);
            sent.clear();
            cull(cameraAt(eye));
            const CullingParameters parameters = cameraAt(eye);
            // Each group makes two calls per frame, first for spheres that are now visible, then
            // for the others. Both are expected even if a list is empty.
            ASSERT_EQ(sent.size(), size_t(2 * c.groups)) << frame;
            for (int32_t g = 0; g < c.groups; ++g) {
                std::vector<CullingSphereEvent> wantVisible, wantOther;
                for (int32_t i = 0; i < c.spheres; ++i) {
                    const uint8_t want = referenceState(parameters, data[g][i], eye, c.bands, true);
                    ASSERT_EQ(groups[g]->currentStates()[i], want) << "frame " << frame << " sphere " << i;
                    // An event is due only when the byte differs from the last one reported, so a
                    // sphere that keeps its band and visibility is not sent again.
                    if (want != reported[g][i]) {
                        const CullingSphereEvent e{i, reported[g][i], want, {0, 0}};
                        ((want & kCullingSphereVisible) != 0 ? wantVisible : wantOther).push_back(e);
                    }
                    reported[g][i] = want;
                    EXPECT_EQ(groups[g]->isVisible(i), (want & kCullingSphereVisible) != 0);
                }
                const SentCall& first = sent[2 * g];
                const SentCall& second = sent[2 * g + 1];
                EXPECT_EQ(first.handle, 100 + g);
                ASSERT_EQ(first.events.size(), wantVisible.size()) << frame;
                ASSERT_EQ(second.events.size(), wantOther.size()) << frame;
                // The expected lists were built in rising index order and are compared position by
                // position, so the events must arrive in that order however the jobs split the
                // spheres.
                for (size_t k = 0; k < wantVisible.size(); ++k) {
                    EXPECT_EQ(first.events[k].index, wantVisible[k].index);
                    EXPECT_EQ(first.events[k].previousState, wantVisible[k].previousState);
                    EXPECT_EQ(first.events[k].currentState, wantVisible[k].currentState);
                }
                for (size_t k = 0; k < wantOther.size(); ++k) {
                    EXPECT_EQ(second.events[k].index, wantOther[k].index);
                    EXPECT_EQ(second.events[k].previousState, wantOther[k].previousState);
                    EXPECT_EQ(second.events[k].currentState, wantOther[k].currentState);
                }
            }
        }
    }
}

TEST_P(CullingGroupTest, AnotherCameraWritesBandsOnlyAndSendsNothing) {
    std::vector<Sphere> spheres = randomSpheres(600, 5);
    CullingGroup group;
    group.setBoundingSpheres(spheres.data(), 600, 1);
    const float bands[] = {10.0f, 30.0f, FLT_MAX};
    group.setDistanceBands(bands, 3);
    group.setTargetCamera(kCamera);
    group.setReferencePoint(Vector3::zero());
    // The camera id is not the group's target, so bands are still computed from the reference
    // point but no visible flag may be set.
    cull(cameraAt(Vector3(0, 2, 0)), kCamera + 1);
    EXPECT_TRUE(sent.empty());
    const std::vector<float> list(bands, bands + 3);
    for (int32_t i = 0; i < 600; ++i) {
        // With visibility off the planes cannot affect the result, which is why default parameters
        // are enough here.
        ASSERT_EQ(group.currentStates()[i], referenceState(CullingParameters{}, spheres[i], Vector3::zero(), list, false))
            << i;
    }
}

TEST_P(CullingGroupTest, BandEdgesAndTheClampToTheLastBand) {
    // Radius 0 at distances 25 (beyond bands 10 and 20: band 2, invisible
    // though in view), exactly 10 (stays in band 0) and 15.
    std::vector<Sphere> spheres = {{{0, 2, -25}, 0}, {{0, 2, -10}, 0}, {{0, 2, -15}, 0}, {{0, 2, -13}, 9}};
    CullingGroup group;
    group.setBoundingSpheres(spheres.data(), 4, 1);
    const float bands[] = {10.0f, 20.0f};
    group.setDistanceBands(bands, 2);
    group.setTargetCamera(kCamera);
    group.setReferencePoint(Vector3(0, 2, 0));
    cull(cameraAt(Vector3(0, 2, 0)));
    // Traced with squared bands 100 and 400: 625 passes both, giving band 2, which equals the band
    // count and so hides the sphere. 100 is not above 100 and stays in band 0. 225 gives band 1.
    // The last sphere has 169 - 81 = 88 and stays in band 0.
    const uint8_t want[] = {2, kCullingSphereVisible | 0, kCullingSphereVisible | 1, kCullingSphereVisible | 0};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(group.currentStates()[i], want[i]) << i;
    EXPECT_EQ(group.getDistanceBand(0), 2);
    EXPECT_FALSE(group.isVisible(0));
}

TEST_P(CullingGroupTest, AVisibleSphereMovingInABandIsOneEventOfTheVisiblePass) {
    std::vector<Sphere> spheres = {{{0, 2, -30}, 0}, {{0, 2, -12}, 0}};
    CullingGroup group;
    group.setBoundingSpheres(spheres.data(), 2, 1);
    const float bands[] = {10.0f, 20.0f, FLT_MAX};
    group.setDistanceBands(bands, 3);
    group.setTargetCamera(kCamera);
    group.setReferencePoint(Vector3(0, 2, 0));
    // The first cull only sets the previous states; its events are dropped before the second one.
    cull(cameraAt(Vector3(0, 2, 0)));
    // The group reads the caller's array again on each cull, so moving a sphere needs no further
    // call. Squared distance 900 was above 100 and 400; 225 is above 100 only.
    spheres[0].center.z = -15.0f;                 // band 2 -> 1, visible
    spheres[1].center = Vector3(0, 2, 40);        // behind: becomes invisible
    sent.clear();
    cull(cameraAt(Vector3(0, 2, 0)));
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].events.size(), 1u);
    EXPECT_EQ(sent[0].events[0].index, 0);
    EXPECT_EQ(sent[0].events[0].previousState, kCullingSphereVisible | 2);
    EXPECT_EQ(sent[0].events[0].currentState, kCullingSphereVisible | 1);
    // The sphere that went out of view comes in the second call, although it was visible before:
    // the new state decides which call carries an event.
    ASSERT_EQ(sent[1].events.size(), 1u);
    EXPECT_EQ(sent[1].events[0].index, 1);
    EXPECT_EQ(sent[1].events[0].currentState & kCullingSphereVisible, 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, CullingGroupTest, ::testing::Values(0, 8));

using CullingGroupConfiguration = CullingGroupTest;

TEST_P(CullingGroupConfiguration, DistanceBandsRefusedUnchanged) {
    CullingGroup group;
    std::vector<float> many(128);
    for (int32_t i = 0; i < 128; ++i) many[i] = float(i + 1);
    const float descending[] = {10.0f, 5.0f};
    const struct {
        const float* values;
        int32_t count;
        int32_t bandsAfter;
        const char* reported;  // null: accepted silently
    } cases[] = {
        {many.data(), 127, 127, nullptr},
        {many.data(), 128, 127, "127"},
        {descending, 2, 127, "must not decrease"},
        {nullptr, 5, 0, nullptr},
    };
    // The cases share one group and depend on their order. The first sets 127 bands, the two
    // refused ones must leave those in place, and a null array clears them whatever its count
    // says.
    for (const auto& c : cases) {
        ReportCapture capture;
        group.setDistanceBands(c.values, c.count);
        // A sphere beyond the last band gets the count itself as its band. 127 is the largest
        // number that fits in the seven bits below the visible flag.
        EXPECT_EQ(group.bandCount(), c.bandsAfter) << c.count;
        if (c.reported != nullptr) {
            EXPECT_EQ(capture.count(), 1u) << c.count;
            EXPECT_TRUE(capture.contains(c.reported)) << c.count;
        } else {
            EXPECT_EQ(capture.count(), 0u) << c.count;
        }
    }
}

TEST_P(CullingGroupConfiguration, CountsErasesAndTheRegistry) {
    std::vector<Sphere> spheres = randomSpheres(5, 3);
    // Erasing rearranges the caller's own array, so a copy is needed to know which sphere was
    // where.
    const std::vector<Sphere> original = spheres;
    CullingGroup group;
    group.setBoundingSpheres(spheres.data(), 5, 11);
    {
        ReportCapture capture;
        // The array was registered with 5 spheres, so a count of 6 is refused with one report and
        // the old count stays.
        group.setBoundingSphereCount(6);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(group.sphereCount(), 5);
    }
    group.currentStates()[4] = 0x83;
    group.eraseSwapBack(4);  // the last: only the count drops
    EXPECT_EQ(group.sphereCount(), 4);
    EXPECT_EQ(spheres[4].center.x, original[4].center.x);
    // Erasing index 1 moves the last entry, index 3, into its place. The marked state 0x81 shows
    // that the state byte travels together with its sphere.
    group.currentStates()[3] = 0x81;
    group.eraseSwapBack(1);
    EXPECT_EQ(group.sphereCount(), 3);
    EXPECT_EQ(spheres[1].center.x, original[3].center.x);
    EXPECT_EQ(group.currentStates()[1], 0x81);
    {
        ReportCapture capture;
        // With 3 spheres left the valid indices are 0 to 2, so 3 is just out of range and must be
        // reported without changing anything.
        group.eraseSwapBack(3);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(group.sphereCount(), 3);
    }

    CullingGroupRegistry* registry = getCullingGroupRegistry();
    CullingGroup second, third;
    // New groups are enabled and registered from the start, so the three groups stand at 0, 1 and
    // 2.
    ASSERT_EQ(registry->groups.size(), 3);
    second.setEnabled(true);  // already: nothing
    EXPECT_EQ(registry->groups.size(), 3);
    group.setEnabled(false);
    EXPECT_EQ(registry->groups.size(), 2);
    // Removing the first group moves the last one into its slot, and that group's stored index has
    // to follow, or its own later removal would hit the wrong entry.
    EXPECT_EQ(third.registryIndex(), 0);
    EXPECT_EQ(registry->groups[0], &third);
    group.setEnabled(false);
    EXPECT_EQ(registry->groups.size(), 2);
    group.setEnabled(true);
    // Enabling again appends at the end and does not restore the old slot; the order is now third,
    // second, group.
    EXPECT_EQ(group.registryIndex(), 2);

    // The same array again frees the new handle; another array frees the old one.
    freed.clear();
    // The group still holds handle 11 for this array, so the extra handle 12 is freed at once.
    // Only the switch to another array below lets go of 11.
    group.setBoundingSpheres(spheres.data(), 5, 12);
    EXPECT_EQ(freed, std::vector<int32_t>{12});
    std::vector<Sphere> other(3);
    group.setBoundingSpheres(other.data(), 3, 13);
    EXPECT_EQ(freed, (std::vector<int32_t>{12, 11}));
    EXPECT_EQ(group.sphereArrayHandle(), 13);
}

TEST_P(CullingGroupConfiguration, QueryIndicesMatchesScanAndLimit) {
    std::vector<Sphere> spheres(8);
    CullingGroup group;
    group.setBoundingSpheres(spheres.data(), 8, 1);
    const uint8_t states[] = {0x80, 0x01, 0x81, 0x80, 0x00, 0x81, 0x02, 0x80};
    for (int32_t i = 0; i < 8; ++i) group.currentStates()[i] = states[i];
    int32_t out[8] = {};
    const struct {
        bool visible;
        int32_t band, flags, length, first;
        bool withOutput;
        std::vector<int32_t> want;
        int32_t count;
    } cases[] = {
        {true, 0, 0, 8, 0, true, {0, 3, 7}, 3},
        {true, 0, kCullingQueryAnyBand, 8, 0, true, {0, 2, 3, 5, 7}, 5},
        {false, 1, kCullingQueryAnyVisibility, 8, 0, true, {1, 2, 5}, 3},
        {true, 0, 3, 8, 6, true, {6, 7}, 2},
        {true, 0, kCullingQueryAnyBand, 3, 1, true, {2, 3}, 2},  // scans 1..3 only
        {true, 0, kCullingQueryAnyBand, 0, 1, false, {}, 4},     // counting runs to the end
    };
    for (const auto& c : cases) {
        // The length limits how many spheres are scanned, not how many matches are returned. From
        // index 1 with length 3 only 1 to 3 are examined, so 2 and 3 match while 5 and 7 are not
        // reached. Without an output array the length is ignored, and the same query counts 2, 3,
        // 5 and 7.
        const int32_t found =
            group.queryIndices(c.visible, c.band, c.flags, c.withOutput ? out : nullptr, c.length, c.first);
        EXPECT_EQ(found, c.count);
        if (c.withOutput) {
            EXPECT_EQ(std::vector<int32_t>(out, out + found), c.want);
        }
    }
}

TEST_P(CullingGroupConfiguration, QueryIndicesOverManySpheresMatchABruteForceScan) {
    std::vector<Sphere> spheres(1000);
    CullingGroup group;
    group.setBoundingSpheres(spheres.data(), 1000, 1);
    std::mt19937 random(11);
    // The mask keeps the visible flag and bands 0 to 3, so the queried bands 0 and 3 occur, while
    // 200 can match only when the band is ignored.
    for (int32_t i = 0; i < 1000; ++i) group.currentStates()[i] = uint8_t(random() & 0x83);
    std::vector<int32_t> out(1000, -7);
    for (int32_t flags = 0; flags < 4; ++flags) {
        for (int32_t band : {0, 3, 200}) {
            for (bool visible : {false, true}) {
                // Besides the full range and a short one, 990 with length 50 has just 10 spheres
                // left to scan, and 1200 starts past the end and must find none.
                for (auto [first, length] : {std::pair{0, 1000}, std::pair{5, 37}, std::pair{990, 50}, std::pair{1200, 4}}) {
                    std::vector<int32_t> want;
                    for (int32_t i = first; i < 1000 && i < first + length; ++i) {
                        const uint8_t st = group.currentStates()[i];
                        // Flag bit 1 drops the visibility condition and bit 2 the band condition;
                        // with both set each scanned index matches.
                        if (((flags & 1) != 0 || ((st & 0x80) != 0) == visible) && ((flags & 2) != 0 || (st & 0x7F) == band)) {
                            want.push_back(i);
                        }
                    }
                    std::fill(out.begin(), out.end(), -7);
                    const int32_t found = group.queryIndices(visible, band, flags, out.data(), length, first);
                    ASSERT_EQ(std::vector<int32_t>(out.begin(), out.begin() + found), want)
                        << flags << " " << band << " " << visible << " " << first;
                    // When all 1000 match there is no element after the last one to look at.
                    if (found < 1000) {
                        EXPECT_EQ(out[size_t(found)], -7) << "nothing past the matches is written";
                    }
                }
            }
        }
    }
}

// The alias gives these tests a suite name of their own, so they run only without a scheduler and
// are not repeated with 8 workers.
INSTANTIATE_TEST_SUITE_P(Scheduler, CullingGroupConfiguration, ::testing::Values(0));

}  // namespace
}  // namespace engine::test
