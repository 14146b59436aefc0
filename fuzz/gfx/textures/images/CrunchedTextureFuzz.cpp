// The crunched-texture driver over any arguments and bytes: with the built-in
// calls (every stream refused) and with a stand-in stream decoder whose answers
// come from the input (crunch format, failing or damaged levels). The stand-in
// writes each level's full block rows at the pitch it is given and checks that
// the driver's room covers them, so no level can run past its face.
//
// Input: mode byte (bit 0: stand-in), crunch format byte, width and height
// (u16 each, taken mod 1024, plus 1), faces byte (mod 8, plus 1), mip count
// byte (mod 20), failing level byte, damaging level byte, then the stream.

#include <algorithm>
#include <cstring>

#include "core/memory/Memory.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

struct StandInControl {
    int32_t crunchFormat;
    int32_t height;
    int32_t failAtLevel;
    int32_t damageAtLevel;
};
StandInControl gControl;
CrunchUnpacker gUnpacker;

bool standInInfo(const void*, uint32_t, CrunchTextureInfo* info) {
    ENGINE_FUZZ_CHECK(info->structSize == kCrunchTextureInfoSize);
    info->format = gControl.crunchFormat;
    return true;
}

CrunchUnpacker* standInBegin(const void* data, uint32_t size) {
    gUnpacker = {kCrunchUnpackerMagic, static_cast<const uint8_t*>(data), size, nullptr};
    return &gUnpacker;
}

bool standInLevel(CrunchUnpacker* unpacker, void** faces, uint32_t faceCount, uint32_t room, uint32_t pitch,
                  uint32_t level) {
    ENGINE_FUZZ_CHECK(unpacker->magic == kCrunchUnpackerMagic);
    ENGINE_FUZZ_CHECK(level < kCrunchMaxLevels);
    if (static_cast<int32_t>(level) == gControl.failAtLevel) return false;
    const uint32_t rows = (static_cast<uint32_t>(std::max(1, gControl.height >> level)) + 3) / 4;
    const uint64_t bytes = static_cast<uint64_t>(pitch) * rows;
    ENGINE_FUZZ_CHECK(bytes <= room);
    for (uint32_t face = 0; face < faceCount; ++face) std::memset(faces[face], static_cast<int>(level), bytes);
    if (static_cast<int32_t>(level) == gControl.damageAtLevel) unpacker->magic = 0;
    return true;
}

bool standInEnd(CrunchUnpacker* unpacker) {
    ENGINE_FUZZ_CHECK(unpacker->magic == kCrunchUnpackerMagic);
    unpacker->magic = 0;
    return true;
}

constexpr CrunchUnpackerCalls kStandIn = {standInBegin, standInInfo, standInLevel, standInEnd};

SeedBytes header(uint8_t mode, uint8_t format, uint16_t width, uint16_t height, uint8_t faces, uint8_t mips) {
    SeedBytes seed;
    seed.u8(mode).u8(format).u16(width).u16(height).u8(faces).u8(mips).u8(0xFF).u8(0xFF);
    return seed;
}

}  // namespace

void writeFuzzSeeds() {
    header(1, 0, 127, 127, 5, 8).bytes("stream").save("cube-dxt1");
    header(1, 2, 63, 15, 0, 7).bytes("stream").save("dxt5-chain");
    header(1, 1, 1023, 0, 0, 19).bytes("stream").save("too-many-levels");
    header(1, 7, 3, 3, 0, 1).bytes("stream").save("unknown-format");
    header(0, 0, 7, 7, 0, 3).bytes("any bytes").save("builtin");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const bool standIn = (input.takeU8() & 1) != 0;
    gControl.crunchFormat = input.takeU8() % 5;
    const int32_t width = 1 + input.takeU16() % 1024;
    const int32_t height = 1 + input.takeU16() % 1024;
    const int32_t faces = 1 + input.takeU8() % 8;
    const int32_t mipCount = input.takeU8() % 20;
    gControl.failAtLevel = input.takeU8();
    gControl.damageAtLevel = input.takeU8();
    gControl.height = height;
    const std::string_view stream = input.rest();
    setCrunchUnpackerCalls(standIn ? &kStandIn : nullptr);
    uint32_t length = static_cast<uint32_t>(stream.size());
    int32_t format = kTexFormatCrunchedDXT1;
    uint8_t* decoded = decodeCrunchedTexture(stream.data(), &length, &format, mipCount, width, height, faces,
                                             kMemDefault);
    if (decoded != nullptr) {
        ENGINE_FUZZ_CHECK(format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5);
        ENGINE_FUZZ_CHECK(length == static_cast<uint32_t>(fullMipChainSize(width, height, format) * faces));
        memFree(decoded, kMemDefault);
    } else {
        ENGINE_FUZZ_CHECK(length == stream.size());
    }
    return 0;
}
