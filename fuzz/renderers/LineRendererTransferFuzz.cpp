// Reads arbitrary bytes as a stored polyline or trail renderer (the renderer
// base's fields, then the line's own): streamed natively, byte-swapped, or
// through the converting read against the class's own schema. The read must
// end without a crash; a polyline's strip is then built from what was read,
// writing exactly the vertices its count names; a second write and read of
// what was read gives the same bytes.
//
// Input: a selector byte (bit 0 the trail rather than the polyline; bits 1-2:
// 0 streamed, 1 swapped, 2 converting), then the stream.
// Seeds: our writer's streams of a default and a changed polyline and trail.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "renderers/GeometryRenderer.h"
#include "renderers/PolylineRenderer.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// Strips past this many vertices are not built (the read itself is still checked).
constexpr uint32_t kLargestBuiltStrip = 1u << 20;

void buildStrip(PolylineRenderer& line) {
    const uint32_t count = line.stripVertexCount();
    if (count == 0 || count > kLargestBuiltStrip) return;
    std::vector<LineVertex> vertices(count + 1);
    LineVertex* cursor = vertices.data();
    const Matrix4x4 identity = Matrix4x4::identity();
    Vector3 points[64];
    const int32_t n = line.getPositions(points, std::min(line.positionCount(), 64));
    if (n < 2) return;
    buildLineStripGeometry(&cursor, line.lineParameters(), identity, identity, points, uint32_t(n));
    ENGINE_FUZZ_CHECK(static_cast<uint32_t>(cursor - vertices.data()) ==
                      lineStripVertexCount(uint32_t(n), line.lineParameters().cornerSteps,
                                           line.lineParameters().capSteps));
}

}  // namespace

void writeFuzzSeeds() {
    PolylineRenderer plain(kMemDefault, 0);
    plain.resetToDefaults();
    PolylineRenderer changed(kMemDefault, 0);
    changed.resetToDefaults();
    changed.setPositionCount(4);
    changed.setPosition(2, Vector3(1, 2, 3));
    changed.setUseWorldSpace(false);
    changed.editLineParameters().cornerSteps = 3;
    changed.editLineParameters().capSteps = 2;
    GeometryRenderer trail(kMemDefault, 0);
    trail.resetToDefaults();
    trail.setDestroyWhenEmpty(true);
    trail.setPointLifetime(2.5f);
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        fuzz::addSelectedSeed("polyline-default" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(plain));
        fuzz::addSelectedSeed("polyline-changed" + suffix, static_cast<uint8_t>(kind << 1), fuzz::writtenStream(changed));
        fuzz::addSelectedSeed("trail" + suffix, static_cast<uint8_t>((kind << 1) | 1), fuzz::writtenStream(trail));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const bool isTrail = (input[0] & 1) != 0;
    const uint8_t kind = static_cast<uint8_t>((input[0] >> 1) % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    if (isTrail) {
        GeometryRenderer trail(kMemDefault, 0);
        GeometryRenderer shape(kMemDefault, 0);
        fuzz::readStreamInKind(trail, shape, kClassNameGeometryRenderer, bytes, kind);
        ENGINE_FUZZ_CHECK(trail.pointCount() == 0);
        GeometryRenderer copy(kMemDefault, 0);
        fuzz::checkSecondRoundTripStable(trail, copy);
        return 0;
    }
    PolylineRenderer line(kMemDefault, 0);
    PolylineRenderer shape(kMemDefault, 0);
    fuzz::readStreamInKind(line, shape, kClassNamePolylineRenderer, bytes, kind);
    ENGINE_FUZZ_CHECK(line.positionCount() >= 0);
    buildStrip(line);
    PolylineRenderer copy(kMemDefault, 0);
    fuzz::checkSecondRoundTripStable(line, copy);
    return 0;
}
