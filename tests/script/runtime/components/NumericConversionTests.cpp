// The numbers a call with an optional argument converts between.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ScriptManagerTestSupport.h"
#include "platform/ScriptRuntimeApi.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::test {
namespace {

using NumericConversionTest = ScriptManagerTest;

// Copies the raw bytes of value to just behind the object header. Nothing checks T against the
// class, so the caller must pair them: int32_t with int32Class writes 4 bytes, double with
// doubleClass writes 8.
template <typename T>
ScriptObject* box(ScriptClass* type, T value) {
    ScriptObject* boxed = newScriptObject(type);
    std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, &value, sizeof value);
    return boxed;
}

// Widens the payload to double, which holds each int32 and float exactly, so one comparison serves
// the three wanted types. A code other than int32 or float32 is read as a double.
double payload(ScriptObject* boxed, int32_t code) {
    const char* at = reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize;
    if (code == kScriptTypeCodeInt32) {
        int32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    if (code == kScriptTypeCodeFloat32) {
        float value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    double value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A conversion may lose precision but not range. 16777217 is 2^24 + 1, one more than a float can
// hold exactly, and rounds to 16777216; 3e9 is above 2147483647 and is refused with null, as is
// NaN. Booleans and the type code 10 take no part in the conversions.
TEST_F(NumericConversionTest, BetweenIntegersAndFloats) {
    const CommonScriptClasses& common = manager->commonClasses();
    struct Case {
        const char* name;
        ScriptObject* value;
        int32_t wanted;
        bool converts;
        double expected;
    } cases[] = {
        {"int to double", box(common.int32Class, int32_t(-7)), kScriptTypeCodeFloat64, true, -7.0},
        {"int to float rounds", box(common.int32Class, int32_t(16777217)), kScriptTypeCodeFloat32, true, 16777216.0},
        {"float to int truncates", box(common.singleClass, -2.75f), kScriptTypeCodeInt32, true, -2.0},
        {"double to int truncates", box(common.doubleClass, 3.99), kScriptTypeCodeInt32, true, 3.0},
        {"double to float rounds", box(common.doubleClass, 0.1), kScriptTypeCodeFloat32, true, double(0.1f)},
        {"float to double", box(common.singleClass, 0.5f), kScriptTypeCodeFloat64, true, 0.5},
        {"double beyond the integers", box(common.doubleClass, 3e9), kScriptTypeCodeInt32, false, 0},
        {"NaN to int", box(common.doubleClass, std::numeric_limits<double>::quiet_NaN()), kScriptTypeCodeInt32, false,
         0},
        {"bool to int", box(common.booleanClass, uint8_t(1)), kScriptTypeCodeInt32, false, 0},
        {"int to 64-bit int", box(common.int32Class, int32_t(1)), 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptObject* converted = convertNumericScriptValue(c.value, c.wanted);
        ASSERT_EQ(converted != nullptr, c.converts);
        if (!c.converts) continue;
        // A real conversion hands back a new box and not the one passed in.
        EXPECT_NE(converted, c.value);
        EXPECT_EQ(payload(converted, c.wanted), c.expected);
    }
    // When the value already has the wanted type, the very same object comes back without a new
    // box; null stays null.
    ScriptObject* same = box(common.int32Class, int32_t(5));
    EXPECT_EQ(convertNumericScriptValue(same, kScriptTypeCodeInt32), same);
    EXPECT_EQ(convertNumericScriptValue(nullptr, kScriptTypeCodeInt32), nullptr);
}

}  // namespace
}  // namespace engine::test
