#pragma once
// PNG and JPEG images in memory: encoders that append to a byte sink and the
// two decoders over a byte reader. Image rows lie top row first in memory; the
// streams are written and read last memory row first (decode with
// flipVertically to get the stream's first row last). Library errors come
// back as false or a failed decoder; nothing is thrown. Any thread.

#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/textures/images/ImageRef.h"

namespace engine {

using ImageAppendFunction = void (*)(void* sink, const void* data, size_t length);
using ImageReadFunction = size_t (*)(void* reader, void* out, size_t length);

// The output sink of the encoders: appends to `bytes`, growing to
// max(size + count, capacity + capacity / 2). A sink that would pass 2 GiB
// stops appending and marks itself overflowed.
struct ImageByteSink {
    DynamicArray<uint8_t>* bytes;
    bool overflowed;
};
void appendToImageByteSink(void* sink, const void* data, size_t length);

// The input reader: a read of n bytes copies min(n, left) and advances.
struct ImageByteReader {
    const uint8_t* next;
    size_t left;
};
size_t readFromImageByteReader(void* reader, void* out, size_t length);

// Converted (mode 0) to R8G8B8A8 when the format has alpha, else R8G8B8,
// unless already so; true when bytes were written.
bool encodeImageToPng(const ImageRef& image, DynamicArray<uint8_t>& out);
// Converted to R8G8B8 unless already so.
bool encodeImageToJpeg(const ImageRef& image, DynamicArray<uint8_t>& out, int32_t quality);
// encodeImageToPng, then the bytes written to the path through the file system.
bool encodeImageToPngFile(const ImageRef& image, const char* path);

// Colour type 2 for R8G8B8, 6 (red, green, blue, alpha bytes) for any other format.
bool writePngImage(const void* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* sink,
                   ImageAppendFunction append);
// Three bytes red, green, blue per pixel, at the given quality (baseline not
// forced); output goes through a 65535-byte buffer (memory label 9).
bool writeJpegImage(const void* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t quality,
                    void* sink, ImageAppendFunction append);

// Bytes of a decode buffer of R8G8B8A8 pixels (with mips: the whole chain);
// -1 when a side is not positive, width + 3, height + 3 or the area
// overflows, the area is 2^27 pixels or more, or the chain's sum overflows.
int64_t checkedDecodeBufferSize(int32_t width, int32_t height, bool withMips);

// A decoder: setReader stores the reader and opens the stream (width and
// height known on success; failed with sizes 0 otherwise); decode writes the
// pixels in one of the decoder's formats.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    void setReader(void* readerState, ImageReadFunction readFunction);
    virtual void open() = 0;
    virtual bool decode(void* pixels, int32_t rowBytes, bool flipVertically, int32_t format) = 0;

    uint8_t failed = 0;
    int32_t width = 0;
    int32_t height = 0;

protected:
    void markFailed();

    void* readerState_ = nullptr;
    ImageReadFunction readFunction_ = nullptr;
};

// R8G8B8A8, A8R8G8B8 or B8G8R8A8; missing alpha filled with 255; palettes,
// transparency, grey and 16-bit samples expanded or reduced to 8-bit RGBA;
// gamma corrected for a display gamma of 2.0 only when the file has a gamma chunk.
class PngImageDecoder final : public ImageDecoder {
public:
    ~PngImageDecoder() override;
    void open() override;
    bool decode(void* pixels, int32_t rowBytes, bool flipVertically, int32_t format) override;

private:
    void* state_ = nullptr;
};

// R8G8B8, R8G8B8A8, A8R8G8B8, B8G8R8 or B8G8R8A8. Truncated data decodes (an
// end-of-image marker follows a short read).
class JpegImageDecoder final : public ImageDecoder {
public:
    ~JpegImageDecoder() override;
    void open() override;
    bool decode(void* pixels, int32_t rowBytes, bool flipVertically, int32_t format) override;

private:
    void* state_ = nullptr;
};

// 32-bit pixels (bytes r, g, b, a) whose x lives in alpha and y in green become
// plain normals (a, g, z, 255), z = sqrt(1 - x^2 - y^2) x 255 truncated, at most 255.
void unpackNormalMapImage(const ImageRef& image);

}  // namespace engine
