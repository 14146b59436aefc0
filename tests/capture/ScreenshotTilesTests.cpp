/*
 * Checks supersampled screenshots, which render the screen factor x factor times with shifted
 * projections and interleave the tiles into one larger image. Two tests feed the copy functions
 * tiles whose pixels name their own origin, so a misplaced pixel shows where it came from. The
 * fixture does the same for whole captures through a device with numbered screen reads, while an
 * overlay hook and a pre-render callback record the state each tile is drawn with. Afterwards the
 * tests compare cameras, textures and device settings with their values before the capture, for
 * failed captures too.
 */
#include "capture/ScreenshotTiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/frame/Frame.h"
#include "capture/Screenshot.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/entities/EntityOperations.h"
#include "render/camera/CameraFrameTestHelpers.h"

namespace engine::test {
namespace {

// A null device whose screen reads give, in every pixel, the read's number,
// the pixel's column and row and 255, and which refuses one chosen read.
class TileReadDevice final : public NullDevice {
public:
    TileReadDevice() : NullDevice(0) {}

    bool readBackForScreenshot(int32_t, int32_t, int32_t width, int32_t height, uint8_t* rgba) override {
        // The count goes up before the refusal, so a refused read is counted as well: with
        // failingRead 2 the total ends at 3.
        const int32_t read = reads++;
        if (read == failingRead) return false;
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                uint8_t* pixel = rgba + 4 * (size_t(r) * size_t(width) + size_t(c));
                // Number, column and row must stay below 256 to survive the cast. The largest
                // screen read here is 9 x 4 at most per axis, with up to nine reads, so nothing
                // wraps.
                pixel[0] = static_cast<uint8_t>(read);
                pixel[1] = static_cast<uint8_t>(c);
                pixel[2] = static_cast<uint8_t>(r);
                pixel[3] = 255;
            }
        }
        return true;
    }

    int32_t reads = 0;
    // Reads are numbered from 0, so -1 matches none of them.
    int32_t failingRead = -1;
};

// What the overlay hook saw of the capture's state, tile by tile.
struct TileObservations {
    std::vector<bool> srgbWrite;
    std::vector<float> flatMipBias;
    std::vector<float> plainBias;
    std::vector<int32_t> anisoMin;
    // Runs at the end of the hook for each tile, letting a test change the scene in the middle of
    // a capture.
    std::function<void()> onOverlay;
};

// The hook is a plain function pointer without a context argument, so what it records has to be
// reachable without the fixture object.
TileObservations& observations() {
    static TileObservations seen;
    return seen;
}

class ScreenshotTilesTest : public CameraFrameFixture {
protected:
    void SetUp() override {
        CameraFrameFixture::SetUp();
        // The assignment to device below destroys the fixture's first device, so it must stop
        // being the current one before that.
        setCurrentGraphicsDevice(nullptr);
        auto tileDevice = std::make_unique<TileReadDevice>();
        // A borrowed pointer of the concrete type, taken before ownership moves to device; it is
        // valid as long as device holds this object.
        reader = tileDevice.get();
        device = std::move(tileDevice);
        setCurrentGraphicsDevice(device.get());
        display.setScreenMode(6, 4, false, 0);
        setDisplayManager(&display);
        observations() = TileObservations{};
        // The copy is taken before any hook is replaced, so that TearDown can put back the
        // originals.
        savedHooks = getOptionalModuleHooks();
        getOptionalModuleHooks().overlayHook = &observeOverlay;
        // Both hooks share one counter, so a tile that calls each of them once adds 2, however
        // many cameras it renders.
        getOptionalModuleHooks().preRenderHookA = &countPreRender;
        getOptionalModuleHooks().preRenderHookD = &countPreRender;
        preRenders() = 0;
        // Stores the matrix by value while the camera is about to render, since the capture
        // changes it again for the next tile.
        frameLog().onPreRender = [this](CameraComponent* camera) {
            projections.push_back({camera, camera->getProjectionMatrix()});
        };
        applyAnisotropicLimits(2, 8);
    }

    void TearDown() override {
        getOptionalModuleHooks() = savedHooks;
        // Also drops onOverlay, whose lambda refers to local variables of a test that has already
        // returned.
        observations() = TileObservations{};
        setDisplayManager(nullptr);
        resetGlobalTextureSettings();
        CameraFrameFixture::TearDown();
    }

    FlatTexture* makeTexture(int32_t mipFlags, float bias) {
        auto* texture = make<FlatTexture>(*FlatTexture::staticDescriptor());
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(texture->create(8, 8, kTexFormatRGBA32, mipFlags, 1, -1, nullptr));
        texture->setSamplerBias(bias);
        return texture;
    }

    static void observeOverlay(int32_t) {
        TileObservations& seen = observations();
        seen.srgbWrite.push_back(getCurrentGraphicsDevice()->getSrgbWrite());
        // The pointers are null in tests that make no such texture, and then nothing is recorded
        // for them.
        if (flat != nullptr) seen.flatMipBias.push_back(flat->samplerSettings().mipBias);
        if (plain != nullptr) seen.plainBias.push_back(plain->samplerSettings().mipBias);
        int32_t minimum = 0, maximum = 0;
        getAnisotropicLimits(&minimum, &maximum);
        seen.anisoMin.push_back(minimum);
        if (seen.onOverlay) seen.onOverlay();
    }
    static int32_t& preRenders() {
        static int32_t count = 0;
        return count;
    }
    static void countPreRender() { ++preRenders(); }

    struct SeenProjection {
        CameraComponent* camera;
        Matrix4x4 matrix;
    };

    TileReadDevice* reader = nullptr;
    HeadlessDisplayManager display;
    OptionalModuleHooks savedHooks;
    std::vector<SeenProjection> projections;
    // Static because the static hook reads them. They outlive the fixture object, so the tests
    // that set them reset them to null at their end; otherwise a later test's hook would follow a
    // pointer from an earlier one.
    static inline FlatTexture* flat = nullptr;
    static inline FlatTexture* plain = nullptr;
};

TEST(ScreenshotTileInterleave, FactorTwoPutsEachTilesPixelsOnItsOwnLattice) {
    // Four 2 x 2 tiles of a 4 x 4 image; every tile pixel names its tile and place.
    std::vector<uint8_t> imageBytes(4 * 4 * 4, 0xEE);
    ImageRef image(4, 4, 16, kTexFormatRGBA32, imageBytes.data());
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
            std::vector<uint8_t> tileBytes(2 * 2 * 4);
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t c = 0; c < 2; ++c) {
                    uint8_t* p = &tileBytes[size_t(4 * (r * 2 + c))];
                    p[0] = uint8_t(j), p[1] = uint8_t(i), p[2] = uint8_t(c), p[3] = uint8_t(r);
                }
            ImageRef tile(2, 2, 8, kTexFormatRGBA32, tileBytes.data());
            copyTileInterleaved(tile, image, j, i, 2);
        }
    }
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint8_t* p = &imageBytes[size_t(4 * (y * 4 + x))];
            // Pixel (3, 2), for example, must hold 1, 0, 1, 1: it comes from tile j = 1, i = 0,
            // and there from column 1, row 1.
            const uint8_t expected[4] = {uint8_t(x % 2), uint8_t(y % 2), uint8_t(x / 2), uint8_t(y / 2)};
            EXPECT_EQ(std::memcmp(p, expected, 4), 0) << "image pixel (" << x << ", " << y << ")";
        }
    }
}

// A whole row of tiles at once, as the capture copies: widths with and
// without a remainder of the four-pixel steps, factors 2 and 3.
TEST(ScreenshotTileInterleave, ARowOfTilesFillsItsImageRowsExactly) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t factor;
    };
    // Width 4 fills one step exactly, 5 and 9 leave one pixel over, and 1 never fills a step.
    for (const Case& c : {Case{4, 2, 2}, Case{5, 3, 2}, Case{9, 1, 2}, Case{1, 2, 2}, Case{5, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.factor);
        const int32_t n = c.factor;
        std::vector<uint8_t> imageBytes(size_t(4 * c.width * n * c.height * n), 0xEE);
        ImageRef image(c.width * n, c.height * n, 4 * c.width * n, kTexFormatRGBA32, imageBytes.data());
        for (int32_t i = 0; i < n; ++i) {
            // The outer vector has its final size from the start and each buffer is resized before
            // its ImageRef takes the address, so the addresses in tiles stay valid until the copy.
            std::vector<std::vector<uint8_t>> tileBytes(static_cast<size_t>(n));
            std::vector<ImageRef> tiles;
            for (int32_t j = 0; j < n; ++j) {
                tileBytes[size_t(j)].resize(size_t(4 * c.width * c.height));
                for (int32_t r = 0; r < c.height; ++r)
                    for (int32_t x = 0; x < c.width; ++x) {
                        uint8_t* p = &tileBytes[size_t(j)][size_t(4 * (r * c.width + x))];
                        p[0] = uint8_t(j), p[1] = uint8_t(i), p[2] = uint8_t(x), p[3] = uint8_t(r);
                    }
                tiles.emplace_back(c.width, c.height, 4 * c.width, kTexFormatRGBA32, tileBytes[size_t(j)].data());
            }
            copyTileRowInterleaved(tiles.data(), image, i, n);
        }
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = image.row(y) + 4 * x;
                // At factor 3 and width 5, pixel (13, 4) comes from tile j = 1, i = 1, column 4,
                // row 1. Column 4 is the one left over after a four-pixel step.
                const uint8_t expected[4] = {uint8_t(x % n), uint8_t(y % n), uint8_t(x / n), uint8_t(y / n)};
                ASSERT_EQ(std::memcmp(p, expected, 4), 0) << "image pixel (" << x << ", " << y << ")";
            }
        }
    }
}

// The cameras and textures are shared by all cases, so what one case fails to restore also spoils
// the next. The state checks stand before the skip for missing images, so they cover refused and
// broken-off captures as well.
TEST_F(ScreenshotTilesTest, TilesRenderJitteredAndEverythingIsPutBack) {
    struct Case {
        const char* what;
        int32_t factor;
        int32_t failingRead;  // -1: every read succeeds
        int32_t screenWidth;
        int32_t screenHeight;
        bool imageExpected;
        int32_t readsExpected;
    };
    // A read that fails ends the capture at once, so failing read 2 gives three reads, not four.
    // The last case would need 40960 x 23040 pixels, or 3,774,873,600 bytes at four each, more
    // than an int32_t can count, and is refused before a tile is rendered.
    const Case cases[] = {
        {"factor 2", 2, -1, 6, 4, true, 4},
        {"factor 3", 3, -1, 6, 4, true, 9},
        {"factor 2, a width off the four-pixel steps", 2, -1, 9, 3, true, 4},
        {"the third tile cannot be read", 2, 2, 6, 4, false, 3},
        {"the first tile cannot be read", 3, 0, 6, 4, false, 1},
        {"2560 x 1440 at 16 is more than an image holds", 16, -1, 2560, 1440, false, 0},
    };
    CameraComponent* perspective = makeRunningCamera("perspective");
    CameraComponent* orthographic = makeRunningCamera("orthographic", 1.0f);
    orthographic->orthographic = 1;
    orthographic->orthoHalfHeight = 2.0f;
    // The right half of the screen gives this camera its own pixel width, 3 on a 6-pixel screen,
    // so its shift must be computed from its viewport and not from the screen.
    const FloatRect orthoViewport{0.5f, 0.0f, 0.5f, 1.0f};
    orthographic->setViewportRect(orthoViewport);
    flat = makeTexture(kFlatTextureMips, 0.25f);
    plain = makeTexture(0, 0.5f);
    ASSERT_TRUE(flat->hasMipmaps());
    ASSERT_FALSE(plain->hasMipmaps());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        display.setScreenMode(c.screenWidth, c.screenHeight, false, 0);
        reader->reads = 0;
        reader->failingRead = c.failingRead;
        device->setSrgbWrite(true);
        observations() = TileObservations{};
        projections.clear();
        preRenders() = 0;
        ReportCapture reports;

        // The caller owns the returned image; null means that the capture failed.
        std::unique_ptr<ImageBuffer> image(renderScreenshotImage(c.factor));

        EXPECT_EQ(image != nullptr, c.imageExpected);
        EXPECT_EQ(reader->reads, c.readsExpected);
        EXPECT_EQ(reports.countWithSeverity(kSeverityError), c.imageExpected ? 0u : 1u);
        // The overlay is drawn before the tile is read, so the tile whose read fails still counts
        // here.
        EXPECT_EQ(int32_t(observations().srgbWrite.size()), c.readsExpected) << "one overlay per rendered tile";
        EXPECT_EQ(preRenders(), 2 * c.readsExpected) << "both hook pairs before every tile";
        for (bool write : observations().srgbWrite) EXPECT_FALSE(write) << "overlays draw without sRGB writes";
        for (float bias : observations().flatMipBias)
            EXPECT_FLOAT_EQ(bias, 0.25f - std::log2(float(c.factor))) << "flat mipmapped textures sample sharper";
        for (float bias : observations().plainBias) EXPECT_FLOAT_EQ(bias, 0.5f) << "a texture without mips keeps its bias";
        for (int32_t minimum : observations().anisoMin) EXPECT_EQ(minimum, 16);

        // Afterwards: the sRGB write, the anisotropy limits, the biases, the
        // viewports and the automatic matrices are as before.
        EXPECT_TRUE(device->getSrgbWrite());
        int32_t minimum = 0, maximum = 0;
        getAnisotropicLimits(&minimum, &maximum);
        EXPECT_EQ(minimum, 2);
        EXPECT_EQ(maximum, 8);
        EXPECT_FLOAT_EQ(flat->samplerSettings().mipBias, 0.25f);
        EXPECT_FLOAT_EQ(plain->samplerSettings().mipBias, 0.5f);
        EXPECT_EQ(orthographic->viewportRect.x, orthoViewport.x);
        EXPECT_EQ(orthographic->viewportRect.width, orthoViewport.width);
        EXPECT_EQ(perspective->autoProjection, 1);
        EXPECT_EQ(orthographic->autoProjection, 1);
        if (!c.imageExpected) continue;

        ASSERT_EQ(image->width, c.screenWidth * c.factor);
        ASSERT_EQ(image->height, c.screenHeight * c.factor);
        // Pixel (n c + j, n r + i) is pixel (c, r) of tile (j, i), read as number i n + j.
        for (int32_t y = 0; y < image->height; ++y) {
            for (int32_t x = 0; x < image->width; ++x) {
                const uint8_t* p = image->row(y) + 4 * x;
                const int32_t j = x % c.factor, i = y % c.factor;
                // At factor 3, pixel (7, 5) belongs to j = 1, i = 2. It must hold read number 2 *
                // 3 + 1 = 7, column 2 and row 1.
                ASSERT_EQ(p[0], i * c.factor + j) << x << ", " << y;
                ASSERT_EQ(p[1], x / c.factor) << x << ", " << y;
                ASSERT_EQ(p[2], y / c.factor) << x << ", " << y;
            }
        }
        // The projections each tile rendered with, against the automatic one.
        ASSERT_EQ(int32_t(projections.size()), 2 * c.readsExpected);
        for (size_t k = 0; k < projections.size(); ++k) {
            const int32_t tile = int32_t(k / 2);
            const int32_t j = tile % c.factor, i = tile / c.factor;
            CameraComponent* camera = projections[k].camera;
            const FloatRect pixels = camera->computePixelRect();
            // The shift is j / n - 0.5 of a pixel, and a pixel spans 2 / width in clip space. For
            // the 3-pixel viewport at factor 2, j = 0 gives -0.5 / 1.5 = -0.333 and j = 1 gives 0.
            const float dx = float((double(j) / c.factor - 0.5) / (pixels.width * 0.5));
            const float dy = float((double(i) / c.factor - 0.5) / (pixels.height * 0.5));
            // Read after the capture, when the automatic matrix is in force again, and while the
            // display still has this case's size.
            const Matrix4x4 automatic = camera->getProjectionMatrix();
            const Matrix4x4& seen = projections[k].matrix;
            // Without a perspective divide the shift goes into the translation terms 12 and 13.
            // With one it goes into terms 8 and 9, which are multiplied by depth, so that the
            // divide leaves the same shift at every distance; the sign is opposite there.
            if (camera == orthographic) {
                EXPECT_FLOAT_EQ(seen.m[12], automatic.m[12] - dx) << "tile " << tile;
                EXPECT_FLOAT_EQ(seen.m[13], automatic.m[13] - dy) << "tile " << tile;
                EXPECT_EQ(seen.m[8], automatic.m[8]);
            } else {
                EXPECT_FLOAT_EQ(seen.m[8], automatic.m[8] + dx) << "tile " << tile;
                EXPECT_FLOAT_EQ(seen.m[9], automatic.m[9] + dy) << "tile " << tile;
                EXPECT_EQ(seen.m[12], automatic.m[12]);
            }
        }
    }
    flat = nullptr;
    plain = nullptr;
}

TEST_F(ScreenshotTilesTest, WhatIsDestroyedDuringTheCaptureIsSkippedOnRestore) {
    CameraComponent* kept = makeRunningCamera("kept");
    CameraComponent* doomed = makeRunningCamera("doomed", 1.0f);
    const FloatRect half{0.0f, 0.0f, 0.5f, 0.5f};
    kept->setViewportRect(half);
    flat = makeTexture(kFlatTextureMips, 0.0f);
    FlatTexture* doomedTexture = makeTexture(kFlatTextureMips, 1.0f);
    observations().onOverlay = [&] {
        // The hook runs for each of the four tiles, but the objects can be destroyed just once;
        // setting doomed to null keeps the later tiles out.
        if (doomed != nullptr) {
            // A script moving the viewport mid-capture, and two objects going away.
            kept->setViewportRect(FloatRect{0.25f, 0.25f, 0.5f, 0.5f});
            // The fixture's recorder holds cameras by pointer: it lets go first.
            std::erase(frameLog().cameras, doomed);
            destroyObjectChecked(doomed->getEntity(), true);
            destroyObjectIgnoringFiles(doomedTexture);
            doomed = nullptr;
        }
    };
    ReportCapture reports;
    std::unique_ptr<ImageBuffer> image(renderScreenshotImage(2));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reports.countWithSeverity(kSeverityError), 0u);
    // The viewport set before the capture wins over the one set during it, so a change made by a
    // script in mid-capture does not last.
    EXPECT_EQ(kept->viewportRect.x, half.x);
    EXPECT_EQ(kept->viewportRect.y, half.y);
    EXPECT_EQ(kept->autoProjection, 1);
    EXPECT_FLOAT_EQ(flat->samplerSettings().mipBias, 0.0f);
    flat = nullptr;
}

TEST_F(ScreenshotTilesTest, AFailedTileReadDropsTheRequestAndWritesNothing) {
    makeRunningCamera("camera");
    // The first tile is read and the second refused, so the capture breaks off with part of its
    // image already gathered.
    reader->failingRead = 1;
    ReportCapture reports;
    requestScreenshot("/nonexistent-folder-of-the-tile-test/shot.png", 2);
    captureScreenshotIfPending();
    joinScreenshotWriter();
    EXPECT_FALSE(getPendingScreenshot(nullptr, nullptr));
    EXPECT_TRUE(reports.contains("could not be read"));
    // Two messages are expected, one for the failed read and one for the request lost because of
    // it. The folder in the path does not exist, so a writer that did get an image would report a
    // failed write.
    EXPECT_TRUE(reports.contains("was not captured"));
    EXPECT_FALSE(reports.contains("was not written")) << "no image reached the writer";
}

}  // namespace
}  // namespace engine::test
