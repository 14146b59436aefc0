// The image blit, resampler and codecs beside the libraries they wrap, each
// peer doing the same work the same way: resampleImage (Mitchell on both axes,
// premultiplied alpha, clamped edges) beside stbir_resize_uint8_generic with
// those settings; PNG encode (deflate level 1, RGBA, rows bottom-up, appended
// to a growing array) and decode (RGBA, flipped) beside bare libpng; JPEG
// encode (quality 90) and decode (RGB, flipped) beside bare libjpeg-turbo;
// compressImageToDxt beside a bare stb_compress_dxt_block loop; a same-format
// mode-0 blit beside memcpy. All 1024 x 1024.

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb_dxt.h>

#include "gfx/textures/images/DxtCompression.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/TextureFormat.h"

namespace {

using namespace engine;

// The bare peers take their row offsets and buffer sizes from this one side, so images must stay
// square, and the DXT pair also needs it to be a multiple of 4.
constexpr int kSide = 1024;

// Smooth gradients with mild noise: photographic enough for the codecs.
std::vector<uint8_t> picture(int side, int channels) {
    // The seed is fixed, so every call with the same arguments returns the same bytes and both
    // peers of a pair work on equal input.
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * channels);
    std::mt19937 random(11);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * channels];
            p[0] = static_cast<uint8_t>(x * 255 / side);
            p[1] = static_cast<uint8_t>(y * 255 / side);
            // At most 127 + 15 = 142, so the noise can't wrap a byte. One random draw is spent per
            // pixel whatever the channel count, which gives RGB and RGBA pictures the same
            // colours.
            p[2] = static_cast<uint8_t>(((x ^ y) & 0x7F) + (random() & 0x0F));
            // Falls from 255 at the first pixel to 2 at the last: (1023 + 1023) * 127 / 1024 is
            // 253. Alpha never reaches 0, yet varies enough that the codecs can't treat it as
            // constant.
            if (channels == 4) p[3] = static_cast<uint8_t>(255 - (x + y) * 127 / side);
        }
    }
    return pixels;
}

// ---- Resampling ----

void BM_Resample1024To512_Ours(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4), out(512 * 512 * 4);
    const ImageRef src(kSide, kSide, kSide * 4, kTexFormatRGBA32, source.data());
    const ImageRef dst(512, 512, 512 * 4, kTexFormatRGBA32, out.data());
    for (auto _ : state) {
        resampleImage(src, dst, false);
        // Makes the compiler assume that the output is read, so the writes of each pass can't be
        // dropped as dead.
        benchmark::ClobberMemory();
    }
    // Items are destination pixels, 262144 a pass, not the 1048576 source pixels. Both peers must
    // count the same way for their rates to compare.
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
void BM_Resample1024To512_Stb(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4), out(512 * 512 * 4);
    for (auto _ : state) {
        // A stride of 0 means tightly packed rows, and 4, 3 means four channels with alpha at
        // index 3. The premultiplied flag makes stb filter colour as it stands, without weighting
        // it by alpha first and dividing afterwards.
        stbir_resize_uint8_generic(source.data(), kSide, kSide, 0, out.data(), 512, 512, 0, 4, 3,
                                   STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_Resample1024To512_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample1024To512_Stb)->Unit(benchmark::kMillisecond);

// ---- PNG ----

struct Growing {
    std::vector<uint8_t> bytes;
};
// Appends a copy of the bytes. The data must not point into the array itself, since growing may
// move the storage before the copy.
void appendGrowing(Growing& out, const void* data, size_t length) {
    const size_t size = out.bytes.size();
    // Grows by half, or to the exact need if that is more. With capacity 4096, size 4000 and 200
    // more bytes, 4200 doesn't fit and the capacity becomes 6144. The resize below then never
    // reallocates, so this line alone sets the growth policy being timed.
    if (size + length > out.bytes.capacity()) out.bytes.reserve(std::max(size + length, out.bytes.capacity() * 3 / 2));
    out.bytes.resize(size + length);
    std::memcpy(out.bytes.data() + size, data, length);
}

// libpng hands over its output in pieces through this callback. The io pointer is the Growing that
// barePngEncode registered.
void pngWriteGrowing(png_structp png, png_bytep data, png_size_t length) {
    appendGrowing(*static_cast<Growing*>(png_get_io_ptr(png)), data, length);
}

// Appends the whole file to out and returns false on a libpng error, in which case out may hold a
// partial file.
bool barePngEncode(const uint8_t* pixels, int side, Growing& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler passed at creation, libpng's default one jumps here. Both pointers are
    // set before this point and left unchanged until they are destroyed, so their values are still
    // defined after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, pngWriteGrowing, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The last row in memory becomes the top row of the PNG: for side 1024 the first row written
    // starts at byte 1023 * 4096 = 4190208.
    for (int y = side - 1; y >= 0; --y) png_write_row(png, pixels + static_cast<size_t>(y) * side * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void BM_PngEncode_Ours(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4);
    const ImageRef image(kSide, kSide, kSide * 4, kTexFormatRGBA32, source.data());
    for (auto _ : state) {
        // Created inside the loop, so growing the array from empty is part of the measured time,
        // as it is for the libpng peer.
        DynamicArray<uint8_t> out;
        benchmark::DoNotOptimize(encodeImageToPng(image, out));
    }
}
void BM_PngEncode_Libpng(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4);
    for (auto _ : state) {
        Growing out;
        // Small appends then grow the capacity 4096, 6144, 9216 and so on by the rule in
        // appendGrowing.
        out.bytes.reserve(4096);
        benchmark::DoNotOptimize(barePngEncode(source.data(), kSide, out));
    }
}
BENCHMARK(BM_PngEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Libpng)->Unit(benchmark::kMillisecond);

// A cursor over bytes owned elsewhere. The two fields move together, so next + left stays at the
// end of the file.
struct Reader {
    const uint8_t* next;
    size_t left;
};
void pngReadBare(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // png_error doesn't return but jumps to the setjmp in barePngDecode, so the copy below runs
    // only when enough bytes are left.
    if (length > reader->left) png_error(png, "short");
    std::memcpy(out, reader->next, length);
    reader->next += length;
    reader->left -= length;
}

// The row offsets come from side, not from the header, so the file must be side x side and pixels
// must hold side * side * 4 bytes.
bool barePngDecode(const std::vector<uint8_t>& file, uint8_t* pixels, int side) {
    Reader reader{file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Declared ahead of setjmp, so an error jump doesn't skip its construction or destruction and
    // the vector is released on either return.
    std::vector<png_bytep> rows(side);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, pngReadBare);
    png_read_info(png, info);
    // Gives files without alpha an opaque fourth byte, so rows come out as 4 bytes a pixel. Rows
    // that already have alpha pass unchanged. Transformations have to be requested before
    // png_read_update_info, which works out the final row layout from them.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // The returned pass count can be ignored because png_read_image runs all the passes itself.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // File row 0 lands in the last row of the buffer, which undoes the flip made when encoding.
    for (int y = 0; y < side; ++y) rows[y] = pixels + static_cast<size_t>(side - 1 - y) * side * 4;
    png_read_image(png, rows.data());
    // Reads on through the closing chunk, so the bare peer consumes the entire file and not just
    // its pixels.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Both decode benchmarks get their input from here, so they read identical bytes and neither is
// favoured by its own encoder's choices.
std::vector<uint8_t> encodedPng() {
    std::vector<uint8_t> source = picture(kSide, 4);
    DynamicArray<uint8_t> out;
    encodeImageToPng(ImageRef(kSide, kSide, kSide * 4, kTexFormatRGBA32, source.data()), out);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

void BM_PngDecode_Ours(benchmark::State& state) {
    const std::vector<uint8_t> file = encodedPng();
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (auto _ : state) {
        // Reader and decoder are rebuilt for each pass, so each starts at the first byte. Their
        // setup is timed, just as the peer creates its libpng structs on each call.
        ImageByteReader reader{file.data(), file.size()};
        PngImageDecoder decoder;
        decoder.setReader(&reader, readFromImageByteReader);
        benchmark::DoNotOptimize(decoder.decode(pixels.data(), kSide * 4, true, kTexFormatRGBA32));
    }
}
void BM_PngDecode_Libpng(benchmark::State& state) {
    const std::vector<uint8_t> file = encodedPng();
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (auto _ : state) benchmark::DoNotOptimize(barePngDecode(file, pixels.data(), kSide));
}
BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond);

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to this base, and jpegBareExit
    // casts it to the whole struct to reach jump.
    jpeg_error_mgr base;
    jmp_buf jump;
};
// libjpeg's stock error_exit ends the process, and a replacement must not return to the library,
// so this one jumps back into the running encode or decode function.
void jpegBareExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

struct JpegSink {
    // Must stay first, because the sink callbacks cast info->dest back to JpegSink.
    jpeg_destination_mgr base;
    std::vector<uint8_t> buffer;
    Growing* out;
};
// Points libjpeg at an empty staging buffer. jpeg_start_compress calls it once, and sinkEmpty
// calls it again after each flush.
void sinkInit(j_compress_ptr info) {
    auto* sink = reinterpret_cast<JpegSink*>(info->dest);
    sink->base.next_output_byte = sink->buffer.data();
    sink->base.free_in_buffer = sink->buffer.size();
}
// libjpeg calls this when the buffer is full, and the whole buffer must be written whatever
// free_in_buffer says at that moment. TRUE lets compression continue; FALSE would ask for
// suspension.
boolean sinkEmpty(j_compress_ptr info) {
    auto* sink = reinterpret_cast<JpegSink*>(info->dest);
    appendGrowing(*sink->out, sink->buffer.data(), sink->buffer.size());
    sinkInit(info);
    return TRUE;
}
// Writes out the part of the buffer that is filled: with 60000 of 65535 bytes free, 5535 are
// appended. jpeg_finish_compress calls it, so a file abandoned on error lacks this tail.
void sinkTerm(j_compress_ptr info) {
    auto* sink = reinterpret_cast<JpegSink*>(info->dest);
    appendGrowing(*sink->out, sink->buffer.data(), sink->buffer.size() - sink->base.free_in_buffer);
}

bool bareJpegEncode(const uint8_t* pixels, int side, Growing& out) {
    jpeg_compress_struct info;
    JpegError error;
    JpegSink sink;
    sink.buffer.resize(0xFFFF);
    sink.out = &out;
    sink.base.init_destination = sinkInit;
    sink.base.empty_output_buffer = sinkEmpty;
    sink.base.term_destination = sinkTerm;
    info.err = jpeg_std_error(&error.base);
    // Comes after jpeg_std_error, which fills in all the handlers and would overwrite this one.
    error.base.error_exit = jpegBareExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    // The error manager is already in place because creation itself can raise errors. Creation
    // clears the other fields of the struct, so dest and the image settings have to follow it.
    jpeg_create_compress(&info);
    info.dest = &sink.base;
    info.image_width = side;
    info.image_height = side;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Chooses its settings from in_color_space, so that must be set first. It also sets a default
    // quality, so jpeg_set_quality must come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which ends the loop. The counter stays
        // below side, so the unsigned subtraction can't wrap: scanline 0 takes row 1023 and
        // scanline 1023 takes row 0.
        JSAMPROW row = const_cast<JSAMPROW>(pixels) + static_cast<size_t>(side - 1 - info.next_scanline) * side * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

void BM_JpegEncode_Ours(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 3);
    const ImageRef image(kSide, kSide, kSide * 3, kTexFormatRGB24, source.data());
    for (auto _ : state) {
        DynamicArray<uint8_t> out;
        benchmark::DoNotOptimize(encodeImageToJpeg(image, out, 90));
    }
}
void BM_JpegEncode_Libjpeg(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 3);
    for (auto _ : state) {
        // Starts with no capacity. The first full flush reserves exactly 65535 bytes; the second
        // needs 131070, more than one and a half times that, so the exact need wins again.
        Growing out;
        benchmark::DoNotOptimize(bareJpegEncode(source.data(), kSide, out));
    }
}
BENCHMARK(BM_JpegEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode_Libjpeg)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> encodedJpeg() {
    std::vector<uint8_t> source = picture(kSide, 3);
    DynamicArray<uint8_t> out;
    encodeImageToJpeg(ImageRef(kSide, kSide, kSide * 3, kTexFormatRGB24, source.data()), out, 90);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

bool bareJpegDecode(const std::vector<uint8_t>& file, uint8_t* pixels, int side) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpegBareExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Reads straight from the vector without copying it, so file must stay unchanged until
    // decoding ends.
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    // Has to sit between these two calls: reading the header picks a default output colour space,
    // and starting decompression fixes it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(side - 1 - info.output_scanline) * side * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Raises an error if scanlines are left unread, so the loop above must run to output_height.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void BM_JpegDecode_Ours(benchmark::State& state) {
    const std::vector<uint8_t> file = encodedJpeg();
    std::vector<uint8_t> pixels(kSide * kSide * 3);
    for (auto _ : state) {
        ImageByteReader reader{file.data(), file.size()};
        JpegImageDecoder decoder;
        decoder.setReader(&reader, readFromImageByteReader);
        benchmark::DoNotOptimize(decoder.decode(pixels.data(), kSide * 3, true, kTexFormatRGB24));
    }
}
void BM_JpegDecode_Libjpeg(benchmark::State& state) {
    const std::vector<uint8_t> file = encodedJpeg();
    std::vector<uint8_t> pixels(kSide * kSide * 3);
    for (auto _ : state) benchmark::DoNotOptimize(bareJpegDecode(file, pixels.data(), kSide));
}
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Libjpeg)->Unit(benchmark::kMillisecond);

// ---- DXT ----

void BM_DxtCompress_Ours(benchmark::State& state) {
    // One 16-byte block for each 4 x 4 pixels: 256 * 256 * 16 = 1048576 bytes, a quarter of the
    // source.
    std::vector<uint8_t> source = picture(kSide, 4), out(kSide / 4 * kSide / 4 * 16);
    for (auto _ : state) {
        compressImageToDxt(kSide, kSide, source.data(), out.data(), true, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
void BM_DxtCompress_StbLoop(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4), out(kSide / 4 * kSide / 4 * 16);
    for (auto _ : state) {
        uint8_t* target = out.data();
        uint8_t block[64];
        for (int by = 0; by < kSide / 4; ++by) {
            for (int bx = 0; bx < kSide / 4; ++bx) {
                for (int row = 0; row < 4; ++row) {
                    // Gathers four pixels of one row, since stb wants the block as 64 contiguous
                    // bytes. For by 1, bx 2 and row 3 the source offset is (7 * 1024 + 8) * 4 =
                    // 28704.
                    std::memcpy(block + row * 16, &source[((static_cast<size_t>(by) * 4 + row) * kSide + bx * 4) * 4], 16);
                }
                // The 1 asks for alpha, which makes each output block 16 bytes; the step of target
                // below depends on it.
                stb_compress_dxt_block(target, block, 1, STB_DXT_NORMAL);
                target += 16;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_DxtCompress_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DxtCompress_StbLoop)->Unit(benchmark::kMillisecond);

// ---- Same-format blit ----

void BM_BlitCopy_Ours(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4), out(source.size());
    const ImageRef src(kSide, kSide, kSide * 4, kTexFormatRGBA32, source.data());
    const ImageRef dst(kSide, kSide, kSide * 4, kTexFormatRGBA32, out.data());
    for (auto _ : state) {
        blitImage(dst, src, kBlitCopy);
        benchmark::ClobberMemory();
    }
    // Bytes are counted once a pass, 4194304, although each is both read and written. The memcpy
    // peer counts the same way.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
void BM_BlitCopy_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> source = picture(kSide, 4), out(source.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_BlitCopy_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitCopy_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
