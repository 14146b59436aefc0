#pragma once
// The maths binding tests' frame: the motion tests' process set-up (every
// binding module registered at the runtime's set-up) with the fixture
// scripts of namespace MathsTests, the gradient noise in its slot, and
// bit-for-bit comparison of float results.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MotionTestSupport.h"
#include "script/bindings/MathBindings.h"
#include "wind/GradientNoise.h"

namespace engine::test {

class MathsBindingTest : public MotionBindingTest {
protected:
    void SetUp() override {
        fixtureNamespace = "MathsTests";
        installScriptNoiseFunction(&gradientNoise2D);
        MotionBindingTest::SetUp();
    }
    void TearDown() override {
        MotionBindingTest::TearDown();
        installScriptNoiseFunction(nullptr);
    }
};

// The floats of a value, in memory order.
template <typename Value>
std::vector<float> floatsOf(const Value& value) {
    static_assert(sizeof(Value) % sizeof(float) == 0);
    std::vector<float> out(sizeof(Value) / sizeof(float));
    std::memcpy(out.data(), &value, sizeof(Value));
    return out;
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const std::vector<float>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Equal bit for bit (so -0 differs from 0 and a NaN equals itself).
inline ::testing::AssertionResult sameBits(const std::vector<float>& expected, const std::vector<float>& actual) {
    if (expected.size() == actual.size() &&
        (expected.empty() || std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) == 0)) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "expected {";
    for (float f : expected) failure << f << " ";
    failure << "} got {";
    for (float f : actual) failure << f << " ";
    return failure << "}";
}

}  // namespace engine::test
