#pragma once
// The image resampler behind the engine's resampling: separable filtering with
// a filter chosen per axis, clamped edges and premultiplied alpha (no alpha
// weighting). Filters 0-5 are the resampler's own (default, box, triangle,
// cubic B-spline, Catmull-Rom, Mitchell); 6 is the reduction filter for
// high-dynamic-range images (the Mitchell kernel plus a constant, times a
// ratio, support 2). Any thread; the scratch memory comes from the caller's
// allocate and free pair.

#include <cstddef>
#include <cstdint>

namespace platform {

enum ResizeFilter : int32_t {
    kResizeFilterDefault = 0,
    kResizeFilterBox = 1,
    kResizeFilterTriangle = 2,
    kResizeFilterCubicBSpline = 3,
    kResizeFilterCatmullRom = 4,
    kResizeFilterMitchell = 5,
    kResizeFilterHdrReduce = 6,
};

enum ResizeDataType : int32_t {
    kResizeUint8 = 0,
    kResizeFloat = 1,
};

struct ResizeRequest {
    const void* source = nullptr;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t sourceRowBytes = 0;
    void* destination = nullptr;
    int32_t destinationWidth = 0;
    int32_t destinationHeight = 0;
    int32_t destinationRowBytes = 0;
    ResizeDataType dataType = kResizeUint8;
    int32_t channels = 4;
    int32_t alphaChannel = -1;  // -1: none
    ResizeFilter horizontalFilter = kResizeFilterDefault;
    ResizeFilter verticalFilter = kResizeFilterDefault;
    bool srgb = false;
    // Scratch memory (alignment 16); both null: the C heap.
    void* (*allocate)(size_t size, void* context) = nullptr;
    void (*release)(void* pointer, void* context) = nullptr;
    void* memoryContext = nullptr;
};

// False when the resampler refuses the request (sizes, channels, filter) or
// its scratch memory cannot be had.
bool resizeImagePixels(const ResizeRequest& request);

// The kernel of filter 6 at distance x (for tests): zero at and beyond 2.
float hdrReduceKernel(float x);

}  // namespace platform
