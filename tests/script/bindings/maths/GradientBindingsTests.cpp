/*
 * Checks the gradient calls a script makes against a native Gradient or against values written
 * out. Colour keys cross as five floats (red, green, blue, alpha, time) and alpha keys as two
 * (alpha, time). Make comes first in the tests that set or read keys, since the later calls name
 * no gradient and use the one it made. The last two tests turn to lifetime: what a release leaves
 * in the wrapper, and whether dropped gradients give their memory back.
 */
#include <gtest/gtest.h>

#include "MathsTestSupport.h"
#include "core/memory/GlobalAllocator.h"
#include "math/Gradient.h"
#include "script/bindings/InternalCallConventions.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using GradientBindingsTest = MathsBindingTest;

// Key i has red 0.1 * i and time i / 8, so the keys are already in time order, and even the ninth,
// at 8 / 8 = 1, stays within 0 to 1. A refusal of nine can then only come from their number.
std::vector<float> colourKeys(int count) {
    std::vector<float> flat;
    for (int i = 0; i < count; ++i) flat.insert(flat.end(), {0.1f * float(i), 0.5f, 1.0f, 0.25f, float(i) / 8.0f});
    return flat;
}

TEST_F(GradientBindingsTest, ANewGradientIsOpaqueWhiteWithKeysAtZeroAndOne) {
    call("Gradients", "Make", {});
    // Two white keys, at times 0 and 1; the alpha list below is likewise 1 at 0 and 1 at 1.
    EXPECT_TRUE(sameBits({1, 1, 1, 1, 0, 1, 1, 1, 1, 1}, floats("Gradients", "ColorKeys", {})));
    EXPECT_TRUE(sameBits({1, 0, 1, 1}, floats("Gradients", "AlphaKeys", {})));
}

TEST_F(GradientBindingsTest, AtMostEightKeysAreAcceptedAndANullListChangesNothing) {
    call("Gradients", "Make", {});
    const std::vector<float> original = floats("Gradients", "ColorKeys", {});
    struct Case {
        const char* what;
        int colourCount;  // -1: a null list
        bool accepted;
    };
    // The refused lists come first because they are compared with the keys Make gave. The accepted
    // eight replace those keys, so they must stay last.
    const Case cases[] = {{"nine", 9, false}, {"null", -1, false}, {"eight", 8, true}};
    for (const Case& c : cases) {
        // A new capture for each case keeps the reports of one case out of the next one's count.
        ReportCapture capture;
        if (c.colourCount < 0) {
            call("Gradients", "SetNullColorKeys", {});
        } else {
            call("Gradients", "SetColorKeys", {colourKeys(c.colourCount)});
        }
        const std::vector<float> keys = floats("Gradients", "ColorKeys", {});
        if (c.accepted) {
            EXPECT_EQ(capture.count(), 0u) << c.what;
            // Eight keys of five floats each.
            EXPECT_EQ(keys.size(), 40u) << c.what;
        } else {
            EXPECT_EQ(capture.count(), 1u) << c.what;
            EXPECT_TRUE(sameBits(original, keys)) << c.what;
        }
    }
    ReportCapture capture;
    call("Gradients", "SetColorKeys", {colourKeys(9)});
    EXPECT_TRUE(capture.contains("at most 8")) << "names the limit";
    EXPECT_TRUE(capture.contains("9 were given")) << "and the count";
}

TEST_F(GradientBindingsTest, ColourKeysReadBackQuantisedWithAlphaOne) {
    call("Gradients", "Make", {});
    // The colour keys go in with the later time first and with alphas of 0 and 0.3. They must come
    // back in time order and with alpha 1.
    call("Gradients", "SetKeys", {std::vector<float>{0.2f, 0.4f, 0.6f, 0.0f, 0.75f, 1, 0, 0, 0.3f, 0.25f},
                                  std::vector<float>{0.0f, 0.0f, 0.5f, 1.0f}});
    Gradient native;
    const GradientColorKey colours[] = {{{0.2f, 0.4f, 0.6f, 0.0f}, 0.75f}, {{1, 0, 0, 0.3f}, 0.25f}};
    const GradientAlphaKey alphas[] = {{0.0f, 0.0f}, {0.5f, 1.0f}};
    native.setKeys(colours, 2, alphas, 2);
    std::vector<float> expectedColours, expectedAlphas;
    // Colour and alpha keys share the native keys array: entry i holds the rgb of colour key i and
    // the a of alpha key i, while counts and times are kept apart. Reading keys[i].a as the alpha
    // of colour key i would be wrong. The divisions by 255 and 65535 turn the stored numbers back
    // into the 0 to 1 range the script sees.
    for (int i = 0; i < native.colorKeyCount; ++i) {
        expectedColours.insert(expectedColours.end(),
                               {native.keys[i].r / 255.0f, native.keys[i].g / 255.0f, native.keys[i].b / 255.0f, 1.0f,
                                native.colorTimes[i] / 65535.0f});
    }
    for (int i = 0; i < native.alphaKeyCount; ++i) {
        expectedAlphas.insert(expectedAlphas.end(), {native.keys[i].a / 255.0f, native.alphaTimes[i] / 65535.0f});
    }
    EXPECT_TRUE(sameBits(expectedColours, floats("Gradients", "ColorKeys", {})));
    EXPECT_TRUE(sameBits(expectedAlphas, floats("Gradients", "AlphaKeys", {})));
    const std::vector<float> colourKeysRead = floats("Gradients", "ColorKeys", {});
    ASSERT_EQ(colourKeysRead.size(), 10u);
    EXPECT_EQ(colourKeysRead[0], 1.0f) << "sorted: the red key at 0.25 first";
}

TEST_F(GradientBindingsTest, EvaluationClampsTheTimeAndFollowsTheBlendMode) {
    call("Gradients", "Make", {});
    call("Gradients", "SetKeys", {std::vector<float>{1, 0, 0, 1, 0, 0, 0, 1, 1, 1}, std::vector<float>{1, 0, 0.2f, 1}});
    Gradient native;
    const GradientColorKey colours[] = {{{1, 0, 0, 1}, 0}, {{0, 0, 1, 1}, 1}};
    const GradientAlphaKey alphas[] = {{1, 0}, {0.2f, 1}};
    native.setKeys(colours, 2, alphas, 2);
    // The engine evaluates four times in one call, so the same time fills all four and the first
    // result is used. The capture is by reference, which lets the loop below switch
    // native.blendMode between calls.
    auto engineAt = [&native](float t) {
        const float times[4] = {t, t, t, t};
        ColorRGBA32 out[4];
        if (native.blendMode == kGradientBlendModeBlend) {
            evaluateGradientBlended(native, out, times);
        } else {
            evaluateGradientStepped(native, out, times);
        }
        return std::vector<float>{out[0].r / 255.0f, out[0].g / 255.0f, out[0].b / 255.0f, out[0].a / 255.0f};
    };
    for (int32_t mode : {0, 1}) {
        call("Gradients", "SetBlendMode", {mode});
        native.blendMode = mode;
        for (float t : {0.0f, 0.3f, 0.5f, 0.99f, 1.0f}) {
            EXPECT_TRUE(sameBits(engineAt(t), floats("Gradients", "Evaluate", {t}))) << mode << " at " << t;
        }
        // Times before 0 and after 1 must give exactly the result at the nearer end, in both
        // modes.
        EXPECT_TRUE(sameBits(floats("Gradients", "Evaluate", {0.0f}), floats("Gradients", "Evaluate", {-0.5f})));
        EXPECT_TRUE(sameBits(floats("Gradients", "Evaluate", {1.0f}), floats("Gradients", "Evaluate", {1.5f})));
    }
    // The loop ends in mode 1, so mode 0 is set again before the fixed values are checked.
    call("Gradients", "SetBlendMode", {0});
    EXPECT_TRUE(sameBits({1, 0, 0, 1}, floats("Gradients", "Evaluate", {-0.5f})));
    // The last alpha key is 0.2, and 0.2 * 255 = 51, hence 51 / 255 here.
    EXPECT_TRUE(sameBits({0, 0, 1, 51 / 255.0f}, floats("Gradients", "Evaluate", {1.5f})));
}

TEST_F(GradientBindingsTest, ReleasingTwiceFreesOnceAndLaterCallsRaise) {
    ScriptObject* gradient = call("Gradients", "Make", {});
    // The pointer is checked before the release as well, so that the null found afterwards is
    // known to come from the release.
    ASSERT_NE(scriptWrapperNativePointer(gradient), nullptr);
    const std::string raised = text("Gradients", "ReleaseTwice", {});
    EXPECT_NE(raised.find("NullReference"), std::string::npos) << raised;
    EXPECT_NE(raised.find("null"), std::string::npos) << "with the message: " << raised;
    EXPECT_EQ(scriptWrapperNativePointer(gradient), nullptr);
    // The key lists are checked before the receiver: a too-long list only reports.
    ReportCapture capture;
    EXPECT_EQ(text("Gradients", "SetKeysOnReleased", {9}), "none");
    EXPECT_EQ(capture.count(), 1u);
    // Two keys pass the length check, so this call gets as far as the released receiver and
    // raises.
    EXPECT_NE(text("Gradients", "SetKeysOnReleased", {2}).find("NullReference"), std::string::npos);
}

TEST_F(GradientBindingsTest, TheFinaliserFreesWhatNoReleaseFreed) {
    // The growth allowed is 100 gradients' worth of bytes, half of what one call asks for. If a
    // whole batch of 200 stayed allocated, the bound would be exceeded.
    const size_t before = GlobalAllocator::instance().totalUsedBytes();
    call("Gradients", "Churn", {200});
    call("Gradients", "Churn", {200});
    // The finaliser of each dropped gradient ran: released ones free nothing
    // more (a double free would stop the run under the address checker).
    EXPECT_LT(GlobalAllocator::instance().totalUsedBytes(), before + 100 * sizeof(Gradient));
}

}  // namespace
}  // namespace engine::test
