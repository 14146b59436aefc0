/*
 * Builds image records whose pixel pointer is null unless the size and format can be addressed,
 * and manages the single block behind an owning buffer. The size fields are set first and the
 * block is worked out from them, so they stay set even when no memory was obtained; the pointer
 * alone tells whether there are pixels. Sub-rectangles are views into the same memory.
 */
#include "gfx/textures/images/ImageRef.h"

#include <algorithm>
#include <cstring>

#include "core/memory/Memory.h"
#include "gfx/textures/images/TextureFormat.h"

namespace engine {

namespace {

bool isImageDataAddressable(int32_t width, int32_t height, int32_t format) {
    return width > 0 && height > 0 && format > 0 && isAddressableFormat(format);
}

// Pixel bytes plus the one-pixel tail; 0 when the rows would not fit in 32 bits.
int64_t allocationSize(int32_t width, int32_t height, int32_t format) {
    const int64_t bytes = bytesPerPixel(format);
    const int64_t row = static_cast<int64_t>(width) * bytes;
    // Checking the row first keeps the 64-bit product with the height from overflowing, and the
    // limit leaves room for the tail. A 4 x 2 image of 4-byte pixels needs 16 x 2 + 4 = 36 bytes.
    if (width <= 0 || height <= 0 || row > INT32_MAX || row * height > INT32_MAX - bytes) return 0;
    return row * height + bytes;
}

}  // namespace

ImageRef::ImageRef(int32_t width_, int32_t height_, int32_t rowBytes_, int32_t format_, void* pixels_)
    : format(format_), width(width_), height(height_), rowBytes(rowBytes_) {
    if (isImageDataAddressable(width_, height_, format_)) pixels = static_cast<uint8_t*>(pixels_);
}

ImageBuffer::ImageBuffer(int32_t width_, int32_t height_, int32_t format_) {
    format = format_;
    width = width_;
    height = height_;
    rowBytes = engine::rowBytes(width_, format_);
    allocate();
}

ImageBuffer::~ImageBuffer() { release(); }

// Overwrites the pointer without freeing it, so an old block must be released first, as reset
// does.
void ImageBuffer::allocate() {
    pixels = nullptr;
    if (!isImageDataAddressable(width, height, format)) return;
    const int64_t size = allocationSize(width, height, format);
    if (size == 0) return;
    pixels = static_cast<uint8_t*>(memAllocate(static_cast<size_t>(size), 16, kMemNewDelete, 0, ENGINE_MEM_SITE));
    if (pixels == nullptr) return;
    const int32_t tail = bytesPerPixel(format);
    std::memset(pixels + size - tail, 0, static_cast<size_t>(tail));
}

void ImageBuffer::release() {
    memFree(pixels, kMemNewDelete);
    pixels = nullptr;
}

void ImageBuffer::reset(int32_t width_, int32_t height_, int32_t format_, bool exactSize) {
    // Must run before the fields change, because the held size is derived from them. After a kept
    // shrink the block therefore counts as the smaller size.
    const int64_t oldSize = pixels != nullptr ? allocationSize(width, height, format) : 0;
    const int64_t newSize = allocationSize(width_, height_, format_);
    format = format_;
    width = width_;
    height = height_;
    rowBytes = engine::rowBytes(width_, format_);
    // Going from 4 x 4 to 2 x 2 at 4 bytes per pixel needs 20 of 68 bytes, so the block is kept
    // unless exactSize is set.
    const bool keep = pixels != nullptr && isImageDataAddressable(width_, height_, format_) && newSize != 0 &&
                      (exactSize ? newSize == oldSize : newSize <= oldSize);
    if (keep) {
        const int32_t tail = bytesPerPixel(format_);
        std::memset(pixels + newSize - tail, 0, static_cast<size_t>(tail));
        return;
    }
    release();
    allocate();
}

}  // namespace engine

namespace engine {

ImageRef ImageRef::subRect(int32_t x, int32_t y, int32_t width_, int32_t height_) const {
    ImageRef result;
    result.format = format;
    if (pixels == nullptr) return result;
    const int32_t left = std::clamp(x, 0, width);
    const int32_t top = std::clamp(y, 0, height);
    // Summed in 64 bits so a huge width cannot wrap. Only the far edge cuts the size: in a
    // 100-pixel row, x = 90 with width 20 gives 10 pixels, while x = -5 with width 10 gives
    // columns 0 to 9.
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(left) + width_, width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(top) + height_, height);
    result.width = static_cast<int32_t>(std::max<int64_t>(0, right - left));
    result.height = static_cast<int32_t>(std::max<int64_t>(0, bottom - top));
    result.rowBytes = rowBytes;
    if (result.width > 0 && result.height > 0) {
        result.pixels = pixels + static_cast<intptr_t>(left) * bytesPerPixel(format) +
                        static_cast<intptr_t>(top) * rowBytes;
    }
    return result;
}

}  // namespace engine
