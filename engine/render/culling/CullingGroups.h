#pragma once
// The registry of culling groups: the sets of script-owned spheres whose
// visibility and distance bands each camera's cull evaluates. One registry per
// program, made at module start and destroyed at module end (the first group
// makes it when it is missing). The groups are in CullingGroup.h.
//
// Threads: the main thread. Memory: the registry kMemManagers, its array
// kMemSmallArray.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "objects/model/InstanceId.h"

namespace engine {

class CullingGroup;
struct CullingParameters;
struct CullingResults;

struct CullingGroupRegistry {
    DynamicArray<CullingGroup*> groups = DynamicArray<CullingGroup*>(kMemSmallArray);
};

// Made once; a second call keeps the first registry.
CullingGroupRegistry* createCullingGroupRegistry();
void destroyCullingGroupRegistry();
CullingGroupRegistry* getCullingGroupRegistry();

// The groups' sphere tests and events for one camera's cull; nothing without
// a registry or a registered group. The ranges of at least 256 spheres run as
// jobs after the dependency and are waited for; then each group that targets
// the camera sends its visible changes and then its other changes.
void processCullingGroups(CullingGroupRegistry* registry, const CullingParameters& parameters, InstanceId cameraId,
                          CullingResults& results, JobFence dependency);

}  // namespace engine
