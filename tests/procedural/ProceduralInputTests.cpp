// The inputs of a generated material: typed getters and setters, the value
// application and its marks, normalisation, the lookups, a broken material,
// the visibility conditions and the preset text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "procedural/ProceduralTestSupport.h"
#include "procedural/materials/InputConditions.h"
#include "procedural/materials/PresetText.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using InputTest = ProceduralTest;

// Exercises the inputs of a material through the calls that take an input's name, then looks at
// the stored components and flags to see what each call really did. Flags are often zeroed after
// makeMaterial, so that the bits found later come from the call under test. Normalisation is
// checked on bare input records, conditions through isInputVisible, and presets by applying text
// and reading the values back. The enumeration helper gives its options the values 1, 2 and 5, so
// an option's index never equals its value.
InputRecord enumInput(const char* identifier, float value) {
    InputRecord input = makeInput(identifier, kInputInt1, {value});
    input.widgetKind = kWidgetEnumeration;
    input.options = {{1, "one"}, {2, "two"}, {5, "five"}};
    return input;
}

// Getter and setter speak in option indices while the component stores the option's value. Setting
// index 2 therefore stores 5, and a stored 3, which no option has, reads as -1, the same answer as
// for a missing input.
TEST_F(InputTest, EnumerationGettersAndSetters) {
    GeneratedMaterial* m = makeMaterial({enumInput("pattern", 2.9f), enumInput("none", 3.0f)});
    EXPECT_EQ(m->getInputEnum("pattern"), 1) << "2.9 truncates to the option of value 2";
    EXPECT_EQ(m->getInputEnum("none"), -1);
    EXPECT_EQ(m->getInputEnum("missing"), -1);
    // Three options make 0 to 2 the valid indices. An index beyond them is ignored, leaving both
    // the value and the flags alone.
    m->setInputEnum("pattern", 3);
    EXPECT_EQ(m->findInput("pattern")->value.components[0], 2.9f) << "index = option count changes nothing";
    EXPECT_EQ(m->findInput("pattern")->flags & kInputChanged, 0u);
    m->setInputEnum("pattern", 2);
    EXPECT_EQ(m->findInput("pattern")->value.components[0], 5.0f);
}

TEST_F(InputTest, SettingValuesMarksWhatChanged) {
    InputRecord texture = makeInput("image", kInputImage);
    texture.widgetKind = kWidgetTextureReference;
    GeneratedMaterial* m = makeMaterial({makeInput("rough", kInputFloat1, {0.5f}),
                                         makeInput("tint", kInputFloat4, {0.1f, 0.2f, 0.3f, 0.4f}), texture});
    // Removes whatever bits the setup left, so the checks below can compare against zero.
    for (InputRecord& input : m->generation().inputs) input.flags = 0;

    m->setInputFloat("rough", 0.5f);
    EXPECT_EQ(m->findInput("rough")->flags, 0u) << "the same value sets no bit";

    // Setting a single float on an input of four components writes the first and zeroes the rest;
    // the old 0.2, 0.3 and 0.4 do not survive.
    m->setInputFloat("tint", 0.9f);
    const float* c = m->findInput("tint")->value.components;
    EXPECT_EQ(c[0], 0.9f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[2], 0.0f);
    EXPECT_EQ(c[3], 0.0f);
    EXPECT_NE(m->findInput("tint")->flags & kInputChanged, 0u);

    // The texture it already has (none) still marks the input changed.
    m->setInputFloat("image", 0.0f);
    EXPECT_NE(m->findInput("image")->flags & kInputChanged, 0u);
}

// In this mode one edit spreads: every input becomes dirty and the material is told to regenerate
// everything, but the changed bit stays with the input that was set.
TEST_F(InputTest, EditedModesMarkEveryInputAndTheMaterial) {
    GeneratedMaterial* m = makeMaterial({makeInput("a", kInputFloat1), makeInput("b", kInputFloat1)}, 5);
    for (InputRecord& input : m->generation().inputs) input.flags = 0;
    // The material's flags are compared for equality below, so bits left from the setup would fail
    // the test.
    m->generation().flags = 0;
    m->setInputFloat("a", 0.25f);
    EXPECT_EQ(m->flags(), kGenerationInputsEdited | kGenerationRegenerateAll);
    EXPECT_EQ(m->findInput("b")->flags, kInputDirty);
    EXPECT_EQ(m->findInput("a")->flags, kInputDirty | kInputChanged);
}

// These inputs are an exception to the rule that an equal value does nothing. Setting 3 over 3
// still drops the generator instance, clears the linked-constants flag and fetches the package
// data again.
TEST_F(InputTest, ALinkedConstantInputDropsTheInstanceEvenWhenUnchanged) {
    for (const char* name : kLinkedConstantInputNames) {
        SCOPED_TRACE(name);
        GeneratedMaterial* m = makeMaterial({makeInput(name, kInputInt1, {3.0f})});
        genlib::GeneratorContext context = nullptr;
        ASSERT_EQ(genlib::createGeneratorContext(&context, nullptr, genlib::kGeneratorVersion, 0), 0);
        GeneratorInstance* instance = createGeneratorInstanceHolder(nullptr);
        m->generation().setInstance(instance);
        // The test gives up its own share once the generation has the instance, so that the
        // generation's drop is the last one. The local pointer must not be used after this.
        instance->releaseShared();
        m->generation().flags |= kGenerationLinkedConstants;
        m->setInputFloat(name, 3.0f);
        EXPECT_EQ(m->generation().instance, nullptr);
        EXPECT_EQ(m->flags() & kGenerationLinkedConstants, 0u);
        EXPECT_NE(m->generation().packageData, nullptr) << "the package's data is taken again";
        genlib::destroyGeneratorContext(context);
    }
}

// Identifiers of all inputs are tried before any label. "second" is the label of the first input
// and the identifier of the next; a single pass testing both would return 1 instead of 2. Part of
// a label matches nothing, and a failed lookup reads as 0.
TEST_F(InputTest, LookupsTryIdentifiersThenLabels) {
    GeneratedMaterial* m =
        makeMaterial({makeInput("first", kInputFloat1, {1.0f}, "second"), makeInput("second", kInputFloat1, {2.0f}),
                      makeInput("third", kInputFloat1, {3.0f}, "Label Three")});
    EXPECT_EQ(m->getInputFloat("second"), 2.0f) << "an identifier wins over an earlier label";
    EXPECT_EQ(m->getInputFloat("Label Three"), 3.0f);
    EXPECT_EQ(m->getInputFloat("Label"), 0.0f);
    EXPECT_FALSE(m->hasInput("fourth"));
}

// Colour and vector are two views of the same four components, so a value set as a colour can be
// read as a vector, with alpha arriving in w.
TEST_F(InputTest, BooleanColourAndVectorInputsReadBackWhatWasSet) {
    GeneratedMaterial* m = makeMaterial({makeInput("on", kInputFloat1), makeInput("colour", kInputFloat4)});
    m->setInputBoolean("on", true);
    EXPECT_TRUE(m->getInputBoolean("on"));
    m->setInputBoolean("on", false);
    EXPECT_FALSE(m->getInputBoolean("on"));
    m->setInputColor("colour", ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(m->getInputColor("colour").b, 0.3f);
    EXPECT_EQ(m->getInputVector("colour").w, 0.4f);
}

// The package is alive but there are no output textures, which is enough to break the material.
// From then on setters are ignored: the value stays 0.5 and no changed bit appears.
TEST_F(InputTest, AMaterialWithoutOutputsIsBroken) {
    GeneratedMaterial* m = newMaterial();
    m->package().instanceId = makePackage()->getInstanceId();
    m->generation().inputs.push_back(makeInput("rough", kInputFloat1, {0.5f}));
    // Starts from zero so that a generation requested by the setup would show in the count.
    m->pendingGenerations() = 0;
    m->setGenerationMode(1);
    m->finishSetup(kSetupEntityByCode);
    EXPECT_TRUE(m->isBroken());
    EXPECT_EQ(m->pendingGenerations(), 0) << "no generation is requested";
    m->setInputFloat("rough", 0.75f);
    EXPECT_EQ(m->getInputFloat("rough"), 0.5f);
    EXPECT_EQ(m->findInput("rough")->flags & kInputChanged, 0u);
}

TEST_F(InputTest, FinishSetupAssignsOnePendingGeneration) {
    GeneratedMaterial* m = newMaterial();
    m->package().instanceId = makePackage()->getInstanceId();
    m->outputTextures().push_back(ObjectReference{makeTextureId()});
    // A leftover count shows that the setup assigns 1; adding to it would give 6.
    m->pendingGenerations() = 5;
    m->finishSetup(kSetupEntityByCode);
    EXPECT_FALSE(m->isBroken());
    EXPECT_EQ(m->pendingGenerations(), 1);
    EXPECT_NE(m->flags() & kGenerationRegenerateAll, 0u);
}

// ---- Normalisation ----

TEST_F(InputTest, NormalisationSnapsRoundsAndClamps) {
    struct Case {
        const char* name;
        InputRecord input;
        float given;
        float want;
    };
    InputRecord clampedFloat = makeInput("f", kInputFloat1);
    clampedFloat.flags |= kInputClamp;
    clampedFloat.minimum = -1.0f;
    clampedFloat.maximum = 1.0f;
    InputRecord clampedInteger = makeInput("i", kInputInt1);
    // Limits of an integer input are truncated before use, so 0.9 and 4.7 act as 0 and 4.
    clampedInteger.flags |= kInputClamp;
    clampedInteger.minimum = 0.9f;  // truncates to 0
    clampedInteger.maximum = 4.7f;  // truncates to 4
    // Has limits but no clamp flag, so the limits must have no effect: 9.4 becomes 9, not 4.
    InputRecord freeInteger = makeInput("i", kInputInt1);
    freeInteger.minimum = 0.0f;
    freeInteger.maximum = 4.0f;
    // Integers are rounded before they are clamped: 4.6 goes to 5 and is then held at 4. Halves go
    // away from zero, so 2.5 gives 3 and -2.5 gives -3. An enumeration keeps its fraction when the
    // truncated value is an option, as 2.7 does for 2, while 3.5 truncates to 3 and falls back to
    // the first option's value, 1. The last case bounds the value before it leaves the int32
    // range; as a float that limit is 2147483648.
    const Case cases[] = {
        {"an enumeration value that truncates onto an option stays", enumInput("e", 0), 2.7f, 2.7f},
        {"an enumeration value off the options takes the first", enumInput("e", 0), 3.5f, 1.0f},
        {"a clamped float below", clampedFloat, -3.0f, -1.0f},
        {"a clamped float above", clampedFloat, 3.0f, 1.0f},
        {"a clamped integer rounds then stops at the truncated maximum", clampedInteger, 4.6f, 4.0f},
        {"a clamped integer rounds inside", clampedInteger, 2.5f, 3.0f},
        {"an unclamped integer outside the range keeps its place", freeInteger, 9.4f, 9.0f},
        {"an unclamped integer below it too", freeInteger, -6.2f, -6.0f},
        {"a negative integer keeps its value", freeInteger, -4.0f, -4.0f},
        {"a negative half rounds away from zero", freeInteger, -2.5f, -3.0f},
        {"an unclamped float is left alone", makeInput("f", kInputFloat1), 7.25f, 7.25f},
        {"a huge integer stops at the int32 range", freeInteger, 1e30f, 2147483647.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // normalizeValue takes an array of components, so four are passed even though the cases
        // look at the first.
        float value[4] = {c.given, 0, 0, 0};
        c.input.normalizeValue(value);
        EXPECT_EQ(value[0], c.want);
    }
}

// ---- Conditions ----

class ConditionTest : public ProceduralTest {
protected:
    void SetUp() override {
        ProceduralTest::SetUp();
        // The inputs are chosen for the names the conditions use: a boolean, a pair for the
        // component suffixes, one found by its label "Scale", and one called "false" with the
        // value 1, which shows that the keyword wins over an input of that name.
        InputRecord toggle = makeInput("enabled", kInputFloat1, {1.0f});
        toggle.widgetKind = kWidgetBoolean;
        InputRecord shown = makeInput("shown", kInputFloat1);
        material = makeMaterial({makeInput("size", kInputInt1, {3.0f}), makeInput("offset", kInputFloat2, {0.5f, -2.0f}),
                                 toggle, makeInput("labelled", kInputFloat1, {4.0f}, "Scale"), shown,
                                 makeInput("false", kInputFloat1, {1.0f})});
    }
    // Puts the condition on the input "shown" and evaluates it. The capture starts just before the
    // evaluation, so the count holds the reports of this condition alone.
    bool visible(const char* condition, int32_t* errors = nullptr) {
        material->findInput("shown")->condition = condition;
        ReportCapture capture;
        const bool result = material->isInputVisible("shown");
        if (errors != nullptr) *errors = static_cast<int32_t>(capture.count());
        return result;
    }
    GeneratedMaterial* material = nullptr;
};

TEST_F(ConditionTest, ExpressionsEvaluate) {
    struct Case {
        const char* text;
        bool want;
    };
    // Several cases pin down how tightly operators bind. "1 || 0 && 0" is true because && is taken
    // first; read from left to right it would be false. A minus sign is a sign or a subtraction
    // depending on what precedes it, and square brackets group like round ones: [3 + 1] / 2 is 2.
    // An unknown name counts as true without a report.
    const Case cases[] = {
        {"", true},
        {"size > 2", true},
        {"size >= 4", false},
        {"size == 3 && enabled", true},
        {"!enabled || size < 3", false},
        {"-1 < 0", true},
        {"(-1) < 0", true},
        {"2 - 3 < 0", true},
        {"size - 1 == 2", true},
        {"(size) - 1 == 2", true},
        {"2 * -size == -6", true},
        {"- - 1 == 1", true},
        {"offset.y < 0", true},
        {"offset.x == 0.5", true},
        {"offset.q == 0.5", true},  // another letter picks x
        {"Scale == 4", true},
        {"unknown", true},
        {"false", false},
        {"true && false", false},
        {"[size + 1] / 2 == 2", true},
        {"1 + 2 * 3 == 7", true},
        {"1 || 0 && 0", true},
    };
    for (const Case& c : cases) {
        int32_t errors = 0;
        EXPECT_EQ(visible(c.text, &errors), c.want) << c.text;
        EXPECT_EQ(errors, 0) << c.text;
    }
}

// A condition that cannot be parsed leaves the input visible and says so in the report. "offset.w"
// belongs here because the input has two components, whereas the letter q in the cases above
// quietly picks x.
TEST_F(ConditionTest, MalformedConditionsAreReportedAndVisible) {
    // Must outlive the array below, which keeps a pointer into it.
    const std::string longName(200, 'a');
    const char* cases[] = {
        ")",
        "size > 1)",
        "offset.w > 0",
        "2 3",
        "size >",
        "size # 2",
        longName.c_str(),
    };
    for (const char* text : cases) {
        int32_t errors = 0;
        EXPECT_TRUE(visible(text, &errors)) << text;
        // One malformed text may cause more than one report, so the test asks for at least one.
        EXPECT_GE(errors, 1) << text;
    }
}

// Here the queried input itself does not exist, unlike an unknown name inside a condition, which
// passes without a report.
TEST_F(ConditionTest, AMissingInputIsVisibleWithAWarning) {
    ReportCapture capture;
    EXPECT_TRUE(material->isInputVisible("nothing"));
    EXPECT_EQ(capture.count(), 1u);
}

// ---- Presets ----

using PresetTest = ProceduralTest;

bool applyText(GeneratedMaterial* m, const std::string& text) { return m->applyPreset(text.data(), text.size()); }

// Wraps the lines between the header and the end marker. Text a test appends to the result
// therefore lies behind the marker.
std::string presetWith(const std::string& lines) {
    return std::string("<!-- generated-preset v1 : input values -->\n") + lines + "\n<end-preset/>\n</procpreset>";
}

// Builds one input line with a fixed uid of 0. The values go in as written, so a test can pass
// empty or missing parts.
std::string inputLine(const char* identifier, int32_t type, const char* values) {
    return std::string("  <procinput identifier=\"") + identifier + "\" uid=\"0\" kind=\"" + std::to_string(type) +
           "\" value=\"" + values + "\" />\n";
}

// The text does contain a header, but an input line precedes it. The header has to come first;
// otherwise the whole text is refused, with no value set and no generation requested.
TEST_F(PresetTest, ATextWithoutTheHeaderChangesNothing) {
    GeneratedMaterial* m = makeMaterial({makeInput("tint", kInputFloat3)});
    const int32_t before = m->pendingGenerations();
    EXPECT_FALSE(applyText(m, "<procinput identifier=\"tint\" kind=\"2\" value=\"1,1,1\" />\n" + presetWith("")));
    EXPECT_EQ(m->getInputFloat("tint"), 0.0f);
    EXPECT_EQ(m->pendingGenerations(), before);
}

TEST_F(PresetTest, LinesApplyByTheirRules) {
    InputRecord image = makeInput("image", kInputImage);
    GeneratedMaterial* m = makeMaterial({makeInput("tint", kInputFloat3), makeInput("pair", kInputFloat3), image,
                                         makeInput("late", kInputFloat1), makeInput("wrongType", kInputFloat1),
                                         makeInput(kPresetExcludedInputName, kInputFloat1),
                                         makeInput(kLinkedConstantInputNames[0], kInputInt1)});
    // Each line tries one rule. "1,,3" counts as three values with the empty one read as 0, so it
    // fits a float3; "1,2," is one short and is skipped. An image line, a kind that differs from
    // the input's, the excluded name and a linked constant are skipped as well.
    const std::string text = presetWith(inputLine("tint", 2, "1,,3") + inputLine("pair", 2, "1,2,") +
                                        inputLine("image", 5, "") + inputLine("wrongType", 2, "1,2,3") +
                                        inputLine(kPresetExcludedInputName, 0, "5") +
                                        inputLine(kLinkedConstantInputNames[0], 4, "5")) +
                             "\n" + inputLine("late", 0, "9");
    // Skipped lines do not make the preset fail; the call still succeeds.
    EXPECT_TRUE(applyText(m, text));
    const Vector4 tint = m->getInputVector("tint");
    EXPECT_EQ(tint.x, 1.0f);
    EXPECT_EQ(tint.y, 0.0f);
    EXPECT_EQ(tint.z, 3.0f);
    EXPECT_EQ(m->getInputFloat("pair"), 0.0f) << "1,2, gives two values, not three";
    EXPECT_EQ(m->findInput("image")->flags & kInputChanged, 0u);
    EXPECT_EQ(m->getInputFloat("wrongType"), 0.0f);
    EXPECT_EQ(m->getInputFloat(kPresetExcludedInputName), 0.0f);
    EXPECT_EQ(m->getInputFloat(kLinkedConstantInputNames[0]), 0.0f);
    EXPECT_EQ(m->getInputFloat("late"), 0.0f) << "nothing after the end marker applies";
}

// One third has no exact decimal form, so an equal value after the round trip shows that the
// export writes enough digits to restore the float.
TEST_F(PresetTest, ExportThenImportKeepsTheValuesAndRebuildsOnce) {
    GeneratedMaterial* m = makeMaterial({makeInput("tint", kInputFloat4, {0.1f, 0.2f, 1.0f / 3.0f, 1.0f}),
                                         makeInput("size", kInputInt2, {3.0f, -4.0f}),
                                         makeInput("image", kInputImage)});
    m->findInput("size")->uid = 17;
    const StdString text = m->exportPreset();
    EXPECT_NE(text.find("uid=\"17\""), StdString::npos);
    for (InputRecord& input : m->generation().inputs) input.flags = 0;
    const int32_t before = m->pendingGenerations();
    EXPECT_TRUE(m->applyPreset(text.data(), text.size()));
    // Three inputs are applied but a single generation is added, so the request is made once for
    // the preset and not for each line.
    EXPECT_EQ(m->pendingGenerations(), before + 1);
    EXPECT_EQ(m->getInputVector("tint").z, 1.0f / 3.0f);
    EXPECT_EQ(m->getInputVector("size").y, -4.0f);
    // Every value equals the one already held, so no input is marked changed, although the
    // generation was requested.
    for (const InputRecord& input : m->generation().inputs) {
        EXPECT_EQ(input.flags & kInputChanged, 0u) << input.identifier;
    }
}

// The result is the number of values found. An empty part between commas counts, but a trailing
// comma adds none. A missing opening quote gives 0, while a missing closing quote lets the value
// run to the end of the line, so "7 still gives one.
TEST_F(PresetTest, AttributesSplitOnCommas) {
    struct Case {
        const char* line;
        int32_t want;
    };
    const Case cases[] = {
        {"value=\"1,2,3\"", 3},  {"value=\"1,,3\"", 3}, {"value=\"1,2,\"", 2}, {"value=\"\"", 0},
        {"value=\"", 0},         {"value=1", 0},         {"nothing", 0},        {"value=\"7", 1},
    };
    // Shared by all cases; the returned count is that of the current line, not a running total.
    StringList values;
    for (const Case& c : cases) EXPECT_EQ(readPresetAttribute(StdString(c.line), "value", &values), c.want) << c.line;
}

}  // namespace
}  // namespace engine::test
