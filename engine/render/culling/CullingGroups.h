#pragma once
// The registry of culling groups: the sets of script-owned spheres whose
// visibility and distance bands each camera's cull evaluates. One registry per
// program, made at module start and destroyed at module end; the groups
// themselves come with the script bindings, so only the empty registry and
// the cull's group step exist here.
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
// a registry or a registered group.
void processCullingGroups(CullingGroupRegistry* registry, const CullingParameters& parameters, InstanceId cameraId,
                          CullingResults& results, JobFence dependency);

}  // namespace engine
