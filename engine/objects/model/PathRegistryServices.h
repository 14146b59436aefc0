#pragma once
// What the object model needs of the path registry (the map from asset paths
// to loaded objects, kept by the asset layer): the ids of the objects it holds.
// The asset layer installs its implementation; without one nothing is held.
//
// Main thread.

#include "core/containers/DynamicArray.h"
#include "objects/model/InstanceId.h"

namespace engine {

class PathRegistryServices {
public:
    // Appends the id of every object the registry holds, each once, ascending.
    virtual void collectObjectIds(DynamicArray<InstanceId>& out) = 0;

protected:
    ~PathRegistryServices() = default;
};

PathRegistryServices* getPathRegistryServices();
void installPathRegistryServices(PathRegistryServices* services);

}  // namespace engine
