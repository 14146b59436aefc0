#pragma once
// A stand-in stream decoder for the crunched paths: every stream is DXT1, and
// level l of each face is filled with 0x40 + l. Set `refuse` to make the
// stream's description fail.

#include <cstring>

#include "gfx/textures/images/CrunchedTextures.h"

namespace engine::test::fake_crunch {

inline CrunchUnpacker unpacker;
inline bool refuse = false;

inline bool info(const void*, uint32_t, CrunchTextureInfo* description) {
    if (refuse) return false;
    description->format = kCrunchFormatDxt1;
    return true;
}
inline CrunchUnpacker* begin(const void* data, uint32_t size) {
    unpacker = {kCrunchUnpackerMagic, static_cast<const uint8_t*>(data), size, nullptr};
    return &unpacker;
}
inline bool level(CrunchUnpacker*, void** faces, uint32_t, uint32_t room, uint32_t, uint32_t index) {
    std::memset(faces[0], static_cast<int>(0x40 + index), room);
    return true;
}
inline bool end(CrunchUnpacker* current) {
    current->magic = 0;
    return true;
}
constexpr CrunchUnpackerCalls kCalls = {begin, info, level, end};

}  // namespace engine::test::fake_crunch
