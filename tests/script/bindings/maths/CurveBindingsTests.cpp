/*
 * Checks the curve calls a script makes by reading back the stored keys, wrap modes and evaluated
 * values as flat float lists. Expected lists are either written out by hand or taken from a native
 * KeyframeCurve given the same keys and steps. Make has to come first in a test: the later calls
 * pass no curve and act on the one Make left behind. Comparisons go through sameBits, so even a
 * last-bit difference between script and engine fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MathsTestSupport.h"
#include "math/KeyframeCurve.h"
#include "script/bindings/InternalCallConventions.h"

namespace engine::test {
namespace {

using CurveBindingsTest = MathsBindingTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Four floats per key in the order time, value, in slope, out slope, which is also the order Keys
// returns: {2, 20, 1, 2} becomes 2, 20, 1, 2. Changing the order here breaks every comparison with
// the script's lists.
std::vector<float> flatKeys(std::initializer_list<Keyframe> keys) {
    std::vector<float> flat;
    for (const Keyframe& k : keys) flat.insert(flat.end(), {k.time, k.value, k.inSlope, k.outSlope});
    return flat;
}

TEST_F(CurveBindingsTest, SetKeysSortsByTimeAndDropsKeysThatAreNotFinite) {
    struct Case {
        const char* what;
        std::vector<float> keys;
        std::vector<float> stored;
    };
    // A NaN value or an infinite time removes the whole key, while non-finite slopes stay. The
    // filter therefore looks at time and value, not at the slopes.
    const Case cases[] = {
        {"sorted", flatKeys({{2, 20, 1, 2}, {0, 0, 3, 4}, {1, 10, 5, 6}}),
         flatKeys({{0, 0, 3, 4}, {1, 10, 5, 6}, {2, 20, 1, 2}})},
        {"NaN value", flatKeys({{0, 1}, {1, kNaN}, {2, 3}}), flatKeys({{0, 1}, {2, 3}})},
        {"infinite time", flatKeys({{kInfinity, 1}, {1, 2}}), flatKeys({{1, 2}})},
        {"slopes are kept", flatKeys({{0, 1, kInfinity, kNaN}}), flatKeys({{0, 1, kInfinity, kNaN}})},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        // Both ways in, making a curve from keys and setting keys on an existing one, must sort
        // and filter alike.
        call("Curves", "Make", {c.keys});
        EXPECT_TRUE(sameBits(c.stored, floats("Curves", "Keys", {}))) << c.what;
        call("Curves", "SetKeys", {c.keys});
        EXPECT_TRUE(sameBits(c.stored, floats("Curves", "Keys", {}))) << c.what << " (set keys)";
    }
}

TEST_F(CurveBindingsTest, AddingAKeyAtAnExistingTimeReturnsMinusOneAndChangesNothing) {
    call("Curves", "Make", {flatKeys({{0, 0}, {1, 1}, {2, 0}})});
    const std::vector<float> before = floats("Curves", "Keys", {});
    EXPECT_EQ(integer("Curves", "AddKey", {1.0f, 5.0f}), -1);
    EXPECT_EQ(integer("Curves", "AddKeyRecord", {flatKeys({{2, 9, 1, 1}})}), -1);
    EXPECT_TRUE(sameBits(before, floats("Curves", "Keys", {})));
    // 1.5 lands after the keys at 0, 1 and 2's first two, so its index is 2; the record at -1 then
    // goes in front, at index 0. Five keys of four floats give the 20 below.
    EXPECT_EQ(integer("Curves", "AddKey", {1.5f, 5.0f}), 2);
    EXPECT_EQ(integer("Curves", "AddKeyRecord", {flatKeys({{-1, 3, 7, 8}})}), 0);
    const std::vector<float> keys = floats("Curves", "Keys", {});
    ASSERT_EQ(keys.size(), 20u);
    EXPECT_TRUE(sameBits(flatKeys({{-1, 3, 7, 8}}), {keys.begin(), keys.begin() + 4})) << "slopes stored unchanged";
}

TEST_F(CurveBindingsTest, AddKeySmoothsTheNewKeyAndItsNeighboursAsTheEngineDoes) {
    call("Curves", "Make", {flatKeys({{0, 0}, {2, 4}})});
    EXPECT_EQ(integer("Curves", "AddKey", {1.0f, 3.0f}), 1);
    // The reference curve takes the same two keys and the same insertion, so the slopes need not
    // be worked out by hand.
    KeyframeCurve native;
    const Keyframe keys[] = {{0, 0}, {2, 4}};
    native.assignKeys(keys, 2);
    EXPECT_EQ(native.addKeySmoothed(1.0f, 3.0f), 1);
    std::vector<float> expected;
    for (const Keyframe& k : native.keys()) expected.insert(expected.end(), {k.time, k.value, k.inSlope, k.outSlope});
    EXPECT_TRUE(sameBits(expected, floats("Curves", "Keys", {})));
}

TEST_F(CurveBindingsTest, WrapModesTranslateBetweenScriptAndEngineValues) {
    struct Case {
        int32_t script;
        int32_t engineCode;
        int32_t readBack;
    };
    // The mapping loses information: 1 and -7 both fall to engine code 2, which reads back as 8
    // and not as the number passed in.
    const Case cases[] = {{2, 1, 2}, {4, 0, 4}, {0, 3, 0}, {1, 2, 8}, {8, 2, 8}, {-7, 2, 8}};
    ScriptObject* curveObject = call("Curves", "Make", {flatKeys({{0, 0}, {1, 1}})});
    ASSERT_NE(curveObject, nullptr);
    // The wrapper's native object is the curve the script calls work on, so the engine codes can
    // be read straight from it after each WrapModes call.
    auto* native = static_cast<KeyframeCurve*>(scriptWrapperNativePointer(curveObject));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->preWrapCode(), 2) << "new curves clamp";
    EXPECT_EQ(native->extra(), kKeyframeCurveDefaultExtra);
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits({float(c.readBack), float(c.readBack)}, floats("Curves", "WrapModes", {c.script})))
            << c.script;
        EXPECT_EQ(native->preWrapCode(), c.engineCode) << c.script;
        EXPECT_EQ(native->postWrapCode(), c.engineCode) << c.script;
    }
}

TEST_F(CurveBindingsTest, KeyIndexesOutsideTheKeysRaiseIndexOutOfRange) {
    call("Curves", "Make", {flatKeys({{0, 0}, {1, 1}, {2, 0}})});
    const std::vector<float> before = floats("Curves", "Keys", {});
    for (const char* what : {"key", "move", "remove", "smooth"}) {
        // With three keys, 3 is the first index past the end and -1 the first before the start.
        for (int32_t index : {3, -1}) {
            const std::string raised = text("Curves", "Misuse", {what, index});
            EXPECT_NE(raised.find("IndexOutOfRange"), std::string::npos) << what << " " << index << ": " << raised;
        }
        EXPECT_EQ(text("Curves", "Misuse", {what, 2}), "none") << what;
        // A valid move, remove or smooth may alter the curve. The next round needs three keys
        // again, or index 2 would itself be out of range after a removal.
        call("Curves", "SetKeys", {before});
    }
    EXPECT_TRUE(sameBits(before, floats("Curves", "Keys", {})));
}

TEST_F(CurveBindingsTest, MoveAndRemoveKeysAsTheEngineDoes) {
    call("Curves", "Make", {flatKeys({{0, 0}, {1, 1}, {2, 0}})});
    // Moving key 0 to time 3 puts it behind the keys at 1 and 2, so the call returns its new
    // index, 2. Removing index 1 afterwards drops the key at time 2.
    EXPECT_EQ(integer("Curves", "MoveKey", {0, flatKeys({{3, 7}})}), 2);
    EXPECT_TRUE(sameBits(flatKeys({{1, 1}, {2, 0}, {3, 7}}), floats("Curves", "Keys", {})));
    call("Curves", "RemoveKey", {1});
    EXPECT_TRUE(sameBits(flatKeys({{1, 1}, {3, 7}}), floats("Curves", "Keys", {})));
}

TEST_F(CurveBindingsTest, EvaluationEqualsTheNativeCurvesInEveryWrapMode) {
    // The infinite out slope at time 2 brings a non-finite slope into the segment from 2 to 3.
    const Keyframe keys[] = {{0, 0, 0, 1}, {0.5f, 2, -1, -1}, {1.25f, -1, 0, 0}, {2, 3, 2, kInfinity}, {3, 1, 0, 0}};
    const std::vector<float> flat = flatKeys({keys[0], keys[1], keys[2], keys[3], keys[4]});
    std::vector<float> times;
    // The keys span 0 to 3, so -4 to 7 reaches more than one full length beyond either end and
    // makes the wrapping show. The extra times hit both ends and an inner key exactly, and add
    // NaN.
    for (float t = -4.0f; t <= 7.0f; t += 0.173f) times.push_back(t);
    times.insert(times.end(), {0.0f, 3.0f, 0.5f, kNaN});
    for (int32_t mode : {8, 0, 2, 4}) {
        call("Curves", "Make", {flat});
        call("Curves", "WrapModes", {mode});
        KeyframeCurve native;
        native.assignKeys(keys, 5);
        native.setPreWrapMode(mode);
        native.setPostWrapMode(mode);
        std::vector<float> expected;
        for (float t : times) expected.push_back(native.evaluate(t));
        EXPECT_TRUE(sameBits(expected, floats("Curves", "Evaluate", {times}))) << "mode " << mode;
    }
}

// Key 1 sits between a rise of 3 per unit and a fall of 1 per unit, so its two sides pull the
// slope in different directions.
TEST_F(CurveBindingsTest, SmoothTangentsAsTheEngineDoes) {
    const Keyframe keys[] = {{0, 0}, {1, 3}, {3, 1}};
    call("Curves", "Make", {flatKeys({keys[0], keys[1], keys[2]})});
    call("Curves", "Smooth", {1, 0.25f});
    KeyframeCurve native;
    native.assignKeys(keys, 3);
    native.smoothTangent(1, 0.25f);
    std::vector<float> expected;
    for (const Keyframe& k : native.keys()) expected.insert(expected.end(), {k.time, k.value, k.inSlope, k.outSlope});
    EXPECT_TRUE(sameBits(expected, floats("Curves", "Keys", {})));
}

}  // namespace
}  // namespace engine::test
