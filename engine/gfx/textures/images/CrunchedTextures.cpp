#include "gfx/textures/images/CrunchedTextures.h"

#include <atomic>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

void reportCrunchError(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

// The built-in calls know the container's entry points but not the stream's
// coding: every stream is refused at its information.
CrunchUnpacker* refuseBegin(const void*, uint32_t) { return nullptr; }
bool refuseInfo(const void*, uint32_t, CrunchTextureInfo*) { return false; }
bool refuseLevel(CrunchUnpacker*, void**, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool refuseEnd(CrunchUnpacker* unpacker) { return unpacker == nullptr; }

constexpr CrunchUnpackerCalls kBuiltinCalls = {refuseBegin, refuseInfo, refuseLevel, refuseEnd};
std::atomic<const CrunchUnpackerCalls*> gCalls{&kBuiltinCalls};

int32_t engineFormatOf(int32_t crunchFormat) {
    switch (crunchFormat) {
        case kCrunchFormatDxt1: return kTexFormatDXT1;
        case kCrunchFormatDxt3: return kTexFormatDXT3;
        case kCrunchFormatDxt5: return kTexFormatDXT5;
        default: return 0;
    }
}

constexpr int32_t kMaxFaces = 6 * 256;  // cube-map arrays of up to 256 cubes

}  // namespace

void setCrunchUnpackerCalls(const CrunchUnpackerCalls* calls) {
    gCalls.store(calls != nullptr ? calls : &kBuiltinCalls, std::memory_order_release);
}

const CrunchUnpackerCalls& crunchUnpackerCalls() { return *gCalls.load(std::memory_order_acquire); }

uint8_t* decodeCrunchedTexture(const void* data, uint32_t* size, int32_t* format, int32_t mipCount, int32_t width,
                               int32_t height, int32_t faces, MemoryLabel label) {
    const CrunchUnpackerCalls& calls = crunchUnpackerCalls();
    const uint32_t dataSize = *size;
    if (data == nullptr || dataSize == 0) {
        reportCrunchError("Crunched texture data is empty");
        return nullptr;
    }
    CrunchTextureInfo info{};
    info.structSize = kCrunchTextureInfoSize;
    if (!calls.getTextureInfo(data, dataSize, &info)) {
        reportCrunchError(formatString("Cannot read the texture information of crunched data (%u bytes, format %d): "
                                       "no decoder for this crunched stream",
                                       dataSize, *format));
        return nullptr;
    }
    const int32_t engineFormat = engineFormatOf(info.format);
    if (engineFormat == 0) {
        reportCrunchError(formatString("Crunched data has crunch format %d, which has no texture format", info.format));
        return nullptr;
    }
    if (width < 1 || height < 1 || faces < 1 || faces > kMaxFaces || mipCount < 1) {
        reportCrunchError(formatString("Cannot decode crunched data of %d x %d, %d faces and %d levels", width, height,
                                       faces, mipCount));
        return nullptr;
    }
    // The level count is the caller's or the stream's: more levels than the
    // image has would write past each face.
    const int32_t levelLimit = mipLevelCount(width, height, 1);
    if (mipCount > levelLimit) {
        reportCrunchError(formatString("Crunched data of %d x %d asks for %d levels; it has at most %d", width, height,
                                       mipCount, levelLimit));
        return nullptr;
    }
    const int64_t faceSize = fullMipChainSize(width, height, engineFormat);
    const int64_t total = faceSize * faces;
    if (faceSize <= 0 || total > INT32_MAX) {
        reportCrunchError(formatString("Decoded crunched data of %d x %d and %d faces is too large", width, height,
                                       faces));
        return nullptr;
    }
    CrunchUnpacker* unpacker = calls.begin(data, dataSize);
    if (unpacker == nullptr) {
        reportCrunchError("Cannot begin unpacking crunched data");
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(memAllocate(static_cast<size_t>(total), 16, label, 0, ENGINE_MEM_SITE));
    if (buffer == nullptr) {
        calls.end(unpacker);
        reportCrunchError("Out of memory decoding crunched data");
        return nullptr;
    }
    const int32_t blockBytes = engineFormat == kTexFormatDXT1 ? 8 : 16;
    void* destinations[kMaxFaces];
    int32_t levelWidth = width, levelHeight = height;
    int64_t offset = 0;
    for (int32_t level = 0; level < mipCount; ++level) {
        const int64_t levelSize = mipLevelSize(levelWidth, levelHeight, engineFormat);
        const bool alive = unpacker->magic == kCrunchUnpackerMagic;
        bool unpacked = false;
        if (alive && static_cast<uint32_t>(level) < kCrunchMaxLevels && offset + levelSize <= faceSize) {
            for (int32_t face = 0; face < faces; ++face) destinations[face] = buffer + face * faceSize + offset;
            const uint32_t rowPitch = static_cast<uint32_t>((levelWidth + 3) / 4 * blockBytes);
            unpacked = calls.unpackLevel(unpacker, destinations, static_cast<uint32_t>(faces),
                                         static_cast<uint32_t>(faceSize - offset), rowPitch,
                                         static_cast<uint32_t>(level));
        }
        if (!unpacked) {
            memFree(buffer, label);
            if (unpacker->magic == kCrunchUnpackerMagic) calls.end(unpacker);
            reportCrunchError(formatString("Cannot unpack level %d of crunched data (%d x %d)", level, levelWidth,
                                           levelHeight));
            return nullptr;
        }
        offset += levelSize;
        levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
        levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
    }
    // A damaged unpacker is not handed back to the decoder.
    const bool alive = unpacker->magic == kCrunchUnpackerMagic;
    const bool ended = alive && calls.end(unpacker);
    if (!ended) {
        memFree(buffer, label);
        reportCrunchError("The crunched data unpacker was damaged while decoding");
        return nullptr;
    }
    *size = static_cast<uint32_t>(total);
    *format = engineFormat;
    return buffer;
}

}  // namespace engine
