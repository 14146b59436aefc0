#pragma once
// The named asset that carries a scene's baked light probes (class 258): the
// probe positions, one set of second-order harmonics per probe, the
// tetrahedral cells over the positions (inner tetrahedra and the open hull
// cells outside them), the baked occlusion of one light at each probe and
// named probe groups (subsets) keyed by 16-byte ids.
//
// Every change of the data (each of the six transfers, new coefficients, new
// realtime coefficients) fires the callback hub's lightProbesChanged list.
//
// Cells come only from files. After each read the set checks what the walk
// and the samplers index by (vertex and neighbour indices, one hull ray per
// probe, a sorted subset index); a set that fails is reported once, naming
// the set and the first broken rule, and counts as having no cells until the
// next read. The stored data itself is kept, so a write gives it back.
//
// Main thread only, except that render and sampling jobs read `data()`,
// the coefficients, the occlusion and the realtime coefficients while the
// main thread waits for them.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "loading/Identifier16.h"
#include "math/Matrix3x4.h"
#include "math/SphericalHarmonics.h"
#include "math/Vector3.h"
#include "objects/entities/NamedAsset.h"

namespace engine {

// One cell: four probe indices (a negative fourth marks a hull cell: -1 one
// whose extrusion solves a cubic, any other negative value a quadratic), the
// cells across the faces opposite each vertex, and its matrix (an inner
// cell's weight matrix in columns 0-2; a hull cell's polynomial coefficients
// as affine functions of the position, one per row).
struct ProbeTetrahedron {
    int32_t vertices[4] = {};
    int32_t neighbours[4] = {};
    Matrix3x4 matrix;
};

struct ProbeTetrahedralization {
    DynamicArray<ProbeTetrahedron> tetrahedra{kMemSmallArray};
    // One outward direction per probe, along which the hull cells touching it extend.
    DynamicArray<Vector3> hullRays{kMemSmallArray};
};

struct ProbeSubset {
    Identifier16 id;
    int32_t firstProbe = 0;
    int32_t probeCount = 0;
};

// lightIndex -2: no light. Stored as two one-element arrays.
struct ProbeOcclusion {
    int32_t lightIndex = -2;
    float occlusion = 1.0f;
};

struct ProbeSubsetIndexEntry {
    Identifier16 key;
    int32_t value = 0;  // index into subsets
};

struct ProbeSubsetLookupEntry {
    Identifier16 key;
    ProbeSubset value;
};

struct ProbeSetData {
    ProbeTetrahedralization tetrahedralization;
    DynamicArray<ProbeSubset> subsets{kMemProbeSets};
    DynamicArray<Vector3> positions{kMemProbeSets};
    // Sorted by compareIdentifier16 of the key, as stored.
    DynamicArray<ProbeSubsetIndexEntry> subsetIndex{kMemProbeSets};
    // Not stored: rebuilt from subsets by rebuildSubsetLookup.
    DynamicArray<ProbeSubsetLookupEntry> subsetLookup{kMemNewDelete};
    // False after a read whose cells break the rules above: no cells then.
    bool cellsUsable = true;

    int32_t usableCellCount() const { return cellsUsable ? tetrahedralization.tetrahedra.size() : 0; }
};

struct ProbeSubsetRange {
    int32_t firstProbe = -1;
    int32_t probeCount = 0;
};

class BakedProbeSet final : public NamedAsset {
public:
    BakedProbeSet(MemoryLabel label, int32_t mode);
    ~BakedProbeSet() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    static int32_t getProbeCount(const ProbeSetData& data) { return data.positions.size(); }
    int32_t getProbeCount() const { return data_.positions.size(); }

    ProbeSetData& data() { return data_; }
    const ProbeSetData& data() const { return data_; }
    DynamicArray<Vector3>& positions() { return data_.positions; }
    DynamicArray<ProbeTetrahedron>& tetrahedra() { return data_.tetrahedralization.tetrahedra; }
    DynamicArray<SphericalHarmonicsL2>& coefficients() { return coefficients_; }
    DynamicArray<ProbeOcclusion>& occlusion() { return occlusion_; }
    const DynamicArray<SphericalHarmonicsL2>* realtimeCoefficients() const { return realtimeCoefficients_; }
    // Cells the walk may use: 0 for a set whose read failed the checks.
    int32_t usableCellCount() const { return data_.usableCellCount(); }

    // The walk from cell `cell` (out of range: cell 0) across the face
    // opposite the smallest weight, until all four weights are 0 or more, the
    // walk would return to the cell before the last, or it took as many steps
    // as there are cells. `cell` names where it stopped; the weights (and, for
    // a hull cell, the extrusion) are those of the cell evaluated last.
    // Without usable cells the weights and extrusion are left as they were.
    // Any thread; ProbeTetrahedronSearch.cpp.
    static void findTetrahedron(const ProbeSetData& data, const Vector3& position, int32_t& cell, float weights[4],
                                float& extrusion);

    // Copies count sets from source (the caller checks count against the
    // probe count), then fires the change list.
    void setCoefficients(const SphericalHarmonicsL2* source, int32_t count);
    // Installs the array (null: none) only when its size equals the probe
    // count, and takes null whenever the set holds an array (its owner is
    // about to free it): the device finishes its rendering first, since jobs
    // may still read the old array. Otherwise nothing happens. Never freed here.
    void setRealtimeCoefficients(const DynamicArray<SphericalHarmonicsL2>* coefficients);
    // subsetLookup = {id, subset} of every subset, sorted by id.
    void rebuildSubsetLookup();
    // The first probe of the subset with the id (after rebuildSubsetLookup), else -1.
    int32_t findSubsetFirstProbe(const Identifier16& id) const;
    // The range of the subset the stored index maps the id to; {-1, 0} when
    // the id is absent or maps past the subsets.
    ProbeSubsetRange findSubsetRange(const Identifier16& id) const;

    // Grows or shrinks the occlusion records; new ones are {-2, 1}.
    void resizeOcclusion(int32_t count);

    // Checks the rules the walk and samplers rely on and sets cellsUsable;
    // reports once (naming the set) when they fail. Run after every read.
    bool checkStoredData();

    // The NamedAsset part, then data (cells, hull rays, subsets, positions,
    // subset index), coefficients, occlusion (BakedProbeSetTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void announceChange();

    ProbeSetData data_;
    DynamicArray<SphericalHarmonicsL2> coefficients_{kMemSmallArray};
    DynamicArray<ProbeOcclusion> occlusion_{kMemSmallArray};
    const DynamicArray<SphericalHarmonicsL2>* realtimeCoefficients_ = nullptr;
};

// The set the per-scene texture settings reference; null without settings or set.
BakedProbeSet* getSceneProbeSet();

void registerBakedProbeSetClass();

}  // namespace engine
