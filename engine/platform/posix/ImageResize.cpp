#include "platform/ImageResize.h"

#include <cmath>
#include <cstdlib>

namespace {

// Filter 6: the Mitchell kernel lifted by a constant just above the depth of
// its negative lobe (about 0.036), so reducing an image of unbounded values
// never rings into negative colours; scaled back to unit area over the support
// of width 4.
constexpr float kHdrReduceOffset = 1.0f / 24.0f;
constexpr float kHdrReduceRatio = 1.0f / (1.0f + 4.0f * kHdrReduceOffset);

struct ResizeMemory {
    const platform::ResizeRequest* request;
};

void* allocateScratch(size_t size, void* context) {
    const auto* request = static_cast<ResizeMemory*>(context)->request;
    if (request->allocate != nullptr) return request->allocate(size, request->memoryContext);
    return std::aligned_alloc(16, (size + 15) & ~static_cast<size_t>(15));
}

void releaseScratch(void* pointer, void* context) {
    const auto* request = static_cast<ResizeMemory*>(context)->request;
    if (request->release != nullptr) {
        request->release(pointer, request->memoryContext);
        return;
    }
    std::free(pointer);
}

}  // namespace

// The resampler is compiled here with its functions internal to this file, from
// the build's copy of its header that carries filter 6 (see the CMake file).
#define STBIR_HDR_REDUCE_OFFSET kHdrReduceOffset
#define STBIR_HDR_REDUCE_RATIO kHdrReduceRatio
#define STBIR_MALLOC(size, context) allocateScratch(size, context)
#define STBIR_FREE(pointer, context) releaseScratch(pointer, context)
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <engine_stb_image_resize.h>

namespace platform {

bool resizeImagePixels(const ResizeRequest& request) {
    if (request.source == nullptr || request.destination == nullptr) return false;
    if (request.horizontalFilter < 0 || request.horizontalFilter > kResizeFilterHdrReduce ||
        request.verticalFilter < 0 || request.verticalFilter > kResizeFilterHdrReduce) {
        return false;
    }
    if (request.channels < 1 || request.channels > 4 || request.alphaChannel >= request.channels) return false;
    ResizeMemory memory{&request};
    const int result = stbir_resize(
        request.source, request.sourceWidth, request.sourceHeight, request.sourceRowBytes, request.destination,
        request.destinationWidth, request.destinationHeight, request.destinationRowBytes,
        request.dataType == kResizeFloat ? STBIR_TYPE_FLOAT : STBIR_TYPE_UINT8, request.channels,
        request.alphaChannel, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
        static_cast<stbir_filter>(request.horizontalFilter), static_cast<stbir_filter>(request.verticalFilter),
        request.srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, &memory);
    return result != 0;
}

float hdrReduceKernel(float x) { return stbir__filter_hdr_reduce(x, 1.0f); }

}  // namespace platform
