/*
 * Runs methods of a "Materials" script fixture and checks both what the scripts get back and the
 * engine state behind it. Most tests make a material from the shared test shader, write through
 * one call and read through another. The set-pass, global keyword, global array and global buffer
 * tests look directly at the kept set-pass result or the shader pass context, because that state
 * belongs to no single material. It also outlives a single call, so the set-pass and keyword tests
 * clear it before they compare. Where a call is expected to complain, a capture object counts the
 * errors reported during its own lifetime.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MaterialsTestSupport.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "script/bindings/MaterialSetPass.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class MaterialBindingsTest : public RenderingBindingTest {
protected:
    // Gives the engine object behind a script wrapper. The cast is unchecked, so the wrapper must
    // be that of a material.
    MaterialAsset* material(ScriptObject* wrapper) {
        return static_cast<MaterialAsset*>(scriptWrapperEngineObject(wrapper));
    }
    // Each call makes another material, so its values start from the shader's defaults, such as
    // 0.75 for _Gloss.
    ScriptObject* newMaterial() { return call("Materials", "FromShader", {wrap(shader())}); }
    // Reads through the script getter and not from the engine object, so checks made with it cover
    // the getter as well.
    float gloss(ScriptObject* m) { return real("Materials", "GetFloat", {m, "_Gloss"}); }
};

TEST_F(MaterialBindingsTest, SetPassBeyondTheLastPassReportsAndKeepsThePreviousResult) {
    ScriptObject* m = newMaterial();
    ASSERT_EQ(integer("Materials", "PassCount", {m}), 2);
    // Clearing first means that the pass state found below can only come from the SetPass call
    // that follows.
    clearScriptSetPassResult();
    ASSERT_TRUE(boolean("Materials", "SetPass", {m, 1}));
    // Held as a copy, so the later comparisons are against the old values and not against whatever
    // the result has become.
    const ScriptSetPassResult kept = lastScriptSetPassResult();
    ASSERT_NE(kept.passState, nullptr);
    EXPECT_EQ(kept.shader, shader()->getInstanceId());

    // With two passes the valid indices are 0 and 1, so 2 is the first one past the end and -1
    // lies just below the start.
    for (int32_t bad : {2, -1}) {
        // One capture per index: each refused call has to report exactly one error of its own.
        ReportCapture capture;
        EXPECT_FALSE(boolean("Materials", "SetPass", {m, bad})) << bad;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << bad;
        EXPECT_EQ(lastScriptSetPassResult().passState, kept.passState) << bad;
        EXPECT_EQ(lastScriptSetPassResult().shader, kept.shader) << bad;
    }
}

TEST_F(MaterialBindingsTest, InterpolationClampsTheFactorIntoZeroToOne) {
    ScriptObject* start = newMaterial();
    ScriptObject* end = newMaterial();
    call("Materials", "SetFloat", {start, "_Gloss", 0.25f});
    call("Materials", "SetFloat", {end, "_Gloss", 0.75f});
    struct Case {
        float t;
        float gloss;
    };
    // Factors outside the range act as the nearest end: 2 counts as 1 and gives 0.75, -1 counts as
    // 0 and gives 0.25. The factor 0.5 gives 0.25 + 0.5 * (0.75 - 0.25) = 0.5.
    for (const Case& c :
         {Case{2.0f, 0.75f}, Case{1.0f, 0.75f}, Case{-1.0f, 0.25f}, Case{0.0f, 0.25f}, Case{0.5f, 0.5f}}) {
        // A new target for each factor, so that no value written by an earlier case can be read
        // back.
        ScriptObject* target = newMaterial();
        call("Materials", "Lerp", {target, start, end, c.t});
        EXPECT_FLOAT_EQ(gloss(target), c.gloss) << "t = " << c.t;
    }
    EXPECT_FLOAT_EQ(gloss(start), 0.25f) << "the start is not changed";
}

TEST_F(MaterialBindingsTest, InterpolationWithAMissingMaterialRaisesTheNullReferenceException) {
    ScriptObject* m = newMaterial();
    for (int32_t missing = 0; missing < 3; ++missing) {
        // One material fills all three places and one place is then set to null: 0 is the
        // receiver, 1 the start and 2 the end.
        ScriptObject* args[3] = {m, m, m};
        args[missing] = nullptr;
        if (missing == 0) {
            // A null receiver: the script's own call check.
            EXPECT_NE(text("Materials", "LerpRaised", {args[0], args[1], args[2]}).find("NullReferenceException"),
                      std::string::npos);
            continue;
        }
        // Here the receiver is valid, so the exception has to come from the missing start or end.
        EXPECT_NE(text("Materials", "LerpRaised", {args[0], args[1], args[2]}).find("NullReferenceException"),
                  std::string::npos)
            << missing;
    }
}

TEST_F(MaterialBindingsTest, GlobalKeywordsChangeOnlyTheirOwnBit) {
    ShaderPassContext* context = getShaderPassContext();
    ASSERT_NE(context, nullptr);
    // The context is shared, so the set is emptied first; the counts of 1 and 0 further down are
    // totals and would be off with keywords left by other tests.
    context->keywords.reset();
    // A copy of the whole set, so the comparison notices a change to any bit, not just to the one
    // named.
    const KeywordSet before = context->keywords;
    call("Materials", "DisableGlobal", {"NEVER_ENABLED_KEYWORD"});
    EXPECT_EQ(context->keywords, before) << "disabling a keyword never enabled changes nothing";
    EXPECT_FALSE(boolean("Materials", "IsGlobalEnabled", {"NEVER_ENABLED_KEYWORD"}));

    call("Materials", "EnableGlobal", {"TWICE_KEYWORD"});
    call("Materials", "EnableGlobal", {"TWICE_KEYWORD"});
    // Enabling twice still leaves one bit, and the single disable below brings the count to 0:
    // keywords are on or off and do not count their enables.
    EXPECT_EQ(context->keywords.count(), 1);
    // Checks that the bit set is the one the registry assigned to this name; the count alone would
    // accept any bit.
    EXPECT_TRUE(context->keywords.isEnabled(keywordIndexForName("TWICE_KEYWORD")));
    EXPECT_TRUE(boolean("Materials", "IsGlobalEnabled", {"TWICE_KEYWORD"}));
    call("Materials", "DisableGlobal", {"TWICE_KEYWORD"});
    EXPECT_EQ(context->keywords.count(), 0);
}

TEST_F(MaterialBindingsTest, ArraysReadBackWhatWasWrittenAndAMissingPropertyReadsNull) {
    ScriptObject* m = newMaterial();
    // 32 floats are two matrices of 16. Steps of one half are exact in binary, so the values can
    // be compared for equality after the round trip.
    std::vector<float> matrix(32);
    for (size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = float(i) * 0.5f;
    struct Case {
        const char* kind;
        const char* name;
        std::vector<float> values;
    };
    // The number of floats must be a whole number of items: one per float, four per vector or
    // colour, sixteen per matrix. So these rows hold three floats, two vectors, one colour and two
    // matrices.
    const Case cases[] = {
        {"float", "_Weights", {1.0f, 2.0f, 3.0f}},
        {"vector", "_Points", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"color", "_Colors", {0.5f, 0.25f, 0.125f, 1.0f}},
        {"matrix", "_Bones", matrix},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(floats("Materials", "GetArray", {m, c.kind, "_NoSuchArray"}).empty()) << c.kind;
        // An empty result from floats() does not tell a null array from one of length zero, so the
        // returned reference is checked as well.
        EXPECT_EQ(call("Materials", "GetArray", {m, c.kind, "_NoSuchArray"}), nullptr) << c.kind;
        call("Materials", "SetArray", {m, c.kind, c.name, c.values});
        EXPECT_EQ(floats("Materials", "GetArray", {m, c.kind, c.name}), c.values) << c.kind;
    }
}

// Values 1, 2, 3, ... for `floats` floats.
std::vector<float> ramp(size_t floats) {
    // Small whole numbers are exact as floats, so the results can be compared for equality; the
    // longest ramp used here ends at 6 * 16 = 96.
    std::vector<float> values(floats);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i + 1);
    return values;
}

TEST_F(MaterialBindingsTest, ListFormsStoreTheItemsInUseAndFillListsWithTheStoredValues) {
    struct Case {
        const char* kind;
        const char* name;
        size_t floatsPerItem;
    };
    const Case cases[] = {
        {"float", "_ListWeights", 1},
        {"vector", "_ListPoints", 4},
        {"color", "_ListColors", 4},
        {"matrix", "_ListBones", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new material for each kind, so the property is still absent at the first fill. What
        // FillList answers ends with the list's count and an enumeration flag, so three stale
        // items and no property give just 0 and 1.
        ScriptObject* m = newMaterial();
        // A list filled from an absent property is left empty; its enumerators see the change.
        EXPECT_EQ(floats("Materials", "FillList", {m, c.kind, c.name, 3}), (std::vector<float>{0.0f, 1.0f}));

        // Six items in a list with room for 64: only the six are stored.
        const std::vector<float> values = ramp(6 * c.floatsPerItem);
        // Stored through the list form and read through the array form, which shows that both
        // reach the same property and that no unused room is stored with it.
        call("Materials", "SetList", {m, c.kind, c.name, values});
        EXPECT_EQ(floats("Materials", "GetArray", {m, c.kind, c.name}), values);

        // A list holding more items than the values ends with the values alone;
        // one with room for fewer takes a new item array.
        for (int32_t stale : {20, 1}) {
            // Six items replace 20 or 1 stale ones, so the list has to shrink in one case and grow
            // in the other. For the float kind the expected answer is 1, 2, 3, 4, 5, 6, then the
            // count 6, then 1.
            std::vector<float> expected = values;
            expected.push_back(6.0f);  // the count
            expected.push_back(1.0f);  // the enumeration began before the fill noticed it
            EXPECT_EQ(floats("Materials", "FillList", {m, c.kind, c.name, stale}), expected) << stale << " stale items";
        }
    }
}

TEST_F(MaterialBindingsTest, FillingANullListRaisesArgumentNull) {
    ScriptObject* m = newMaterial();
    // The property gets a value first, so that the list is the only thing missing in the call
    // below.
    call("Materials", "SetArray", {m, "float", "_Weights", std::vector<float>{1.0f}});
    EXPECT_NE(text("Materials", "FillNullListRaised", {m}).find("ArgumentNullException"), std::string::npos);
}

TEST_F(MaterialBindingsTest, GlobalArraysAndListsStoreInTheGlobalTableAndANullOrEmptyOneChangesNothing) {
    ShaderPassContext* context = getShaderPassContext();
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* kind;
        const char* name;
        int32_t tableKind;
        size_t floatsPerItem;
    };
    const Case cases[] = {
        {"float", "_GlobalWeights", kPropertyFloat, 1},
        {"vector", "_GlobalPoints", kPropertyVector, 4},
        {"matrix", "_GlobalBones", kPropertyMatrix, 16},
    };
    // Reads an array straight from the global table, without the script getters. The values are
    // copied out, so a result stays usable when a later call changes the table.
    const auto stored = [context](const Case& c, const std::string& name) {
        const int32_t position = context->properties.findEntry(c.tableKind, propertyIdOf(name.c_str()));
        // A negative position means there is no entry. That gives an empty vector, as does an
        // entry without data, and neither can equal the values given below.
        if (position < 0) return std::vector<float>();
        const PropertyArrayRef values = context->properties.getArrayAt(position);
        const auto* first = static_cast<const float*>(values.data);
        if (first == nullptr) return std::vector<float>();
        // The stored count is in items, so it is multiplied to get floats: three matrices are 3 *
        // 16 = 48.
        return std::vector<float>(first, first + size_t(values.count) * c.floatsPerItem);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The array form with three items, then the list form with two (in a list with room for 64).
        const std::vector<float> values = ramp(3 * c.floatsPerItem);
        // Two items against three in the array form, so the two forms are told apart by length
        // too.
        const std::vector<float> listed = ramp(2 * c.floatsPerItem);
        for (const char* form : {"SetGlobalArray", "SetGlobalList"}) {
            SCOPED_TRACE(form);
            const bool array = std::string(form) == "SetGlobalArray";
            const std::vector<float>& given = array ? values : listed;
            // Each form writes a name of its own, such as _GlobalWeights and
            // _GlobalWeightsFromList. Under a shared name the list form would start from what the
            // array form had left.
            const std::string name = std::string(c.name) + (array ? "" : "FromList");
            // The last argument chooses what the script passes on: 0 for the values given, 1 for
            // null in their place.
            call("Materials", form, {c.kind, name.c_str(), given, 0});
            EXPECT_EQ(stored(c, name), given);
            // Relies on the call before it: the stored values have to be there already for
            // "changes nothing" to mean anything.
            call("Materials", form, {c.kind, name.c_str(), std::vector<float>{}, 0});
            EXPECT_EQ(stored(c, name), given) << "an empty one";
            call("Materials", form, {c.kind, name.c_str(), std::vector<float>{}, 1});
            EXPECT_EQ(stored(c, name), given) << "a null one";
        }
    }
}

TEST_F(MaterialBindingsTest, ANullGlobalBufferStoresTheHandleZero) {
    ShaderPassContext* context = getShaderPassContext();
    ASSERT_NE(context, nullptr);
    const PropertyNameId id = propertyIdOf("_GlobalBufferFromScript");
    // Puts 77 in first, so the zero read at the end has to be written by the script call and
    // cannot be the content of a new entry.
    context->properties.setBuffer(id, 77, kPropertyFlagAddNew);
    // The cast gives the null the type of a script object, so that it is passed as a null buffer
    // and not as some other kind of null argument.
    call("Materials", "SetGlobalBuffer", {"_GlobalBufferFromScript", static_cast<ScriptObject*>(nullptr)});
    const int32_t position = context->properties.findEntry(kPropertyBuffer, id);
    // ASSERT, since a negative position must not be used to look up the value below.
    ASSERT_GE(position, 0);
    // Starts at 1 so that the expected zero can only come from the table.
    uint32_t handle = 1;
    std::memcpy(&handle, context->properties.valueAt(position), sizeof handle);
    EXPECT_EQ(handle, 0u);
}

TEST_F(MaterialBindingsTest, SettingTheTextureOffsetKeepsTheStoredScaleExactly) {
    ScriptObject* m = newMaterial();
    call("Materials", "SetTextureScale", {m, "_MainTex", 0.3f, 0.7f});
    call("Materials", "SetTextureOffset", {m, "_MainTex", 0.1f, 0.2f});
    // The four floats are the scale x and y followed by the offset x and y. The comparison is
    // exact on purpose: 0.3 and 0.7 are rounded as floats, so a scale that was recomputed instead
    // of kept could differ in its last bits.
    EXPECT_EQ(floats("Materials", "TextureScaleOffset", {m, "_MainTex"}), (std::vector<float>{0.3f, 0.7f, 0.1f, 0.2f}));
    // The same the other way round: a new scale has to leave the offset of 0.1 and 0.2 alone.
    call("Materials", "SetTextureScale", {m, "_MainTex", 2.0f, 3.0f});
    EXPECT_EQ(floats("Materials", "TextureScaleOffset", {m, "_MainTex"}), (std::vector<float>{2.0f, 3.0f, 0.1f, 0.2f}));
}

TEST_F(MaterialBindingsTest, MaterialsFromAShaderACopyAndAPerRendererCopyAreDistinctWithEqualValues) {
    ScriptObject* original = newMaterial();
    call("Materials", "SetFloat", {original, "_Gloss", 0.5f});
    ScriptObject* copy = call("Materials", "Copy", {original});
    GameEntity* owner = createEntityWithComponents("Owner", "TransformComponent", static_cast<const char*>(nullptr));
    entities.push_back(owner->getInstanceId());
    // Made through the engine and not through a script call; it is wrapped afterwards so that the
    // same script getters and setters can be used on all three materials.
    MaterialAsset* perRenderer = MaterialAsset::instantiateFor(material(original), owner, true);
    ScriptObject* rendererCopy = wrap(perRenderer);

    ASSERT_NE(material(copy), nullptr);
    // The three engine pointers have to differ in pairs, because equal values alone would also be
    // seen if two wrappers shared one material.
    EXPECT_NE(material(copy), material(original));
    EXPECT_NE(perRenderer, material(original));
    EXPECT_NE(perRenderer, material(copy));
    for (ScriptObject* m : {original, copy, rendererCopy})
        EXPECT_FLOAT_EQ(gloss(m), 0.5f);
    // Comparing wrappers works as a check of identity, since wrapping the same shader again gives
    // the same script object.
    EXPECT_EQ(call("Materials", "ShaderOf", {copy}), wrap(shader()));

    // Writing one leaves the others as they were.
    call("Materials", "SetFloat", {copy, "_Gloss", 0.125f});
    call("Materials", "SetFloat", {rendererCopy, "_Gloss", 0.875f});
    // The three values differ from one another, so a write that leaked into another material would
    // show here.
    EXPECT_FLOAT_EQ(gloss(original), 0.5f);
    EXPECT_FLOAT_EQ(gloss(copy), 0.125f);
    EXPECT_FLOAT_EQ(gloss(rendererCopy), 0.875f);
}

TEST_F(MaterialBindingsTest, CreationFromNothingRaisesAndFromShaderTextReportsAndTakesTheFallback) {
    for (int32_t which : {0, 1})
        EXPECT_NE(text("Materials", "CreateFromNull", {which}).find("NullReferenceException"), std::string::npos)
            << which;
    // Begins after the null cases, so the single error counted below belongs to the creation from
    // text.
    ReportCapture capture;
    ScriptObject* m = call("Materials", "FromText", {"Shader \"X\" {}"});
    // The material is created in spite of the error; the next checks then find the fallback shader
    // on it.
    ASSERT_NE(material(m), nullptr);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(call("Materials", "ShaderOf", {m}), wrap(fallbackShader()));
}

TEST_F(MaterialBindingsTest, ValuesKeywordsTagsAndPassesGoThroughToTheMaterial) {
    ScriptObject* m = newMaterial();
    EXPECT_FLOAT_EQ(gloss(m), 0.75f) << "the shader's default";
    call("Materials", "SetVector", {m, "_Tint", std::vector<float>{1, 2, 3, 4}});
    EXPECT_EQ(floats("Materials", "GetVector", {m, "_Tint"}), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(boolean("Materials", "HasProperty", {m, "_Gloss"}));
    EXPECT_FALSE(boolean("Materials", "HasProperty", {m, "_NotThere"}));

    // Both keywords are turned on before one is turned off, so the list read below has to keep
    // BETA_ON and lose only ALPHA_ON.
    call("Materials", "EnableKeyword", {m, "ALPHA_ON"});
    call("Materials", "EnableKeyword", {m, "BETA_ON"});
    EXPECT_TRUE(boolean("Materials", "IsKeywordEnabled", {m, "ALPHA_ON"}));
    call("Materials", "DisableKeyword", {m, "ALPHA_ON"});
    EXPECT_FALSE(boolean("Materials", "IsKeywordEnabled", {m, "ALPHA_ON"}));
    EXPECT_EQ(text("Materials", "KeywordNames", {m}), "BETA_ON");
    // Replaces the whole set and does not add to it: BETA_ON is gone afterwards. The names also
    // come back in another order than they were given.
    call("Materials", "SetKeywordNames", {m, "GAMMA_ON DELTA_ON"});
    EXPECT_EQ(text("Materials", "KeywordNames", {m}), "DELTA_ON GAMMA_ON");

    // The last argument is the answer for a tag that has no value, so "none" here means that
    // neither the shader nor an override supplies RenderType.
    EXPECT_EQ(text("Materials", "Tag", {m, "RenderType", "none"}), "none");
    call("Materials", "SetOverrideTag", {m, "RenderType", "Opaque"});
    EXPECT_EQ(text("Materials", "Tag", {m, "RenderType", "none"}), "Opaque");
    call("Materials", "SetOverrideTag", {m, "RenderType", ""});
    EXPECT_EQ(text("Materials", "Tag", {m, "RenderType", "none"}), "none");

    EXPECT_EQ(text("Materials", "PassName", {m, 1}), "Outline");
    // Looking up by name is the reverse of the call above: index 1 gives "Outline" and "Outline"
    // gives 1. An unknown name gives -1, not an error.
    EXPECT_EQ(integer("Materials", "FindPass", {m, "Outline"}), 1);
    EXPECT_EQ(integer("Materials", "FindPass", {m, "Missing"}), -1);
    call("Materials", "SetRenderQueue", {m, 3100});
    EXPECT_EQ(integer("Materials", "RenderQueue", {m}), 3100);
    EXPECT_EQ(call("Materials", "FindShader", {"Tests/Fixture"}), wrap(shader()));
    // A shader that is not found comes back as null, without the fallback shader that creation
    // from text uses.
    EXPECT_EQ(call("Materials", "FindShader", {"Tests/Missing"}), nullptr);
}

TEST_F(MaterialBindingsTest, TexturesSetOnAMaterialReadBackAsTheirWrappers) {
    ScriptObject* m = newMaterial();
    ScriptObject* texture = call("Textures", "Make", {8, 8, 4, 0});
    call("Materials", "SetTexture", {m, "_MainTex", texture});
    // Compares references, so the getter has to return the very wrapper that was set and not a
    // second one for the same texture.
    EXPECT_EQ(call("Materials", "GetTexture", {m, "_MainTex"}), texture);
    // Setting null removes the texture that was just read back, so the null found below is a real
    // change.
    call("Materials", "SetTexture", {m, "_MainTex", static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(call("Materials", "GetTexture", {m, "_MainTex"}), nullptr);
}

// The calls share one set, so their order matters. Only the first add is accepted, which is why
// the count is 1 after three tries; the remove then succeeds and the count is 0, and it is still 0
// after the clear.
TEST_F(MaterialBindingsTest, AVariantSetListsEachVariantOnceAndRefusesANullShader) {
    // add; the same keywords in another order (the same variant: refused);
    // add for null; count; contains; remove; count; count after clear
    EXPECT_EQ(ints("Materials", "Variants", {wrap(shader())}), (std::vector<int32_t>{1, 0, 0, 1, 1, 1, 0, 0}));
}

}  // namespace
}  // namespace engine::test
