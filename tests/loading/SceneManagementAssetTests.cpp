/*
 * Checks how a SceneManagementAsset is stored and how it hands out its preload ids. The fixture
 * builds an asset with a name, two preload references and one dependency name, and expectedBytes
 * spells out the same content by hand. Writing must give those bytes, reading them in either byte
 * order must give the lists back, and appendPreloadIds must keep their order.
 */
#include "loading/SceneManagementAsset.h"

#include <gtest/gtest.h>

#include "loading/LoadingTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/files/SettingsManagers.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

class SceneManagementAssetTest : public LoadingObjectsFixture {
protected:
    void SetUp() override {
        LoadingObjectsFixture::SetUp();
        asset = make<SceneManagementAsset>();
        asset->setName("pkg");
        // One positive and one negative id, in descending order, so that a lost sign or a sorted
        // list would show.
        asset->preloadList().push_back(ObjectReference{7});
        asset->preloadList().push_back(ObjectReference{-4});
        asset->dependencyNames().emplace_back().assignText("props", kMemString);
    }

    // The asset above as a stream without file references holds it.
    static std::vector<uint8_t> expectedBytes(bool big) {
        ByteBuilder b(big);
        b.text("pkg").align();
        // A reference takes three 32-bit words, the id and two zeros. The id -4 is stored as
        // 0xFFFFFFFC, so the sign has to survive the read.
        b.u32(2).u32(7).u32(0).u32(0).u32(static_cast<uint32_t>(-4)).u32(0).u32(0);
        b.u32(1).text("props").align();
        return b.bytes;
    }

    SceneManagementAsset* asset = nullptr;
};

TEST_F(SceneManagementAssetTest, TheWrittenAssetMatchesHandWrittenBytes) {
    EXPECT_EQ(writeStreamed(asset, 0), expectedBytes(false));
}

TEST_F(SceneManagementAssetTest, StreamedAndByteSwappedReadsGiveTheSameLists) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // A new asset for each byte order, so nothing from SetUp or from the run before can pass
        // for data that was read.
        SceneManagementAsset* read = make<SceneManagementAsset>();
        readStreamed(read, expectedBytes(swapped), 0, swapped);
        EXPECT_STREQ(read->getName(), "pkg");
        ASSERT_EQ(read->preloadList().size(), 2);
        EXPECT_EQ(read->preloadList()[0].instanceId, 7);
        EXPECT_EQ(read->preloadList()[1].instanceId, -4);
        ASSERT_EQ(read->dependencyNames().size(), 1u);
        EXPECT_STREQ(read->dependencyNames()[0].text(), "props");
    }
}

TEST_F(SceneManagementAssetTest, ThePreloadIdsComeInStoredOrder) {
    DynamicArray<InstanceId> ids(kMemSmallArray);
    asset->appendPreloadIds(ids);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], -4);
}

}  // namespace
}  // namespace engine::test
