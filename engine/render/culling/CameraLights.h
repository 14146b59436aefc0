#pragma once
// The camera's lights for one cull: the active lights turned into the
// results' ActiveLightSet (directional lights first, then the local lights
// its culling job keeps) and the shadow-caster records of the lights that
// cast shadows.
//
// Threads: the main thread; the local-light culling runs as jobs and is
// waited for here. Memory: the set and the records kMemFrame, the working
// arrays kMemScratch but for the culling job's, which its workers fill
// (kMemFrame).

#include <cstdint>

#include "render/culling/CullingTypes.h"

namespace engine {

// Fills results.lights and results.casterRecords. With no running lights
// and no light-set-up callbacks only the set's two flags are cleared.
void prepareCameraLights(CullingParameters& parameters, CullingResults& results);

// For each record in [first, end): a visible record that casts shadows and
// whose light has a shadow type gets a new, cleared caster record naming it
// (its pass index = that record's index); any other gets pass index -1.
void assignLightCasterRecords(int32_t first, DynamicArray<LightCasterRecord>& records, ActiveLightSet& set,
                              int32_t end);

// What caster culling reads of a light, from its record in the light set.
void fillCasterLight(const ActiveLight& active, CasterLight& out);

// Frees a caster record's lists and its occlusion context.
void releaseLightCasterRecord(LightCasterRecord& record);

}  // namespace engine
