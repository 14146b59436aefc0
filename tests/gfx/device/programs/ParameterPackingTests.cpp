/*
 * Checks the byte streams that GpuProgramParameters produces for a pass and for a single property
 * table. Parameters are added, finalize sorts them, and the packers then write values, textures
 * and buffers in that order. The expected bytes are mostly built word by word with WordBytes, so a
 * change to the stream layout shows up here. The remaining tests cover the recorded dependencies,
 * the size bound and the value offsets.
 */
#include "gfx/device/shaders/GpuProgramParameters.h"

#include <gtest/gtest.h>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/programs/ProgramTestSupport.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Vector4.h"

namespace engine::test {
namespace {

// Holds one recording device and two empty tables for each test. These members are constructed
// before SetUp creates the registries, so property ids can be asked for in the test bodies but not
// in member initializers.
class ParameterPackingTest : public ProgramRegistriesTest {
protected:
    // Packs with both tables, pass and context. baseOffset does not move the bytes in the result;
    // it is added to the stream offsets recorded in dependencies.
    std::vector<uint8_t> packPass(const GpuProgramParameters& p, ParamDependencyList* dependencies = nullptr,
                                  bool* usedDefault = nullptr, int32_t baseOffset = 0) {
        DynamicArray<uint8_t> out(kMemDefault);
        p.packForPass(&pass, &context, out, baseOffset, dependencies, usedDefault);
        return bytesOf(out);
    }
    // Packs from one table alone, with no context, dependencies or default flag.
    std::vector<uint8_t> packTable(const GpuProgramParameters& p, const PropertyTable& table) {
        DynamicArray<uint8_t> out(kMemDefault);
        p.packFromTable(table, out);
        return bytesOf(out);
    }

    ProgramDeviceScope device;
    PropertyTable pass{kMemShaderRuntime};
    PropertyTable context{kMemShaderRuntime};
};

TEST_F(ParameterPackingTest, AnEmptySetPacksTheThreeEmptyParts) {
    GpuProgramParameters p;
    p.finalize();
    // Three little-endian words: 0xFFFF ends the values, 0 is the texture count and 0xFFFFFFFF
    // ends the buffers.
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(packPass(p), expected);
    EXPECT_EQ(packTable(p, pass), expected);
}

// The parameters are added out of order and must come out as 1x1, 1x2, 1x4, 3x4 and 4x4. Packing
// refers to a value by its index in this sorted list, so the order is part of the stream format.
TEST_F(ParameterPackingTest, ListsSortRowsThenColumnsWithVectorsBeforeMatrices) {
    GpuProgramParameters p;
    p.addMatrixParam("_M", 0, 0, 0, 4, 4, -1, nullptr);
    p.addValueParam("_V2", 0, 0, 0, 2, -1, nullptr);
    p.addValueParam("_S", 0, 0, 0, 1, -1, nullptr);
    p.addMatrixParam("_M3", 0, 0, 0, 3, 4, -1, nullptr);
    p.addValueParam("_V4", 0, 0, 0, 4, -1, nullptr);
    p.finalize();
    std::vector<std::string> order;
    for (const ValueParameter& v : p.values()) order.push_back(propertyIdToName(v.nameId));
    EXPECT_EQ(order, (std::vector<std::string>{"_S", "_V2", "_V4", "_M3", "_M"}));
    EXPECT_EQ(p.counts().scalars, 1);
    EXPECT_EQ(p.counts().vectors, 2);
    EXPECT_EQ(p.counts().matrices, 2);
}

// Packs the same parameters both ways to show how missing data is treated. The pass packer fills
// gaps up to the declared size, while the table packer writes what is stored.
TEST_F(ParameterPackingTest, TheTwoPackersWriteHandWrittenStreams) {
    const PropertyNameId scalars = propertyIdOf("_Weights"), tint = propertyIdOf("_Tint"),
                         absent = propertyIdOf("_Absent"), buffer = propertyIdOf("_Items");
    GpuProgramParameters p;
    p.addValueParam("_Weights", 0, 4, 0, 1, -1, nullptr);  // a scalar array of 4
    p.addValueParam("_Tint", 16, 0, 0, 4, -1, nullptr);
    p.addValueParam("_Absent", 32, 0, 0, 1, -1, nullptr);
    p.addBuffer("_Items", 0, nullptr, -1, -1);
    p.finalize();
    const float weights[2] = {0.25f, 0.5f};
    // Stores two floats for an array declared with four, so the two packers have to differ.
    pass.setValues(scalars, kPropertyFloat, weights, 4, 2);
    pass.setVector(tint, Vector4{1, 2, 3, 4}, 0);
    pass.setBuffer(buffer, 77, 0);
    (void)absent;

    // Sorted: _Absent and _Weights (scalars, in either order), then _Tint.
    const bool absentFirst = p.values()[0].nameId == absent;
    const uint32_t weightsIndex = absentFirst ? 1 : 0, absentIndex = absentFirst ? 0 : 1;

    WordBytes weightsPass;
    // A value header has the element count in its upper 16 bits and the sorted index in the lower
    // 16. Here the count is the declared 4, and the two elements that were never stored are
    // written as zero.
    weightsPass.u32(0x00040000u | weightsIndex).f32(0.25f).f32(0.5f).u32(0).u32(0);
    WordBytes absentPass;
    // Array size 0 means a single element, so the count is 1, and a value found in neither table
    // is written as 0.
    absentPass.u32(0x00010000u | absentIndex).f32(0.0f);
    WordBytes expected;
    if (absentFirst) {
        expected.bytes = absentPass.bytes;
        expected.bytes.insert(expected.bytes.end(), weightsPass.bytes.begin(), weightsPass.bytes.end());
    } else {
        expected.bytes = weightsPass.bytes;
        expected.bytes.insert(expected.bytes.end(), absentPass.bytes.begin(), absentPass.bytes.end());
    }
    // _Tint sorts last at index 2, with one element of four floats, and 0xFFFF then closes the
    // value list.
    expected.u32(0x00010002u).f32(1).f32(2).f32(3).f32(4).u32(0xFFFF);
    expected.u32(0);                              // no textures
    expected.u32(0).u32(77).u32(0xFFFFFFFFu);     // buffer entry 0, its handle, the end
    EXPECT_EQ(packPass(p), expected.bytes);

    // The table packer skips what the table lacks and writes the stored count.
    WordBytes table;
    // The count is now 2, the number stored, with no padding, and _Absent has no entry at all.
    table.u32(0x00020000u | weightsIndex).f32(0.25f).f32(0.5f);
    table.u32(0x00010002u).f32(1).f32(2).f32(3).f32(4).u32(0xFFFF);
    table.u32(0);
    table.u32(0).u32(77).u32(0xFFFFFFFFu);
    EXPECT_EQ(packTable(p, pass), table.bytes);
}

TEST_F(ParameterPackingTest, EngineFilledBuffersAreMarkedByThePassPackerAndPackedFromATable) {
    GpuProgramParameters p;
    // The buffers must exist before values are added to them, since the calls below pass 0 and 1
    // as buffer indices. An index of -1, as in other tests, puts a value in the loose list.
    p.constantBuffers().resize(2);
    p.constantBuffers()[0].kind = kConstantBufferEngineFilled;
    p.constantBuffers()[1].kind = kConstantBufferBuiltin;
    p.addValueParam("_Filled", 0, 0, 0, 1, 0, nullptr);
    p.addValueParam("_Builtin", 0, 0, 0, 1, 1, nullptr);
    p.finalize();
    pass.setFloat(propertyIdOf("_Filled"), 3.0f, 0);
    pass.setFloat(propertyIdOf("_Builtin"), 4.0f, 0);

    WordBytes forPass;
    // One 0xFFFF for the loose list and one for each buffer: neither value is written, although
    // the pass table holds both.
    forPass.u32(0xFFFF).u32(0xFFFF).u32(0xFFFF).u32(0).u32(0xFFFFFFFFu);
    EXPECT_EQ(packPass(p), forPass.bytes);
    WordBytes fromTable;
    // After the empty loose list comes buffer 0 with one element at index 0 holding 3.0. The
    // built-in buffer stays empty here too, so 4.0 appears in neither stream.
    fromTable.u32(0xFFFF).u32(0x00010000u).f32(3.0f).u32(0xFFFF).u32(0xFFFF).u32(0).u32(0xFFFFFFFFu);
    EXPECT_EQ(packTable(p, pass), fromTable.bytes);
}

TEST_F(ParameterPackingTest, TexturesTakeTheirDimensionsDefaultAndDependenciesRecordTheirSources) {
    // The base TearDown sets the defaults back to 0, so texture 303 does not carry over into other
    // tests.
    setDefaultTextureForDimension(kTextureDimension3D, 303);
    const PropertyNameId fromContext = propertyIdOf("_FromContext"), fromPass = propertyIdOf("_FromPass");
    GpuProgramParameters p;
    p.addValueParam("_FromContext", 0, 0, 0, 1, -1, nullptr);
    p.addValueParam("_FromPass", 0, 0, 0, 1, -1, nullptr);
    p.addTexture("_Missing", 3, 1, kTextureDimension3D, nullptr);
    p.addTexture("engLightBuffer", 4, 2, kTextureDimension2D, nullptr);
    p.finalize();
    context.setFloat(fromContext, 5.0f, 0);
    pass.setFloat(fromPass, 6.0f, 0);
    const PropertyNameId lightBuffer = propertyIdOf("engLightBuffer");
    // The built-in texture is supplied through the device's slot, not through either table, which
    // is why it is recorded differently below.
    BuiltinTextureSlot& slot = device->builtinValues().textures[builtinPropertyIndex(lightBuffer)];
    slot.textureId = 55;
    slot.dimensionKind = kTextureDimension2D;

    ParamDependencyList dependencies;
    bool usedDefault = false;
    const std::vector<uint8_t> bytes = packPass(p, &dependencies, &usedDefault, 1000);
    // _Missing is in neither table, so its default texture has to raise this flag.
    EXPECT_TRUE(usedDefault);

    // Scalars: the context value is recorded (source 1), the pass value is not.
    ASSERT_EQ(dependencies.lists[kDependencyScalar].size(), 1);
    const ParamDependency& scalar = dependencies.lists[kDependencyScalar][0];
    EXPECT_EQ(scalar.nameId, fromContext);
    EXPECT_EQ(scalar.valueCount, 1);
    float recorded = 0;
    // Recorded offsets include the base of 1000, which is taken off again to index the local
    // bytes. The offset points at the value itself, not at its header.
    std::memcpy(&recorded, bytes.data() + (scalar.streamOffset - 1000), 4);
    EXPECT_EQ(recorded, 5.0f);
    EXPECT_EQ(dependencies.counters[kDependencyScalar], 1);

    // Textures: the count, the default of dimension 3, then the built-in one.
    const size_t texturesAt = 4 * 5;  // two headers and values, the terminator
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + texturesAt, 4);
    ASSERT_EQ(count, 2u);
    TextureBinding bindings[2];
    // A binding takes 12 bytes in the stream. Copying them out avoids relying on the alignment of
    // the byte vector.
    std::memcpy(bindings, bytes.data() + texturesAt + 4, sizeof(bindings));
    EXPECT_EQ(bindings[0].unit, 3);
    EXPECT_EQ(bindings[0].samplerIndex, 1);
    EXPECT_EQ(bindings[0].textureId, 303);
    EXPECT_EQ(bindings[1].textureId, 55);
    // The default used for _Missing leaves no dependency, so the built-in texture is the single
    // entry.
    ASSERT_EQ(dependencies.lists[kDependencyTexture].size(), 1);
    const ParamDependency& texture = dependencies.lists[kDependencyTexture][0];
    // A built-in texture is recorded with the top two bits set over its source instead of under
    // its property id.
    EXPECT_EQ(static_cast<uint32_t>(texture.nameId), 0xC0000000u | static_cast<uint32_t>(texture.source));
    EXPECT_EQ(texture.extra, 2);
    EXPECT_EQ(texture.secondExtra, kTextureDimension2D);
    // The offset is that of the second binding: 20 bytes of values, 4 of count and 12 for the
    // first binding give 36, so 1036 with the base.
    EXPECT_EQ(texture.streamOffset, 1000 + static_cast<int32_t>(texturesAt + 4 + 12));

    // readPackedTextures hands the bindings over, and calls nothing for none.
    const uint8_t* after = readPackedTextures(bytes.data() + texturesAt, device.get(), 1);
    // The reader returns the position just past what it consumed, 4 + 2 * 12 = 28 bytes, so the
    // next part of the stream can be read from there.
    EXPECT_EQ(after, bytes.data() + texturesAt + 4 + 24);
    ASSERT_EQ(device->textureCalls.size(), 1u);
    EXPECT_EQ(device->textureCalls[0].stage, 1);
    EXPECT_EQ(device->textureCalls[0].bindings.size(), 2u);
    const uint8_t none[4] = {0, 0, 0, 0};
    // A zero count still consumes its own 4 bytes, but the device is not called, so the number of
    // calls stays at 1.
    EXPECT_EQ(readPackedTextures(none, device.get(), 0), none + 4);
    EXPECT_EQ(device->textureCalls.size(), 1u);
}

TEST_F(ParameterPackingTest, TheWorstCaseSizeCoversOddShapesAsTheyArePacked) {
    // A one-row matrix sorts among the vectors; what follows it packs as matrices.
    GpuProgramParameters p;
    p.addMatrixParam("_OneRow", 0, 0, 0, 1, 4, -1, nullptr);
    p.addValueParam("_Wide", 0, 3, 0, 8, -1, nullptr);
    p.addMatrixParam("_NoRows", 0, 2, 0, 0, 4, -1, nullptr);
    p.addValueParam("_NoColumns", 0, 0, 0, 0, -1, nullptr);
    p.finalize();
    // _NoColumns has one row but zero columns, so it must not be counted as a scalar.
    EXPECT_EQ(p.counts().scalars, 0);
    // packedSize is an upper bound, not an exact size. Both tables are empty, so this call writes
    // defaults and is the harder test; the table packer below skips every value.
    EXPECT_LE(static_cast<int32_t>(packPass(p).size()), p.packedSize());
    EXPECT_LE(static_cast<int32_t>(packTable(p, pass).size()), p.packedSize());
}

// Offsets count floats, not bytes, and run on from the loose list into the buffer's list: _A takes
// 1 x 4 x 3 = 12, _B 16 and _C 2. They therefore start at 0, 12 and 28, for a total of 30.
TEST_F(ParameterPackingTest, ValueOffsetsRunThroughEveryListAndDefaultsGrowToTheSum) {
    GpuProgramParameters p;
    p.constantBuffers().resize(1);
    p.addValueParam("_A", 0, 3, 0, 4, -1, nullptr);   // 1 x 4 x 3
    p.addMatrixParam("_B", 0, 0, 0, 4, 4, -1, nullptr);  // 16
    p.addValueParam("_C", 0, 0, 0, 2, 0, nullptr);    // 2
    p.finalize();
    DynamicArray<int32_t> offsets(kMemDefault);
    DynamicArray<float> defaults(kMemDefault);
    // An entry that is already there must survive: the array grows from 1 to 30 and fills just the
    // new places with kDefaultParameterValue.
    defaults.push_back(9.0f);
    p.buildValueOffsets(offsets, defaults);
    ASSERT_EQ(offsets.size(), 3);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 12);
    EXPECT_EQ(offsets[2], 28);
    ASSERT_EQ(defaults.size(), 30);
    EXPECT_EQ(defaults[0], 9.0f);
    EXPECT_EQ(defaults[29], kDefaultParameterValue);
}

}  // namespace
}  // namespace engine::test
