#pragma once
// Texel dilation and 2 x 2 downsampling of the GI input images that the meta
// pass reads back: 4-byte texels (channel 3 is alpha; a texel is covered when
// its alpha is not 0), rows `stride` texels apart. Dilation fills uncovered
// texels from the alpha-weighted mean of their covered 3 x 3 neighbours (only
// those of the centre's chart when chart ids are given), so that sampling at
// chart borders does not pull in black; downsampling averages 2 x 2 blocks.
//
// The results are exact bytes: the file is compiled without floating-point
// contraction and evaluates the weights in single precision as written, so
// every build gives the same texels. Any thread; no shared state.

#include <cstddef>
#include <cstdint>

#include "gfx/textures/images/ImageRef.h"

namespace engine::gi {

// A dilated texel needs more contributing neighbours than this.
inline constexpr float kGIMinNeighbourCount = 0.5f;

// One chart id per texel (the system's cells), `width` x `height`, rows of width ids.
struct GIChartIds {
    const uint32_t* ids = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// The rule for one uncovered texel: `offsets` (in texels from `centre`)
// name the texels of its clipped neighbourhood, the centre itself included.
// The out texel is written only when more than kGIMinNeighbourCount of them
// are covered (and, in the chart form, carry the chart id at `centreChart`,
// whose neighbours lie at the same offsets).
void filterTexelFromNeighbours(const uint8_t* centre, uint8_t* out, const ptrdiff_t* offsets, int32_t count);
void filterTexelFromChartNeighbours(const uint8_t* centre, uint8_t* out, const ptrdiff_t* offsets, int32_t count,
                                    const uint32_t* centreChart);

// One pass from `source` into `destination` (both width x height texels,
// rows `stride` texels apart); afterwards the two pointers are exchanged.
// Covered texels are copied, uncovered ones filtered; a texel the rule does
// not write keeps what the destination held. `chartIds` (rows `stride` ids
// apart) may be null.
void dilateTexels(uint8_t*& source, uint8_t*& destination, int32_t width, int32_t height, int32_t stride,
                  const uint32_t* chartIds);

// Halves the image in place: the new size is the old one divided by 2 (the
// last odd row and column are not used), each channel of an output texel is
// the sum of its 2 x 2 source texels shifted right by 2, and the result is
// written from the start of the buffer with the new width as its stride.
void downsampleTexels2x2(uint8_t* texels, int32_t* width, int32_t* height, int32_t stride);

// Dilates the image's texels `dilationPasses` times and halves them
// `downsampleSteps` times into `outTexels`, which receives
// (width >> steps) x (height >> steps) texels. The image must be 4 bytes a
// texel; chart ids are used only when their size is the image's. False (with
// a report) for an image that is not 4 bytes a texel or too large to work on.
bool dilateAndDownsample(const ImageRef& image, int32_t downsampleSteps, int32_t dilationPasses, uint8_t* outTexels,
                         const GIChartIds* chartIds);

// The meta pass's entry: with `postProcess` a copy of the image is dilated
// and downsampled into `outTexels`; without it the image's width x height
// texels are copied unchanged.
bool postProcessGIInput(const ImageRef& image, uint8_t* outTexels, int32_t downsampleSteps, int32_t dilationPasses,
                        bool postProcess, const GIChartIds* chartIds);

}  // namespace engine::gi
