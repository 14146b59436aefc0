#pragma once
// Crunched texture streams (formats 28 and 29) into plain DXT1, DXT3 or DXT5
// mip chains for one or several faces.
//
// The stream decoder sits behind CrunchUnpackerCalls: begin on the data,
// read the texture information, unpack one level into per-face destinations
// at a row pitch, end. decodeCrunchedTexture drives it and owns every check:
// the information record's size, the crunch format, the level count against
// the image size, each level's room in its face and the unpacker's magic
// value. Until a stream decoder is installed the built-in calls refuse every
// stream with one report naming its format. Any thread once installed.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

constexpr uint32_t kCrunchUnpackerMagic = 0x1EF9CABDu;
constexpr uint32_t kCrunchTextureInfoSize = 36;
constexpr uint32_t kCrunchMaxLevels = 16;

// Crunch format codes of the information record.
enum CrunchFormat : int32_t {
    kCrunchFormatDxt1 = 0,
    kCrunchFormatDxt3 = 1,
    kCrunchFormatDxt5 = 2,
};

// The stream's texture information; the caller sets structSize to 36 first.
struct CrunchTextureInfo {
    uint32_t structSize;
    uint32_t width;
    uint32_t height;
    uint32_t levels;
    uint32_t faces;
    uint32_t bytesPerBlock;
    uint32_t userData0;
    uint32_t userData1;
    int32_t format;
};
static_assert(sizeof(CrunchTextureInfo) == kCrunchTextureInfoSize, "the information record is 36 bytes");

// An unpacker opened on one stream. `magic` holds kCrunchUnpackerMagic while
// the unpacker is alive; `state` is the decoder's.
struct CrunchUnpacker {
    uint32_t magic;
    const uint8_t* data;
    uint32_t size;
    void* state;
};

struct CrunchUnpackerCalls {
    // Null when the stream cannot be opened.
    CrunchUnpacker* (*begin)(const void* data, uint32_t size);
    // False when the information cannot be read (or structSize is not 36).
    bool (*getTextureInfo)(const void* data, uint32_t size, CrunchTextureInfo* info);
    // Writes level `level` of every face: faceDestinations[j] has room for
    // destinationSize bytes, rows rowPitch bytes apart.
    bool (*unpackLevel)(CrunchUnpacker* unpacker, void** faceDestinations, uint32_t faceCount,
                        uint32_t destinationSize, uint32_t rowPitch, uint32_t level);
    // Releases the unpacker; false when it was not a live unpacker.
    bool (*end)(CrunchUnpacker* unpacker);
};

// Installs a stream decoder (null: the built-in refusing calls). Set at start-up.
void setCrunchUnpackerCalls(const CrunchUnpackerCalls* calls);
const CrunchUnpackerCalls& crunchUnpackerCalls();

// Decodes `mipCount` levels of `faces` faces of width x height into one buffer
// (memory label `label`, alignment 16), face-major: face j at j x
// fullMipChainSize(width, height, decoded format). On success size becomes the
// buffer's byte size and format the engine format (10, 11 or 12). Null, with an
// error report, on any failure; the caller's data is left untouched.
uint8_t* decodeCrunchedTexture(const void* data, uint32_t* size, int32_t* format, int32_t mipCount, int32_t width,
                               int32_t height, int32_t faces, MemoryLabel label);

}  // namespace engine
