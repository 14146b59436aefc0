// Traces, simplifies and tessellates the opaque pixels of any small alpha
// image, as a tight sprite mesh is built from a texture. Whatever the pixels
// and settings, tracing ends, contour bounds stay inside the image, the
// triangle list is whole triangles over the points it names, and the
// boundary walk of that list ends too.
//
// Input: width and height bytes (1..48 each), the alpha threshold, the
// extrusion (0..32), the tolerance byte (0: automatic, else (b - 1) / 254),
// a flags byte (bit 0: keep holes, bit 1: the farthest-point mode), then one
// alpha byte per pixel, row by row (missing bytes read as transparent).

#include <cstring>
#include <vector>

#include "renderers/sprites/OutlineTracing.h"
#include "renderers/sprites/SpriteMeshGeneration.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

SeedBytes header(uint8_t width, uint8_t height, uint8_t extrude, uint8_t tolerance, uint8_t flags) {
    SeedBytes seed;
    seed.u8(width - 1).u8(height - 1).u8(0).u8(extrude).u8(tolerance).u8(flags);
    return seed;
}

void saveImage(const char* name, SeedBytes seed, int32_t width, int32_t height, bool (*opaque)(int32_t, int32_t)) {
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) seed.u8(opaque(x, y) ? 255 : 0);
    seed.save(name);
}

}  // namespace

void writeFuzzSeeds() {
    saveImage("one-pixel", header(5, 5, 1, 1, 1), 5, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2; });
    saveImage("ring", header(12, 12, 0, 128, 1), 12, 12, [](int32_t x, int32_t y) {
        const int32_t dx = x * 2 - 11, dy = y * 2 - 11;
        return dx * dx + dy * dy <= 121 && dx * dx + dy * dy >= 25;
    });
    saveImage("two-regions", header(9, 7, 0, 0, 3), 9, 7,
              [](int32_t x, int32_t y) { return (x < 2 && y > 4) || (x > 5 && y < 3); });
    saveImage("noise", header(16, 16, 2, 200, 1), 16, 16,
              [](int32_t x, int32_t y) { return ((x * 7919 + y * 104729) ^ (x * y)) % 3 == 0; });
    saveImage("full", header(8, 8, 32, 255, 0), 8, 8, [](int32_t, int32_t) { return true; });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int32_t width = 1 + input.takeU8() % 48;
    const int32_t height = 1 + input.takeU8() % 48;
    const uint8_t threshold = input.takeU8();
    const uint32_t extrude = input.takeU8() % 33;
    const uint8_t toleranceByte = input.takeU8();
    const uint8_t flags = input.takeU8();
    const float tolerance = toleranceByte == 0 ? -1.0f : float(toleranceByte - 1) / 254.0f;

    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    const std::string_view alpha = input.rest();
    for (size_t i = 0; i < size_t(width) * height && i < alpha.size(); ++i) pixels[i * 4 + 3] = uint8_t(alpha[i]);

    OutlineSet set;
    traceAlphaOutlines(set, pixels.data(), width, height, tolerance, threshold, (flags & 1) != 0, extrude, 1.0f,
                       (flags & 2) ? 0 : 1);
    for (const TracedContour& contour : set.contours) {
        ENGINE_FUZZ_CHECK(contour.sign == kOuterContour || contour.sign == kHoleContour);
        ENGINE_FUZZ_CHECK(contour.bounds.minX >= 0.0f && contour.bounds.maxX <= float(width));
        ENGINE_FUZZ_CHECK(contour.bounds.minY >= 0.0f && contour.bounds.maxY <= float(height));
        ENGINE_FUZZ_CHECK(contour.area >= kTinyContourArea);
    }

    DynamicArray<Vector2> points;
    DynamicArray<uint16_t> indices;
    ENGINE_FUZZ_CHECK(tessellateContours(set, points, indices, true));
    ENGINE_FUZZ_CHECK(indices.size() % 3 == 0);
    for (uint16_t index : indices) ENGINE_FUZZ_CHECK(index < points.size());

    DynamicArray<SpriteVertex> vertices;
    for (const Vector2& point : points) vertices.push_back(SpriteVertex{Vector3(point.x, point.y, 0.0f), Vector2()});
    DynamicArray<Vector2> outline;
    outlineFromTriangles(indices, vertices, outline);
    ENGINE_FUZZ_CHECK(outline.size() <= indices.size());
    return 0;
}
