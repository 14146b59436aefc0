/*
 * Sets global shader values through the Globals fixture scripts and reads them back, both from the
 * script and from the native storage behind it. The id of a name decides where a value goes:
 * ordinary ids get entries in the pass context's property table, while built-in ids write straight
 * into the device's block of built-in values. The tests therefore look for a value where it
 * belongs and, for built-in ids, also check that the table did not change. Expected vectors and
 * matrices are mostly rising sequences, so a swapped or shifted component shows up at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GlobalsTestSupport.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/FlatTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

// Sixteen floats of a 4 x 4 identity, which read the same by rows and by columns.
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds n rising values, for example 5, 6, 7, 8 for a start of 5 and n of 4. The fixture scripts
// fill their vectors and matrices in the same way from one start value.
std::vector<float> counting(float from, int32_t n) {
    std::vector<float> values;
    for (int32_t i = 0; i < n; ++i) values.push_back(from + float(i));
    return values;
}

class GlobalShaderBindingsTest : public GlobalsBindingTest {
protected:
    static PropertyTable& table() { return getShaderPassContext()->properties; }
    // Asks for the id through the script binding, so every test that uses an id also goes through
    // the name lookup.
    int32_t id(const char* name) { return integer("Globals", "Id", {name}); }
};

TEST_F(GlobalShaderBindingsTest, NamesBecomeIdsAndBack) {
    const int32_t a = id("_GlobalsNameA");
    // The same name gives the same id again, which lets a script keep an id instead of the name.
    EXPECT_EQ(id("_GlobalsNameA"), a);
    EXPECT_NE(id("_GlobalsNameB"), a);
    EXPECT_STREQ(propertyIdToName(a), "_GlobalsNameA");
    // A null name gives -1 and does not raise.
    EXPECT_EQ(integer("Globals", "NullId", {}), -1);
    const int32_t builtin = id(builtinVectorName(3));
    EXPECT_TRUE(isBuiltinPropertyId(builtin));
    // The index can be read back from the id, so a built-in value is found without a table search.
    EXPECT_EQ(builtinPropertyIndex(builtin), 3);
}

TEST_F(GlobalShaderBindingsTest, ValuesSetByAScriptReadBackAndReachTheGlobalTable) {
    const int32_t f = id("_GlobalsFloat");
    call("Globals", "SetFloat", {f, 2.9f});
    EXPECT_EQ(real("Globals", "GetFloat", {f}), 2.9f);
    EXPECT_EQ(integer("Globals", "GetInt", {f}), 2) << "truncated toward zero";
    call("Globals", "SetFloat", {f, -2.9f});
    // Together with the 2 above this tells truncation from rounding down, which would give -3
    // here.
    EXPECT_EQ(integer("Globals", "GetInt", {f}), -2);
    // A negative position means that there is no entry, so this has to hold before the position is
    // used on the next line.
    ASSERT_GE(table().findEntry(kPropertyFloat, f), 0);
    EXPECT_EQ(table().getFloatAt(table().findEntry(kPropertyFloat, f)), -2.9f);

    const int32_t v = id("_GlobalsVector");
    call("Globals", "SetVector", {v, 5.0f});
    EXPECT_EQ(floats("Globals", "GetVector", {v}), counting(5, 4));
    call("Globals", "SetColor", {"_GlobalsColour", 0.8f});
    EXPECT_EQ(floats("Globals", "GetColor", {"_GlobalsColour"}), (std::vector<float>{0.8f, 0.4f, 0.2f, 1.0f}));
    // The colour is read as a vector under the same name with unchanged components, so both share
    // one entry and no colour conversion takes place.
    EXPECT_EQ(floats("Globals", "GetVector", {id("_GlobalsColour")}), (std::vector<float>{0.8f, 0.4f, 0.2f, 1.0f}));

    const int32_t m = id("_GlobalsMatrix");
    call("Globals", "SetMatrix", {m, 10.0f});
    EXPECT_EQ(floats("Globals", "GetMatrix", {m}), counting(10, 16));
    const int32_t stored = table().findEntry(kPropertyMatrix, m);
    ASSERT_GE(stored, 0);
    // The last of the sixteen floats: 10 + 15 = 25.
    EXPECT_EQ(static_cast<const float*>(table().valueAt(stored))[15], 25.0f);
}

TEST_F(GlobalShaderBindingsTest, NamesNeverSetReadZeroAndTheIdentity) {
    // Global values can outlast a test, so this name must not be set anywhere else.
    const int32_t never = id("_GlobalsNeverSet");
    EXPECT_EQ(real("Globals", "GetFloat", {never}), 0.0f);
    EXPECT_EQ(integer("Globals", "GetInt", {never}), 0);
    EXPECT_EQ(floats("Globals", "GetVector", {never}), std::vector<float>(4, 0.0f));
    EXPECT_EQ(floats("Globals", "GetMatrix", {never}), kIdentity);
    EXPECT_EQ(call("Globals", "GetTexture", {"_GlobalsNeverSet"}), nullptr);
}

// Tagged ids write the device's built-in block; the global table keeps its entries.
TEST_F(GlobalShaderBindingsTest, BuiltinIdsWriteTheDeviceBlockAndLeaveTheTable) {
    BuiltinValueBlock& block = device()->builtinValues();
    const struct {
        bool matrix;
        int32_t index;
    } cases[] = {{false, 0}, {false, kBuiltinVectorCount - 1}, {true, 0}, {true, kBuiltinMatrixCount - 1}};
    // The first and last index of each kind are tried, since a wrong block size or offset would
    // show at the ends.
    for (const auto& c : cases) {
        const int32_t builtin = id(c.matrix ? builtinMatrixName(c.index) : builtinVectorName(c.index));
        ASSERT_TRUE(isBuiltinPropertyId(builtin)) << c.index;
        EXPECT_EQ(builtin < -0x40000000, c.matrix) << "matrix ids carry the negative tag";
        // Counted after the id exists and before the write, so an entry added by the write itself
        // would be noticed.
        const int32_t entries = table().entryCount();
        if (c.matrix) {
            call("Globals", "SetMatrix", {builtin, 40.0f});
            EXPECT_EQ(std::vector<float>(block.matrices[c.index], block.matrices[c.index] + 16), counting(40, 16));
            EXPECT_EQ(floats("Globals", "GetMatrix", {builtin}), counting(40, 16));
        } else {
            call("Globals", "SetVector", {builtin, 30.0f});
            EXPECT_EQ(std::vector<float>(block.vectors[c.index], block.vectors[c.index] + 4), counting(30, 4));
            EXPECT_EQ(floats("Globals", "GetVector", {builtin}), counting(30, 4));
        }
        EXPECT_EQ(table().entryCount(), entries) << c.index;
        // A negative result means not found: the value must live in the device block alone.
        EXPECT_LT(table().findEntry(c.matrix ? kPropertyMatrix : kPropertyVector, builtin), 0);
    }
}

TEST_F(GlobalShaderBindingsTest, TexturesSetGloballyReadBackAsTheirScriptObjects) {
    FlatTexture* texture = makeTexture(4, 4);
    call("Globals", "SetTexture", {"_GlobalsTexture", wrap(texture)});
    // The comparison is made on the native texture behind the returned script object.
    EXPECT_EQ(scriptWrapperEngineObject(call("Globals", "GetTexture", {"_GlobalsTexture"})), texture);
    destroyObject(texture);
}

TEST_F(GlobalShaderBindingsTest, ArraysAndListsReadWhatWasSet) {
    // Floats are printed whole, while vectors and matrices show their first and last component:
    // 1,4 stands for the vector 1 to 4, and 0,15 for a matrix counting from 0.
    EXPECT_EQ(text("Globals", "Arrays", {"_GlobalsArray"}), "1 2 3 |1,4 5,8 |0,15 ");
    EXPECT_EQ(text("Globals", "AbsentArrays", {"_GlobalsNoArray"}), "True True True");
    // A list of capacity 10 keeps its item array; a shorter one gets a new one.
    EXPECT_EQ(text("Globals", "FillFloats", {"_GlobalsArray", 10, 5}), "3/10/1 2 3 ");
    // The text gives count, capacity and items. A capacity of 2 cannot hold three floats, so the
    // list ends with room for exactly 3.
    EXPECT_EQ(text("Globals", "FillFloats", {"_GlobalsArray", 2, 0}), "3/3/1 2 3 ");
    // An absent array empties the list but keeps its capacity of 4.
    EXPECT_EQ(text("Globals", "FillFloats", {"_GlobalsNoArray", 4, 2}), "0/4/");
    // Shows the second component of each vector, 2 and 6, from the vectors 1 to 4 and 5 to 8.
    EXPECT_EQ(text("Globals", "FillVectors", {"_GlobalsArray"}), "2/2 6 ");
    EXPECT_EQ(text("Globals", "FillMatrices", {"_GlobalsArray"}), "1/1 ");
    const std::string during = text("Globals", "FillDuringEnumeration", {"_GlobalsArray"});
    EXPECT_EQ(during.rfind("InvalidOperationException", 0), 0u) << "the version rises: " << during;
    EXPECT_EQ(text("Globals", "FillNull", {"_GlobalsArray"}).rfind("ArgumentNullException", 0), 0u);
}

TEST_F(GlobalShaderBindingsTest, TheDetailLevelIsStoredAndWarmUpVisitsTheShaders) {
    // The level is global, so it is remembered here and set back below for the tests that follow.
    const int32_t before = getGlobalShaderLevel();
    EXPECT_EQ(integer("Globals", "DetailLevel", {300}), 300);
    EXPECT_EQ(getGlobalShaderLevel(), 300);
    EXPECT_EQ(integer("Globals", "DetailLevel", {before}), before);
    // The warm-up draws the loaded shaders' variants in a frame of its own.
    const int32_t frames = keeping().framesBegun;
    const size_t draws = keeping().geometryDraws();
    call("Globals", "WarmUp", {});
    EXPECT_EQ(keeping().framesBegun, frames + 1);
    // How many draws there are depends on the loaded shaders and their variants, so only an
    // increase is required.
    EXPECT_GT(keeping().geometryDraws(), draws);
    EXPECT_EQ(text("Globals", "Take", {}), "taken");
}

}  // namespace
}  // namespace engine::test
