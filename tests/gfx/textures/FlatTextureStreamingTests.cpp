// Flat textures whose pixels lie in a resource file: the upload request they
// queue (its flags word and sizes) and their set-up, which finishes the queued
// upload only while the queue has not retired it.

#include <gtest/gtest.h>

#include "app/settings/QualitySettings.h"
#include "app/settings/SettingsAccess.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/StoredFlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The flags test installs this so that a texture stored with colour space 1 can get its
// linear-colour bit: the row with colorSpace 1 has 0x08000000 in its word and the other rows do
// not.
class LinearColorSpace final : public ApplicationSettingsAccess {
public:
    int32_t activeColorSpace() const override { return 1; }
    bool deviceJobFenceFlag() const override { return false; }
    void setDeviceJobFenceFlag(bool) override {}
};

class FlatTextureStreamingTest : public TextureFixture {
protected:
    void TearDown() override {
        // Retire what the test left incoming before the queue goes.
        drainQueue();
        // The object behind this pointer is a local of the test body, gone before TearDown runs,
        // so the global pointer is reset for the tests that follow. Doing it here also covers a
        // body that left early through a failed ASSERT.
        setApplicationSettingsAccess(nullptr);
        TextureFixture::TearDown();
    }

    // A texture read from a record whose pixels lie in "res" at offset 64.
    FlatTexture* streamed(StoredRecord record) {
        // The record is a copy, so the caller's stays as it was. Dropping the inline bytes and
        // naming a path is what makes the texture a streamed one, and both must happen before
        // encode.
        record.data.clear();
        record.path = "res";
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        readStreamed(*texture, toArray(record.encode(false)), false);
        return texture;
    }

    // Retires everything enqueued so far, as the queue's consumer does.
    static int32_t drainQueue() {
        TextureUploadQueue* queue = getTextureUploadQueue();
        int32_t count = 0;
        // takeIncoming hands over a linked list. The next link is read before retireRequest,
        // because retiring clears the request and returns it to the pool, after which its link no
        // longer leads to the rest of the list.
        for (TextureUploadRequest* request = queue->takeIncoming(); request != nullptr;) {
            TextureUploadRequest* following = TextureUploadQueue::followingRequest(request);
            queue->retireRequest(request);
            request = following;
            ++count;
        }
        return count;
    }
};

TEST_F(FlatTextureStreamingTest, TheRequestFlagsWordCarriesTheTexturesSettings) {
    LinearColorSpace linear;
    setApplicationSettingsAccess(&linear);
    struct Case {
        const char* what;
        // 2 leaves the uneven 130x66 free of power-of-two rounding; 1 sends the mipmapped 100x60
        // rows up as 128x64.
        int32_t npot;
        int32_t width, height, format, mipCount, imageSize;
        int32_t filter, aniso, wrap, usage, colorSpace;
        // The low byte equals the number of levels uploaded: 7 for the full 64x32 chain, 3 where
        // the record holds three, and 8 for 100x60, whose seven levels become the eight of 128x64.
        // Anisotropy keeps six bits, so 65 leaves 65 - 64 = 1 in the last row.
        uint32_t flags;
        // With conversion: the main set's format and the device sides (both sets).
        int32_t targetFormat, deviceWidth, deviceHeight;
    };
    const int32_t chain64x32 = fullMipChainSize(64, 32, kTexFormatRGBA32);
    const int32_t chain100x60 = fullMipChainSize(100, 60, kTexFormatRGBA32);
    // In the third row, 21504 bytes are the three stored levels of 64x64 at four bytes a pixel:
    // (4096 + 1024 + 256) * 4. The block row is converted even with npot 2, because 130x66 does
    // not fill whole 4x4 blocks and becomes 132x68.
    const Case cases[] = {
        {"mipmapped power of two", 2, 64, 32, kTexFormatRGBA32, 7, chain64x32, 2, 3, 1, 0, 0, 0x82808307u, -1, 0, 0},
        {"one level, linear colour, usage 3", 2, 64, 32, kTexFormatRGBA32, 1, 64 * 32 * 4, 1, 16, 0, 3, 1,
         0x084C9001u, -1, 0, 0},
        {"three of seven levels: the upload takes the three", 2, 64, 64, kTexFormatRGBA32, 3, 21504, 1, 1, 0, 0, 0,
         0x80408103u, -1, 0, 0},
        {"restricted device: scaled main, padded second", 1, 100, 60, kTexFormatRGBA32, 7, chain100x60, 1, 1, 0, 0, 0,
         0xE0408108u, kTexFormatRGBA32, 128, 64},
        {"usage 6: the padded copy alone", 1, 100, 60, kTexFormatRGBA32, 7, chain100x60, 1, 1, 0, 6, 0, 0xA0588108u,
         kTexFormatRGBA32, 128, 64},
        {"block data off the block grid", 2, 130, 66, kTexFormatDXT1, 1, mipLevelSize(130, 66, kTexFormatDXT1), 1, 1,
         0, 0, 0, 0x60408101u, kTexFormatRGBA32, 132, 68},
        {"point filter, clamp, anisotropy above six bits", 2, 8, 8, kTexFormatRGBA32, 1, 256, 0, 65, 1, 0, 0,
         0x02008101u, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        getGpuCaps()->npotSupport = c.npot;
        FlatTexture* texture = streamed({.width = c.width,
                                         .height = c.height,
                                         .imageSize = c.imageSize,
                                         .format = c.format,
                                         .mipCount = c.mipCount,
                                         .readable = 0,
                                         .filter = c.filter,
                                         .aniso = c.aniso,
                                         .wrap = c.wrap,
                                         .bias = 0.25f,
                                         .usage = c.usage,
                                         .colorSpace = c.colorSpace});
        texture->setName("stone");
        ASSERT_TRUE(texture->queueStreamedUpload());
        // The fence points at the pooled request itself. The reference taken from it stays good
        // because nothing is retired until drainQueue runs after the loop.
        const UploadFence fence = texture->getUploadFence();
        ASSERT_NE(fence.request, nullptr);
        const TextureUploadRequest& request = *fence.request;
        EXPECT_EQ(request.flags, c.flags) << std::hex << request.flags;
        EXPECT_EQ(request.textureId, texture->gpuTextureId());
        EXPECT_EQ(request.format, c.format);
        EXPECT_EQ(request.width, c.width);
        EXPECT_EQ(request.height, c.height);
        EXPECT_EQ(request.imageStride, c.imageSize);
        EXPECT_EQ(request.imageCount, 1);
        // The file range is the same in each row while imageStride follows the stored image size,
        // so the two are carried separately.
        EXPECT_EQ(request.fileOffset, 64);
        EXPECT_EQ(request.fileSize, 8);
        EXPECT_STREQ(request.filePath.c_str(), "res");
        EXPECT_STREQ(request.name.c_str(), "stone");
        EXPECT_EQ(request.mipBias, 0.25f);
        EXPECT_EQ(request.uploadFlags, 1u);
        // Queueing is enough: the texture counts as uploaded before the consumer has taken the
        // request.
        EXPECT_TRUE(texture->isUploaded());
        const bool second = (c.flags & kUploadSecondTexture) != 0;
        EXPECT_EQ(texture->hasSecondTexture(), second);
        EXPECT_EQ(request.secondTextureId, second ? texture->secondGpuTextureId() : 0);
        if (c.targetFormat >= 0) {
            // Both sets have the device sides but may differ in format. For 130x66 DXT1 the main
            // set is 132 * 68 * 4 = 35904 bytes of RGBA and the padded one 33 * 17 blocks of 8
            // bytes, 4488. A mipmapped upload counts the whole chain instead of one level.
            const bool chain = (c.flags & kUploadMultiMip) != 0;
            const TextureLevelsView& main = request.primarySet;
            const TextureLevelsView& padded = request.secondarySet;
            EXPECT_EQ(main.format, c.targetFormat);
            EXPECT_EQ(padded.format, c.format);
            EXPECT_EQ(main.width, c.deviceWidth);
            EXPECT_EQ(main.height, c.deviceHeight);
            EXPECT_EQ(padded.width, c.deviceWidth);
            EXPECT_EQ(padded.height, c.deviceHeight);
            EXPECT_EQ(main.imageStride, chain ? fullMipChainSize(c.deviceWidth, c.deviceHeight, c.targetFormat)
                                              : mipLevelSize(c.deviceWidth, c.deviceHeight, c.targetFormat));
            EXPECT_EQ(padded.imageStride, chain ? fullMipChainSize(c.deviceWidth, c.deviceHeight, c.format)
                                                : mipLevelSize(c.deviceWidth, c.deviceHeight, c.format));
        }
        float texel[2];
        texture->getTexelSize(texel);
        // With usage 6 the padded copy is the texture itself, so a texel is 1/128 by 1/64 and not
        // 1/100 by 1/60. Rows with both a scaled main and a padded second texture are left out of
        // this check.
        if (c.usage == kUsageModePadded || c.targetFormat < 0) {
            const int32_t width = c.usage == kUsageModePadded ? c.deviceWidth : c.width;
            const int32_t height = c.usage == kUsageModePadded ? c.deviceHeight : c.height;
            EXPECT_FLOAT_EQ(texel[0], 1.0f / static_cast<float>(width));
            EXPECT_FLOAT_EQ(texel[1], 1.0f / static_cast<float>(height));
        }
        if (c.usage == kUsageModePadded) {
            EXPECT_EQ(texture->getWidth(), c.deviceWidth);
            EXPECT_EQ(texture->getHeight(), c.deviceHeight);
        }
    }
    // One request per row, also where the row fills two GPU textures.
    EXPECT_EQ(drainQueue(), static_cast<int32_t>(std::size(cases)));
}

TEST_F(FlatTextureStreamingTest, OnlyAStreamedPathIsQueuedAndRequestsComeBackFromThePool) {
    FlatTexture* plain = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(plain->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr));
    // A texture created in memory has no path to stream from, so it is refused and its fence stays
    // zero. Asking for the fence of a null texture is allowed and gives an empty one too.
    EXPECT_FALSE(plain->queueStreamedUpload());
    EXPECT_TRUE(plain->getUploadFence().isZero());
    EXPECT_EQ(getTextureUploadFence(plain).request, nullptr);
    EXPECT_EQ(getTextureUploadFence(nullptr).request, nullptr);

    // Stored sizes the read refused leave nothing to queue.
    StoredRecord refused;
    refused.width = -4;
    // The capture has to exist before the read, because the report is made while streamed reads
    // the record.
    ReportCapture capture;
    FlatTexture* unsound = streamed(refused);
    EXPECT_TRUE(capture.contains("cannot describe pixel data"));
    EXPECT_FALSE(unsound->queueStreamedUpload());
    EXPECT_TRUE(unsound->getUploadFence().isZero());

    // The object loader's hook queues a streamed texture.
    FlatTexture* first = streamed(StoredRecord{});
    first->afterRead();
    const UploadFence fence = getTextureUploadFence(first);
    ASSERT_NE(fence.request, nullptr);
    TextureUploadQueue* queue = getTextureUploadQueue();
    EXPECT_FALSE(queue->isFencePassed(fence));

    // Retired, the request goes back to the pool cleared; a reuse moves no fence back.
    ASSERT_EQ(drainQueue(), 1);
    EXPECT_TRUE(queue->isFencePassed(fence));
    FlatTexture* second = streamed(StoredRecord{});
    ASSERT_TRUE(second->queueStreamedUpload());
    const UploadFence reused = second->getUploadFence();
    // The pool hands back the same address, so the pointer alone cannot tell the two uploads
    // apart; the generation does. The old fence stays passed although its request is in use again,
    // while the new one is still open.
    EXPECT_EQ(reused.request, fence.request);
    EXPECT_EQ(reused.generation, fence.generation + 1);
    EXPECT_TRUE(queue->isFencePassed(fence));
    EXPECT_FALSE(queue->isFencePassed(reused));
    EXPECT_EQ(reused.request->secondTextureId, 0);
    EXPECT_EQ(reused.request->textureId, second->gpuTextureId());
}

TEST_F(FlatTextureStreamingTest, SetUpFinishesOnlyAnUploadStillQueued) {
    // The current quality level drops two mip levels.
    struct InstalledQuality {
        QualityLevelManager manager{kMemManagers, 0};
        InstalledQuality() {
            // The table is initialised before its slot is set. The limit of 2 set at the end is
            // the last argument expected of the device's wait further down.
            initGlobalManagerTable();
            manager.resetToDefaults();
            setGlobalManager(kQualityLevelManagerSlot, &manager);
            manager.setTextureMipLimit(2);
        }
        // The slot is emptied in the destructor's body, which runs before the manager member is
        // destroyed, so the table is not left pointing at a dead object.
        ~InstalledQuality() { setGlobalManager(kQualityLevelManagerSlot, nullptr); }
    } quality;

    // Retired means queued and then drained: the texture has been through the queue, but there is
    // nothing left to wait for.
    enum class Queue { Never, Pending, Retired };
    struct Case {
        const char* what;
        // With 0x20, finishSetup leaves the pending upload, the store and the id registration
        // alone; mode 3 carries the set-up through.
        int32_t mode;
        Queue queue;
        int32_t npot;  // 0: a padded second texture
        bool waits;
        const char* report;
        bool keepsStore;
        int32_t registeredIds;
    };
    const Case cases[] = {
        {"mode bit 0x20", 0x20, Queue::Pending, 2, false, nullptr, true, 0},
        {"pending", 3, Queue::Pending, 2, true, nullptr, false, 1},
        {"pending with a second texture", 3, Queue::Pending, 0, true, nullptr, false, 2},
        {"already retired", 3, Queue::Retired, 2, false, nullptr, false, 1},
        {"never queued", 3, Queue::Never, 2, false, "never queued", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        getGpuCaps()->npotSupport = c.npot;
        StoredRecord record;
        record.width = 100;
        record.height = 60;
        record.format = kTexFormatRGBA32;
        record.imageSize = 100 * 60 * 4;
        record.readable = 1;  // a store with bytes: it must still go
        FlatTexture* texture = streamed(record);
        if (c.queue != Queue::Never) {
            ASSERT_TRUE(texture->queueStreamedUpload());
        }
        if (c.queue == Queue::Retired) drainQueue();
        // Fence and id count are read before finishSetup, so the wait can be compared with the
        // upload as queued, and ids registered by earlier rows drop out of the difference.
        const UploadFence fence = texture->getUploadFence();
        const int32_t idsBefore = registeredTextureGpuIdCount();
        device->clearCalls();
        ReportCapture capture;
        texture->finishSetup(c.mode);

        const auto waits = device->callsNamed("waitForTextureUpload");
        ASSERT_EQ(waits.size(), c.waits ? 1u : 0u);
        if (c.waits) {
            EXPECT_EQ(waits[0].texture, texture->gpuTextureId());
            EXPECT_EQ(waits[0].pointer, fence.request);
            EXPECT_EQ(waits[0].arguments, (std::vector<int64_t>{fence.generation, 2}));
        }
        // Even a texture that was never queued is not uploaded directly here; it gets a report and
        // still loses its store.
        EXPECT_TRUE(device->callsNamed("uploadTexture").empty());
        if (c.report != nullptr) {
            EXPECT_TRUE(capture.contains(c.report));
        } else {
            EXPECT_EQ(capture.count(), 0u);
        }
        EXPECT_EQ(texture->imageData() != nullptr, c.keepsStore);
        EXPECT_EQ(registeredTextureGpuIdCount() - idsBefore, c.registeredIds);
        if (c.registeredIds > 0) {
            EXPECT_EQ(findTextureByGpuId(texture->gpuTextureId()), texture);
        }
        if (c.registeredIds > 1) {
            EXPECT_EQ(findTextureByGpuId(texture->secondGpuTextureId()), texture);
        }
        // Empties the queue so that no request of this row is still pending in the next.
        drainQueue();
    }
}

}  // namespace
}  // namespace engine::test
