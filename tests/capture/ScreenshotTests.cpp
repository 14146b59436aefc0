/*
 * Checks screenshot capture from request to file: a request is recorded, a capture call takes it,
 * and a writer that may still be running afterwards puts a PNG on disk. The fixture supplies a
 * null device cleared to one known colour, a 7 x 5 headless display and a folder for the running
 * test. The tests join the writer before they look at files or at the last result, because neither
 * is settled until then. Written files are decoded again, so that size and pixels are compared and
 * not just the file's presence.
 */
#include "capture/Screenshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/io/FileHelpers.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error. decodePng turns that into a
// picture of width 0, which fails the callers' size checks.
std::vector<uint8_t> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecodedPng {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
    std::vector<uint8_t> rgba;
};

// Bit depth and colour type come from the raw header, since decoding to RGBA32 would hide whether
// the file itself stores alpha. If decoding the pixels fails, the size stays set and rgba is
// emptied, so a correct size alone does not prove a good picture.
DecodedPng decodePng(const std::vector<uint8_t>& bytes) {
    DecodedPng out;
    // The 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum) make
    // 33 bytes. Bit depth therefore sits at 8 + 8 + 4 + 4 = 24.
    if (bytes.size() < 33) return out;
    out.bitDepth = bytes[24];  // IHDR: width, height, then bit depth and colour type
    out.colourType = bytes[25];
    ImageByteReader reader{bytes.data(), bytes.size()};
    PngImageDecoder decoder;
    decoder.setReader(&reader, &readFromImageByteReader);
    if (decoder.failed) return out;
    out.width = decoder.width;
    out.height = decoder.height;
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    if (!decoder.decode(out.rgba.data(), out.width * 4, false, kTexFormatRGBA32)) out.rgba.clear();
    return out;
}

class ScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vfs::getFileSystem() == nullptr) vfs::createFileSystem();
    }

    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("engine_screenshot_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left by a run that stopped early would satisfy or break the existence checks, so
        // the folder starts empty.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        resetNullDevicePreset();
        device_ = static_cast<NullDevice*>(createNullDevice(0));
        setCurrentGraphicsDevice(device_);
        display_.setScreenMode(7, 5, false, 0);
        setDisplayManager(&display_);
        // In eight bits 0.5 becomes 127.5, rounded to 128. The alpha of 0.25 differs from the 255
        // expected in the PNG, so a copied alpha would be noticed.
        const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
        device_->clear(kClearColor, colour, 1.0f, 0);
    }

    void TearDown() override {
        // The join comes first, because a running writer could still be using the folder removed
        // below. The device stops being the current one before it is destroyed, so the global
        // never points at a dead object.
        joinScreenshotWriter();
        setDisplayManager(nullptr);
        setCurrentGraphicsDevice(nullptr);
        device_->deletingDestructor(1);
        fs::remove_all(folder_);
    }

    std::string pathOf(const char* name) const { return (folder_ / name).string(); }

    fs::path folder_;
    NullDevice* device_ = nullptr;
    HeadlessDisplayManager display_;
};

TEST_F(ScreenshotTest, RequestsResolveThePathAndClampTheFactor) {
    struct Case {
        int32_t given;
        int32_t kept;
    };
    // Negative factors become 0 and anything above 16 becomes 16, while 0 and 1 stay distinct. No
    // capture runs between the rounds, so each request replaces the one before it.
    const Case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {16, 16}, {17, 16}, {20, 16}};
    for (const Case& c : cases) {
        requestScreenshot("shots/relative.png", c.given);
        StdString path;
        int32_t factor = -1;
        ASSERT_TRUE(getPendingScreenshot(&path, &factor));
        EXPECT_EQ(factor, c.kept) << c.given;
        EXPECT_EQ(path, resolveFilePath("shots/relative.png"));
    }
    joinScreenshotWriter();
    EXPECT_FALSE(getPendingScreenshot(nullptr, nullptr)) << "shut-down drops a request never captured";
    EXPECT_FALSE(wasLastScreenshotWritten());
}

TEST_F(ScreenshotTest, TheLastRequestOfAFrameWritesOneRgbPngOfTheScreen) {
    requestScreenshot(pathOf("first.png").c_str(), 0);
    // A second request before the capture replaces both path and factor of the first, which is why
    // first.png must not appear.
    requestScreenshot(pathOf("second.png").c_str(), 1);
    captureScreenshotIfPending();
    EXPECT_FALSE(getPendingScreenshot(nullptr, nullptr));
    joinScreenshotWriter();

    EXPECT_FALSE(fs::exists(folder_ / "first.png"));
    EXPECT_TRUE(wasLastScreenshotWritten());
    const DecodedPng png = decodePng(readFileBytes(folder_ / "second.png"));
    EXPECT_EQ(png.width, 7);
    EXPECT_EQ(png.height, 5);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, 2) << "truecolour without alpha";
    ASSERT_EQ(png.rgba.size(), 7u * 5u * 4u);
    for (size_t i = 0; i < png.rgba.size(); i += 4) {
        ASSERT_EQ(png.rgba[i + 0], 255);
        ASSERT_EQ(png.rgba[i + 1], 128);
        ASSERT_EQ(png.rgba[i + 2], 0);
        ASSERT_EQ(png.rgba[i + 3], 255) << "the alpha the screen had is not kept";
    }
}

TEST_F(ScreenshotTest, EachCaptureWaitsForThePreviousWriter) {
    // There is no join between the rounds, so a capture may find the previous writer still busy. A
    // picture lost that way would decode to width 0 below.
    for (int i = 0; i < 4; ++i) {
        const std::string path = pathOf(("shot" + std::to_string(i) + ".png").c_str());
        requestScreenshot(path.c_str(), 0);
        captureScreenshotIfPending();
    }
    joinScreenshotWriter();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(decodePng(readFileBytes(folder_ / ("shot" + std::to_string(i) + ".png"))).width, 7) << i;
    }
}

TEST_F(ScreenshotTest, LargeFactorsAreCappedAtSixteenTiles) {
    test::ReportCapture reports;
    requestScreenshot(pathOf("big.png").c_str(), 20);
    captureScreenshotIfPending();
    joinScreenshotWriter();
    EXPECT_EQ(reports.count(), 0u);
    const DecodedPng png = decodePng(readFileBytes(folder_ / "big.png"));
    // With the cap of 16 the picture is 112 x 80; an uncapped 20 would give 140 x 100.
    EXPECT_EQ(png.width, 7 * kMaxScreenshotSuperSize);
    EXPECT_EQ(png.height, 5 * kMaxScreenshotSuperSize);
    ASSERT_FALSE(png.rgba.empty());
    EXPECT_EQ(png.rgba[0], 255);
    EXPECT_EQ(png.rgba[1], 128);
}

TEST_F(ScreenshotTest, NoImageIsReportedOnceAndConsumesTheRequest) {
    struct Case {
        const char* what;
        bool withDevice;
        bool withDisplay;
    };
    const Case cases[] = {{"no device", false, true}, {"no display", true, false}};
    for (const Case& c : cases) {
        setCurrentGraphicsDevice(c.withDevice ? device_ : nullptr);
        setDisplayManager(c.withDisplay ? &display_ : nullptr);
        // Made anew in each round, so the count of one error belongs to this case alone.
        test::ReportCapture reports;
        requestScreenshot(pathOf("none.png").c_str(), 0);
        captureScreenshotIfPending();
        joinScreenshotWriter();
        EXPECT_EQ(reports.countWithSeverity(kSeverityError), 1u) << c.what;
        EXPECT_TRUE(reports.contains("none.png")) << c.what;
        EXPECT_FALSE(getPendingScreenshot(nullptr, nullptr)) << c.what;
        EXPECT_FALSE(fs::exists(folder_ / "none.png")) << c.what;
        EXPECT_FALSE(wasLastScreenshotWritten()) << c.what;
    }
}

TEST_F(ScreenshotTest, AFailedWriteIsReportedFromTheWriter) {
    test::ReportCapture reports;
    // SetUp does not create this subfolder, so the picture is captured but its file cannot be
    // opened. The error arises in the writer, so the report capture has to live past the join.
    requestScreenshot(pathOf("missing-folder/shot.png").c_str(), 0);
    captureScreenshotIfPending();
    joinScreenshotWriter();
    EXPECT_TRUE(reports.contains("was not written"));
    EXPECT_FALSE(fs::exists(folder_ / "missing-folder" / "shot.png"));
    EXPECT_FALSE(wasLastScreenshotWritten());
}

// A writer that finishes after the next request does not answer for it.
TEST_F(ScreenshotTest, OnlyTheLatestRequestCounts) {
    requestScreenshot(pathOf("written.png").c_str(), 0);
    captureScreenshotIfPending();
    // This request resets the answer while the first picture may still be on its way to disk. The
    // join then drops it uncaptured, so the result stays false although written.png exists.
    requestScreenshot(pathOf("never-captured.png").c_str(), 0);
    joinScreenshotWriter();
    EXPECT_TRUE(fs::exists(folder_ / "written.png"));
    EXPECT_FALSE(wasLastScreenshotWritten());
}

}  // namespace
}  // namespace engine
