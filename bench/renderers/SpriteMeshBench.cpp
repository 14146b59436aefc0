// A tight mesh for a 256 x 256 sprite, step by step: tracing its alpha
// outline (masks, trace, straightening, simplification, snapping), the
// simplification alone, and the tessellation of the resulting contours
// through our tessellation layer beside the system's GLU tessellator called
// directly on the same contours (same winding rule, triangles only, the
// crossing points collected, the triangles' vertex indices collected;
// goal: our layer <= 1.1x).
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cmath>
#include <vector>

#include "platform/Tessellator.h"
#include "renderers/sprites/ContourSimplification.h"
#include "renderers/sprites/OutlineTracing.h"
#include "renderers/sprites/SpriteMeshGeneration.h"

namespace engine {
namespace {

// A synthetic alpha image is traced into an OutlineSet, and the later stages are timed on that
// result, with tracing done before their loops. The two tessellator benchmarks receive the same
// cleaned contours and create and delete a tessellator in every iteration, so that cost counts on
// both sides. GLU hands back its results through callbacks that fill a GluRun, while the layer is
// asked for its arrays at the end. The last benchmark starts from the traced set itself instead of
// the cleaned contours.
constexpr int32_t kSide = 256;
constexpr float kTolerance = 0.5f;

// A ring with bumps around its rim and a second small blob: outer contours,
// a hole, concave and convex stretches.
std::vector<uint8_t> spritePixels() {
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4, 0);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // The half pixel measures from the pixel's centre, which keeps the ring symmetric
            // about the middle of the image.
            const float dx = x + 0.5f - 128.0f, dy = y + 0.5f - 128.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dy, dx);
            // Seven bumps move the rim between radius 88 and 112, inside the 128 available, so the
            // ring never touches the border.
            const float rim = 100.0f + 12.0f * std::sin(angle * 7.0f);
            const bool ring = r <= rim && r >= 35.0f;
            // The blob has a radius of about 14 and its centre lies about 145 from the ring's, so
            // a gap remains beyond the largest rim and it gets an outline of its own.
            const float bx = x - 230.0f, by = y - 25.0f;
            const bool blob = bx * bx + by * by <= 200.0f;
            // Only the alpha byte is written; the colour bytes stay zero.
            pixels[(size_t(y) * kSide + x) * 4 + 3] = (ring || blob) ? 255 : 0;
        }
    }
    return pixels;
}

OutlineSet tracedSet() {
    // The image is built on the first call and kept, while the outlines are traced anew for each
    // caller, which is then free to change its set.
    static const std::vector<uint8_t> pixels = spritePixels();
    OutlineSet set;
    traceAlphaOutlines(set, pixels.data(), kSide, kSide, kTolerance, 0, true, 1, 1.0f, 1);
    return set;
}

void BM_SpriteOutline_Trace(benchmark::State& state) {
    const std::vector<uint8_t> pixels = spritePixels();
    OutlineSet set;
    for (auto _ : state) {
        traceAlphaOutlines(set, pixels.data(), kSide, kSide, kTolerance, 0, true, 1, 1.0f, 1);
        benchmark::DoNotOptimize(set.contours.data());
    }
    state.counters["contours"] = double(set.contours.size());
}
BENCHMARK(BM_SpriteOutline_Trace)->Unit(benchmark::kMicrosecond);

void BM_SpriteOutline_Simplify(benchmark::State& state) {
    OutlineSet set = tracedSet();
    int64_t straight = 0, kept = 0;
    for (auto _ : state) {
        // Works on the same set in every iteration without tracing it again, so the time covers
        // simplification alone.
        for (TracedContour& contour : set.contours) simplifyContour(contour, kTolerance, 1);
        benchmark::DoNotOptimize(set.contours.data());
    }
    for (const TracedContour& contour : set.contours) {
        straight += contour.straightPoints.size();
        kept += contour.points.size();
    }
    state.counters["straight_points"] = double(straight);
    state.counters["kept_points"] = double(kept);
}
BENCHMARK(BM_SpriteOutline_Simplify)->Unit(benchmark::kMicrosecond);

// The contours as the tessellation sees them: near-collinear points dropped.
std::vector<Contour> cleanedContours(const OutlineSet& set) {
    std::vector<Contour> contours;
    for (const TracedContour& contour : set.contours) {
        Contour cleaned = contour.points;
        removeNearCollinearPoints(cleaned);
        // Contours with no points left are dropped here, so neither tessellator is given an empty
        // one.
        if (!cleaned.empty()) contours.push_back(cleaned);
    }
    return contours;
}

void BM_SpriteTessellation_Layer(benchmark::State& state) {
    const std::vector<Contour> contours = cleanedContours(tracedSet());
    int32_t triangles = 0;
    for (auto _ : state) {
        platform::Tessellator* tess = platform::tessNewTess();
        for (const Contour& contour : contours)
            platform::tessAddContour(tess, 2, contour.data(), sizeof(ContourPoint), contour.size());
        // The 3 limits each polygon to a triangle and the 2 asks for two coordinates per vertex,
        // matching the 2 passed with each contour.
        platform::tessTesselate(tess, platform::TESS_WINDING_NONZERO, platform::TESS_POLYGONS, 3, 2, nullptr);
        triangles = platform::tessGetElementCount(tess);
        // The element and vertex arrays belong to the tessellator, so they are touched before it
        // is deleted.
        benchmark::DoNotOptimize(platform::tessGetElements(tess));
        benchmark::DoNotOptimize(platform::tessGetVertices(tess));
        platform::tessDeleteTess(tess);
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_SpriteTessellation_Layer)->Unit(benchmark::kMicrosecond);

// Passed to GLU as the polygon data, so each callback registered in its _DATA form receives it as
// the last argument. The input coordinates must stay in place while a polygon is open; the other
// two vectors grow from the callbacks.
struct GluRun {
    std::vector<double> coordinates;   // x, y, z per input point
    std::vector<float> madePoints;     // x, y per crossing point
    std::vector<int32_t> triangles;
    int32_t inputCount = 0;
};

void GLAPIENTRY gluBegin(GLenum, void*) {}
// Empty but needed: registering an edge flag callback makes GLU emit separate triangles instead of
// fans and strips, so every three entries in triangles form one triangle.
void GLAPIENTRY gluEdgeFlag(GLboolean, void*) {}
// The vertex data is an index carried in a pointer value, not an address, and must not be
// dereferenced.
void GLAPIENTRY gluVertex(void* data, void* run) {
    static_cast<GluRun*>(run)->triangles.push_back(int32_t(reinterpret_cast<intptr_t>(data)));
}
void GLAPIENTRY gluEnd(void*) {}
// Called where edges cross or points merge. The new point is numbered after all input points, and
// the number is taken before its coordinates are stored: with 100 inputs and 3 points already
// made, madePoints holds 6 floats and the new index is 103. The neighbours and weights go unused
// because only the position is kept.
void GLAPIENTRY gluCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* context) {
    GluRun* run = static_cast<GluRun*>(context);
    *out = reinterpret_cast<void*>(intptr_t(run->inputCount + int32_t(run->madePoints.size() / 2)));
    run->madePoints.push_back(float(coords[0]));
    run->madePoints.push_back(float(coords[1]));
}
void GLAPIENTRY gluError(GLenum, void*) {}

void BM_SpriteTessellation_Glu(benchmark::State& state) {
    const std::vector<Contour> contours = cleanedContours(tracedSet());
    GluRun run;
    size_t triangles = 0;
    for (auto _ : state) {
        GLUtesselator* tess = gluNewTess();
        gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(gluBegin));
        gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(gluEdgeFlag));
        gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(gluVertex));
        gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(gluEnd));
        gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(gluCombine));
        gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(gluError));
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
        // Clearing keeps the vectors' capacity, so later iterations can reuse the memory. Leftover
        // made points would also shift the indices gluCombine hands out.
        run.coordinates.clear();
        run.madePoints.clear();
        run.triangles.clear();
        for (const Contour& contour : contours)
            for (const ContourPoint& point : contour)
                run.coordinates.insert(run.coordinates.end(), {point.position.x, point.position.y, 0.0});
        // Set before the polygon is opened, because gluCombine numbers its new points from it. The
        // coordinates are complete by now too, so no insertion can move them once their addresses
        // are given to GLU.
        run.inputCount = int32_t(run.coordinates.size() / 3);
        gluTessBeginPolygon(tess, &run);
        // Runs on across contours, since indices count points over the whole input: after a
        // contour of 10 points, the next one starts at 10 and reads coordinates from element 30.
        int32_t at = 0;
        for (const Contour& contour : contours) {
            gluTessBeginContour(tess);
            for (int32_t i = 0; i < contour.size(); ++i, ++at)
                gluTessVertex(tess, &run.coordinates[size_t(at) * 3], reinterpret_cast<void*>(intptr_t(at)));
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        triangles = run.triangles.size() / 3;
        benchmark::DoNotOptimize(run.triangles.data());
        gluDeleteTess(tess);
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_SpriteTessellation_Glu)->Unit(benchmark::kMicrosecond);

// The whole tessellation step of a tight mesh: the layer, the de-duplication
// of its points and the 16-bit index list.
void BM_SpriteTessellation_Contours(benchmark::State& state) {
    const OutlineSet set = tracedSet();
    // Both output arrays live outside the loop and are passed to every call; the counter at the
    // end reports the points left by the last one.
    DynamicArray<Vector2> points;
    DynamicArray<uint16_t> indices;
    for (auto _ : state) {
        tessellateContours(set, points, indices, true);
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["points"] = double(points.size());
}
BENCHMARK(BM_SpriteTessellation_Contours)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
