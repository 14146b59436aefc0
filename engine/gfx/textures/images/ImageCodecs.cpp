/*
 * Encodes images to PNG and JPEG and decodes both through the platform's stream codecs. An encoder
 * first brings the image to a layout the codec takes, then collects the output in an
 * ImageByteSink, whose overflow flag is checked at the end because appending returns no result. A
 * decoder opens its stream in setReader, which makes the image size known, and gives its pixels in
 * one decode call that closes the stream; another decode needs setReader again.
 */
#include "gfx/textures/images/ImageCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "platform/ImageCodecs.h"

namespace engine {

namespace {

constexpr size_t kJpegBufferSize = 0xFFFF;
constexpr MemoryLabel kJpegBufferLabel = 9;
// In pixels: 2^27 at 4 bytes each keeps a single level below 2^29 bytes.
constexpr int64_t kDecodeAreaLimit = int64_t(1) << 27;

// The decoders keep their state untyped, so the compiler cannot catch a mix-up; each decoder must
// use its own cast.
platform::PngDecoderState* pngState(void* state) { return static_cast<platform::PngDecoderState*>(state); }
platform::JpegDecoderState* jpegState(void* state) { return static_cast<platform::JpegDecoderState*>(state); }

// The image in `format` (its own pixels when already so, else a converted copy).
ImageRef inFormat(const ImageRef& image, int32_t format, ImageBuffer& converted) {
    // The returned view borrows its pixels, either from the image or from the buffer passed in, so
    // that buffer must outlive it. If the allocation fails, the view has null pixels, which
    // callers test.
    if (image.format == format) return image;
    converted.reset(image.width, image.height, format, false);
    if (converted.pixels != nullptr) convertImagePixels(image, converted, kBlitCopy);
    return converted;
}

}  // namespace

// Overflow sticks: once a chunk would take the array past INT32_MAX bytes, it and all later chunks
// are dropped, so the output never continues after a gap.
void appendToImageByteSink(void* sink, const void* data, size_t length) {
    auto* target = static_cast<ImageByteSink*>(sink);
    DynamicArray<uint8_t>& bytes = *target->bytes;
    const int64_t size = bytes.size();
    if (target->overflowed || size + static_cast<int64_t>(length) > INT32_MAX) {
        target->overflowed = true;
        return;
    }
    const int64_t wanted = size + static_cast<int64_t>(length);
    if (wanted > bytes.capacity()) {
        // Grows by at least half, so many small chunks do not each reallocate: a full array of
        // 4000 bytes that needs 100 more reserves 6000.
        const int64_t grown = std::max<int64_t>(wanted, bytes.capacity() + bytes.capacity() / 2);
        bytes.reserve(static_cast<uint32_t>(std::min<int64_t>(grown, INT32_MAX)));
    }
    bytes.resizeZeroed(static_cast<int32_t>(wanted), bytes.label());
    if (length > 0) std::memcpy(bytes.data() + size, data, length);
}

// Hands out at most what is left: with 10 bytes remaining, a request for 16 returns 10 and the
// next returns 0.
size_t readFromImageByteReader(void* reader, void* out, size_t length) {
    auto* source = static_cast<ImageByteReader*>(reader);
    const size_t count = std::min(length, source->left);
    if (count > 0) std::memcpy(out, source->next, count);
    source->next += count;
    source->left -= count;
    return count;
}

// The codec is told only whether the pixels are RGB24; encodeImageToPng converts to RGBA32 when
// the image has alpha.
bool writePngImage(const void* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* sink,
                   ImageAppendFunction append) {
    return platform::writePngStream(static_cast<const uint8_t*>(pixels), width, height, rowBytes,
                                    format == kTexFormatRGB24, sink, append);
}

bool writeJpegImage(const void* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t quality,
                    void* sink, ImageAppendFunction append) {
    // Working memory for the codec, needed only during the call and freed whether or not writing
    // succeeds.
    auto* buffer = static_cast<uint8_t*>(memAllocate(kJpegBufferSize, 16, kJpegBufferLabel, 0, ENGINE_MEM_SITE));
    if (buffer == nullptr) return false;
    const bool written = platform::writeJpegStream(static_cast<const uint8_t*>(pixels), width, height, rowBytes,
                                                   quality, buffer, kJpegBufferSize, sink, append);
    memFree(buffer, kJpegBufferLabel);
    return written;
}

// Bytes are added after whatever the array already holds; it is not cleared first.
bool encodeImageToPng(const ImageRef& image, DynamicArray<uint8_t>& out) {
    if (image.pixels == nullptr) return false;
    ImageBuffer converted;
    const ImageRef source = inFormat(image, formatHasAlpha(image.format) ? kTexFormatRGBA32 : kTexFormatRGB24, converted);
    if (source.pixels == nullptr) return false;
    if (out.capacity() < 4096) out.reserve(4096);
    ImageByteSink sink{&out, false};
    const bool written = writePngImage(source.pixels, source.width, source.height, source.rowBytes, source.format,
                                       &sink, appendToImageByteSink);
    // The codec's own result is not enough, since the sink can drop data without telling it.
    return written && !sink.overflowed && !out.empty();
}

bool encodeImageToJpeg(const ImageRef& image, DynamicArray<uint8_t>& out, int32_t quality) {
    if (image.pixels == nullptr) return false;
    ImageBuffer converted;
    // RGB24 has no alpha, so any transparency in the image is lost here.
    const ImageRef source = inFormat(image, kTexFormatRGB24, converted);
    if (source.pixels == nullptr) return false;
    ImageByteSink sink{&out, false};
    const bool written = writeJpegImage(source.pixels, source.width, source.height, source.rowBytes, quality, &sink,
                                        appendToImageByteSink);
    return written && !sink.overflowed && !out.empty();
}

bool encodeImageToPngFile(const ImageRef& image, const char* path) {
    DynamicArray<uint8_t> bytes(kMemScratch);
    // Encoding finishes in memory before the file is opened, so a failed encode does not touch an
    // existing file.
    if (!encodeImageToPng(image, bytes)) {
        reportError("Encoding the image to PNG failed", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    vfs::VfsFile file;
    if (!file.openPath(path, vfs::kFileModeWrite, 0) ||
        !file.writeAll(static_cast<uint64_t>(bytes.size()), bytes.data())) {
        StdString text = formatString("Cannot write the PNG image to '%s'", path);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Closing counts as part of the write, so its failure is returned too.
    return file.close();
}

// Bytes for 4-byte pixels, or -1 when the size is not acceptable. With mips, 4x2 needs 32 + 8 + 4
// = 44 bytes.
int64_t checkedDecodeBufferSize(int32_t width, int32_t height, bool withMips) {
    if (width <= 0 || height <= 0 || width > INT32_MAX - 3 || height > INT32_MAX - 3) return -1;
    const int64_t area = static_cast<int64_t>(width) * height;
    if (area > INT32_MAX || area >= kDecodeAreaLimit) return -1;
    if (!withMips) return area * 4;
    int64_t total = 0;
    int32_t w = width, h = height;
    while (true) {
        total += static_cast<int64_t>(w) * h * 4;
        if (total > INT32_MAX) return -1;
        if (w == 1 && h == 1) break;
        // The sides may reach 1 at different steps; the shorter one stays at 1 while the other
        // goes on halving.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return total;
}

// Both fields must be set before open, which passes them to the platform codec.
void ImageDecoder::setReader(void* readerState, ImageReadFunction readFunction) {
    readerState_ = readerState;
    readFunction_ = readFunction;
    open();
}

// Zeroing the size as well keeps a caller from allocating for an image that could not be opened.
void ImageDecoder::markFailed() {
    failed = 1;
    width = 0;
    height = 0;
}

PngImageDecoder::~PngImageDecoder() { platform::closePngStream(pngState(state_)); }

void PngImageDecoder::open() {
    // A decoder can be given a new reader, so the stream of the previous one is closed first.
    platform::closePngStream(pngState(state_));
    state_ = platform::openPngStream(readerState_, readFunction_, &width, &height);
    if (state_ == nullptr) markFailed();
}

// An unsupported format is refused before the stream is touched, so the caller can try again with
// another one.
bool PngImageDecoder::decode(void* pixels, int32_t rowBytes, bool flipVertically, int32_t format) {
    if (failed || state_ == nullptr) return false;
    platform::DecodedPixelLayout layout;
    switch (format) {
        case kTexFormatRGBA32: layout = platform::kDecodedRgba; break;
        case kTexFormatARGB32: layout = platform::kDecodedArgb; break;
        case kTexFormatBGRA32: layout = platform::kDecodedBgra; break;
        default: return false;
    }
    const bool decoded = platform::decodePngStream(pngState(state_), static_cast<uint8_t*>(pixels), rowBytes,
                                                   flipVertically, layout);
    // The stream is used up whether or not decoding worked. Clearing the pointer keeps the
    // destructor and a later open from closing it twice, and makes a second decode return false.
    platform::closePngStream(pngState(state_));
    state_ = nullptr;
    if (!decoded) failed = 1;
    return decoded;
}

JpegImageDecoder::~JpegImageDecoder() { platform::closeJpegStream(jpegState(state_)); }

void JpegImageDecoder::open() {
    platform::closeJpegStream(jpegState(state_));
    state_ = platform::openJpegStream(readerState_, readFunction_, &width, &height);
    if (state_ == nullptr) markFailed();
}

// Follows the same one-use pattern as the PNG decoder but also accepts the two 24-bit layouts.
bool JpegImageDecoder::decode(void* pixels, int32_t rowBytes, bool flipVertically, int32_t format) {
    if (failed || state_ == nullptr) return false;
    platform::DecodedPixelLayout layout;
    switch (format) {
        case kTexFormatRGB24: layout = platform::kDecodedRgb; break;
        case kTexFormatRGBA32: layout = platform::kDecodedRgba; break;
        case kTexFormatARGB32: layout = platform::kDecodedArgb; break;
        case kTexFormatBGR24: layout = platform::kDecodedBgr; break;
        case kTexFormatBGRA32: layout = platform::kDecodedBgra; break;
        default: return false;
    }
    const bool decoded = platform::decodeJpegStream(jpegState(state_), static_cast<uint8_t*>(pixels), rowBytes,
                                                    flipVertically, layout);
    platform::closeJpegStream(jpegState(state_));
    state_ = nullptr;
    if (!decoded) failed = 1;
    return decoded;
}

// Rebuilds a normal whose x is stored in byte 3 and y in byte 1. x moves to byte 0, y stays in
// place, z is computed into byte 2, and byte 3 becomes 255.
void unpackNormalMapImage(const ImageRef& image) {
    if (image.pixels == nullptr || bytesPerPixel(image.format) != 4) return;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* pixel = image.row(y);
        for (int32_t x = 0; x < image.width; ++x, pixel += 4) {
            const float nx = pixel[3] / 255.0f * 2.0f - 1.0f;
            const float ny = pixel[1] / 255.0f * 2.0f - 1.0f;
            // The clamp covers pairs too long for a unit normal: 255 in both bytes gives 1 - 1 - 1
            // = -1, which becomes z = 0 instead of a NaN. With 128 in both, z is just under 1 and
            // is stored as 254.
            const float z = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            const uint8_t a = pixel[3];
            pixel[0] = a;
            pixel[2] = static_cast<uint8_t>(std::min(255, static_cast<int32_t>(z * 255.0f)));
            pixel[3] = 255;
        }
    }
}

}  // namespace engine
