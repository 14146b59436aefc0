// Image inputs: the library's image requests answered on a thread that waits
// while the test's main thread serves the texture read-back, as the frame
// step does; the delivered layouts, reuse, zeros, red for what cannot be
// read, the read-back wait at shut-down, the owners and setImageInput.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "procedural/ProceduralTestSupport.h"
#include "procedural/manager/ProceduralMaterialManager.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Checks how the manager answers image requests by driving both sides of the exchange itself. A
// request block names a size and format, supplyInputImage answers it on a worker thread, and the
// test's own thread keeps serving read-backs until the worker is done. What comes out is then read
// in two places: the pixels in copy.imageInputs[0] and the commands in the manager's reply queue.
// The later tests leave that path to call the read-back, the owner list or setImageInput directly.
constexpr uint32_t kMaskLibraryIndex = 1;

// Lays out the 24-byte block that supplyInputImage reads: width at byte 12, height at byte 16,
// both four bytes in the machine's own order, then the format at byte 20. Bytes not written stay
// zero.
std::vector<uint8_t> request(uint32_t width, uint32_t height, uint8_t format) {
    std::vector<uint8_t> bytes(24, 0);
    std::memcpy(bytes.data() + 12, &width, 4);
    std::memcpy(bytes.data() + 16, &height, 4);
    bytes[20] = format;
    bytes[21] = 1;
    return bytes;
}

// The fixture's generation data holds two inputs but a single image slot. The colour at library
// index 0 takes no slot, so the mask at library index 1 is served through imageInputs[0]. Library
// indices and slot indices must not be mixed up when inputs are added here.
class ImageInputTest : public ProceduralTest {
protected:
    void SetUp() override {
        ProceduralTest::SetUp();
        manager = new ProceduralMaterialManager(false);
        copy.materialId = 4242;
        copy.inputs.push_back(makeInput("colorA", kInputFloat4, {1, 1, 1, 1}));
        copy.inputs.back().libraryIndex = 0;
        InputRecord mask = makeInput("mask", kInputImage);
        mask.libraryIndex = kMaskLibraryIndex;
        mask.widgetKind = kWidgetTextureReference;
        copy.inputs.push_back(mask);
        copy.imageInputs.resize(1);
    }
    void TearDown() override {
        // copy is a member and outlives TearDown, so its buffers are let go explicitly here, while
        // the manager and the base fixture are still up.
        copy.dropImageInputBuffers();
        delete manager;
        ProceduralTest::TearDown();
    }

    // A readable colour texture of one column: top pixel, then bottom pixel.
    GeneratedTexture* columnTexture(const uint8_t top[4], const uint8_t bottom[4]) {
        GeneratedTexture* texture = makeTexture("Mask");
        setColumn(texture, top, bottom);
        return texture;
    }
    // Stores eight bytes, the top pixel first, and then describes them as one column of two RGBA32
    // pixels. Clearing first lets a test rewrite a texture that is already bound, keeping its
    // instance id.
    static void setColumn(GeneratedTexture* texture, const uint8_t top[4], const uint8_t bottom[4]) {
        DynamicArray<uint8_t>& pixels = texture->storedPixels();
        pixels.clear();
        for (int i = 0; i < 4; ++i) pixels.push_back(top[i]);
        for (int i = 0; i < 4; ++i) pixels.push_back(bottom[i]);
        texture->setCurrentInfo(ImageInfo{1, 2, 1, kTexFormatRGBA32});
    }

    // The request answered on another thread, the read-back served here.
    void supply(const std::vector<uint8_t>& bytes, uint32_t index = kMaskLibraryIndex) {
        // Set by the worker after supplyInputImage has returned, so the loop below cannot stop
        // while a read-back is still waiting for an answer.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            manager->supplyInputImage(copy, index, bytes.data());
            done.store(true);
        });
        // Serving has to go on until the worker finishes. Joining first would hang whenever the
        // request needs a texture, because the worker waits for this thread. A request that needs
        // no read-back just ends the loop.
        while (!done.load()) {
            manager->serviceTextureReadback();
            std::this_thread::yield();
        }
        worker.join();
    }
    // Counts the replies of one kind. supply never empties the queue, so the counts add up over
    // all requests of a test.
    int32_t replies(int32_t kind) const {
        int32_t n = 0;
        for (const ManagerCommand& command : manager->replyQueue()) n += command.kind == kind ? 1 : 0;
        return n;
    }
    // Copies the first bytes of the delivered image. The caller gives the length and must keep it
    // within the image's size. A slot without pixels gives an empty vector, so the comparison
    // fails instead of reading through null.
    std::vector<uint8_t> delivered(size_t bytes) const {
        const auto* pixels = static_cast<const uint8_t*>(copy.imageInputs[0].image.pixels);
        return pixels != nullptr ? std::vector<uint8_t>(pixels, pixels + bytes) : std::vector<uint8_t>{};
    }
    // Writes each 16-bit value low byte first. 29866 is 0x74AA and becomes AA, 74, which is how a
    // little-endian machine holds it in memory.
    static std::vector<uint8_t> wideBytes(std::initializer_list<uint16_t> values) {
        std::vector<uint8_t> bytes;
        for (uint16_t v : values) {
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
        return bytes;
    }

    // Owned by the fixture and made anew for each test, so a test may stop it without affecting
    // the next.
    ProceduralMaterialManager* manager = nullptr;
    GenerationData copy;
};

// The channel sums, 61 and 350, do not divide by three. That makes the grey cases tell truncation
// from rounding: 350 / 3 is 116.67 and must arrive as 116. The two alphas differ too, so a layout
// that kept or lost alpha by mistake would show.
const uint8_t kTop[4] = {10, 20, 31, 40};
const uint8_t kBottom[4] = {200, 100, 50, 255};

TEST_F(ImageInputTest, EachFormatDeliversItsLayoutOfTheFlippedTexture) {
    struct Case {
        uint8_t format;
        std::vector<uint8_t> bytes;  // row 0 is the texture's bottom row
    };
    // Formats 0, 8 and 12 give four, three and one channel of one byte; adding 16 gives the same
    // channels in two bytes. Colour widens by 257, so 255 becomes 65535. Grey is scaled by 256
    // before the division, which keeps the fraction: 61 x 256 / 3 is 5205, while widening the
    // finished 20 would give 5120.
    const Case cases[] = {
        {0, {200, 100, 50, 255, 10, 20, 31, 40}},
        {8, {200, 100, 50, 10, 20, 31}},
        {12, {116, 20}},  // 350 / 3 and 61 / 3
        {16, wideBytes({200 * 257, 100 * 257, 50 * 257, 255 * 257, 10 * 257, 20 * 257, 31 * 257, 40 * 257})},
        {24, wideBytes({200 * 257, 100 * 257, 50 * 257, 10 * 257, 20 * 257, 31 * 257})},
        {28, wideBytes({29866, 5205})},  // (350 x 256) / 3 and (61 x 256) / 3
    };
    copy.imageInputs[0].texture = columnTexture(kTop, kBottom)->getInstanceId();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        supply(request(1, 2, c.format));
        const GeneratedImage& image = copy.imageInputs[0].image;
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(delivered(c.bytes.size()), c.bytes);
    }
    // One delivery for each of the six cases, counted over the whole loop.
    EXPECT_EQ(replies(kCommandImageInputDelivered), 6);
    EXPECT_EQ(replies(kCommandReportLibraryError), 0);
}

// Asks twice with the same size and format and compares addresses to prove that the buffer was
// kept, then compares contents to prove that it was filled again.
TEST_F(ImageInputTest, ASecondRequestOfTheSameSizeAndFormatReusesTheImageAndReadsAgain) {
    GeneratedTexture* texture = columnTexture(kTop, kBottom);
    copy.imageInputs[0].texture = texture->getInstanceId();
    supply(request(1, 2, 0));
    const ImageBuffer* first = copy.imageInputs[0].readback;
    const void* pixels = copy.imageInputs[0].image.pixels;
    ASSERT_NE(first, nullptr);
    // The pixels trade places between the requests. Delivery flips the rows, so the old top pixel,
    // now at the bottom, must come first; a reused buffer that was not read again would still
    // start with 200.
    setColumn(texture, kBottom, kTop);
    supply(request(1, 2, 0));
    EXPECT_EQ(copy.imageInputs[0].readback, first);
    EXPECT_EQ(copy.imageInputs[0].image.pixels, pixels);
    EXPECT_EQ(delivered(8), (std::vector<uint8_t>{10, 20, 31, 40, 200, 100, 50, 255})) << "read again";
    supply(request(2, 2, 0));
    EXPECT_EQ(copy.imageInputs[0].image.width, 2) << "another size is a new image";
}

// No texture is assigned to the slot, and the size comes from the request alone. Six pixels take
// 4, 8 or 2 bytes each in these formats, hence 24, 48 and 12 bytes.
TEST_F(ImageInputTest, AnInputWithoutTextureReceivesZerosOfTheRequestedSize) {
    for (uint8_t format : {uint8_t(0), uint8_t(16), uint8_t(28)}) {
        SCOPED_TRACE(int(format));
        supply(request(3, 2, format));
        const size_t bytes = format == 0 ? 24 : format == 16 ? 48 : 12;
        EXPECT_EQ(delivered(bytes), std::vector<uint8_t>(bytes, 0));
        EXPECT_EQ(copy.imageInputs[0].image.width, 3);
        EXPECT_EQ(copy.imageInputs[0].image.height, 2);
    }
}

// Red marks a texture that is bound but gives no pixels, which keeps it apart from the zeros of an
// input with no texture. A live texture without pixels is also reported; an id whose object is
// gone turns red silently.
TEST_F(ImageInputTest, ATextureThatCannotBeReadDeliversRedNotBlack) {
    struct Case {
        const char* name;
        bool reported;
    };
    const Case cases[] = {{"no stored pixels", true}, {"vanished", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedTexture* texture = makeTexture("Unreadable");
        copy.imageInputs[0].texture = texture->getInstanceId();
        // The id was taken before this, so the slot now refers to an object that no longer exists.
        if (!c.reported) destroyObject(texture);
        ReportCapture reports;
        supply(request(2, 1, 0));
        EXPECT_EQ(delivered(8), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
        EXPECT_EQ(reports.contains("could not be read"), c.reported);
    }
}

// Nobody serves the read-back here, so stop() alone has to release the worker. The call then
// returns false, yet the image is still filled with red, so a caller that ignores the result finds
// no stale pixels.
TEST_F(ImageInputTest, TheReadbackWaitEndsRedWhenTheManagerStops) {
    GeneratedTexture* texture = columnTexture(kTop, kBottom);
    ImageBuffer image(1, 2, kTexFormatRGBA32);
    // Starts at -1 so that an unfinished call cannot be taken for a refused one, which stores 0.
    std::atomic<int32_t> result{-1};
    std::thread worker([&] { result.store(manager->requestTextureReadback(copy.materialId, texture->getInstanceId(), &image) ? 1 : 0); });
    while (!manager->readbackPending()) std::this_thread::yield();
    // The loop above has seen the request pending, so the stop meets a request that was already
    // made instead of overtaking it.
    manager->stop();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 8), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
    EXPECT_FALSE(manager->requestTextureReadback(copy.materialId, texture->getInstanceId(), &image))
        << "a read-back after the stop does not wait";
}

// The main thread is the one that serves read-backs, so waiting for itself would never end. The
// request is carried out inside the call, with the same row flip, and leaves nothing pending.
TEST_F(ImageInputTest, AReadbackAskedOnTheMainThreadIsServedAtOnce) {
    GeneratedTexture* texture = columnTexture(kTop, kBottom);
    ImageBuffer image(1, 2, kTexFormatRGBA32);
    ASSERT_TRUE(manager->requestTextureReadback(copy.materialId, texture->getInstanceId(), &image));
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 8), (std::vector<uint8_t>{200, 100, 50, 255, 10, 20, 31, 40}));
    EXPECT_FALSE(manager->readbackPending());
}

TEST_F(ImageInputTest, RefusedRequestsPostNothingButTheirReport) {
    struct Case {
        const char* name;
        uint32_t index;
        uint8_t format;
        int32_t libraryErrors;
    };
    // The two refusals go different ways. Format 4 is written to the report and posts no reply,
    // while index 7, which no input has, posts a library error to the queue.
    const Case cases[] = {
        {"unlisted format", kMaskLibraryIndex, 4, 0},
        {"input without a binding", 7, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        // Replies pile up across the cases, so each case is judged by the difference.
        const int32_t before = replies(kCommandReportLibraryError);
        supply(request(1, 1, c.format), c.index);
        EXPECT_EQ(replies(kCommandReportLibraryError) - before, c.libraryErrors);
        EXPECT_EQ(replies(kCommandImageInputDelivered), 0);
        if (c.libraryErrors == 0) {
            EXPECT_TRUE(reports.contains("format 4"));
        }
    }
}

// Follows one owner through its life: registered for a handle, reached through that handle to drop
// its buffers, and erased once the delivery has been handled. Dropping buffers alone does not end
// the ownership.
TEST_F(ImageInputTest, OwnersAreErasedOnDeliveryAndTheirBuffersDroppedForAHandle) {
    GeneratedMaterial* material = makeMaterial({makeInput("mask", kInputImage)});
    ASSERT_EQ(material->generation().imageInputs.size(), 1u);
    material->generation().imageInputs[0].readbackImage(4, 4, kTexFormatRGBA32);
    // An invented address that points at no generator. It serves to look up the owners and must
    // not be dereferenced.
    auto* handle = reinterpret_cast<genlib::GeneratorHandle>(uintptr_t(0x1000));
    manager->addImageInputOwner(handle, material->getInstanceId());
    manager->dropImageInputBuffers(handle);
    EXPECT_EQ(material->generation().imageInputs[0].readback, nullptr);
    manager->postImageInputDelivered(handle, material->getInstanceId());
    // The posted delivery takes effect in update. Afterwards the handle still has its entry, with
    // an empty list.
    manager->update(true);
    EXPECT_TRUE(manager->imageInputOwners().at(handle).empty());
}

// Binding a texture writes its id in two places, the image slot and the input's own value, and
// marks the input changed. The name must match in full, and a null texture sets the slot back to
// 0.
TEST_F(ImageInputTest, SetImageInputBindsTheTextureOfATextureReferenceInput) {
    InputRecord mask = makeInput("mask", kInputImage);
    mask.widgetKind = kWidgetTextureReference;
    GeneratedMaterial* material = makeMaterial({mask});
    GeneratedTexture* texture = makeTexture("Mask");
    material->setImageInput("mask", texture);
    EXPECT_EQ(material->generation().imageInputs[0].texture, texture->getInstanceId());
    EXPECT_EQ(material->findInput("mask")->value.texture.instanceId, texture->getInstanceId());
    EXPECT_NE(material->findInput("mask")->flags & kInputChanged, 0u);
    material->setImageInput("mas", nullptr);
    EXPECT_EQ(material->generation().imageInputs[0].texture, texture->getInstanceId()) << "a prefix names nothing";
    material->setImageInput("mask", nullptr);
    EXPECT_EQ(material->generation().imageInputs[0].texture, 0);
}

}  // namespace
}  // namespace engine::test
