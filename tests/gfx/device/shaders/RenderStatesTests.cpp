/*
 * Checks how a pass's render state sources become the plain descriptors for blend, depth, raster
 * and stencil. A source is either a number or a property id. The clamp tests use numbers alone and
 * so pass null tables, while the fixture-based tests fill a pass table and a context table to
 * check lookup order and the hash of the current values. The last test covers the mapping from
 * pass mode to category.
 */
#include "gfx/device/shaders/RenderStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/hash/MurmurHash.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"

namespace engine::test {
namespace {

// With kNoPropertyId the number itself is the value, so neither property table is consulted.
StateValueSource value(float v) { return StateValueSource{v, kNoPropertyId}; }

TEST(RenderStateClampTest, NumbersAreTruncatedTowardZeroAndClampedPerField) {
    struct Case {
        float factor;
        float operation;
        float mask;
        uint8_t expectedFactor;
        uint8_t expectedOperation;
        uint8_t expectedMask;
    };
    // Truncation comes before the clamp: 12.7 becomes 12 and then 10, while 9.99 becomes 9 and is
    // not rounded up. NaN must give 0 and 1e30 the upper limit; neither fits an int, and a bare
    // cast of such a value is undefined in C++.
    const Case cases[] = {
        {12.7f, 40.0f, 20.0f, 10, 35, 15},
        {-3.0f, -1.0f, -0.5f, 0, 0, 0},
        {9.99f, 34.9f, 14.9f, 9, 34, 14},
        {NAN, NAN, NAN, 0, 0, 0},
        {1e30f, 1e30f, 1e30f, 10, 35, 15},
    };
    for (const Case& c : cases) {
        RenderStateBlock block;
        BlendTargetSources& t = block.targets[0];
        t.sourceColor = t.destinationColor = t.sourceAlpha = t.destinationAlpha = value(c.factor);
        t.colorOperation = t.alphaOperation = value(c.operation);
        t.writeMask = value(c.mask);
        BlendDescriptor descriptor;
        resolveBlendState(block, nullptr, nullptr, descriptor);
        const BlendTargetDescriptor& d = descriptor.targets[0];
        // The row's position in the table labels a failure, since the rows carry no name.
        const int index = static_cast<int>(&c - cases);
        EXPECT_EQ(d.sourceColor, c.expectedFactor) << index;
        EXPECT_EQ(d.destinationAlpha, c.expectedFactor) << index;
        EXPECT_EQ(d.colorOperation, c.expectedOperation) << index;
        EXPECT_EQ(d.alphaOperation, c.expectedOperation) << index;
        EXPECT_EQ(d.writeMask, c.expectedMask) << index;
    }
}

TEST(RenderStateClampTest, WithoutThePerTargetFlagOnlyTargetZeroIsResolved) {
    RenderStateBlock block;
    for (BlendTargetSources& t : block.targets) {
        t.sourceColor = value(5);
        t.writeMask = value(3);
    }
    // The flag tests for non-zero before any truncation; cut to an integer, 0.25 would be 0 and
    // the flag would stay off.
    block.alphaToCoverage = value(0.25f);
    BlendDescriptor descriptor;
    resolveBlendState(block, nullptr, nullptr, descriptor);
    EXPECT_EQ(descriptor.flags, kBlendAlphaToCoverage);
    EXPECT_EQ(descriptor.targets[0].sourceColor, 5);
    EXPECT_EQ(descriptor.targets[0].destinationColor, 0);  // {0, -1} resolves to 0
    // Targets past the first must equal a default-constructed descriptor, even though their
    // sources hold 5 and 3. That default writes all four channels (15) and has a source alpha
    // factor of 1.
    const BlendTargetDescriptor untouched;
    for (int32_t i = 1; i < kMaxColorTargets; ++i) {
        EXPECT_EQ(std::memcmp(&descriptor.targets[i], &untouched, sizeof(untouched)), 0) << i;
        EXPECT_EQ(descriptor.targets[i].writeMask, 15);
        EXPECT_EQ(descriptor.targets[i].sourceAlpha, 1);
    }

    // With the flag set, the same sources reach target 7 as well, and a coverage value of 0 leaves
    // only the per-target bit.
    block.perTarget = 1;
    block.alphaToCoverage = value(0);
    BlendDescriptor separate;
    resolveBlendState(block, nullptr, nullptr, separate);
    EXPECT_EQ(separate.flags, kBlendPerTarget);
    EXPECT_EQ(separate.targets[7].sourceColor, 5);
    EXPECT_EQ(separate.targets[7].writeMask, 3);
}

TEST(RenderStateClampTest, DepthAndRasterValues) {
    // Depth write is a non-zero test, so 0.5 enables it and -0.0, which compares equal to zero,
    // does not. The compare function is truncated and clamped: 9.5 becomes 9, then 8.
    DepthStateSources depth{value(0.5f), value(9.5f)};
    DepthDescriptor d;
    resolveDepthState(depth, nullptr, nullptr, d);
    EXPECT_EQ(d.writeEnabled, 1);
    EXPECT_EQ(d.compareFunction, 8);
    depth.write = value(-0.0f);
    resolveDepthState(depth, nullptr, nullptr, d);
    EXPECT_EQ(d.writeEnabled, 0);

    // Cull mode 3.9 becomes 3 and is clamped to 2. The slope bias stays a float and passes through
    // unchanged.
    RasterStateSources raster{value(3.9f), value(-2.7f), value(0.375f)};
    RasterDescriptor r;
    resolveRasterState(raster, nullptr, nullptr, r);
    EXPECT_EQ(r.cullMode, 2);
    EXPECT_EQ(r.depthBias, -2);  // truncated, not clamped
    EXPECT_EQ(r.slopeBias, 0.375f);
    // Depth bias has no field range, but a value below what int32 can hold must saturate at its
    // minimum.
    raster.depthBias = value(-1e20f);
    resolveRasterState(raster, nullptr, nullptr, r);
    EXPECT_EQ(r.depthBias, INT32_MIN);
}

// Masks are cut to eight bits instead of clamped: 0x1F0 gives 0xF0, where a clamp would give 255,
// and -1 gives 255 because all its low bits are set. The test stays disabled because compare and
// operations keep their defaults.
TEST(RenderStateClampTest, StencilMasksKeepTheirLowBitsAndNeverEnableTheTestAlone) {
    StencilStateSources stencil;
    stencil.readMask = value(511.0f);
    stencil.writeMask = value(-1.0f);
    StencilDescriptor d;
    resolveStencilState(stencil, nullptr, nullptr, kCullBack, d);
    EXPECT_EQ(d.readMask, 255);
    EXPECT_EQ(d.writeMask, 255);
    EXPECT_EQ(d.enabled, 0);
    stencil.readMask = value(0x1F0);
    resolveStencilState(stencil, nullptr, nullptr, kCullBack, d);
    EXPECT_EQ(d.readMask, 0xF0);
    EXPECT_EQ(d.enabled, 0);
}

// The shared set applies to the faces that are drawn. Culling front faces sends it to the back and
// leaves the front with its own set; culling back faces does the reverse; with culling off it
// covers both and the front set is ignored.
TEST(RenderStateClampTest, TheBothFacesSetGoesWhereTheCullModeDrawsFaces) {
    StencilStateSources stencil;
    stencil.bothFaces.compare = value(3);
    stencil.bothFaces.passOperation = value(2);
    stencil.frontFaces.compare = value(5);
    stencil.frontFaces.failOperation = value(9);  // clamped to 7
    struct Case {
        int32_t cull;
        StencilFaceDescriptor front;
        StencilFaceDescriptor back;
    };
    // The initialisers start with compare, pass and fail, so {5, 0, 7, 0} is the front set with
    // its fail operation of 9 clamped to 7.
    const StencilFaceDescriptor both{3, 2, 0, 0};
    const StencilFaceDescriptor own{5, 0, 7, 0};
    const StencilFaceDescriptor untouched{8, 0, 0, 0};
    const Case cases[] = {
        {kCullFront, own, both},
        {kCullBack, both, untouched},
        {kCullOff, both, both},
    };
    for (const Case& c : cases) {
        StencilDescriptor d;
        resolveStencilState(stencil, nullptr, nullptr, c.cull, d);
        EXPECT_EQ(d.enabled, 1) << c.cull;
        EXPECT_EQ(std::memcmp(&d.front, &c.front, sizeof(c.front)), 0) << c.cull;
        EXPECT_EQ(std::memcmp(&d.back, &c.back, sizeof(c.back)), 0) << c.cull;
    }
    // A set at its defaults, whatever the cull mode, enables nothing.
    StencilStateSources idle;
    StencilDescriptor d;
    resolveStencilState(idle, nullptr, nullptr, kCullOff, d);
    EXPECT_EQ(d.enabled, 0);
}

class StateSourceTest : public ShaderPassTest {};

TEST_F(StateSourceTest, PropertySourcesReadThePassTableThenTheContextThenZero) {
    const PropertyNameId blendId = propertyIdOf("_SourceBlend");
    const PropertyNameId missingId = propertyIdOf("_Missing");
    PropertyTable pass(kMemDefault);
    PropertyTable context(kMemDefault);
    context.setFloat(blendId, 4.0f, 0);
    EXPECT_EQ(resolveStateValue({7.0f, blendId}, &pass, &context), 4.0f);
    pass.setFloat(blendId, 6.0f, 0);
    EXPECT_EQ(resolveStateValue({7.0f, blendId}, &pass, &context), 6.0f);
    // Once a source names a property its number is no fallback: the missing property gives 0, not
    // 7.
    EXPECT_EQ(resolveStateValue({7.0f, missingId}, &pass, &context), 0.0f);
    EXPECT_EQ(resolveStateValue({7.0f, kNoPropertyId}, &pass, &context), 7.0f);
}

TEST_F(StateSourceTest, TheStateKeyHashesTheCurrentFloatsInListOrder) {
    DynamicArray<PropertyNameId> ids(kMemDefault);
    // An empty id list hashes to 0, even with no tables.
    EXPECT_EQ(hashStatePropertyValues(ids, nullptr, nullptr), 0u);

    PropertyTable pass(kMemDefault);
    PropertyTable context(kMemDefault);
    // More ids than the stack holds, so the long path is checked against the plain hash too.
    std::vector<float> expected;
    // Even ids go to the pass table and odd ones to the context, so a single key has to draw on
    // both. The 600 floats take 2400 bytes.
    for (int32_t i = 0; i < 600; ++i) {
        const std::string name = "_State" + std::to_string(i);
        const PropertyNameId id = propertyIdOf(name.c_str());
        ids.push_back(id);
        const float v = static_cast<float>(i) * 0.5f;
        (i % 2 == 0 ? pass : context).setFloat(id, v, 0);
        expected.push_back(v);
    }
    const uint32_t key = hashStatePropertyValues(ids, &pass, &context);
    // The key must equal a hash over the raw floats laid end to end in id order, so reordering the
    // list changes the bytes being hashed.
    EXPECT_EQ(key, murmurHash2A(expected.data(), expected.size() * sizeof(float), 0x9747B28Cu));

    DynamicArray<PropertyNameId> two(kMemDefault);
    two.push_back(ids[0]);
    two.push_back(ids[1]);
    const float pair[2] = {0.0f, 0.5f};
    EXPECT_EQ(hashStatePropertyValues(two, &pass, &context), murmurHash2A(pair, sizeof(pair), 0x9747B28Cu));
    // Changing the first value from 0 to 1 must change the key, which shows that values are read
    // afresh at each call.
    pass.setFloat(ids[0], 1.0f, 0);
    EXPECT_NE(hashStatePropertyValues(two, &pass, &context), murmurHash2A(pair, sizeof(pair), 0x9747B28Cu));
}

TEST(PassModeTest, ModesMapToTheirCategories) {
    EXPECT_EQ(modeToCategory(0), kPassCategoryNone);
    EXPECT_EQ(modeToCategory(kPassModeShadowCaster), kPassCategoryShadow);
    EXPECT_EQ(modeToCategory(kPassModeCount), kPassCategoryNone);
    EXPECT_EQ(modeToCategory(-1), kPassCategoryNone);
    // Modes outside 1 to kPassModeCount - 1 map to no category; those inside must stay below the
    // category count.
    for (int32_t mode = 1; mode < kPassModeCount; ++mode) {
        EXPECT_LT(modeToCategory(mode), kPassCategoryCount) << passModeNames[mode];
    }
}

}  // namespace
}  // namespace engine::test
