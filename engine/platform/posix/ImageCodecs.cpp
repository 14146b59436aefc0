/*
 * Streams PNG and JPEG images between pixel memory and caller-supplied byte callbacks, using
 * libpng and libjpeg. Encoding is a single call that pushes compressed bytes to a sink. Decoding
 * has three steps: open reads the header and reports the size, decode fills a caller-owned buffer,
 * and close frees the state whether or not decoding worked. Library errors jump back to the setjmp
 * of the function that is running, which cleans up and returns false or null. Both encoders take
 * the last row in memory as the top of the image, and the decoders can flip rows to match.
 */
#include "platform/ImageCodecs.h"

// The setjmp-guarded functions below hold only plain data (no destructors), so
// the libraries' error jumps never cross a C++ frame that needs unwinding.
// Library messages are not printed: the engine reports failed encodes and
// decodes itself.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace platform {

namespace {

// --- PNG -------------------------------------------------------------------

struct PngWriteContext {
    void* sink;
    ImageByteSink append;
};

void pngWriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    context->append(context->sink, data, length);
}

// libpng forbids an error handler to return, so this jumps to the setjmp armed last on the same
// png struct.
[[noreturn]] void pngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuietWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePngStream(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool rgb, void* sink,
                    ImageByteSink append) {
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng keeps only a pointer to this, so it has to live in this frame until the write struct
    // is destroyed.
    PngWriteContext context{sink, append};
    // A library error in any later call lands here. Bytes already appended stay with the sink, so
    // a false result can leave a partial file there.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &context, pngWriteData, nullptr);
    // Screenshots and script encodes favour speed: the fastest deflate level.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows go out from the highest address down: with height 3 the order is 2, 1, 0. The ptrdiff_t
    // cast keeps the offset from overflowing 32 bits on large images.
    for (int32_t y = height - 1; y >= 0; --y) {
        png_write_row(png, pixels + static_cast<ptrdiff_t>(y) * rowBytes);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Lives from open to close. The row table is held here rather than in a local so that it can still
// be found and freed after an error jump.
struct PngDecoderState {
    png_structp png;
    png_infop info;
    void* source;
    ImageByteSource read;
    png_bytep* rows;
    int32_t width;
    int32_t height;
};

namespace {

void pngReadData(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngDecoderState*>(png_get_io_ptr(png));
    // Fewer bytes than asked for is an error, so a truncated file ends in the setjmp branch of
    // whichever open or decode call is reading.
    if (state->read(state->source, out, length) != length) png_error(png, "short read");
}

}  // namespace

PngDecoderState* openPngStream(void* source, ImageByteSource read, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    // volatile: the pointer is read again after the library's longjmp.
    PngDecoderState* volatile state = static_cast<PngDecoderState*>(std::calloc(1, sizeof(PngDecoderState)));
    if (state == nullptr) return nullptr;
    state->source = source;
    state->read = read;
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (state->png != nullptr) state->info = png_create_info_struct(state->png);
    // calloc left info null, so this one test catches a failure of either create call.
    // closePngStream copes with the half-built state.
    if (state->info == nullptr) {
        closePngStream(state);
        return nullptr;
    }
    // Covers only the calls made from this frame. decodePngStream arms its own jump, because this
    // one is dead once the function returns.
    if (setjmp(png_jmpbuf(state->png))) {
        closePngStream(state);
        return nullptr;
    }
    png_set_read_fn(state->png, state, pngReadData);
    png_read_info(state->png, state->info);
    const png_uint_32 w = png_get_image_width(state->png, state->info);
    const png_uint_32 h = png_get_image_height(state->png, state->info);
    // The sizes are handed out as int32_t, so anything above that type's maximum is refused before
    // the casts below.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) {
        closePngStream(state);
        return nullptr;
    }
    state->width = static_cast<int32_t>(w);
    state->height = static_cast<int32_t>(h);
    *width = state->width;
    *height = state->height;
    return state;
}

bool decodePngStream(PngDecoderState* state, uint8_t* pixels, int32_t rowBytes, bool flipVertically,
                     DecodedPixelLayout layout) {
    if (state == nullptr || pixels == nullptr || state->rows != nullptr) return false;
    if (layout != kDecodedRgba && layout != kDecodedArgb && layout != kDecodedBgra) return false;
    // Output is four bytes per pixel whatever the file holds, so width 100 needs rowBytes of at
    // least 400. The 64-bit product keeps a huge width from wrapping and passing the test.
    if (static_cast<int64_t>(state->width) * 4 > rowBytes) return false;
    png_structp png = state->png;
    png_infop info = state->info;
    // The row table is reached through state, since a local changed after setjmp could hold a
    // stale value here. Rows decoded before the error remain in the caller's buffer.
    if (setjmp(png_jmpbuf(png))) {
        std::free(state->rows);
        state->rows = nullptr;
        return false;
    }
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // The filler gives images without alpha an opaque 0xFF byte on the side the layout wants.
    // Images that have alpha keep their own, which for ARGB is moved from last to first.
    if (layout == kDecodedArgb) {
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
        png_set_swap_alpha(png);
    } else if (layout == kDecodedBgra) {
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // From here on, each kind of file is brought to eight-bit colour with four channels: 16-bit
    // samples are cut down, palettes and greys become RGB, and a transparency chunk becomes alpha.
    // A 2-bit grey of 1, for example, expands to 85.
    if (bitDepth == 16) png_set_strip_16(png);
    if (bitDepth < 8) png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    double fileGamma = 0.0;
    // Files without a gamma chunk skip the conversion and keep their sample values.
    if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.0, fileGamma);
    png_set_interlace_handling(png);
    // Applies the transforms requested above to the info record. They have to be set before this
    // call, and only after it does the row size describe the output.
    png_read_update_info(png, info);
    // Last guard before libpng writes into the caller's rows: any combination of transforms that
    // does not give four bytes per pixel stops here, through the setjmp branch above.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(state->width) * 4) png_error(png, "unexpected row size");
    state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(state->height)));
    if (state->rows == nullptr) png_error(png, "out of memory");
    for (int32_t y = 0; y < state->height; ++y) {
        // libpng delivers the top row first. When flipping with height 4, file row 0 goes to
        // memory row 3 and file row 3 to memory row 0.
        const int32_t target = flipVertically ? state->height - 1 - y : y;
        state->rows[y] = pixels + static_cast<ptrdiff_t>(target) * rowBytes;
    }
    png_read_image(png, state->rows);
    // Reads the chunks after the pixels. An error here still makes the call return false, although
    // the pixels are already written.
    png_read_end(png, nullptr);
    std::free(state->rows);
    state->rows = nullptr;
    return true;
}

// Accepts null and any stage of a partly built state, which is why the open function can use it on
// its failure paths.
void closePngStream(PngDecoderState* state) {
    if (state == nullptr) return;
    if (state->png != nullptr) png_destroy_read_struct(&state->png, state->info != nullptr ? &state->info : nullptr,
                                                       nullptr);
    std::free(state->rows);
    std::free(state);
}

// --- JPEG ------------------------------------------------------------------

namespace {

constexpr size_t kJpegSourceWindow = 65536;

// The library's record comes first, so the jpeg_error_mgr pointer that libjpeg hands back can be
// cast to the whole struct. JpegDestination relies on the same layout.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg expects this handler not to return. The jump buffer must therefore be armed by the
// function now calling the library.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void jpegQuietMessage(j_common_ptr) {}

struct JpegDestination {
    jpeg_destination_mgr base;
    uint8_t* buffer;
    size_t size;
    size_t pending;
    void* sink;
    ImageByteSink append;
};

void jpegInitDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = destination->size;
}

boolean jpegEmptyOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    // Writes the full buffer and ignores free_in_buffer, as libjpeg requires: at this call that
    // counter need not be zero even though the whole buffer is to be emptied.
    destination->append(destination->sink, destination->buffer, destination->size);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = destination->size;
    return TRUE;
}

void jpegTermDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<JpegDestination*>(info->dest);
    // Only notes how much of the last buffer is filled: with size 4096 and 1000 bytes free, 3096
    // are pending. writeJpegStream appends them after the library has finished.
    destination->pending = destination->size - destination->base.free_in_buffer;
}

}  // namespace

bool writeJpegStream(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t quality,
                     uint8_t* buffer, size_t bufferSize, void* sink, ImageByteSink append) {
    if (pixels == nullptr || width <= 0 || height <= 0 || buffer == nullptr || bufferSize == 0) return false;
    jpeg_compress_struct info;
    JpegErrorManager error;
    JpegDestination destination;
    // With the record zeroed, the destroy call in the error branch finds no memory manager if
    // creation itself fails, and has nothing to release.
    std::memset(&info, 0, sizeof(info));
    std::memset(&destination, 0, sizeof(destination));
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpegErrorExit;
    error.base.output_message = jpegQuietMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);  // the structure size comes from sizeof
    destination.buffer = buffer;
    destination.size = bufferSize;
    destination.sink = sink;
    destination.append = append;
    destination.base.init_destination = jpegInitDestination;
    destination.base.empty_output_buffer = jpegEmptyOutput;
    destination.base.term_destination = jpegTermDestination;
    info.dest = &destination.base;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from the input colour space, so that is set first. The quality call
    // then replaces the default tables and has to come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // next_scanline counts from the top of the image while memory starts at the bottom: with
        // height 4, scanline 0 reads memory row 3. The cast drops const only to fit the library's
        // row type.
        JSAMPROW row = const_cast<JSAMPROW>(pixels) +
                       static_cast<ptrdiff_t>(height - 1 - static_cast<int32_t>(info.next_scanline)) * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    if (destination.pending > 0) append(sink, buffer, destination.pending);
    jpeg_destroy_compress(&info);
    return true;
}

// info must stay the first member, since stateOf turns the library's pointer into the whole state
// by a cast.
struct JpegDecoderState {
    jpeg_decompress_struct info;
    JpegErrorManager error;
    jpeg_source_mgr source;
    void* reader;
    ImageByteSource read;
    int32_t width;
    int32_t height;
    // The two spare bytes leave room for the end marker when a read falls just short: 65535 bytes
    // read puts the marker at indexes 65535 and 65536.
    uint8_t window[kJpegSourceWindow + 2];
};

namespace {

JpegDecoderState* stateOf(j_decompress_ptr info) { return reinterpret_cast<JpegDecoderState*>(info); }

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

// A short fill gets an end-of-image marker, so truncated data ends as an image.
boolean jpegFillInput(j_decompress_ptr info) {
    JpegDecoderState* state = stateOf(info);
    size_t count = state->read(state->reader, state->window, kJpegSourceWindow);
    if (count < kJpegSourceWindow) {
        state->window[count] = 0xFF;
        state->window[count + 1] = JPEG_EOI;
        count += 2;
    }
    state->source.next_input_byte = state->window;
    state->source.bytes_in_buffer = count;
    return TRUE;
}

void jpegSkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    JpegDecoderState* state = stateOf(info);
    size_t left = static_cast<size_t>(count);
    // Skips may run past the window: with 1000 bytes buffered, skipping 70000 leaves 69000, one
    // refill of 65536 leaves 3464, and the next is partly consumed. At the end of the data each
    // refill still supplies the two marker bytes, so the loop ends.
    while (left > state->source.bytes_in_buffer) {
        left -= state->source.bytes_in_buffer;
        jpegFillInput(info);
    }
    state->source.next_input_byte += left;
    state->source.bytes_in_buffer -= left;
}

static_assert(offsetof(JpegDecoderState, info) == 0, "the decompress record opens the decoder state");

}  // namespace

JpegDecoderState* openJpegStream(void* source, ImageByteSource read, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    // volatile: the pointer is read again after the library's longjmp.
    JpegDecoderState* volatile state = static_cast<JpegDecoderState*>(std::calloc(1, sizeof(JpegDecoderState)));
    if (state == nullptr) return nullptr;
    state->reader = source;
    state->read = read;
    state->info.err = jpeg_std_error(&state->error.base);
    state->error.base.error_exit = jpegErrorExit;
    state->error.base.output_message = jpegQuietMessage;
    if (setjmp(state->error.jump)) {
        closeJpegStream(state);
        return nullptr;
    }
    jpeg_create_decompress(&state->info);  // the structure size comes from sizeof
    state->source.init_source = jpegInitSource;
    state->source.fill_input_buffer = jpegFillInput;
    state->source.skip_input_data = jpegSkipInput;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = jpegTermSource;
    state->info.src = &state->source;
    // TRUE makes a stream without an image an error. An empty source yields only the end marker,
    // which fails the library's check for a start marker and jumps to the branch above.
    if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK || state->info.image_height == 0 ||
        state->info.image_width == 0) {
        closeJpegStream(state);
        return nullptr;
    }
    state->width = static_cast<int32_t>(state->info.image_width);
    state->height = static_cast<int32_t>(state->info.image_height);
    *width = state->width;
    *height = state->height;
    return state;
}

namespace {

// The decoder's output colour space for a pixel layout; JCS_UNKNOWN for none.
J_COLOR_SPACE jpegOutputSpace(DecodedPixelLayout layout) {
    switch (layout) {
        case kDecodedRgb: return JCS_RGB;
        case kDecodedRgba: return JCS_EXT_RGBA;
        case kDecodedArgb: return JCS_EXT_ARGB;
        case kDecodedBgr: return JCS_EXT_BGR;
        case kDecodedBgra: return JCS_EXT_BGRA;
        default: return JCS_UNKNOWN;
    }
}

}  // namespace

bool decodeJpegStream(JpegDecoderState* state, uint8_t* pixels, int32_t rowBytes, bool flipVertically,
                      DecodedPixelLayout layout) {
    if (state == nullptr || pixels == nullptr) return false;
    const J_COLOR_SPACE space = jpegOutputSpace(layout);
    if (space == JCS_UNKNOWN) return false;
    // The 8-bit RGB and BGR layouts take three bytes per pixel, the others four with the alpha
    // byte set opaque by the library. Width 101 thus needs 303 or 404 bytes per row.
    const int64_t bytesPerPixel = space == JCS_RGB || space == JCS_EXT_BGR ? 3 : 4;
    if (static_cast<int64_t>(state->width) * bytesPerPixel > rowBytes) return false;
    // Takes effect only between reading the header, done at open, and starting the decompressor
    // below.
    state->info.out_color_space = space;
    if (setjmp(state->error.jump)) {
        // Abort drops the image but keeps the decoder object, so the caller still has to close the
        // state.
        jpeg_abort_decompress(&state->info);
        return false;
    }
    jpeg_start_decompress(&state->info);
    // The caller sized its buffer from the dimensions given at open, so a different output size is
    // refused before any row is written.
    if (state->info.output_width != static_cast<JDIMENSION>(state->width) ||
        state->info.output_height != static_cast<JDIMENSION>(state->height)) {
        jpeg_abort_decompress(&state->info);
        return false;
    }
    while (state->info.output_scanline < state->info.output_height) {
        const int32_t y = static_cast<int32_t>(state->info.output_scanline);
        JSAMPROW row = pixels + static_cast<ptrdiff_t>(flipVertically ? state->height - 1 - y : y) * rowBytes;
        jpeg_read_scanlines(&state->info, &row, 1);
    }
    jpeg_finish_decompress(&state->info);
    return true;
}

void closeJpegStream(JpegDecoderState* state) {
    if (state == nullptr) return;
    // Also runs after a failed creation: calloc left the record's memory manager null, and the
    // library then has nothing to free.
    jpeg_destroy_decompress(&state->info);
    std::free(state);
}

}  // namespace platform
