/*
 * Checks the two kinds of GI output objects: the engine textures that show GI data, and the
 * descriptor and holder pairs through which the library is told where output goes. The texture
 * tests create one texture per output kind and read back its colour space, filter and cleared
 * pixels, then try sizes that must be refused with a report. The descriptor test follows ownership
 * by comparing the library's live block count before and after, including when allocation fails.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/library/GILibrary.h"
#include "gi/outputs/GIOutputs.h"
#include "support/ReportCapture.h"

namespace engine::gi {
namespace {

class GITextureTest : public test::TextureFixture {};

TEST_F(GITextureTest, EachKindGetsItsColourSpaceAndFilter) {
    struct Case {
        GIOutputKind kind;
        bool linear;
        bool point;
    };
    const Case cases[] = {
        {GIOutputKind::None, false, true},     {GIOutputKind::Albedo, false, true},
        {GIOutputKind::Emission, true, true},  {GIOutputKind::Output0, true, false},
        {GIOutputKind::Output1, false, false}, {GIOutputKind::Clusters, false, true},
    };
    // Point filtering is mode 0, so the default must differ from 0 or the filter check below could
    // not tell the two apart.
    const int32_t defaultFilter = SamplerSettings{}.filterMode;
    ASSERT_NE(defaultFilter, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        FlatTexture* texture = createGITexture(6, 3, c.kind, "GI view");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getDataWidth(), 6);
        EXPECT_STREQ(texture->getName(), "GI view");
        EXPECT_EQ(texture->getAuxFlags(), 61u);
        EXPECT_EQ(texture->usageMode(), c.linear ? 2 : 0);
        EXPECT_EQ(texture->colorSpaceFlag(), c.linear ? 0 : 1);
        EXPECT_EQ(texture->samplerSettings().filterMode, c.point ? 0 : defaultFilter);
        EXPECT_EQ(texture->imageCount(), 1);
        ASSERT_NE(texture->imageData(), nullptr);
        const uint8_t* pixels = texture->imageData()->mipData(0, 0);
        ASSERT_NE(pixels, nullptr);
        // All 72 bytes of a new 6 x 3 texture with four bytes per texel must be zero.
        for (int32_t i = 0; i < 6 * 3 * 4; ++i) ASSERT_EQ(pixels[i], 0) << i;
        destroyObject(texture);
    }
}

TEST_F(GITextureTest, ASizeTheTextureCannotTakeIsReported) {
    engine::test::ReportCapture capture;
    EXPECT_EQ(createGITexture(-1, 4, GIOutputKind::Output0, "negative"), nullptr);
    // The report has to carry the texture's name, so the failing request can be found from the
    // log.
    EXPECT_TRUE(capture.contains("negative"));
    EXPECT_EQ(createGITexture(4, 20000, GIOutputKind::Albedo, "tall"), nullptr);
    EXPECT_TRUE(capture.contains("tall"));
}

TEST(GIOutputDescriptors, FieldsHolderAndRelease) {
    int64_t liveBefore = giLibraryLiveBlocks();
    int record = 0;
    GIOutputDescriptor* descriptor = createGIOutputDescriptor(3, 77, &record, 128, 64, 1, 9, 1);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->outputHandle(), &record);
    EXPECT_TRUE(descriptor->isKind(3));
    EXPECT_FALSE(descriptor->isKind(4));
    EXPECT_EQ(descriptor->gpuTextureId_, 77);
    EXPECT_EQ(descriptor->width_, 128);
    EXPECT_EQ(descriptor->height_, 64);
    EXPECT_EQ(descriptor->colorSpace_, 1);
    EXPECT_EQ(descriptor->formatWord_, 9);
    EXPECT_EQ(descriptor->outputIndex_, 1);
    GIOutputHolder* holder = createGIOutputHolder(descriptor);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->descriptor(), descriptor);
    holder->release();  // releases the descriptor too
    EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);

    // A null descriptor gives a null holder, so the two create calls can be nested without a check
    // in between.
    EXPECT_EQ(createGIOutputHolder(nullptr), nullptr);
    descriptor = createGIOutputDescriptor(1, 0, nullptr, 1, 1, 0, 0, 0);
    // With 0 the very next allocation fails; -1 further down switches the failures off again.
    giLibraryFailAllocationsAfter(0);
    // A holder that could not be created has not taken the descriptor over. The caller still owns
    // it and releases it below.
    EXPECT_EQ(createGIOutputHolder(descriptor), nullptr);
    EXPECT_EQ(createGIOutputDescriptor(1, 0, nullptr, 1, 1, 0, 0, 0), nullptr);
    giLibraryFailAllocationsAfter(-1);
    descriptor->release();
    EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);
}

}  // namespace
}  // namespace engine::gi
