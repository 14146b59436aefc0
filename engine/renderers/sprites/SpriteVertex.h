#pragma once
// One vertex of a sprite's geometry: the position in world units (z is 0 for
// generated meshes) and the texture coordinate. The layout is what draws and
// batch fills copy.

#include "math/Vector2.h"
#include "math/Vector3.h"

namespace engine {

struct SpriteVertex {
    Vector3 position;
    Vector2 uv;
};
static_assert(sizeof(SpriteVertex) == 20);

}  // namespace engine
