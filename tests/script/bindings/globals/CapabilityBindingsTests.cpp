/*
 * Calls the Capabilities fixture scripts and compares the text they return with what the native
 * side holds. Most tests write the GPU capability record directly and then read it through the
 * bindings, which shows that the answers follow the record. That record is shared by the whole
 * process, so the fixture class copies it before each test and puts it back afterwards. The last
 * tests cover script objects that stand for a native object: with none attached, with one
 * attached, and after it was destroyed.
 */
#include <gtest/gtest.h>

#include <string>

#include "GlobalsTestSupport.h"
#include "gfx/device/GpuCaps.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/NativeCapabilityObject.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// An outside capability object that answers its operation's number and keeps the index it was asked.
class AnsweringObject final : public NativeCapabilityObject {
public:
    // Each operation gives a different number, so the joined text shows which operations the
    // script reached and in what order.
    int32_t queryA() override { return 1; }
    int32_t queryB() override { return 2; }
    int32_t queryC() override { return 3; }
    int32_t queryD() override { return 4; }
    int32_t queryAt(int32_t index) override {
        askedIndex = index;
        return 50 + index;
    }
    int32_t queryE() override { return 6; }
    // The two results tell which bool arrived, not only that the call was made.
    int32_t applySetting(bool value) override { return value ? 71 : 70; }
    // Starts at a value no test asks for, so an index of 0 seen later must really have been passed
    // in.
    int32_t askedIndex = -100;
};

// Lets tests change the capability record freely, by saving it before each test and restoring it
// after.
class CapabilityBindingsTest : public GlobalsBindingTest {
protected:
    // The base set-up runs first, so the copy includes whatever it put into the record.
    void SetUp() override {
        GlobalsBindingTest::SetUp();
        saved = *getGpuCaps();
    }
    // The record is put back before the base tears down, so that code sees the same values it left
    // after its set-up.
    void TearDown() override {
        *getGpuCaps() = saved;
        GlobalsBindingTest::TearDown();
    }
    GpuCaps saved;
};

TEST_F(CapabilityBindingsTest, FormatsOutsideTheirTablesRaiseAndTheEndsAnswer) {
    GpuCaps& caps = *getGpuCaps();
    // Both ends of each range are set, one true and one false, so neither a fixed answer nor an
    // index that is off by one would pass. The texture table starts at 1 and the render texture
    // table at 0, which makes format 0 an error in the first and valid in the second.
    caps.textureFormatSupported[1] = true;
    caps.textureFormatSupported[61] = false;
    caps.renderTextureFormatSupported[0] = false;
    caps.renderTextureFormatSupported[22] = true;
    const struct {
        const char* table;
        int32_t format;
        const char* answer;
    } cases[] = {
        {"TextureFormat", 1, "True"},
        {"TextureFormat", 61, "False"},
        {"TextureFormat", 0, "ArgumentException: Texture format 0 is out of range 1..61"},
        {"TextureFormat", 62, "ArgumentException: Texture format 62 is out of range 1..61"},
        {"TextureFormat", -1, "ArgumentException: Texture format -1 is out of range 1..61"},
        {"RenderTextureFormat", 0, "False"},
        {"RenderTextureFormat", 22, "True"},
        {"RenderTextureFormat", 23, "ArgumentException: Render texture format 23 is out of range 0..22"},
        {"RenderTextureFormat", -1, "ArgumentException: Render texture format -1 is out of range 0..22"},
    };
    for (const auto& c : cases) EXPECT_EQ(text("Capabilities", c.table, {c.format}), c.answer) << c.table << c.format;
    // The same format now gives the other answer, so the binding reads the record on each call.
    caps.textureFormatSupported[61] = true;
    EXPECT_EQ(text("Capabilities", "TextureFormat", {61}), "True");
}

TEST_F(CapabilityBindingsTest, BeforeADeviceFillsTheRecordTheDefaultsAnswer) {
    getGpuCaps()->resetToDefaults();
    EXPECT_EQ(getGpuCaps()->graphicsTier, 2);
    EXPECT_EQ(text("Capabilities", "Limits", {}),
              "256 128 1 0 False False False True False False False True True True");
    // With the defaults the three texts are empty and the three numbers are 0, which leaves just
    // the separators between them.
    EXPECT_EQ(text("Capabilities", "Texts", {}), "|||0|0|0");
}

TEST_F(CapabilityBindingsTest, FilledValuesReadAsTheDeviceSetThem) {
    GpuCaps& caps = *getGpuCaps();
    caps.resetToDefaults();
    caps.deviceName = "Fixture GPU";
    caps.deviceText1 = "Vendor";
    // This text must not appear in the result: the script's three texts come from deviceName,
    // deviceText1 and deviceText3.
    caps.deviceText2 = "not read";
    caps.deviceText3 = "4.5";
    caps.deviceInfo1 = 7;
    caps.deviceInfo2 = 8;
    caps.deviceInfo3 = 9;
    caps.maxRenderTextureSize = 4096;
    caps.renderTextureSupport = 3;
    caps.sparseTextureSupport = 2;
    caps.supportsComputeShaders = true;
    caps.textureOriginTop = true;
    EXPECT_EQ(text("Capabilities", "Texts", {}), "Fixture GPU|Vendor|4.5|7|8|9");
    const std::string limits = text("Capabilities", "Limits", {});
    // The last three values are cut off before comparing. The search starts at 30 because the
    // compared part itself holds three True in a row, beginning at position 28; a search from the
    // start would cut there and lose four values.
    EXPECT_EQ(limits.substr(0, limits.find(" True True True", 30)), "256 4096 1 0 True True False True True True False")
        << limits;
}

TEST_F(CapabilityBindingsTest, DeviceAndSystemValues) {
    EXPECT_EQ(text("Capabilities", "Device", {}), "2 False 2 False") << "the test device's kind, no pause listener";
    EXPECT_EQ(text("Capabilities", "System", {}), "True True True True Desktop True True");
    // No build configuration is loaded: no shadows; no default shader table: no deferred path.
    EXPECT_EQ(text("Capabilities", "Shadows", {}), "False False False");
}

TEST_F(CapabilityBindingsTest, TheInterfaceQueryReportsANegativeIndexAndAsksWithZero) {
    ScriptObject* empty = call("Capabilities", "MakeInterface", {});
    const std::string null = "NullReferenceException: The argument is null (the object holds no native capability object);";
    {
        ReportCapture capture;
        std::string expected;
        // The script asks seven operations one after another and each raises by itself, so the
        // same message is expected seven times.
        for (int32_t i = 0; i < 7; ++i) expected += null;
        EXPECT_EQ(text("Capabilities", "AskInterface", {empty, -5}), expected);
        EXPECT_TRUE(capture.contains("Capability index -5 is negative; index 0 is asked instead"));
    }
    // Lives on the stack of this test, so the script object may point to it only until the test
    // ends.
    AnsweringObject answering;
    ScriptObject* holding = call("Capabilities", "MakeInterface", {});
    setScriptWrapperEngineObject(holding, static_cast<NativeCapabilityObject*>(&answering));
    {
        ReportCapture capture;
        // Index -5 is replaced by 0, so the fifth answer is 50 + 0. With index 3 below it is 50 +
        // 3 = 53.
        EXPECT_EQ(text("Capabilities", "AskInterface", {holding, -5}), "1;2;3;4;50;6;71;");
        EXPECT_EQ(answering.askedIndex, 0);
        // Of the seven operations one takes an index, so the negative value is reported once.
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
    EXPECT_EQ(text("Capabilities", "AskInterface", {holding, 3}), "1;2;3;4;53;6;71;");
    EXPECT_EQ(answering.askedIndex, 3);
    // Detaches the native object before it goes out of scope; the script object would otherwise
    // keep a dangling pointer.
    setScriptWrapperEngineObject(holding, nullptr);
}

TEST_F(CapabilityBindingsTest, StandaloneScriptsAreMadeAndObjectsChecked) {
    ScriptObject* made = call("Capabilities", "Standalone", {});
    ASSERT_NE(made, nullptr);
    ReflectedObject* component = scriptWrapperEngineObject(made);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(text("Capabilities", "Valid", {made}), "none");
    // The cast gives the null its type, so it is passed as an object argument.
    EXPECT_EQ(text("Capabilities", "Valid", {static_cast<ScriptObject*>(nullptr)}).rfind("NullReferenceException", 0), 0u);
    // The script object outlives its native component. From here on it must raise just as a null
    // reference does.
    destroyObject(component);
    EXPECT_EQ(text("Capabilities", "Valid", {made}).rfind("NullReferenceException", 0), 0u);
    EXPECT_EQ(text("Capabilities", "ReleaseNullCoroutine", {}), "none");
}

}  // namespace
}  // namespace engine::test
