#pragma once
// A GI system's albedo and emission inputs: its objects drawn with the meta
// pass at twice the atlas size, dilated once and halved into the system's
// input buffers, then encoded by the library; and one renderer's emission
// colour written straight into its system's encoded emission. The manager
// reaches these through GIInputServices (installGIInputServices, done at
// module start). Main thread. Failures are silent false results.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "gi/inputs/GIMetaPass.h"
#include "gi/manager/GISceneDescription.h"

namespace engine::gi {

class GIManager;
class GISystemData;

// The scale the emission encoder is given (the stand-in multiplies the emission by it).
inline constexpr float kGIEmissionScale = 1.0f;

// The manager's system (data from its store, placements from the scene's description).
bool renderSystemInputs(GIManager& manager, const Hash128& systemHash, bool includeEmission,
                        bool includeBakedEmission);
bool setSystemEmissionColor(uint32_t rendererKey, GISystemData* data, const float* colour);
// One entry per object record of the system, in record order; empty when the
// description does not know the system.
void collectSystemMetaEntries(const Hash128& systemHash, const SceneGIDescription& description,
                              DynamicArray<GIMetaEntry>& entries);

void installGIInputServices();
// Does nothing; a program that calls it gets the inputs' module registration.
void linkGIInputs();

}  // namespace engine::gi
