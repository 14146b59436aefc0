#pragma once
// The two records through which image code passes pixels: the non-owning
// ImageRef and the owning ImageBuffer. A reference carries pixels only for a
// pixel-addressable format with positive sizes; otherwise its pointer is null
// and conversions on it do nothing.

#include <cstdint>

namespace engine {

struct ImageRef {
    ImageRef() = default;
    // Keeps `pixels` only when width, height and format are positive and the
    // format is pixel-addressable; otherwise stores null.
    ImageRef(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* pixels);

    uint8_t* row(int32_t y) const { return pixels + static_cast<intptr_t>(y) * rowBytes; }

    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    uint8_t* pixels = nullptr;
};

// An image whose pixels it owns: allocated under memory label 8 (alignment 16)
// with rowBytes = width x bytesPerPixel, followed by a zero-filled tail of one
// pixel; freed with label 8. Not copyable. Any thread.
class ImageBuffer : public ImageRef {
public:
    ImageBuffer() = default;
    // Allocates only when the image is addressable; a size whose rows do not
    // fit in 32 bits leaves the pixels null.
    ImageBuffer(int32_t width, int32_t height, int32_t format);
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Takes the new format and size. The allocation is kept when the new image
    // is addressable and fits in it (in exact mode: has the same byte size),
    // counting height x rowBytes + one pixel for each; otherwise it is freed and,
    // for an addressable image, a new one is made. The contents are undefined.
    void reset(int32_t width, int32_t height, int32_t format, bool exactSize);

private:
    void allocate();
    void release();
};

}  // namespace engine
