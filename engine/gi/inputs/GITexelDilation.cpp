/*
 * Fills uncovered texels of a 4-byte image from their covered neighbours, then shrinks the image
 * by averaging blocks of four. postProcessGIInput either copies the rows out or hands over to
 * dilateAndDownsample, which packs them into one half of a scratch buffer. Each dilateTexels pass
 * reads one half, writes the other and swaps the pointers, so the newest image is at source after
 * every pass. downsampleTexels2x2 then works in place on that half before the copy to the caller.
 * No state is kept between calls.
 */
#include "gi/inputs/GITexelDilation.h"

#include <cstring>
#include <limits>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/images/TextureFormat.h"

namespace engine::gi {
namespace {

constexpr int32_t kTexelBytes = 4;
constexpr size_t kStackScratchBytes = 2000;

// The sums of one neighbourhood, evaluated in single precision in the
// written order (the file is compiled without contraction).
struct NeighbourSums {
    float count = 0.0f;
    float alpha = 0.0f;
    float colour[3] = {0.0f, 0.0f, 0.0f};

    // Takes covered texels only: both callers test the alpha first, so alpha is above 0 whenever
    // count is, and write never divides by zero.
    void add(const uint8_t* texel) {
        const float a = static_cast<float>(texel[3]) / 255.0f;
        count += 1.0f;
        alpha += a;
        for (int32_t c = 0; c < 3; ++c) {
            const float weighted = a * (static_cast<float>(texel[c]) / 255.0f);
            colour[c] += weighted;
        }
    }

    // Colour is divided by the summed alpha, alpha by the number of texels, and both are
    // truncated. Neighbours with red 200, alpha 255 and red 100, alpha 51 give red 220 / 1.2 = 183
    // and alpha 306 / 2 = 153.
    void write(uint8_t* out) const {
        // Count moves in whole steps, so one covered neighbour is enough; with none, out keeps its
        // old bytes.
        if (!(count > kGIMinNeighbourCount)) return;
        for (int32_t c = 0; c < 3; ++c) {
            const float scaled = 255.0f * colour[c];
            out[c] = static_cast<uint8_t>(scaled / alpha);
        }
        const float scaledAlpha = 255.0f * alpha;
        out[3] = static_cast<uint8_t>(scaledAlpha / count);
    }
};

inline void copyTexel(const uint8_t* from, uint8_t* to) { std::memcpy(to, from, kTexelBytes); }

// One texel with the given neighbourhood.
inline void dilateTexel(const uint8_t* source, uint8_t* destination, ptrdiff_t index, const ptrdiff_t* offsets,
                        int32_t count, const uint32_t* chartIds) {
    const uint8_t* centre = source + index * kTexelBytes;
    uint8_t* out = destination + index * kTexelBytes;
    // Covered texels have to be copied too, because the destination becomes the source of the next
    // pass.
    if (centre[3] != 0) {
        copyTexel(centre, out);
    } else if (chartIds) {
        filterTexelFromChartNeighbours(centre, out, offsets, count, chartIds + index);
    } else {
        filterTexelFromNeighbours(centre, out, offsets, count);
    }
}

// The clipped neighbourhood of (x, y), for the edge and corner texels.
int32_t clippedOffsets(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stride, ptrdiff_t* offsets) {
    // offsets needs room for 9. The corner (0, 0) of a 3 x 3 image with stride 3 yields 0, 1, 3,
    // 4.
    int32_t count = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        if (y + dy < 0 || y + dy >= height) continue;
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (x + dx < 0 || x + dx >= width) continue;
            offsets[count++] = static_cast<ptrdiff_t>(dy) * stride + dx;
        }
    }
    return count;
}

void dilateBorderTexel(const uint8_t* source, uint8_t* destination, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t stride, const uint32_t* chartIds) {
    ptrdiff_t offsets[9];
    const int32_t count = clippedOffsets(x, y, width, height, stride, offsets);
    dilateTexel(source, destination, static_cast<ptrdiff_t>(y) * stride + x, offsets, count, chartIds);
}

}  // namespace

void filterTexelFromNeighbours(const uint8_t* centre, uint8_t* out, const ptrdiff_t* offsets, int32_t count) {
    NeighbourSums sums;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* texel = centre + offsets[i] * kTexelBytes;
        if (texel[3] != 0) sums.add(texel);
    }
    sums.write(out);
}

void filterTexelFromChartNeighbours(const uint8_t* centre, uint8_t* out, const ptrdiff_t* offsets, int32_t count,
                                    const uint32_t* centreChart) {
    NeighbourSums sums;
    const uint32_t chart = *centreChart;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* texel = centre + offsets[i] * kTexelBytes;
        if (texel[3] != 0 && centreChart[offsets[i]] == chart) sums.add(texel);
    }
    sums.write(out);
}

void dilateTexels(uint8_t*& source, uint8_t*& destination, int32_t width, int32_t height, int32_t stride,
                  const uint32_t* chartIds) {
    // An empty image or a null pointer skips the work, but the exchange at the end still happens.
    if (width > 0 && height > 0 && source && destination) {
        if (width < 3 || height < 3) {
            // No interior: every texel is on an edge.
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    dilateBorderTexel(source, destination, x, y, width, height, stride, chartIds);
                }
            }
        } else {
            const ptrdiff_t s = stride;
            // Listed row by row, the order clippedOffsets produces, since float sums depend on the
            // order of addition. With stride 5 this is -6, -5, -4, -1, 0, 1, 4, 5, 6.
            const ptrdiff_t interior[9] = {-s - 1, -s, -s + 1, -1, 0, 1, s - 1, s, s + 1};
            for (int32_t x = 0; x < width; ++x) {
                dilateBorderTexel(source, destination, x, 0, width, height, stride, chartIds);
            }
            // The first and last column go through the clipped form, because the interior offsets
            // would reach past the row's ends there.
            for (int32_t y = 1; y + 1 < height; ++y) {
                const ptrdiff_t row = static_cast<ptrdiff_t>(y) * s;
                dilateBorderTexel(source, destination, 0, y, width, height, stride, chartIds);
                if (chartIds) {
                    for (int32_t x = 1; x + 1 < width; ++x) dilateTexel(source, destination, row + x, interior, 9, chartIds);
                } else {
                    const uint8_t* in = source + row * kTexelBytes;
                    uint8_t* out = destination + row * kTexelBytes;
                    for (int32_t x = 1; x + 1 < width; ++x) {
                        const uint8_t* centre = in + static_cast<ptrdiff_t>(x) * kTexelBytes;
                        uint8_t* target = out + static_cast<ptrdiff_t>(x) * kTexelBytes;
                        if (centre[3] != 0) {
                            copyTexel(centre, target);
                        } else {
                            filterTexelFromNeighbours(centre, target, interior, 9);
                        }
                    }
                }
                dilateBorderTexel(source, destination, width - 1, y, width, height, stride, chartIds);
            }
            for (int32_t x = 0; x < width; ++x) {
                dilateBorderTexel(source, destination, x, height - 1, width, height, stride, chartIds);
            }
        }
    }
    uint8_t* swapped = source;
    source = destination;
    destination = swapped;
}

// Working in place needs stride to be at least the new width: output texel y * newWidth + x then
// never lies past the first of its four sources, 2y * stride + 2x, so no unread texel is
// overwritten.
void downsampleTexels2x2(uint8_t* texels, int32_t* width, int32_t* height, int32_t stride) {
    const int32_t newWidth = *width / 2;
    const int32_t newHeight = *height / 2;
    for (int32_t y = 0; y < newHeight; ++y) {
        const uint8_t* top = texels + static_cast<ptrdiff_t>(2 * y) * stride * kTexelBytes;
        const uint8_t* bottom = top + static_cast<ptrdiff_t>(stride) * kTexelBytes;
        uint8_t* out = texels + static_cast<ptrdiff_t>(y) * newWidth * kTexelBytes;
        for (int32_t x = 0; x < newWidth; ++x) {
            const ptrdiff_t left = static_cast<ptrdiff_t>(2 * x) * kTexelBytes;
            const ptrdiff_t right = left + kTexelBytes;
            for (int32_t c = 0; c < kTexelBytes; ++c) {
                // Summed in 32 bits, where four bytes reach at most 1020. The shift rounds down:
                // 10, 20, 30 and 41 give 101 >> 2 = 25.
                const uint32_t sum = static_cast<uint32_t>(top[left + c]) + top[right + c] + bottom[left + c] +
                                     bottom[right + c];
                out[static_cast<ptrdiff_t>(x) * kTexelBytes + c] = static_cast<uint8_t>(sum >> 2);
            }
        }
    }
    *width = newWidth;
    *height = newHeight;
}

bool dilateAndDownsample(const ImageRef& image, int32_t downsampleSteps, int32_t dilationPasses, uint8_t* outTexels,
                         const GIChartIds* chartIds) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.rowBytes < image.width * kTexelBytes ||
        bytesPerPixel(image.format) != kTexelBytes) {
        reportError("GI: an input image to dilate is not one of 4-byte texels", 0, __FILE__, __LINE__, kReportError,
                    0);
        return false;
    }
    const size_t texelCount = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Keeps 2 * bytes, the size of both halves together, from wrapping.
    if (texelCount > std::numeric_limits<size_t>::max() / 2 / kTexelBytes) {
        reportError("GI: an input image is too large to dilate", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    const size_t bytes = texelCount * kTexelBytes;
    alignas(16) uint8_t stackScratch[2 * kStackScratchBytes];
    uint8_t* heapScratch = nullptr;
    uint8_t* first = stackScratch;
    // Each half of the stack buffer holds 2000 bytes: 22 x 22 texels take 1936 and stay there, 25
    // x 20 take exactly 2000 and go to the heap.
    if (bytes >= kStackScratchBytes) {
        heapScratch = static_cast<uint8_t*>(memAllocate(2 * bytes, 16, kMemScratch, kAllocQuiet, __FILE__, __LINE__));
        if (!heapScratch) {
            StdString text = formatString("GI: no scratch memory to dilate a %d x %d input image", image.width,
                                          image.height);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            return false;
        }
        first = heapScratch;
    }
    uint8_t* source = first;
    uint8_t* destination = first + bytes;
    // The first pass leaves texels without covered neighbours unwritten; without this clear they
    // would hold indeterminate bytes.
    std::memset(destination, 0, bytes);
    // Packing drops any padding between the image's rows, which is why the width serves as the
    // stride from here on.
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(source + static_cast<size_t>(y) * image.width * kTexelBytes, image.row(y),
                    static_cast<size_t>(image.width) * kTexelBytes);
    }

    const uint32_t* ids = nullptr;
    if (chartIds && chartIds->ids && chartIds->width == image.width && chartIds->height == image.height) {
        ids = chartIds->ids;
    }
    // Coverage grows by at most one texel a pass, since a pass reads only the source.
    for (int32_t pass = 0; pass < dilationPasses; ++pass) {
        dilateTexels(source, destination, image.width, image.height, image.width, ids);
    }
    int32_t width = image.width;
    int32_t height = image.height;
    for (int32_t step = 0; step < downsampleSteps; ++step) {
        // The stride is the width before the call. The result is packed again, so the next step
        // can pass the new width: 5 x 5 becomes 2 x 2, then 1 x 1.
        downsampleTexels2x2(source, &width, &height, width);
    }
    if (outTexels) std::memcpy(outTexels, source, static_cast<size_t>(width) * height * kTexelBytes);
    if (heapScratch) memFree(heapScratch, kMemScratch);
    return true;
}

bool postProcessGIInput(const ImageRef& image, uint8_t* outTexels, int32_t downsampleSteps, int32_t dilationPasses,
                        bool postProcess, const GIChartIds* chartIds) {
    if (postProcess) return dilateAndDownsample(image, downsampleSteps, dilationPasses, outTexels, chartIds);
    if (!image.pixels || bytesPerPixel(image.format) != kTexelBytes) return false;
    // outTexels needs width x height x 4 bytes here; the step, pass and chart arguments have no
    // effect.
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(outTexels + static_cast<size_t>(y) * image.width * kTexelBytes, image.row(y),
                    static_cast<size_t>(image.width) * kTexelBytes);
    }
    return true;
}

}  // namespace engine::gi
