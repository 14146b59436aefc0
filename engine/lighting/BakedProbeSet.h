#pragma once
// The named asset that carries a scene's baked light probes (class 258). For
// now what the per-scene texture settings read of it: the probe positions,
// whose count is the probe count, and the tetrahedral cells over them; the
// coefficients, occlusion, subsets and stored form come with the probe
// lighting.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"
#include "objects/entities/NamedAsset.h"

namespace engine {

// One cell of the decomposition: four probe indices (a negative fourth marks
// a hull cell), the cells across its four faces and its 3x4 matrix.
struct ProbeTetrahedron {
    int32_t vertices[4] = {};
    int32_t neighbours[4] = {};
    float matrix[12] = {};
};

class BakedProbeSet final : public NamedAsset {
public:
    BakedProbeSet(MemoryLabel label, int32_t mode);
    ~BakedProbeSet() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    int32_t getProbeCount() const { return positions_.size(); }
    DynamicArray<Vector3>& positions() { return positions_; }
    DynamicArray<ProbeTetrahedron>& tetrahedra() { return tetrahedra_; }

private:
    DynamicArray<Vector3> positions_{kMemSmallArray};
    DynamicArray<ProbeTetrahedron> tetrahedra_{kMemSmallArray};
};

void registerBakedProbeSetClass();

}  // namespace engine
