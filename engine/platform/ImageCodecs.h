#pragma once
// PNG and JPEG streams over caller callbacks. Every call that the codec
// libraries may leave through their error jump runs inside a frame of this
// layer that holds nothing with a destructor, so an error never unwinds C++
// frames; it comes back as false (or a failed decoder). No call keeps state
// between calls except the decoder records, one per stream; any thread.

#include <cstddef>
#include <cstdint>

namespace platform {

using ImageByteSink = void (*)(void* sink, const void* data, size_t length);
// Copies at most `length` bytes into `out` and returns how many it copied.
using ImageByteSource = size_t (*)(void* source, void* out, size_t length);

// Rows are written from the last memory row to the first. rgb: colour type 2
// (three bytes per pixel), else 6 (four bytes red, green, blue, alpha).
bool writePngStream(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool rgb,
                    void* sink, ImageByteSink append);
// Three bytes red, green, blue per pixel; rows from the last memory row to the
// first; baseline not forced. `buffer` is the caller's output window of
// `bufferSize` bytes, handed to append whenever it fills and at the end.
bool writeJpegStream(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t quality,
                     uint8_t* buffer, size_t bufferSize, void* sink, ImageByteSink append);

// Byte layouts the decoders write, four bytes a pixel unless named three.
enum DecodedPixelLayout : int32_t {
    kDecodedRgba = 0,
    kDecodedArgb = 1,
    kDecodedBgra = 2,
    kDecodedRgb = 3,  // JPEG only
    kDecodedBgr = 4,  // JPEG only
};

struct PngDecoderState;
// Reads the header; null when the stream is not a readable PNG (or memory fails).
PngDecoderState* openPngStream(void* source, ImageByteSource read, int32_t* width, int32_t* height);
// Writes every row (first decoded row last when flipping); false on a library
// error or a layout the decoder does not write.
bool decodePngStream(PngDecoderState* state, uint8_t* pixels, int32_t rowBytes, bool flipVertically,
                     DecodedPixelLayout layout);
void closePngStream(PngDecoderState* state);

struct JpegDecoderState;
// Reads the header through a 65536-byte window; a short fill gets an
// end-of-image marker appended. Null when the header is incomplete or the
// height is 0.
JpegDecoderState* openJpegStream(void* source, ImageByteSource read, int32_t* width, int32_t* height);
bool decodeJpegStream(JpegDecoderState* state, uint8_t* pixels, int32_t rowBytes, bool flipVertically,
                      DecodedPixelLayout layout);
void closeJpegStream(JpegDecoderState* state);

}  // namespace platform
