/*
 * Exercises the shader property lookups against a null device, checking which value wins and what
 * the caller is told about it. A tagged built-in id reads the device's value block; other ids are
 * searched in the pass table, then the context table, and fall back to a default. Each lookup
 * returns a reference to the value and fills a result with its index and source, and the tests
 * check these together. The fixture sets up the name registry before a test body runs, since ids
 * come from names. The last test covers copying a pass context, property table included.
 */
#include "gfx/device/shaders/ShaderPropertyLookup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/log/Report.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceTestSupport.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class ShaderPropertyLookupTest : public ::testing::Test {
protected:
    // Runs after the fixture's members are constructed, so the tables exist before the name
    // registry does. Clearing the report-once state matters to the test that expects exactly one
    // report per bad id: an id already reported earlier would give zero.
    void SetUp() override {
        createPropertyNameRegistry();
        clearReportOnce();
    }
    void TearDown() override {
        // Default textures are set through a free function and are not held in the fixture's
        // tables, so values such as the 200 and 300 set by the texture test are put back to 0 for
        // each dimension.
        for (int32_t d = 0; d <= kTextureDimensionCubeArray; ++d) setDefaultTextureForDimension(d, 0);
        destroyPropertyNameRegistry();
    }

    // Joins a kind tag and an index into one id. Despite the name, the tag argument also yields
    // matrix or texture ids, as in builtinVector(4, kPropertyIdMatrixTag).
    PropertyNameId builtinVector(int32_t index, uint32_t tag = kPropertyIdVectorTag) {
        return static_cast<PropertyNameId>(tag | static_cast<uint32_t>(index));
    }

    // Declared first, so it is constructed before both tables and destroyed after them.
    NullDeviceScope device;
    PropertyTable pass{kMemShaderRuntime};
    PropertyTable context{kMemShaderRuntime};
};

// Copies the bytes out because the reference holds an untyped pointer. For a vector value this
// reads the first component.
float floatAt(const PropertyValueRef& ref) {
    float v = 0;
    std::memcpy(&v, ref.value, sizeof(v));
    return v;
}

TEST_F(ShaderPropertyLookupTest, ValuesComeFromBuiltInsThePassTheContextOrTheDefault) {
    const PropertyNameId shared = propertyIdOf("_Shared"), passOnly = propertyIdOf("_PassOnly"),
                         contextOnly = propertyIdOf("_ContextOnly"), nowhere = propertyIdOf("_Nowhere");
    // Takes position 0 in the pass table, so _Shared lands at 1 and _PassOnly at 2. The expected
    // indexes then differ from zero and prove that the real position is reported.
    pass.setFloat(propertyIdOf("_Other"), 9.0f, 0);
    pass.setFloat(shared, 1.0f, 0);
    pass.setFloat(passOnly, 2.0f, 0);
    context.setFloat(contextOnly, 3.0f, 0);
    context.setFloat(shared, 4.0f, 0);
    // Three rows below read this one float through vector, matrix and texture tags. All expect 7.5
    // at index 12, so a float lookup goes to the vector block whichever built-in tag the id
    // carries.
    device->builtinValues().vectors[12][0] = 7.5f;

    struct Case {
        const PropertyTable* pass;
        const PropertyTable* context;
        PropertyNameId id;
        float value;
        int32_t index;
        int32_t source;
    };
    // _Shared is in both tables: with a pass the answer is 1.0 from the pass, and with a null pass
    // it is 4.0 from the context. A null table is skipped. An id of -1 gets the same default as an
    // unknown name but a different source.
    const Case cases[] = {
        {&pass, &context, shared, 1.0f, 1, kPropertySourcePass},
        {&pass, &context, passOnly, 2.0f, 2, kPropertySourcePass},
        {&pass, &context, contextOnly, 3.0f, 0, kPropertySourceContext},
        {nullptr, &context, shared, 4.0f, 1, kPropertySourceContext},
        {&pass, nullptr, contextOnly, kDefaultPropertyFloat, -1, kPropertySourceNotFound},
        {&pass, &context, nowhere, kDefaultPropertyFloat, -1, kPropertySourceNotFound},
        {&pass, &context, -1, kDefaultPropertyFloat, -1, kPropertySourceNoId},
        {&pass, &context, builtinVector(12), 7.5f, 12, kPropertySourceBuiltin},
        {nullptr, nullptr, builtinVector(12, kPropertyIdMatrixTag), 7.5f, 12, kPropertySourceBuiltin},
        {nullptr, nullptr, builtinVector(12, kPropertyIdTextureTag), 7.5f, 12, kPropertySourceBuiltin},
    };
    for (const Case& c : cases) {
        // No row expects index 99, so a lookup that left the result untouched would fail.
        PropertyLookupResult result{99, 99};
        const PropertyValueRef ref = lookupFloatProperty(c.pass, c.context, c.id, &result);
        EXPECT_EQ(floatAt(ref), c.value) << std::hex << c.id;
        EXPECT_EQ(result.index, c.index) << std::hex << c.id;
        EXPECT_EQ(result.source, c.source) << std::hex << c.id;
        // Table entries carry their array count (0 for one value); built-ins and defaults count 1.
        EXPECT_EQ(ref.count, c.source <= kPropertySourceContext ? 0 : 1);
    }
}

TEST_F(ShaderPropertyLookupTest, CountsOfArraysSingleValuesAndBuiltIns) {
    const PropertyNameId single = propertyIdOf("_Single"), array = propertyIdOf("_Array");
    pass.setVector(single, Vector4(1, 2, 3, 4), 0);
    // No data is passed for the six elements; only the count and index of this entry are checked,
    // never its contents.
    pass.setValues(array, kPropertyVector, nullptr, 16, 6);
    PropertyLookupResult result{};
    EXPECT_EQ(lookupVectorProperty(&pass, nullptr, single, &result).count, 0) << "a single entry: count 0";
    EXPECT_EQ(lookupVectorProperty(&pass, nullptr, array, &result).count, 6);
    EXPECT_EQ(result.index, 1);
    for (int32_t index : {0, 100, 109}) {
        const PropertyValueRef ref = lookupVectorProperty(nullptr, nullptr, builtinVector(index), &result);
        // Compares addresses, not contents: the reference must point into the device's block
        // itself.
        EXPECT_EQ(ref.value, device->builtinValues().vectors[index]);
        EXPECT_EQ(ref.count, builtinVectorArrayCount(index));
        EXPECT_EQ(result.source, kPropertySourceBuiltin);
    }
    const PropertyValueRef matrix =
        lookupMatrixProperty(nullptr, nullptr, builtinVector(4, kPropertyIdMatrixTag), &result);
    EXPECT_EQ(matrix.value, device->builtinValues().matrices[4]);
    EXPECT_EQ(matrix.count, builtinMatrixArrayCount(4));
    // _Single exists in the pass, but as a vector. Asking for it as a matrix must not match, so
    // the type is part of the search, and the default returned begins 1, 0 like an identity
    // matrix.
    const float* identity = static_cast<const float*>(lookupMatrixProperty(&pass, nullptr, single, &result).value);
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[1], 0.0f);
    EXPECT_EQ(result.source, kPropertySourceNotFound);
}

// The kind field picks the lookup function, so float, vector, matrix and texture lookups each meet
// an index outside their block.
TEST_F(ShaderPropertyLookupTest, BuiltInIdsPastTheBlockAreNotFoundAndReportedOnce) {
    struct Case {
        uint32_t id;
        int32_t kind;
    };
    const Case cases[] = {
        {kPropertyIdVectorTag | uint32_t(kBuiltinVectorCount), 0}, {kPropertyIdVectorTag | 0x3FFFFFFF, 1},
        {kPropertyIdMatrixTag | 19, 2},  {kPropertyIdTextureTag | uint32_t(kBuiltinTextureCount), 3},
    };
    for (const Case& c : cases) {
        // A new capture per row keeps the counts separate. Each id is looked up twice and must add
        // one report, so an earlier row's report must not silence a later id.
        ReportCapture capture;
        for (int repeat = 0; repeat < 2; ++repeat) {
            PropertyLookupResult result{};
            const PropertyNameId id = static_cast<PropertyNameId>(c.id);
            PropertyValueRef ref{};
            if (c.kind == 0) ref = lookupFloatProperty(nullptr, nullptr, id, &result);
            if (c.kind == 1) ref = lookupVectorProperty(nullptr, nullptr, id, &result);
            if (c.kind == 2) ref = lookupMatrixProperty(nullptr, nullptr, id, &result);
            if (c.kind == 3) ref = lookupTextureProperty(nullptr, nullptr, id, 2, &result);
            // Even a failed lookup has to return readable memory, because callers copy from the
            // pointer without checking it.
            EXPECT_NE(ref.value, nullptr);
            EXPECT_EQ(result.source, kPropertySourceNotFound) << std::hex << c.id;
            EXPECT_EQ(result.index, -1);
        }
        EXPECT_EQ(capture.count(), 1u) << std::hex << c.id;
    }
}

TEST_F(ShaderPropertyLookupTest, TexturesMustHoldATextureOfTheWantedDimension) {
    BuiltinValueBlock& builtins = device->builtinValues();
    builtins.textures[3].textureId = 30;
    builtins.textures[3].dimensionKind = kTextureDimensionCube;
    builtins.textures[5].textureId = 50;
    builtins.textures[5].dimensionKind = kTextureDimension2D;
    setDefaultTextureForDimension(kTextureDimension2D, 200);
    setDefaultTextureForDimension(kTextureDimension3D, 300);
    const PropertyNameId builtin3 = static_cast<PropertyNameId>(kPropertyIdTextureTag | 3);
    const PropertyNameId builtin5 = static_cast<PropertyNameId>(kPropertyIdTextureTag | 5);
    const PropertyNameId wrong = propertyIdOf("_WrongKind"), withDefault = propertyIdOf("_WithDefault"),
                         empty = propertyIdOf("_Empty"), good = propertyIdOf("_Good");
    // The same id holds a 3D texture in the pass and a 2D one in the context. A 2D request passes
    // over 11 and finds 12 in the context, while a 3D request stops at 11.
    pass.setTextureById(wrong, 11, kTextureDimension3D, 0);
    context.setTextureById(wrong, 12, kTextureDimension2D, 0);
    pass.setTextureById(withDefault, 13, kTextureDimensionCube, 0);
    // Works on a copy of the stored entry: find it, turn its position into an offset, read it,
    // change the default and write it back. The default is a property id, here that of built-in
    // slot 5, and not a texture id.
    TextureEntry entry = *pass.textureEntryAtOffset(
        static_cast<int32_t>(pass.valueOffsetAt(pass.findEntry(kPropertyTexture, withDefault))));
    entry.defaultTextureId = builtin5;
    pass.setTextureRaw(withDefault, entry);
    pass.setTextureById(empty, 0, 0, 0);
    pass.setTextureById(good, 14, kTextureDimension2D, 0);

    struct Case {
        PropertyNameId id;
        int32_t dimension;
        TextureId texture;
        int32_t source;
    };
    // For _WithDefault, the cube texture 13 does not fit a 2D request, so the entry's own default
    // leads to built-in slot 5 and texture 50, with the source reported as built-in. A 3D request
    // fails there too and ends at the dimension default, 300. An entry with texture id 0 counts as
    // not found.
    const Case cases[] = {
        {builtin3, kTextureDimensionCube, 30, kPropertySourceBuiltin},
        {builtin3, kTextureDimensionAny, 30, kPropertySourceBuiltin},
        {builtin3, kTextureDimension2D, 200, kPropertySourceNotFound},
        {wrong, kTextureDimension2D, 12, kPropertySourceContext},
        {wrong, kTextureDimension3D, 11, kPropertySourcePass},
        {withDefault, kTextureDimension2D, 50, kPropertySourceBuiltin},
        {withDefault, kTextureDimension3D, 300, kPropertySourceNotFound},
        {empty, kTextureDimension2D, 200, kPropertySourceNotFound},
        {good, kTextureDimensionAny, 14, kPropertySourcePass},
        {-1, kTextureDimension3D, 300, kPropertySourceNoId},
    };
    for (const Case& c : cases) {
        PropertyLookupResult result{};
        const PropertyValueRef ref = lookupTextureProperty(&pass, &context, c.id, c.dimension, &result);
        int32_t texture = 0;
        std::memcpy(&texture, ref.value, sizeof(texture));  // both records start with the texture id
        EXPECT_EQ(texture, c.texture) << std::hex << c.id << " dimension " << c.dimension;
        EXPECT_EQ(result.source, c.source) << std::hex << c.id << " dimension " << c.dimension;
    }
    // The slot must match the wanted dimension and also hold a texture. Slot 4 is never filled
    // here, so even the any-dimension request gives null.
    EXPECT_EQ(builtinTextureFor(kTextureDimensionCube, 3), &builtins.textures[3]);
    EXPECT_EQ(builtinTextureFor(kTextureDimension2D, 3), nullptr);
    EXPECT_EQ(builtinTextureFor(kTextureDimensionAny, 4), nullptr) << "no texture in the slot";

    TextureBinding binding{};
    writeTextureBinding(*pass.textureEntryAtOffset(static_cast<int32_t>(pass.valueOffsetAt(pass.findEntry(kPropertyTexture, good)))), 1, 2, &binding);
    EXPECT_EQ(binding.unit, 1);
    EXPECT_EQ(binding.samplerIndex, 2);
    EXPECT_EQ(binding.textureId, 14);
    TextureEntry none = kBareTextureEntry;
    none.dimension = kTextureDimension3D;
    writeTextureBinding(none, 0, 0, &binding);
    EXPECT_EQ(binding.textureId, 300) << "id 0 binds the dimension's default";

    const TexturePropertyDeclaration declaration{"_Grey", kTextureDimensionCube};
    const TextureDefaultRecord record = makeTextureDefaultRecord(declaration);
    EXPECT_EQ(record.textureId, 0);
    EXPECT_EQ(record.dimension, kTextureDimensionCube);
    // The declared default name is stored as its property id, so it can be resolved by a later
    // lookup.
    EXPECT_EQ(record.defaultTextureId, propertyIdOf("_Grey"));
}

TEST_F(ShaderPropertyLookupTest, AZeroBufferHandleSendsTheSearchToTheContext) {
    const PropertyNameId buffer = propertyIdOf("_Buffer"), other = propertyIdOf("_Other");
    // The entry exists but its handle is 0, which does not end the search: the context's 0x55 is
    // returned instead. When nothing is found, the reference still points at a readable zero
    // handle.
    pass.setBuffer(buffer, 0, 0);
    context.setBuffer(buffer, 0x55, 0);
    pass.setBuffer(other, 0x66, 0);
    struct Case {
        PropertyNameId id;
        uint32_t handle;
        int32_t source;
    };
    const Case cases[] = {
        {buffer, 0x55, kPropertySourceContext},
        {other, 0x66, kPropertySourcePass},
        {propertyIdOf("_Absent"), 0, kPropertySourceNotFound},
        {-1, 0, kPropertySourceNoId},
    };
    for (const Case& c : cases) {
        PropertyLookupResult result{};
        const PropertyValueRef ref = lookupBufferProperty(&pass, &context, c.id, &result);
        uint32_t handle = 0;
        std::memcpy(&handle, ref.value, sizeof(handle));
        EXPECT_EQ(handle, c.handle);
        EXPECT_EQ(result.source, c.source);
    }
}

TEST_F(ShaderPropertyLookupTest, ACopiedContextKeepsItsTablesLabel) {
    ShaderPassContext source;
    source.value = 3;
    source.keywords.enable(40);
    source.properties.setFloat(propertyIdOf("_Global"), 2.0f, 0);
    source.applyStencilState = 0;
    source.strictVariants = 1;
    ShaderPassContext copy;
    // Replaces the table in place with one that carries another memory label. The old table has to
    // be destroyed before the new one is built in its storage, and a live table must be there
    // again when copy goes out of scope.
    copy.properties.~PropertyTable();
    new (&copy.properties) PropertyTable(kMemRefCountedData);
    copy.copyFrom(source);
    // The copy brings over the contents but not the label: the destination keeps the one it was
    // built with.
    EXPECT_EQ(copy.properties.memoryLabel, kMemRefCountedData);
    EXPECT_EQ(copy.value, 3);
    EXPECT_TRUE(copy.keywords.isEnabled(40));
    EXPECT_EQ(copy.keywords.count(), 1);
    // The source table held a single float, so the copied value sits at position 0.
    EXPECT_EQ(copy.properties.getFloatAt(0), 2.0f);
    EXPECT_EQ(copy.applyStencilState, 0);
    EXPECT_EQ(copy.strictVariants, 1);
}

}  // namespace
}  // namespace engine::test
