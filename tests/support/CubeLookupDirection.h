#pragma once
// The direction a cube-map lookup takes for face coordinates, written out
// from the sampling rule (the major axis picks the face; s and t run along
// its texel columns and rows), for tests that check where a cube's faces
// point without trusting the engine's own face tables.

#include <cstdint>

#include "math/Vector3.h"

namespace engine::test {

// Face 0-5 (+X, -X, +Y, -Y, +Z, -Z) at (s, t) in [-1, 1].
inline Vector3 cubeLookupDirection(int32_t face, float s, float t) {
    switch (face) {
        case 0: return {1.0f, -t, -s};
        case 1: return {-1.0f, -t, s};
        case 2: return {s, 1.0f, t};
        case 3: return {s, -1.0f, -t};
        case 4: return {s, -t, 1.0f};
        default: return {-s, -t, -1.0f};
    }
}

}  // namespace engine::test
