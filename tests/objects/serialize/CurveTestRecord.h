#pragma once
// A record holding every value kind of the curve transfers, shared by their
// tests and their fuzz target.

#include "core/containers/DynamicArray.h"
#include "math/Gradient.h"
#include "math/KeyframeCurve.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace engine::test {

// Every value kind of the file, in the order a renderer block stores them.
struct CurveRecord {
    static constexpr const char* kTypeName = "CurveRecord";
    KeyframeCurve curve;
    Gradient gradient;
    DynamicArray<Keyframe> keys{kMemSmallArray};
    DynamicArray<Vector2> uvs{kMemSmallArray};
    DynamicArray<Vector3> points{kMemSmallArray};
    DynamicArray<Vector4> tangents{kMemSmallArray};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("curve", curve);
        kind.field("gradient", gradient);
        kind.field("keys", keys);
        kind.field("uvs", uvs);
        kind.field("points", points);
        kind.field("tangents", tangents);
    }
};

}  // namespace engine::test
