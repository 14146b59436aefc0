#include "gfx/textures/images/CrunchedTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// A stand-in stream decoder: the stream is {crunch format, height}, and every
// level writes (face, level) bytes over its blocks at the given pitch. It
// records the largest write against the room it was given.
struct FakeStream {
    int32_t crunchFormat;
    int32_t height;
};

struct FakeDecoder {
    int32_t levelsUnpacked = 0;
    int32_t loseMagicAtLevel = -1;
    bool overran = false;
    bool ended = false;
    std::vector<uint32_t> pitches;
};
FakeDecoder gFake;

CrunchUnpacker gUnpacker;

bool fakeInfo(const void* data, uint32_t size, CrunchTextureInfo* info) {
    if (size < sizeof(FakeStream) || info->structSize != kCrunchTextureInfoSize) return false;
    FakeStream stream;
    std::memcpy(&stream, data, sizeof(stream));
    info->format = stream.crunchFormat;
    return true;
}

CrunchUnpacker* fakeBegin(const void* data, uint32_t size) {
    gUnpacker = {kCrunchUnpackerMagic, static_cast<const uint8_t*>(data), size, nullptr};
    gFake.ended = false;
    return &gUnpacker;
}

bool fakeLevel(CrunchUnpacker* unpacker, void** faces, uint32_t faceCount, uint32_t room, uint32_t pitch,
               uint32_t level) {
    FakeStream stream;
    std::memcpy(&stream, unpacker->data, sizeof(stream));
    const uint32_t levelHeight = std::max(1, stream.height >> level);
    const uint32_t bytes = pitch * ((levelHeight + 3) / 4);
    if (bytes > room) {
        gFake.overran = true;
        return false;
    }
    for (uint32_t face = 0; face < faceCount; ++face) {
        std::memset(faces[face], static_cast<int>(face * 16 + level + 1), bytes);
    }
    gFake.pitches.push_back(pitch);
    ++gFake.levelsUnpacked;
    if (static_cast<int32_t>(level) == gFake.loseMagicAtLevel) unpacker->magic = 0;
    return true;
}

bool fakeEnd(CrunchUnpacker* unpacker) {
    gFake.ended = true;
    const bool alive = unpacker->magic == kCrunchUnpackerMagic;
    unpacker->magic = 0;
    return alive;
}

constexpr CrunchUnpackerCalls kFakeCalls = {fakeBegin, fakeInfo, fakeLevel, fakeEnd};

class CrunchedTextures : public ::testing::Test {
protected:
    void SetUp() override {
        gFake = FakeDecoder();
        setCrunchUnpackerCalls(&kFakeCalls);
    }
    void TearDown() override { setCrunchUnpackerCalls(nullptr); }
};

TEST_F(CrunchedTextures, ACubeMapDecodesFaceMajor) {
    const FakeStream stream{kCrunchFormatDxt1, 128};
    uint32_t size = sizeof(stream);
    int32_t format = kTexFormatCrunchedDXT1;
    uint8_t* decoded = decodeCrunchedTexture(&stream, &size, &format, 8, 128, 128, 6, kMemScratch);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(size, 6u * 10936u);
    EXPECT_EQ(format, kTexFormatDXT1);
    EXPECT_EQ(gFake.levelsUnpacked, 8);
    EXPECT_TRUE(gFake.ended);
    EXPECT_EQ(gFake.pitches.front(), 32u * 8u);
    EXPECT_EQ(gFake.pitches.back(), 8u) << "a 1-wide level is one block wide";
    EXPECT_EQ(decoded[0], 1);
    EXPECT_EQ(decoded[10935], 8) << "the last level of face 0";
    EXPECT_EQ(decoded[10936], 17) << "face 1 starts at 10936";
    EXPECT_EQ(decoded[10936 + 8192], 18) << "level 1 of face 1";
    EXPECT_EQ(decoded[5 * 10936 + 8192 + 2048], 16 * 5 + 3);
    memFree(decoded, kMemScratch);
}

TEST_F(CrunchedTextures, FormatsMapAndOthersAreRefused) {
    const int32_t expected[4] = {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5, 0};
    for (int32_t crunch = 0; crunch < 4; ++crunch) {
        test::ReportCapture capture;
        const FakeStream stream{crunch, 8};
        uint32_t size = sizeof(stream);
        int32_t format = kTexFormatCrunchedDXT5;
        uint8_t* decoded = decodeCrunchedTexture(&stream, &size, &format, 1, 8, 8, 1, kMemScratch);
        if (expected[crunch] == 0) {
            EXPECT_EQ(decoded, nullptr);
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
            EXPECT_EQ(format, kTexFormatCrunchedDXT5) << "the caller's values stay";
            EXPECT_EQ(size, sizeof(stream));
            continue;
        }
        ASSERT_NE(decoded, nullptr) << crunch;
        EXPECT_EQ(format, expected[crunch]);
        EXPECT_EQ(size, static_cast<uint32_t>(fullMipChainSize(8, 8, expected[crunch])));
        memFree(decoded, kMemScratch);
    }
}

TEST_F(CrunchedTextures, EveryFailureReportsOnceAndReturnsNull) {
    struct Case {
        const char* name;
        int32_t mipCount, width, height, faces, loseMagicAt;
        uint32_t size;
    };
    const Case cases[] = {
        // More levels than the image has: each face would be overrun.
        {"levels above the image's", 9, 128, 128, 1, -1, sizeof(FakeStream)},
        // Level 16 is refused even when the size allows 17 levels.
        {"level 16", 17, 65536, 1, 1, -1, sizeof(FakeStream)},
        {"no levels", 0, 8, 8, 1, -1, sizeof(FakeStream)},
        {"no faces", 1, 8, 8, 0, -1, sizeof(FakeStream)},
        {"unreadable information", 1, 8, 8, 1, -1, 3},
        {"empty data", 1, 8, 8, 1, -1, 0},
        {"magic lost during a level", 4, 8, 8, 1, 1, sizeof(FakeStream)},
        {"magic lost at the last level", 4, 8, 8, 1, 3, sizeof(FakeStream)},
        {"too large", 1, 32768, 32768, 6, -1, sizeof(FakeStream)},
    };
    for (const Case& c : cases) {
        gFake = FakeDecoder();
        gFake.loseMagicAtLevel = c.loseMagicAt;
        test::ReportCapture capture;
        const FakeStream stream{kCrunchFormatDxt1, c.height};
        uint32_t size = c.size;
        int32_t format = kTexFormatCrunchedDXT1;
        EXPECT_EQ(decodeCrunchedTexture(&stream, &size, &format, c.mipCount, c.width, c.height, c.faces, kMemScratch),
                  nullptr)
            << c.name;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_FALSE(gFake.overran) << c.name;
    }
    gFake = FakeDecoder();
    const FakeStream stream{kCrunchFormatDxt1, 1};
    uint32_t size = sizeof(stream);
    int32_t format = kTexFormatCrunchedDXT1;
    test::ReportCapture capture;
    EXPECT_EQ(decodeCrunchedTexture(&stream, &size, &format, 17, 65536, 1, 1, kMemScratch), nullptr);
    EXPECT_EQ(gFake.levelsUnpacked, 16) << "levels 0 to 15 unpack, 16 fails";
    EXPECT_TRUE(capture.contains("level 16"));
}

TEST(CrunchedTexturesBuiltin, RefusesEveryStreamNamingItsFormat) {
    test::ReportCapture capture;
    const uint8_t stream[64] = {0x48, 0x78};
    uint32_t size = sizeof(stream);
    int32_t format = kTexFormatCrunchedDXT5;
    EXPECT_EQ(decodeCrunchedTexture(stream, &size, &format, 1, 4, 4, 1, kMemScratch), nullptr);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("format 29"));
}

}  // namespace
}  // namespace engine
