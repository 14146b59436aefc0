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

    // The sub-rectangle with x and y clamped into the image and the size cut at
    // its edges; it keeps the row bytes. No pixels (or a clamped size of 0):
    // null pixels.
    ImageRef subRect(int32_t x, int32_t y, int32_t width, int32_t height) const;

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

    // Allocates like the plain constructor and copies the source (same size and
    // format, rows sourceRowBytes apart) in with mode 0 when both have pixels.
    ImageBuffer(int32_t width, int32_t height, int32_t sourceRowBytes, int32_t format, const void* sourcePixels);
    // Resets to the source's size and format and copies it in (mode 0); nothing
    // when the source is this buffer.
    void assign(const ImageRef& source, bool exactSize);
    // A new allocation of that size and format; the old contents are converted
    // in (mode 0-2), resampled (mode 3) or dropped (negative mode).
    void convertTo(int32_t width, int32_t height, int32_t format, int32_t mode);
    // convertTo only when the size or format differs.
    void resizeTo(int32_t width, int32_t height, int32_t format, int32_t mode);

private:
    void allocate();
    void release();
};

}  // namespace engine
