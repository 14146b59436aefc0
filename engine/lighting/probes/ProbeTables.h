#pragma once
// The reflection-probe manager's flat per-probe tables, indexed by a probe's
// table slot. Cube probes fill `cubeBounds` and `cubeParams`, card probes
// `cardFrames` and `cardParams`; renderers pick their probes from these arrays
// alone, never from the probe objects, and the render snapshot copies them
// with `assign`. Rebuilt by the manager on the main thread once per frame, so
// the slots follow the order of that frame's registered list.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "lighting/probes/ProbeBlendData.h"

namespace engine {

struct ProbeCubeBounds {
    // The probe's world position plus its box offset.
    float centre[3];
    // Half the box edge lengths.
    float extents[3];
};

struct ProbeCubeParams {
    // The built-in black cube map's id when the probe's texture has none.
    int32_t textureId;
    float decode[4];
    // The world position without the box offset.
    float position[3];
    // 1 with box projection, else 0.
    float boxProjection;
    int32_t importance;
};

struct ProbeCardFrame {
    // The translation of the transform's world matrix.
    float position[3];
    // The world matrix's third column.
    float zAxis[3];
};

struct ProbeCardParams {
    // The world x and y axes, each divided by the world scale on that axis.
    float xAxis[3];
    float yAxis[3];
    // The built-in black flat texture's id when the probe's texture has none.
    int32_t textureId;
    float decode[4];
};

struct ProbeTables {
    DynamicArray<ProbeCubeBounds> cubeBounds{kMemRenderRecords};
    DynamicArray<ProbeCubeParams> cubeParams{kMemRenderRecords};
    DynamicArray<ProbeCardFrame> cardFrames{kMemRenderRecords};
    DynamicArray<ProbeCardParams> cardParams{kMemRenderRecords};
    // What renderers without a probe receive: both entries the default
    // reflection with an infinite box, blend factor 0.
    ProbeBlendData defaultBlendData{};

    // Copies the four tables (each resized to the source's size) and the
    // default blend data.
    void assign(const ProbeTables& source);
};

}  // namespace engine
