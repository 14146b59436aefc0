// Reads arbitrary bytes as a baked probe set's stored form: streamed,
// byte-swapped, or through the converting read against the class's schema.
// Whatever the cells, indices and counts, the read, the index check, the
// subset lookups, a walk from every cell to a few positions and the write
// that follows must end without a crash or an out-of-bounds access; every
// walk ends in a cell that exists.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the object's stream.
// Seeds: the writer's streams of an empty set and of a 3 x 3 x 2 probe grid
// with its inner and hull cells, subsets, coefficients and occlusion.

#include <cstdint>

#include "gfx/device/DeviceClasses.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/ProbeSetBuilder.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

BakedProbeSet* createSet() {
    static bool ready = [] {
        addDeviceClassRegistrations();
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    return static_cast<BakedProbeSet*>(
        createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

void exercise(BakedProbeSet* set) {
    const ProbeSetData& data = set->data();
    const int32_t cells = set->usableCellCount();
    ENGINE_FUZZ_CHECK(cells >= 0 && cells <= data.tetrahedralization.tetrahedra.size());
    const Vector3 positions[] = {Vector3{0.5f, 0.5f, 0.5f}, Vector3{-40.0f, 3.0f, 7.0f}, Vector3{1e30f, -1e30f, 0}};
    const int32_t walked = cells < 64 ? cells : 64;
    for (int32_t start = 0; start < (walked > 0 ? walked : 1); ++start) {
        for (const Vector3& position : positions) {
            int32_t cell = start;
            float weights[4] = {};
            float extrusion = 0.0f;
            BakedProbeSet::findTetrahedron(data, position, cell, weights, extrusion);
            ENGINE_FUZZ_CHECK(cell >= 0 && (cells == 0 ? cell == 0 : cell < cells));
        }
    }
    for (const ProbeSubsetIndexEntry& entry : data.subsetIndex) (void)set->findSubsetRange(entry.key);
    set->rebuildSubsetLookup();
    for (const ProbeSubset& subset : data.subsets) (void)set->findSubsetFirstProbe(subset.id);
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(set, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    BakedProbeSet* empty = createSet();
    fuzz::addStreamSeeds("empty", 0, empty);
    destroyObjectIgnoringFiles(empty);

    BakedProbeSet* grid = createSet();
    test::ProbeGridShape shape;
    shape.countZ = 2;
    shape.rayVariation = 0.5f;
    test::buildProbeGrid(grid->data(), shape);
    Identifier16 id;
    id.bytes[0] = 3;
    grid->data().subsets.push_back(ProbeSubset{id, 0, 9});
    grid->data().subsetIndex.push_back(ProbeSubsetIndexEntry{id, 0});
    grid->coefficients().resize(grid->getProbeCount());
    grid->resizeOcclusion(grid->getProbeCount());
    grid->occlusion()[1] = ProbeOcclusion{0, 0.5f};
    fuzz::addStreamSeeds("grid", 0, grid);
    destroyObjectIgnoringFiles(grid);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    BakedProbeSet* set = createSet();
    fuzz::readBySelector(set, data, size);
    exercise(set);
    destroyObjectIgnoringFiles(set);
    return 0;
}
