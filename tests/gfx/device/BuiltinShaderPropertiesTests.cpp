/*
 * Checks the lookups between names and indices in four built-in shader tables, the array counts,
 * the binding of program parameters and the start values of a value block. The fixture builds the
 * lookup tables before each of its tests and destroys them afterwards, because a find call answers
 * false once they are gone. The value block test stands outside the fixture, since it only reads
 * the members of a freshly constructed block.
 */
#include "gfx/device/BuiltinShaderProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace engine;

class BuiltinShaderPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override { buildBuiltinShaderPropertyTables(); }
    void TearDown() override { destroyBuiltinShaderProperties(); }
};

TEST_F(BuiltinShaderPropertiesTest, EveryIndexNameFindsItsIndex) {
    struct Table {
        bool (*find)(const char*, int32_t*);
        const char* (*name)(int32_t);
        int32_t count;
    };
    const Table tables[] = {{findProgramParameter, programParameterName, kProgramParameterCount},
                            {findBuiltinVector, builtinVectorName, kBuiltinVectorCount},
                            {findBuiltinMatrix, builtinMatrixName, kBuiltinMatrixCount},
                            {findBuiltinTexture, builtinTextureName, kBuiltinTextureCount}};
    for (const Table& table : tables) {
        for (int32_t i = 0; i < table.count; ++i) {
            // Starting from -1 shows up a find that answers true but leaves the index unwritten.
            int32_t index = -1;
            EXPECT_TRUE(table.find(table.name(i), &index)) << table.name(i);
            EXPECT_EQ(index, i);
        }
        // The count is the first index past the table and -1 the last before it, so both ends of
        // the range check are covered; each gives the fallback name, not null.
        EXPECT_STREQ(table.name(table.count), kUnknownBuiltinName);
        EXPECT_STREQ(table.name(-1), kUnknownBuiltinName);
    }
    EXPECT_STREQ(builtinVectorName(kBuiltinVectorCount), kUnknownBuiltinName);
    EXPECT_STREQ(builtinVectorName(kBuiltinVectorTimeScaled), "engTimeScaled");
}

TEST_F(BuiltinShaderPropertiesTest, PrefixesAndCaseChangesFindNothing) {
    // A find that fails must leave the caller's index alone: the 77 has to survive all five misses
    // below.
    int32_t index = 77;
    EXPECT_FALSE(findBuiltinVector("engTimeScale", &index));
    EXPECT_FALSE(findBuiltinVector("engtimescaled", &index));
    EXPECT_FALSE(findBuiltinVector("engTimeScaledX", &index));
    EXPECT_FALSE(findBuiltinVector("", &index));
    EXPECT_FALSE(findBuiltinMatrix("engTimeScaled", &index));  // another table's name
    EXPECT_EQ(index, 77);
    // The index pointer may be null when only the presence of the name matters.
    EXPECT_TRUE(findBuiltinVector("engTimeScaled", nullptr));
}

TEST_F(BuiltinShaderPropertiesTest, FurtherNamesAndArrayCounts) {
    struct Further {
        bool (*find)(const char*, int32_t*);
        const char* name;
        int32_t index;
        uint16_t (*count)(int32_t);
        uint16_t expectedCount;
    };
    // The macros turn the entries of the include into rows. An alias row carries 0 as its expected
    // count, which switches the count check off in the loop; an array row carries its length.
    const Further cases[] = {
#define ENGINE_BUILTIN_VECTOR_ALIAS(name, constant) {findBuiltinVector, name, constant, builtinVectorArrayCount, 0},
#define ENGINE_BUILTIN_VECTOR_ARRAY(name, constant, count) \
    {findBuiltinVector, name, constant, builtinVectorArrayCount, count},
#define ENGINE_BUILTIN_MATRIX_ALIAS(name, constant) {findBuiltinMatrix, name, constant, builtinMatrixArrayCount, 0},
#define ENGINE_BUILTIN_MATRIX_ARRAY(name, constant, count) \
    {findBuiltinMatrix, name, constant, builtinMatrixArrayCount, count},
#include "gfx/device/BuiltinShaderNames.inc"
    };
    // The sum is 44 rows, so a name added to or dropped from the include fails here first.
    ASSERT_EQ(std::size(cases), 16u + 8u + 19u + 1u);
    for (const Further& c : cases) {
        int32_t index = -1;
        EXPECT_TRUE(c.find(c.name, &index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        if (c.expectedCount != 0) {
            EXPECT_EQ(c.count(c.index), c.expectedCount) << c.name;
        }
    }
    // The two names that a fill over the matrix table would lose are kept.
    EXPECT_TRUE(findBuiltinMatrix("engMatrixGui", nullptr));
    EXPECT_TRUE(findBuiltinMatrix("engNonJitteredViewProj", nullptr));
    EXPECT_EQ(builtinVectorArrayCount(kBuiltinVectorTimeScaled), 1);
    EXPECT_EQ(builtinVectorArrayCount(kBuiltinVectorLightColor0), 8);
    EXPECT_EQ(builtinMatrixArrayCount(kBuiltinMatrixView), 1);
    EXPECT_EQ(builtinVectorArrayCount(kBuiltinVectorCount), 0);
}

// The fixture has already built the tables, so this second build must be harmless; likewise
// TearDown destroys them again after the test has done so.
TEST_F(BuiltinShaderPropertiesTest, TablesAreBuiltOnceAndGoneAfterDestruction) {
    buildBuiltinShaderPropertyTables();
    EXPECT_TRUE(findBuiltinTexture("engGrabTexture", nullptr));
    destroyBuiltinShaderProperties();
    EXPECT_FALSE(findBuiltinTexture("engGrabTexture", nullptr));
    // With the tables gone a count is 0 even for a valid index, while the name below still comes
    // back.
    EXPECT_EQ(builtinVectorArrayCount(0), 0);
    EXPECT_STREQ(builtinTextureName(kBuiltinTextureGrabTexture), "engGrabTexture");
}

TEST_F(BuiltinShaderPropertiesTest, ProgramParametersBindByName) {
    ProgramParameterBinding bindings[kProgramParameterCount];
    const ProgramParameterDescription known{"engObjectToClip", 12, 3, 4, 99, 1};
    EXPECT_TRUE(bindProgramParameter(bindings, known));
    const ProgramParameterBinding& bound = bindings[kProgramParameterObjectToClip];
    EXPECT_EQ(bound.location, 12);
    EXPECT_EQ(bound.first, 3);
    EXPECT_EQ(bound.second, 4);
    EXPECT_EQ(bound.bufferValue, 99);
    EXPECT_EQ(bound.flag, 1);
    // A binding that no call has filled keeps location -1, so an unbound parameter can be told
    // from one at location 0.
    EXPECT_EQ(bindings[kProgramParameterObjectToWorld].location, -1);
    const ProgramParameterDescription other{"engMatrixView", 1, 0, 0, 0, 0};
    EXPECT_FALSE(bindProgramParameter(bindings, other));
}

TEST(BuiltinValueBlock, FreshBlockValues) {
    const BuiltinValueBlock block;
    for (int32_t i = 0; i < kBuiltinVectorCount; ++i) {
        const bool attenuation = i >= kBuiltinVectorLightAttenuation0 && i <= kBuiltinVectorLightAttenuation7;
        EXPECT_EQ(block.vectors[i][0], attenuation ? kLightAttenuationDefault : 0.0f) << i;
        EXPECT_EQ(block.vectors[i][1], 0.0f);
        EXPECT_EQ(block.vectors[i][3], 0.0f);
    }
    EXPECT_EQ(kBuiltinVectorLightAttenuation0, 8);
    EXPECT_EQ(kBuiltinVectorLightAttenuation7, 15);
    for (const BuiltinTextureSlot& slot : block.textures) {
        EXPECT_EQ(slot.textureId, 0);
        EXPECT_EQ(slot.auxiliary, 0);
        EXPECT_EQ(slot.dimensionKind, 1);
        EXPECT_EQ(slot.samplerWord, 0);
        EXPECT_EQ(slot.propertyId, -1);
    }
    for (const auto& matrix : block.matrices) {
        for (float value : matrix) EXPECT_EQ(value, 0.0f);
    }
}

}  // namespace
