// The crunched-texture decoder over any stream and any caller. Most inputs
// take the caller's sizes from the stream's own header and have both
// checksums written again after the fuzzer's change, so that changes reach
// the palettes, tables and levels behind the checksums; the others keep the
// stream as it is or give the caller sizes of their own. A decoded buffer
// must have the size and format the caller's values imply, and a refusal must
// leave them untouched. AddressSanitizer watches every read and write.
//
// Input: control byte (bit 0: keep the checksums as they are; bit 1: the
// caller's own sizes follow; bits 2-3: the texture's format: 28, 29 or
// neither), level byte (0: the stream's level count, else taken mod 16), with
// bit 1 the width and height (u16 each) and the face count (u8), then the stream.
// Seeds: every fixture of tests/gfx/textures/images/crunch, valid and damaged.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/images/internal/CrunchStream.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

constexpr uint8_t kKeepChecksums = 1;
constexpr uint8_t kCallerSizes = 2;
constexpr uint8_t kEitherFormat = 2 << 2;

uint32_t big(const std::vector<uint8_t>& bytes, size_t offset, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
    return value;
}

void putBig16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

// Both checksums of whatever header and data sizes the stream states, where
// they lie inside it.
void writeChecksums(std::vector<uint8_t>& stream) {
    if (stream.size() < crunch::kMinHeaderSize) return;
    const uint32_t headerSize = big(stream, 2, 2);
    const uint32_t dataSize = big(stream, 6, 4);
    if (headerSize < 12 || headerSize > stream.size()) return;
    if (dataSize >= headerSize && dataSize <= stream.size())
        putBig16(stream, 10, crunch::streamCrc(stream.data() + headerSize, dataSize - headerSize));
    putBig16(stream, 4, crunch::streamCrc(stream.data() + 6, headerSize - 6));
}

}  // namespace

void writeFuzzSeeds() {
    const std::filesystem::path folder = ENGINE_CRUNCH_FIXTURE_DIR;
    for (const char* sub : {"", "damaged"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder / sub)) {
            if (entry.path().extension() != ".crn") continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // The damaged streams as they are (their checksums are part of the damage).
            const uint8_t control = kEitherFormat | (*sub != '\0' ? kKeepChecksums : 0);
            const std::string name = (*sub != '\0' ? "damaged-" : "") + entry.path().stem().string();
            SeedBytes().u8(control).u8(0).bytes(stream).save(name.c_str());
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t control = input.takeU8();
    const uint8_t levels = input.takeU8();
    int32_t width = 0, height = 0, faces = 0;
    if ((control & kCallerSizes) != 0) {
        width = input.takeU16();
        height = input.takeU16();
        faces = input.takeU8();
    }
    const std::string_view rest = input.rest();
    std::vector<uint8_t> stream(rest.begin(), rest.end());
    if ((control & kKeepChecksums) == 0) writeChecksums(stream);
    if ((control & kCallerSizes) == 0 && stream.size() >= 18) {
        width = static_cast<int32_t>(big(stream, 12, 2));
        height = static_cast<int32_t>(big(stream, 14, 2));
        faces = stream[17];
    }
    const int32_t mipCount = levels != 0 ? levels % 16 : (stream.size() >= 17 ? stream[16] : 1);
    const int32_t formats[4] = {kTexFormatCrunchedDXT1, kTexFormatCrunchedDXT5, 0, kTexFormatCrunchedDXT1};
    const int32_t callerFormat = formats[(control >> 2) & 3];

    uint32_t length = static_cast<uint32_t>(stream.size());
    int32_t format = callerFormat;
    uint8_t* decoded =
        decodeCrunchedTexture(stream.data(), &length, &format, mipCount, width, height, faces, kMemDefault);
    if (decoded == nullptr) {
        ENGINE_FUZZ_CHECK(length == stream.size() && format == callerFormat);
        return 0;
    }
    ENGINE_FUZZ_CHECK(format == kTexFormatDXT1 || format == kTexFormatDXT5);
    ENGINE_FUZZ_CHECK(callerFormat == 0 || (callerFormat == kTexFormatCrunchedDXT1) == (format == kTexFormatDXT1));
    ENGINE_FUZZ_CHECK(length == static_cast<uint32_t>(fullMipChainSize(width, height, format) * faces));
    // Every face's levels past the ones asked for are zero.
    const int32_t faceSize = fullMipChainSize(width, height, format);
    const int32_t written = mipChainSize(width, height, format, mipCount);
    for (int32_t face = 0; face < faces; ++face) {
        const uint8_t* tail = decoded + int64_t{face} * faceSize + written;
        ENGINE_FUZZ_CHECK(std::all_of(tail, tail + (faceSize - written), [](uint8_t b) { return b == 0; }));
    }
    memFree(decoded, kMemDefault);
    return 0;
}
